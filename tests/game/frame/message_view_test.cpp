// The message views on the real frame step: the token builder, surrogates, colours and token
// types, and typing a line frame by frame at each speed with the skip keys and clicks.
#include "frame_fixture.h"

#include "dxdraw/message/mess_view.h"
#include "game/common_data.h"
#include "script/interpreter.h"

#include <cstring>
#include <memory>
#include <string>

namespace frametest {
namespace {

using TextScript::BuildMessageTokens;
using TextScript::DxMessView2;
using TextScript::MessageToken;

// Checks the path from text to typed characters in two stages. The token tests put hero names into
// the global CommonData, run the builder into a plain array and compare the records, then reset
// CommonData so that no later test sees the names. The view tests print on the virtual clock,
// where a callback notes the frame and cursor of each typed character, and compare those frames
// with the wait. SetNames zeroes both buffers first because the copies leave out the terminator,
// and it does not check lengths, so a name must fit its buffer.
void SetNames(const char16_t* family, const char16_t* given)
{
    std::memset(CommonData.familyName, 0, sizeof CommonData.familyName);
    std::memset(CommonData.givenName, 0, sizeof CommonData.givenName);
    std::char_traits<char16_t>::copy(CommonData.familyName, family, std::char_traits<char16_t>::length(family));
    std::char_traits<char16_t>::copy(CommonData.givenName, given, std::char_traits<char16_t>::length(given));
}

// The characters the builder made, and the record count up to and including the closing one.
struct Built {
    std::u16string text;
    int records;
};

Built Build(const std::u16string& text, int n)
{
    std::unique_ptr<MessageToken[]> out(new MessageToken[n + 1]);
    // The array is one record longer than the builder is told, so writing past n changes this type
    // and is caught below.
    out[n].Set(99, 0);  // a guard the builder must not reach
    MessageToken* end = BuildMessageTokens(nullptr, out.get(), n, text.c_str());
    Built built{u"", int(end - out.get())};
    // The closing record lies inside the range, and a record of type 0 in the middle of the text
    // passes here too; the record count in the caller catches that.
    for (MessageToken* t = out.get(); t < end; ++t) {
        if (t->type == 1)
            built.text += char16_t(t->value);
        else
            EXPECT_EQ(t->type, 0u);
    }
    // Reads the record before end, so n must be at least 1; a capacity of 0 has its own test.
    EXPECT_EQ(end[-1].type, 0u);
    EXPECT_EQ(out[n].type, 99u);
    return built;
}

TEST(MessageTokens, BuildTheTextWithTheHeroNames)
{
    struct Case {
        const char16_t* family;
        const char16_t* given;
        std::u16string text;
        int n;
        std::u16string expected;
    };
    const std::u16string longText(1100, u'あ');
    // The capacity includes the closing record: 1024 leaves 1023 characters, so 1020 x's have room
    // for only ABC of the name. A name may refer to the other name, but a reference back to one
    // being expanded stays as text: with F#2 and G#1, #1 gives F, then G, then a literal #1.
    const Case cases[] = {
        {u"AB", u"CDE", u"#1と#2", 1024, u"ABとCDE"},
        {u"AB", u"CDE", u"#3", 1024, u"#3"},
        {u"AB", u"CDE", u"a#", 1024, u"a#"},
        {u"AB", u"CDE", u"##1", 1024, u"#AB"},
        {u"X#2", u"Y", u"#1", 1024, u"XY"},
        {u"", u"", u"#1#2", 1024, u""},
        // Names that lead back to themselves stop after one level.
        {u"#1", u"", u"<#1>", 1024, u"<#1>"},
        {u"a#1", u"", u"#1", 1024, u"a#1"},
        {u"F#2", u"G#1", u"#1|#2", 1024, u"FG#1|GF#2"},
        {u"AB", u"CDE", longText, 1024, std::u16string(1023, u'あ')},
        {u"ABCDEF", u"", std::u16string(1020, u'x') + u"#1", 1024, std::u16string(1020, u'x') + u"ABC"},
        {u"AB", u"", u"abc", 1, u""},
        {u"AB", u"", u"abc", 3, u"ab"},
    };
    for (const Case& c : cases) {
        SetNames(c.family, c.given);
        const Built built = Build(c.text, c.n);
        EXPECT_EQ(built.text, c.expected) << std::string(c.expected.begin(), c.expected.end());
        // One record for each character plus the closing one.
        EXPECT_EQ(built.records, int(c.expected.size()) + 1);
    }
    CommonData = {};
}

TEST(MessageTokens, ANameWithoutAnEndIsReadToItsSixtyFourUnits)
{
    // With no terminator in the buffer, only the 64 unit limit can stop the reading; a 65th unit
    // would bring in the G set below.
    for (auto& unit : CommonData.familyName)
        unit = u'N';
    CommonData.givenName[0] = u'G';  // directly after the family name in memory
    EXPECT_EQ(Build(u"#1", 1024).text, std::u16string(64, u'N'));
    CommonData = {};
}

TEST(MessageTokens, NoRoomLeavesTheArrayAlone)
{
    MessageToken token(5, 1);
    // With a capacity of 0 not even a closing record is written, and the returned pointer is the
    // start of the array.
    EXPECT_EQ(BuildMessageTokens(nullptr, &token, 0, u"a"), &token);
    EXPECT_EQ(token.type, 5u);
}

TEST(MessageTokens, AnOwnedBlockIsFreedWithItsRecord)
{
    // The sanitizer build reports the block if it leaks.
    { MessageToken token(7, reinterpret_cast<uintptr_t>(new uint8_t[64])); }
    MessageToken token(7, reinterpret_cast<uintptr_t>(new uint8_t[16]));
    // Set overwrites the only pointer to the block, so it has to free the block first. Afterwards
    // the value is a plain character, which the destructor must not treat as memory to free.
    token.Set(1, u'a');
    EXPECT_EQ(token.type, 1u);
}

// One callback of the typing: the pump's frame at that moment, and the cursor after the character
// has moved it.
struct Typed {
    int frame;
    POINT cursor;
};

class MessageViewTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        view = new DxMessView2(768, 140);
        view->SetFont(32, 3, nullptr);
        typed.clear();
    }
    void TearDown() override
    {
        // The view is not in the tree, so the fixture's release of the root does not free it.
        view->Release();
        FrameFixture::TearDown();
    }

