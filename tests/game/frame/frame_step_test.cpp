// The frame step: its order, the requests and quits it throws, the input record it rebuilds and
// the automatic frame skip, all through the real DoFrame on the test pump.
#include "frame_fixture.h"

#include "lib/exception.h"
#include "script/interpreter.h"

#include <string>

namespace frametest {
namespace {

// Schedules key, mouse, wheel and window-state changes on the pump by frame number, calls Yield to
// run a frame, and checks what that frame left behind: the input record, the exception it threw,
// or the order of the entries in the log below. LoggingActor and LoggingView both append to this
// one log, so actor levels and tree calls appear in a single sequence. The log outlives a test,
// which is why SetUp clears it. Time comes from the virtual clock, so the expected values are
// exact frame numbers.
std::vector<std::string> frameLog;

uint32_t LoggingActor(ACT* actor, uint32_t message, uintptr_t, uintptr_t)
{
    // Other messages reach the actor too; logging only updates keeps them from adding entries.
    // m_user holds the level that AttachLoggingActors gave to MakeACT.
    if (message == ACTMSG_UPDATE)
        frameLog.push_back("L" + std::to_string(actor->m_user));
    return 0;
}

class LoggingView : public DrawGroup {
public:
    void Update() override
    {
        // Logged before the base call, so the entry marks the start of the tree's update rather
        // than its end.
        frameLog.push_back("Update");
        DrawGroup::Update();
    }
    void Draw(DrawTarget* target) override
    {
        frameLog.push_back("Draw");
        DrawGroup::Draw(target);
    }
};

std::u16string Text(const char16_t* s) { return s; }

class FrameStepTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        frameLog.clear();
    }
    void AttachLoggingActors()
    {
        for (int level = 0; level < ACT_LEVELS; ++level)
            AttachACT(level, MakeACT(LoggingActor, uintptr_t(level)));
    }
    // The quiet fatal record a frame throws.
    static void ExpectQuit(const ExceptionHandle& e, int line)
    {
        EXPECT_EQ(Text(e.Source), u"main");
        // The number tells the two quit paths apart: a held F12 throws with 329, a quit request
        // with 295.
        EXPECT_EQ(e.Line, line);
        EXPECT_EQ(e.Type, 1);
        EXPECT_EQ(e.Ptr, nullptr);
        EXPECT_EQ(Text(e.Message), u"Quit");
    }
};

TEST_F(FrameStepTest, RunsTheLevelsAroundTheTreesUpdateAndDraw)
{
    AttachLoggingActors();
    root->AddChild(new LoggingView);
    Yield();
    // Levels 0 and 1 run before the tree's Update, level 2 between Update and Draw, and the others
    // after Draw. As one actor is attached for each level, the list also pins ACT_LEVELS to 16.
    const std::vector<std::string> expected{"L0", "L1", "Update", "L2", "Draw", "L3", "L4", "L5", "L6", "L7",
                                            "L8", "L9", "L10", "L11", "L12", "L13", "L14", "L15"};
    EXPECT_EQ(frameLog, expected);
    EXPECT_EQ(pump.frame, 1);
}

TEST_F(FrameStepTest, MenuRequestsBecomeScriptExceptionsBeforeTheInputIsRead)
{
    AttachLoggingActors();
    for (int request = 1; request <= 3; ++request) {
        SCOPED_TRACE(request);
        frameLog.clear();
        MenuRequest = request;
        // A marker no key press here would produce. If the frame rebuilt the input before
        // throwing, the Enter key scheduled below would replace it with 0x10.
        InputState.held = 0xDEAD;
        KeyAt(pump.frame + 1, 0x1C, true);
        try {
            Yield();
            ADD_FAILURE() << "no exception";
        } catch (const ScriptException& e) {
            // Requests count from 1 and script codes from 0, so request 1 arrives as code 0 and
            // request 3 as code 2.
            EXPECT_EQ(e.m_code, request - 1);
        }
        EXPECT_EQ(MenuRequest, 0);
        EXPECT_EQ(InputState.held, 0xDEADu);
        EXPECT_TRUE(frameLog.empty());
        // Lets the key go and runs a normal frame, so the next round does not start with it held.
        // The entries this frame logs are cleared at the top of the loop.
        KeyAt(pump.frame + 1, 0x1C, false);
        Yield();
    }
    // Anything else is no request.
    MenuRequest = 4;
    EXPECT_NO_THROW(Yield());
    // An unknown value is left in place, whereas requests 1 to 3 are reset to 0 when they are
    // thrown.
    EXPECT_EQ(MenuRequest, 4);
}

