// A save made at a page wait loads back to the picture that was on screen: the stage records
// follow what the picture commands leave on the stage, also when a character is drawn over
// another picture, a character replaces an earlier one, or a GRP code draws nothing. Records
// of the two original forms (a background and one CHL character) still draw as they did.
#include "story_fixture.h"

#include "game/save/save_slots.h"
#include "game/system_config.h"
#include "../save/save_test_support.h"
#include "lib/exception.h"

namespace storytest {
namespace {

constexpr uint32_t ColourHall = 0x806040;   // H010000, whole
constexpr uint32_t ColourAkane = 0xE04060;  // A000100: a figure on a transparent picture
constexpr uint32_t ColourAoi = 0x40A0E0;    // B000100, the same shape
constexpr int ChrX = 100, ChlX = 450;
// Right and bottom are exclusive. Drawn at ChrX the figure covers x 120 to 279, at ChlX 470 to
// 629, so the two never overlap and each can be checked by itself.
constexpr RECT Figure{20, 60, 180, 560};  // the opaque part of a figure, on its 200x600 picture

// Runs short scripts and compares what is on screen, pixel by pixel, with a second run or with a
// computed picture. StoryTest supplies the pump whose queued steps act while Run has control.
class SavedPicture : public StoryTest {
protected:
    void SetUp() override
    {
        StoryTest::SetUp();
        WritePicture("script/H010000", 800, 600, ColourHall);
        WriteFigure("script/A000100", ColourAkane);
        WriteFigure("script/B000100", ColourAoi);
        // The test that saves on each page does 30 script runs in one fixture, 15 saved and 15
        // loaded, and the pump's frame counter goes on through all of them.
        story.frameLimit = 1000000;
    }
    void TearDown() override
    {
        // The position tables are global and would otherwise reach the tests that follow.
        ChrPositions.clear();
        ChlPositions.clear();
        StoryTest::TearDown();
    }

    void Positions()
    {
        // Expected and the record tests count on these places: CHR figures at x 100 and CHL
        // figures at x 450.
        ChrPositions = {{u'*', ChrX}};
        ChlPositions = {{u'*', ChlX}};
    }

    void WriteFigure(const std::string& name, uint32_t colour)
    {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool in = x >= Figure.left && x < Figure.right && y >= Figure.top && y < Figure.bottom;
                // The transparent pixels carry the figure's colour too. A draw that ignored alpha
                // would show as a full 200x600 block rather than pass unseen.
                rgba.insert(rgba.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(in ? 255 : 0)});
            }
        data.Write(name + ".png", picture_writer::WritePngPixels(200, 600, rgba, true));
    }