    static void Record(void* argument)
    {
        auto* self = static_cast<MessageViewTest*>(argument);
        // Recorded before the throw, so the character whose callback throws is counted as typed.
        // throwAt counts from 1, and 0 never throws.
        self->typed.push_back({self->pump.frame, self->view->GetCursor()});
        if (self->throwAt && int(self->typed.size()) == self->throwAt)
            throw ScriptException{ScriptException::RetypeLine};
    }
    void Print(const char16_t* text, int wait) { view->PrintText(nullptr, 0xFFFFFF, wait, text, Record, this); }
    std::vector<int> Frames() const
    {
        // These are the pump's absolute frame numbers; a test that has already run frames
        // subtracts its starting frame.
        std::vector<int> frames;
        for (const Typed& t : typed)
            frames.push_back(t.frame);
        return frames;
    }
    // A Begin on the text or the font that an exception left without its End would show here as a
    // count above 0.
    void ExpectBalanced()
    {
        EXPECT_EQ(view->Text().m_BeginCount, 0);
        EXPECT_EQ(view->Font()->BeginCount(), 0);
    }

    DxMessView2* view = nullptr;
    std::vector<Typed> typed;
    int throwAt = 0;
};

TEST_F(MessageViewTest, StartsTransparentWithBoldAndShadowAndNoFont)
{
    auto* fresh = new DxMessView2(100, 50);
    EXPECT_EQ(fresh->Font(), nullptr);
    EXPECT_EQ(fresh->GetStyle(), 3u);
    EXPECT_EQ(fresh->Params().flags, 0x10000u);
    EXPECT_EQ(fresh->GetWidth(), 100);
    EXPECT_EQ(fresh->GetHeight(), 50);
    EXPECT_EQ(fresh->position[0], 0.0f);
    EXPECT_EQ(fresh->position[1], 0.0f);
    EXPECT_EQ(fresh->Text().m_Box.right, 100);
    EXPECT_EQ(fresh->Text().m_Box.bottom, 50);
    EXPECT_EQ(fresh->m_nAutoWait, 0);
    // The fourth byte measures transparency, not opacity: 255 is fully transparent and 0 is
    // opaque.
    EXPECT_EQ(fresh->PixelAddress(10, 10)[3], 255);
    fresh->Release();
}