TEST_F(FrameStepTest, HoldingF12QuitsAfterTheInputIsRead)
{
    AttachLoggingActors();
    KeyAt(1, 0x58, true);
    try {
        Yield();
        ADD_FAILURE() << "no exception";
    } catch (const ExceptionHandle& e) {
        ExpectQuit(e, 329);
    }
    // The held bit shows that the input was read before the throw, and the empty log that no actor
    // level had run yet.
    EXPECT_EQ(InputState.held, InputF12);
    EXPECT_TRUE(frameLog.empty());
}

TEST_F(FrameStepTest, AQuitRequestIsThrownAfterEachDispatchedMessage)
{
    // Set directly and not through SetQuitRequest, which would also post a message and make the
    // first Yield throw.
    QuitRequest = 1;
    // Nothing dispatched, nothing thrown.
    EXPECT_NO_THROW(Yield());
    // Two rounds, because the request is not used up by the throw: the flag stays 1 and the next
    // dispatched message throws again.
    for (int i = 0; i < 2; ++i) {
        PostMessageW(window.handle, WM_USER, 0, 0);
        PostMessageW(window.handle, WM_USER + 1, 0, 0);
        try {
            Yield();
            ADD_FAILURE() << "no exception";
        } catch (const ExceptionHandle& e) {
            ExpectQuit(e, 295);
        }
        // The throw came after the first message; the second waits for the next pump.
        EXPECT_EQ(QueuedMessageCount(), 1u);
        // Drops the message that was left over, so the second round also starts with exactly two
        // in the queue.
        DrainQueue();
    }
    EXPECT_EQ(QuitRequest, 1);
}

TEST_F(FrameStepTest, SettingTheQuitRequestPostsAMessageSoTheNextFrameThrows)
{
    SetQuitRequest();
    EXPECT_THROW(Yield(), ExceptionHandle);
}

TEST_F(FrameStepTest, AnInactiveApplicationRunsNoFrameUntilItIsActiveAgain)
{
    AttachLoggingActors();
    AppActive = 0;
    // Frame 1 is begun normally and finds the application inactive. Frames 2, 3 and 4 then pass as
    // waits, which gives the three counted below, and the same Yield goes on to run the levels
    // once.
    pump.At(4, [] { AppActive = 1; });
    Yield();
    EXPECT_EQ(pump.inactiveWaits, 3);
    EXPECT_EQ(frameLog.size(), size_t(ACT_LEVELS));  // one frame's levels
}