    std::vector<uint32_t> Screen() const
    {
        // Stored row by row, so entry i is the pixel (i % 800, i / 800). The comparisons below
        // depend on this order.
        std::vector<uint32_t> pixels;
        pixels.reserve(800 * 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                pixels.push_back(ScreenPixel(x, y));
        return pixels;
    }

    // Runs the script from page (the start when FromStart) and takes the screen at the wait-th
    // page wait; the saving run saves slot 1 there. Both runs end there, back to the title.
    std::vector<uint32_t> ScreenAtWait(const std::u16string& script, uint32_t page, int wait, bool save)
    {
        // Both runs start with the cursor at the same place, so that a button lit under it can't
        // make their pictures differ.
        MoveCursor(400, 300);
        // Clicks away the pages before the wanted one: for wait 3, two clicks are queued and the
        // third wait is looked at.
        for (int i = 1; i < wait; ++i) {
            story.When([this] { return !IconShown(); }, [] {}, "icon gone");
            ClickWhen([this] { return IconShown(); }, 400, 300, "page wait");
        }
        std::vector<uint32_t> seen;
        // The icon of the page just left can stay for a frame or two and would pass for the icon
        // of the next page.
        story.When([this] { return !IconShown(); }, [] {}, "icon gone");
        // The last click's button is released two frames after its press, so the picture is taken
        // once no mouse button is held.
        story.When([this] { return !(InputState.held & InputMouseButtons) && IconShown(); }, [&, save] {
            seen = Screen();
            // The save happens inside the step, while the script stands at the page wait, so the
            // slot and the picture belong to the same moment.
            if (save) {
                EXPECT_EQ(SaveToSlot(1, u""), 1);
            }
            MenuRequest = MenuRequestTitle;
        }, "the wait to look at");
        // Each run gets a new group, so nothing the interpreter kept from the run before can help
        // the loaded one.
        group = std::make_unique<ScriptStateGroup_App>();
        const std::string bytes = Utf16ToCp932(script);
        group->Compile(bytes.data(), bytes.size(), u"_start.txt");
        std::string table;
        for (int i = 0; i < 20; ++i)
            table += "R" + std::to_string(i) + "\n";
        group->LoadIVTables(table.data(), table.size(), u"iv.txt");
        CurrentScriptGroup = group.get();
        EXPECT_EQ(group->Run(page), 1);
        // A step left over would mean that the picture was never taken. It would also hold a
        // reference to seen, which ends with this function.
        EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
        return seen;
    }

    // A record as kind:name; a record of kind 0 names nothing.
    static std::string Text(const StageRecord& record)
    {
        const uint8_t kind = StageRecordKind(record);
        // White has a kind but an empty name and gives "1:", which keeps it apart from the "0:" of
        // an empty record.
        return std::to_string(kind) + ":" + (kind ? Utf16ToUtf8(StageRecordName(record)) : "");
    }
    static std::string Background() { return Text(StageBackground); }
    static std::string Chl() { return Text(StageChl); }
};

TEST_F(SavedPicture, ASaveOnEveryPageLoadsBackToThePictureOnScreen)
{
    SaveFolder folder;
    ApplyStorySettings();
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    Positions();
    struct Case {
        const char* what;
        std::u16string script;
        // The number of page waits in the script. Each of them is saved and loaded, while the two
        // records are compared at the last one.
        int waits;
        const char* background;  // the records at the last page, kind:name
        // Kind 1 holds a single CHL code, as in "1:B000100". Kind 2 holds a list in which L marks
        // a CHL and R a CHR character, so .CHL B000100 followed by .CHR A000100 gives "2:LB000100
        // RA000100".
        const char* chl;
    } cases[] = {
        {"a character without a background over a picture",
         u".GRP BG10000\n.CHR A000100\n　一\n\n　二\n\n.END1\n", 2, "2:BG10000", "2:RA000100"},
        {"a character with a background after a CHL character",
         u".GRP BG10000\n.CHL B000100\n　一\n\n.CHR A010100\n　二\n\n　三\n\n.END1\n", 3, "3:A010100", "0:"},
        {"a character without a background after a CHL character",
         u".GRP BG10000\n.CHL B000100\n　一\n\n.CHR A000100\n　二\n\n　三\n\n.END1\n", 3, "2:BG10000",
         "2:LB000100 RA000100"},
        {"a GRP code that draws nothing",
         u".GRP BG10000\n.CHL B000100\n　一\n\n.GRP BG1000\n　二\n\n　三\n\n.END1\n", 3, "2:BG10000", "1:B000100"},
        {"a character over white",
         u".GRP WHITE\n.CHR A000100\n　一\n\n　二\n\n.END1\n", 2, "1:", "2:RA000100"},
        {"a character over black keeps the CHR record",
         u".GRP BLACK\n.CHR A000100\n　一\n\n　二\n\n.END1\n", 2, "3:A000100", "0:"},
    };
    for (const Case& c : cases) {
        for (int wait = 1; wait <= c.waits; ++wait) {
            SCOPED_TRACE(testing::Message() << c.what << ", saved at wait " << wait);
            ApplyStorySettings();
            const std::vector<uint32_t> saved = ScreenAtWait(c.script, TextScript::ScriptStateGroup::FromStart, wait, true);
            if (wait == c.waits) {
                EXPECT_EQ(Background(), c.background);
                EXPECT_EQ(Chl(), c.chl);
            }
            // Clears the stage records, variables and backlog of the saving run, so that the
            // loaded picture has to come from the slot.
            ApplyStorySettings();
            LoadFromSlot(1);
            // The loaded run begins at the saved page, so its first wait stands for whichever wait
            // was saved, be it the third.
            const std::vector<uint32_t> loaded = ScreenAtWait(c.script, uint32_t(StartPage), 1, false);
            // Must stop the test here: the vectors are empty if the step never ran, and the loop
            // below indexes both.
            ASSERT_EQ(saved.size(), 800u * 600u);
            ASSERT_EQ(loaded.size(), saved.size());
            size_t differ = 0, first = 0;
            // differ goes up for differing pixels alone, and first keeps the index at which it was
            // still 0.
            for (size_t i = 0; i < saved.size(); ++i)
                if (saved[i] != loaded[i] && differ++ == 0)
                    first = i;
            EXPECT_EQ(differ, 0u) << "first at (" << first % 800 << ", " << first / 800 << "): saved " << std::hex
                                  << saved[first] << ", loaded " << loaded[first];
        }
    }
}

// The pixel a picture command sequence gives at a point: the figures at their x over a ground.
uint32_t Expected(int x, int y, uint32_t ground, const std::vector<std::pair<int, uint32_t>>& figures)
{
    // Later figures overwrite earlier ones, so the list has to be in drawing order.
    uint32_t colour = ground;
    for (const auto& [at, figure] : figures)
        if (x >= at + Figure.left && x < at + Figure.right && y >= Figure.top && y < Figure.bottom)
            colour = figure;
    return colour;
}

TEST_F(SavedPicture, RecordsOfTheOriginalFormsDrawAsBefore)
{
    Positions();
    // As stored in a slot: a kind byte, a name, and whatever the bytes after its NUL held.
    auto stored = [](uint8_t kind, const char* name) {
        StageRecord record{};
        // The bytes behind the name are filled with x, so a reader that ran past the NUL would get
        // a wrong name.
        std::memset(record.bytes, 'x', sizeof record.bytes);
        record.bytes[0] = char(kind);
        // The extra byte copies the NUL, which ends the name in front of the filling.
        std::memcpy(record.bytes + 1, name, std::strlen(name) + 1);
        return record;
    };
    struct Case {
        const char* what;
        StageRecord background, chl;
        uint32_t ground;
        std::vector<std::pair<int, uint32_t>> figures;
    } cases[] = {
        {"a GRP picture with a CHL character", stored(2, "BG10000"), stored(1, "B000100"), ColourBG1, {{ChlX, ColourAoi}}},
        {"a CHR code without a background, over black, with a CHL character", stored(3, "A000100"),
         stored(1, "B000100"), 0, {{ChrX, ColourAkane}, {ChlX, ColourAoi}}},
        {"a CHR code with its background", stored(3, "A010100"), stored(0, ""), ColourHall, {{ChrX, ColourAkane}}},
        {"white with a CHL character of another kind byte", stored(1, ""), stored(7, "B000100"), 0xFFFFFF,
         {{ChlX, ColourAoi}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplyStorySettings();
        // Has to follow ApplyStorySettings, which clears the stage and with it both records.
        CopyStageRecord(StageBackground, &c.background);
        CopyStageRecord(StageChl, &c.chl);
        std::vector<uint32_t> seen;
        story.When([this] { return IconShown(); }, [&] {
            seen = Screen();
            MenuRequest = MenuRequestTitle;
        }, "the first wait");
        // The script has no picture command, so all that is drawn behind the text comes from the
        // two records.
        EXPECT_EQ(RunStory(u"　一\n\n.END1\n"), 1);
        ASSERT_EQ(seen.size(), 800u * 600u);
        // Row 10 lies above the figures' top at 60 and must be pure ground; rows 100 and 300 cut
        // through them. The edges at x 120, 280, 470 and 630 are multiples of 5, so the first
        // pixel of each figure and the first one after it are both checked.
        for (int y : {10, 100, 300}) {
            for (int x = 0; x < 800; x += 5)
                ASSERT_EQ(seen[size_t(y) * 800 + size_t(x)], Expected(x, y, c.ground, c.figures)) << x << ", " << y;
        }
    }
}

TEST_F(SavedPicture, TheDebugWindowsJumpLeavesTheRecordsBlackAsTheStage)
{
    Positions();
    DebugLevel = 1;
    std::string background, chl;
    // Starts at a value other than the expected black, so a step that never ran can't pass.
    uint32_t pixel = 1;
    story.When([this] { return IconShown(); }, [&] {
        // The jump is set up before the click, because the click ends the wait and lets the script
        // go on to take it.
        group->pendingJump = 1;
        const std::u16string label = u"L2";
        std::copy(label.begin(), label.end(), group->pendingJumpLabel);
        ClickNow(400, 300);
    }, "jump asked");
    story.When([this] { return !IconShown(); }, [] {}, "icon gone");
    story.When([this] { return IconShown(); }, [&] {
        background = Background();
        chl = Chl();
        pixel = ScreenPixel(10, 10);
        MenuRequest = MenuRequestTitle;
    }, "after the jump");
    // L2 stands behind an .END1, so its page can be reached by the jump alone.
    EXPECT_EQ(RunStory(u".GRP BG10000\n.CHL B000100\n　一\n\n.END1\n\n.LAB L2\n　三\n\n.END1\n"), 1);
    DebugLevel = 0;
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(background, "0:");
    EXPECT_EQ(chl, "0:");
}

TEST_F(SavedPicture, TheListOfCharactersKeepsTheNewestThatFit)
{
    ClearStageState();
    SetStageRecord(StageBackground, StageBackgroundGrp, u"BG10000");
    // The recorded kind decides the letter in the list: 3 becomes R and 4 becomes L.
    for (const char16_t* code : {u"B000100", u"A000101", u"B000102", u"A000103"})
        RecordCharacterCode(code, code[0] == u'A' ? 3 : 4);
    EXPECT_EQ(Chl(), "2:RA000101 LB000102 RA000103");  // all four would take 35 bytes
    // Reads the list back: the letter turns into the kind again and is not part of the code. The
    // three entries left take 3 * 8 + 2 = 26 bytes, and it is the oldest, B000100, that was
    // dropped.
    const std::vector<StageCharacter> characters = StageChlCharacters();
    ASSERT_EQ(characters.size(), 3u);
    EXPECT_EQ(characters[0].kind, 3);
    EXPECT_EQ(characters[1].kind, 4);
    EXPECT_EQ(characters[0].code, u"A000101");
    EXPECT_EQ(characters[2].kind, 3);
    EXPECT_EQ(characters[2].code, u"A000103");
    ClearStageState();
}

}  // namespace
}  // namespace storytest