TEST_F(MessageViewTest, SetFontDefaultsToGothicAndReleasesTheOldFont)
{
    DxFont* first = view->Font();
    EXPECT_EQ(std::u16string(first->GetLogFont().lfFaceName), u"ＭＳ ゴシック");
    EXPECT_EQ(view->GetPitch().x, 32);
    EXPECT_EQ(view->GetPitch().y, 35);
    // The extra reference keeps the old font alive past SetFont, so its count can still be read. A
    // count of 1 means that the view gave up its own.
    first->AddRef();
    view->SetFont(24, 5, u"ＭＳ 明朝");
    EXPECT_EQ(first->RefCount(), 1);
    DxFont::Release(first);
    EXPECT_EQ(std::u16string(view->Font()->GetLogFont().lfFaceName), u"ＭＳ 明朝");
    // The line pitch is the font size plus the second argument: 24 + 5 here, 32 + 3 before.
    EXPECT_EQ(view->GetPitch().y, 29);
    EXPECT_EQ(view->Text().m_CharSpacing, 0);
}

TEST_F(MessageViewTest, TheColourIsTurnedIntoAColorref)
{
    view->DrawTokens(nullptr, 0x00FF8000, 0, nullptr, nullptr, nullptr);
    // Red and blue change places: red FF, green 80 and blue 00 become 0x0080FF. The edge colour
    // further down is stored without this swap.
    EXPECT_EQ(view->GetTextColor(), 0x000080FFu);
    // Given back as it came: a second print with it swaps again.
    view->PrintText(nullptr, view->GetTextColor(), 0, u"", nullptr, nullptr);
    EXPECT_EQ(view->GetTextColor(), 0x00FF8000u);
    EXPECT_EQ(view->SetEdgeColor(0x123456), 0x123456u);
    EXPECT_EQ(view->GetEdgeColor(), 0x123456u);
}

TEST_F(MessageViewTest, ClearMakesTheSurfaceTransparent)
{
    view->Fill(nullptr, 0x123456, 255);
    view->Clear(0xABCDEF);
    const uint8_t* p = view->PixelAddress(5, 5);
    EXPECT_EQ(p[3], 255);
    // The low byte of the colour is stored first, and it is written even though the pixel is
    // transparent.
    EXPECT_EQ(p[0], 0xEF);
}