TEST_F(FrameStepTest, EveryRowOfTheKeyMapSetsItsBit)
{
    struct Row {
        int key;
        uint32_t bit;
    };
    // Compared with InputKeyMap by index, so the order matters as well as the content. Several
    // keys share a bit, such as 0xC8 and 0x48 for 0x1, so each key is released before the next is
    // pressed.
    const Row rows[] = {
        {0x100, 0x1000}, {0x101, 0x2000}, {0x102, 0x4000}, {0xC8, 0x1},      {0xD0, 0x2},     {0xCB, 0x4},
        {0xCD, 0x8},     {0x48, 0x1},     {0x50, 0x2},     {0x4B, 0x4},      {0x4D, 0x8},     {0x9C, 0x10},
        {0x1C, 0x10},    {0x01, 0x20},    {0x52, 0x20},    {0x4F, 0x40},     {0x51, 0x80},    {0x47, 0x10000},
        {0x2A, 0x10000}, {0x49, 0x20000}, {0x36, 0x20000}, {0x58, 0x10000000}, {0x1D, 0x40000}, {0x9D, 0x80000},
    };
    // Has to be an ASSERT: the loop below indexes InputKeyMap by the size of this table.
    ASSERT_EQ(std::size(rows), size_t(InputKeyMapRows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(InputKeyMap[i].key, uint32_t(rows[i].key));
        EXPECT_EQ(InputKeyMap[i].bit, rows[i].bit);
    }
    auto press = [](int key, bool down) {
        if (key >= 0x100)
            InputButtonEvent(key - 0x100, down);
        else
            InputKeyEvent(uint8_t(key), down);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        clock.Advance(20);  // the repeat set advances once a 1/60 s
        press(row.key, true);
        // Called without a frame, so the clock moves only by the 20 ms above, just over the 16.7
        // ms of a repeat step. It stands still until the release is read, and repeat is not
        // checked there.
        UpdateInput(&InputState);
        EXPECT_EQ(InputState.held, row.bit);
        EXPECT_EQ(InputState.pressed, row.bit);
        EXPECT_EQ(InputState.released, 0u);
        EXPECT_EQ(InputState.repeat, row.bit);
        press(row.key, false);
        UpdateInput(&InputState);
        EXPECT_EQ(InputState.held, 0u);
        EXPECT_EQ(InputState.pressed, 0u);
        EXPECT_EQ(InputState.released, row.bit);
    }
}

TEST_F(FrameStepTest, TheCursorLeavingThePictureDropsTheButtonsButKeepsItsPlace)
{
    CursorAt(1, 123, 456);
    ButtonAt(2, 0, true);
    // 850 is past the 800 pixel width and -3 is above the top edge. Both frames keep the last
    // inside position, 123, 456.
    CursorAt(3, 850, 100);
    CursorAt(4, 10, -3);
    ButtonAt(5, 0, false);
    // The last pixel inside the view, so the position follows the cursor again.
    CursorAt(6, 799, 599);
    struct Expect {
        uint32_t held, pressed, released, repeat;
        int x, y;
    };
    const Expect frames[] = {
        {0, 0, 0, 0, 123, 456},
        {0x1000, 0x1000, 0, 0x1000, 123, 456},
        {0, 0, 0, 0, 123, 456},  // outside: held, pressed and repeat lose the button
        {0, 0, 0, 0, 123, 456},
        {0, 0, 0x1000, 0, 123, 456},  // released keeps it
        {0, 0, 0, 0, 799, 599},
    };
    for (const Expect& e : frames) {
        Yield();
        SCOPED_TRACE(pump.frame);
        EXPECT_EQ(InputState.held, e.held);
        EXPECT_EQ(InputState.pressed, e.pressed);
        EXPECT_EQ(InputState.released, e.released);
        EXPECT_EQ(InputState.repeat, e.repeat);
        EXPECT_EQ(InputState.mouseX, e.x);
        EXPECT_EQ(InputState.mouseY, e.y);
    }
}

TEST_F(FrameStepTest, TheWheelCountsOnceEvenWhenLaterMouseReadsFail)
{
    // Each amount must show up in the frame it was sent in. From frame 4 on the reads fail, and a
    // value kept from the last good read would repeat -240 in the five frames that remain.
    pump.At(2, [] { InputWheel(120); });
    pump.At(3, [] { InputWheel(-240); });
    // No longer in the foreground: every read fails.
    pump.At(4, [] { InputSetForeground(false); });
    std::vector<int32_t> wheel;
    for (int i = 0; i < 8; ++i) {
        Yield();
        wheel.push_back(InputState.wheel);
    }
    EXPECT_EQ(wheel, (std::vector<int32_t>{0, 120, -240, 0, 0, 0, 0, 0}));
}

TEST_F(FrameStepTest, ACharacterSetsItsBitForOneFrameAndStaysReadable)
{
    pump.At(2, [] {
        // Pump events run before the frame reads its input, so the bit already shows in frame 2.
        // That frame uses up the flag, but the character itself stays.
        InputState.character = u'あ';
        CharPending = 1;
    });
    std::vector<bool> bit;
    for (int i = 0; i < 4; ++i) {
        Yield();
        bit.push_back((InputState.held & InputCharacter) != 0);
    }
    EXPECT_EQ(bit, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(InputState.character, u'あ');
}

// A block that is dirty on every frame and takes a set time to draw.
class SlowView : public BlockView {
public:
    SlowView(VirtualClock& clock, uint32_t drawMs) : BlockView(20, 20, 0xFF0000), clock_(clock), drawMs_(drawMs) {}
    void Update() override
    {
        // A different value on each update is what makes the block dirty again.
        SetColour(++colour_);
        BlockView::Update();
    }
    void Draw(DrawTarget* target) override
    {
        // Moving the clock inside Draw makes the drawing itself appear to take this long to the
        // frame step.
        clock_.Advance(drawMs_);
        BlockView::Draw(target);
    }

private:
    VirtualClock& clock_;
    uint32_t drawMs_;
    uint32_t colour_ = 0;
};

TEST_F(FrameStepTest, TheAutomaticFrameSkipFollowsTheDrawingTime)
{
    struct Case {
        int32_t skipSetting;
        uint32_t drawMs;
        int32_t reload;
        int draws;  // of 12 frames
    };
    // A reload of n draws one frame in n + 1, so 12 frames give 12, 6 or 4 draws for 0, 1 and 2.
    // The last case has a nonzero setting, and there even 40 ms of drawing leaves the reload at 0.
    const Case cases[] = {
        {0, 10, 0, 12}, {0, 16, 1, 6}, {0, 31, 1, 6}, {0, 40, 2, 4}, {4, 40, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skipSetting << " " << c.drawMs);
        SkipFrame = c.skipSetting;
        // Clears the skip the previous case left on the shared screen; the 40 ms case, for one,
        // ends with a reload of 2.
        screen->SetFrameSkip(0, 0);
        auto* view = new SlowView(clock, c.drawMs);
        screen->AddChild(view);
        for (int i = 0; i < 12; ++i)
            Yield();
        EXPECT_EQ(view->draws, c.draws);
        EXPECT_EQ(screen->SkipReload(), c.reload);
        // Released only after its draw count is read. A view left in the tree would add its
        // drawing time to the next case.
        view->Release();
    }
}

}  // namespace
}  // namespace frametest