TEST_F(MessageViewTest, TypesAtEachSpeedKeepingTheAverageTime)
{
    struct Case {
        int wait;
        std::vector<int> frames;  // the frame of each character's callback
        int endFrame;
    };
    // The line feed counts, so there are six characters. At 5 ms they are due at 0, 5, 10, 15, 20
    // and 25 ms, and each comes out in the first 10 ms frame that has reached its time: 0, 1, 1,
    // 2, 2, 3. The last character is waited for too, so 20 ms ends at frame 12. A wait of zero or
    // less prints without callbacks or frames.
    const Case cases[] = {
        {0, {}, 0},
        // 10 ms frames: two characters a frame at 5 ms.
        {5, {0, 1, 1, 2, 2, 3}, 3},
        {20, {0, 2, 4, 6, 8, 10}, 12},
        {40, {0, 4, 8, 12, 16, 20}, 24},
        {-40, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        typed.clear();
        const int start = pump.frame;
        view->SetCursor(0, 0);
        Print(u"あい\nうえお", c.wait);
        std::vector<int> frames = Frames();
        for (int& f : frames)
            f -= start;
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(pump.frame - start, c.endFrame);
    }
}

TEST_F(MessageViewTest, AtSixtyFramesASecondTheLineTakesItsCharactersTimesTheWait)
{
    // 17 ms divides none of the waits. Rounding each character up to a whole frame would take 60 x
    // 17 = 1020 ms at a wait of 5, where 300 ms is wanted; carrying the remainder gives 18 frames,
    // 306 ms.
    pump.frameMs = 17;
    const std::u16string line(60, u'あ');
    for (int wait : {5, 20, 40}) {
        SCOPED_TRACE(wait);
        view->SetCursor(0, 0);
        const uint32_t start = timeGetTime();
        Print(line.c_str(), wait);
        const uint32_t elapsed = timeGetTime() - start;
        // Not rounded up to whole frames: at most the last frame's overshoot on top.
        EXPECT_GE(elapsed, 60u * wait);
        EXPECT_LT(elapsed, 60u * wait + 17);
        EXPECT_EQ(typed.size(), 60u);
        typed.clear();
    }
}

TEST_F(MessageViewTest, ALineFarBehindItsScheduleStartsAfreshInsteadOfBursting)
{
    // The callback of the second character stalls for half a second.
    struct Stall {
        std::vector<Typed>* typed;
        TestPump* pump;
        VirtualClock* clock;
    } stall{&typed, &pump, &clock};
    // Without captures the lambda can be passed as a plain function pointer, so its state travels
    // through the void pointer.
    auto callback = [](void* argument) {
        auto* s = static_cast<Stall*>(argument);
        s->typed->push_back({s->pump->frame, {}});
        if (s->typed->size() == 2)
            s->clock->Advance(500);
    };
    view->PrintText(nullptr, 0xFFFFFF, 20, u"あいうえおか", callback, &stall);
    // The stalled character's own wait is over; the rest keep the wait.
    EXPECT_EQ(Frames(), (std::vector<int>{0, 2, 2, 4, 6, 8}));
}

TEST_F(MessageViewTest, TheLineFeedIsACharacterWithItsWait)
{
    Print(u"あ\nい", 20);
    ASSERT_EQ(typed.size(), 3u);
    EXPECT_EQ(typed[0].cursor.x, 32);
    // The feed gets a callback of its own, with the cursor already at the start of the next row.
    EXPECT_EQ(typed[1].cursor.x, 0);
    EXPECT_EQ(typed[1].cursor.y, 32);
    EXPECT_EQ(typed[2].cursor.x, 32);
    EXPECT_EQ(Frames(), (std::vector<int>{0, 2, 4}));
}

TEST_F(MessageViewTest, TheSkipKeysAndClicksShortenTheWaits)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<int> frames;
    };
    constexpr int Ctrl = 0x1D, RightCtrl = 0x9D, Shift = 0x2A;
    // The line starts in frame 1 and a 20 ms wait is two frames. Shift or the right button cuts it
    // to one frame. The click in frame 4 ends the wait that began in frame 3, and the following
    // waits count from there: 6, 8, 10.
    const Case cases[] = {
        // The rest of the line comes in the frame the Ctrl key is seen, with every callback.
        {"CtrlHeld", {{1, Ctrl, true}}, {1, 1, 1, 1, 1, 1}},
        {"CtrlMidLine", {{5, RightCtrl, true}}, {1, 3, 5, 5, 5, 5}},
        {"ShiftHeld", {{1, Shift, true}}, {1, 2, 3, 4, 5, 6}},
        {"RightButtonHeld", {{1, 0x101, true}}, {1, 2, 3, 4, 5, 6}},
        // A click ends only the wait it falls in; the next one waits in full.
        {"Click", {{4, 0x100, true}, {5, 0x100, false}}, {1, 3, 4, 6, 8, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typed.clear();
        const int start = pump.frame;
        Play(c.events, start);
        // The line starts on a frame of its own, so input of its first frame is seen.
        Yield();
        Print(u"あいうえおか", 20);
        std::vector<int> frames = Frames();
        for (int& f : frames)
            f -= start;
        EXPECT_EQ(frames, c.frames);
        // Releases everything a case may have pressed, whichever it was; the Yield after it reads
        // the releases so the next case starts with nothing held.
        for (int key : {Ctrl, RightCtrl, Shift})
            InputKeyEvent(uint8_t(key), false);
        InputButtonEvent(0, false);
        InputButtonEvent(1, false);
        Yield();
    }
}

TEST_F(MessageViewTest, ExceptionsPassWithTheBeginsEnded)
{
    // Here the exception comes from the callback; in the second half the frame step throws it
    // while the line is waiting.
    throwAt = 5;
    EXPECT_THROW(Print(u"あいうえおかきく", 20), ScriptException);
    EXPECT_EQ(typed.size(), 5u);
    ExpectBalanced();

    throwAt = 0;
    typed.clear();
    const int start = pump.frame;
    pump.At(start + 5, [] { MenuRequest = MenuRequestTitle; });
    try {
        Print(u"あいうえお", 20);
        ADD_FAILURE() << "no exception";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.m_code, ScriptException::BackToTitle);
    }
    // Characters come at 0, 2 and 4 frames after the start, and the request at frame 5 interrupts
    // the third one's wait.
    EXPECT_EQ(typed.size(), 3u);
    ExpectBalanced();
}

// Code points as DrawChar receives them, through a hook that takes each one.
std::vector<uint32_t> drawn;
int TakeChar(TextData*, DxDraw::DxSurface*, int code, uint32_t character)
{
    // Returning 0 leaves the other hook calls to the normal path; returning 1 for a character
    // takes it over after it is noted.
    if (code != TextHookBeforeChar)
        return 0;
    drawn.push_back(character);
    return 1;
}

std::vector<uint32_t> DrawUnits(DxMessView2* view, std::initializer_list<uint32_t> units)
{
    // One record more than there are units, left as constructed, to close the list.
    std::unique_ptr<MessageToken[]> tokens(new MessageToken[units.size() + 1]);
    size_t i = 0;
    for (uint32_t u : units)
        tokens[i++].Set(1, u);
    // Only the list of characters is cleared; an unpaired high half stays in the view, which is
    // how a pair can span two calls.
    drawn.clear();
    view->Text().m_Hook = TakeChar;
    view->DrawTokenList(nullptr, tokens.get());
    return drawn;
}

TEST_F(MessageViewTest, SurrogatePairsJoinAlsoAcrossCalls)
{
    using V = std::vector<uint32_t>;
    // The halves carry ten bits each: 0x10000 + 0x3D x 0x400 + 0x200 = 0x1F600.
    EXPECT_EQ(DrawUnits(view, {0xD83D, 0xDE00}), V{0x1F600});
    EXPECT_EQ(DrawUnits(view, {u'a', 0xD83D}), V{u'a'});
    EXPECT_EQ(view->PendingSurrogate(), 0xD83D);
    EXPECT_EQ(DrawUnits(view, {0xDE00, u'b'}), (V{0x1F600, u'b'}));
    // A high half without its low half is dropped; a lone low half is drawn as it is.
    EXPECT_EQ(DrawUnits(view, {0xD83D, 10, u'c'}), V({10, u'c'}));
    // A second high half replaces the first. The pair is then complete and nothing is pending, so
    // the low half in the next check really is alone.
    EXPECT_EQ(DrawUnits(view, {0xD83D, 0xD83D, 0xDE00}), V{0x1F600});
    EXPECT_EQ(DrawUnits(view, {0xDE00}), V{0xDE00});
}

TEST_F(MessageViewTest, TokenTypesChangeTheWaitTheSwitchAndTheStyle)
{
    // Type 2 sets the wait, and at 0 the two characters after it get neither wait nor callback.
    // Type 6 with 0 does the same to the next one until 6 with 1 turns typing back on.
    const MessageToken tokens[] = {
        {1, u'あ'}, {2, 0}, {1, u'い'}, {1, u'う'}, {2, 20}, {6, 0}, {1, u'え'}, {6, 1}, {1, u'お'}, {0, 0},
    };
    view->DrawTokens(nullptr, 0xFFFFFF, 20, tokens, Record, this);
    EXPECT_EQ(Frames(), (std::vector<int>{0, 2}));  // あ and お, each with its wait
    EXPECT_EQ(pump.frame, 4);

    const MessageToken styles[] = {{5, 0}, {8, 0}, {9, 1}, {3, 1}, {0, 0}};
    view->DrawTokens(nullptr, 0xFFFFFF, 0, styles, nullptr, nullptr);
    EXPECT_EQ(view->GetStyle(), 0x4u);
    // The style carries over between calls, so this list starts from the 0x4 left above and
    // returns it to the 0x3 of a new view.
    const MessageToken back[] = {{5, 7}, {8, 1}, {9, 0}, {4, 0x0000FF}, {0, 0}};
    view->DrawTokens(nullptr, 0xFFFFFF, 0, back, nullptr, nullptr);
    EXPECT_EQ(view->GetStyle(), 0x3u);
    EXPECT_EQ(view->GetTextColor(), 0x0000FFu);  // already a COLORREF
    EXPECT_EQ(view->GetTextStatus(), 0u);
}

TEST_F(MessageViewTest, DrawTokensClearsTheHookAndTheStatus)
{
    view->Text().m_Hook = TakeChar;
    view->Text().m_Status[1] = 7;
    drawn.clear();
    Print(u"あ", 0);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(view->Text().m_Hook, nullptr);
    // The cursor has moved one full character, so the character was drawn normally and not taken
    // by the hook set before the print.
    EXPECT_EQ(view->GetCursor().x, 32);
}

}  // namespace
}  // namespace frametest
