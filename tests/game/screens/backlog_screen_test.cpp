// The backlog screen through the real frame: its rows, scrolling by wheel, keys, arrows and the
// thumb, the faces and their voices, the shade, and the ways it closes.
#include "screens_fixture.h"

#include "dxdraw/sprite/surface_sprite.h"
#include "game/backlog.h"
#include "game/screens/backlog_screen.h"
#include "game/stage/run_state.h"
#include "script/interpreter.h"

namespace screenstest {
namespace {

constexpr uint32_t Track = 0x00FFFF, Thumb = 0xFFFF00;
constexpr uint32_t Faces[3] = {0xFF0000, 0x00FF00, 0x0000FF};
// The faces are drawn into the shade, so they show at its opacity of 192.
constexpr uint32_t Shaded[3] = {0xBF0000, 0x00BF00, 0x0000BF};

// Faces a, B and c; N has a negative number; one face lacks its number.
constexpr const char* BacklogXml = R"(<?xml version="1.0" encoding="Shift_JIS"?>
<data>
<system>
<backlog>
<face chr="a" number="0"/>
<face chr="B" number="1"/>
<face chr="cat" number="2"/>
<face chr="N" number="-1"/>
<face chr="Q"/>
</backlog>
</system>
</data>
)";

std::u16string Units(size_t n, char16_t c = u'x') { return std::u16string(n, c); }

class BacklogScreenTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        GameSettings.EnableVoice = 1;
        GameSettings.VoiceVolume = 100;
        std::copy_n(u"IPAGothic", 10, GameSettings.FontName);
        MakeSystemImage({{0, 240, 32, 568, Track}, {32, 240, 24, 32, Thumb}});
        BacklogList = std::make_unique<std::vector<BacklogEntry*>>();
    }
    void TearDown() override
    {
        ClearBacklogList();
        BacklogList.reset();
        ScreensTest::TearDown();
    }
    void Open(const char* xml = BacklogXml, int stripWidth = 144)
    {
        WriteText("config.xml", xml);
        WritePicture("title/backlogface", stripWidth, 48, 0,
                     {{0, 0, 48, 48, Faces[0]}, {48, 0, 48, 48, Faces[1]}, {96, 0, 48, 48, Faces[2]}});
        OpenArchive();
    }
    void Add(const std::u16string& text, const std::u16string& voice = u"")
    {
        BacklogList->push_back(new BacklogEntry{text, voice});
    }
    // n entries of one row each: 2n rows.
    void AddRows(int n)
    {
        for (int i = 0; i < n; ++i)
            Add(u"line");
    }
    // The thumb's top edge, found on the track's column.
    int ThumbTop() const
    {
        for (int y = 16; y < 584; ++y)
            if (Pixel(700, y) == Thumb)
                return y;
        return -1;
    }
    void ThumbAt(int f, std::vector<int>& out)
    {
        CheckAt(f, [this, &out] { out.push_back(ThumbTop()); });
    }
};

TEST(BacklogRowsTest, BreaksAt46UnitsAndLineFeedsWithABlankRowAfterEachEntry)
{
    const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
        {u"", {u"", u"<null>"}},
        {Units(46), {Units(46), u"<null>"}},
        {Units(46) + u"\nab", {Units(46), u"", u"ab", u"<null>"}},
        {Units(46) + u"\n", {Units(46), u"", u"", u"<null>"}},
        {u"a\nb\n", {u"a", u"b", u"", u"<null>"}},
        {Units(47), {Units(46), u"x", u"<null>"}},
        {Units(93), {Units(46), Units(46), u"x", u"<null>"}},
    };
    for (auto& [text, expected] : cases) {
        BacklogEntry entry{text, u""};
        std::vector<BacklogEntry*> entries{&entry};
        std::vector<BacklogVoiceSpot> spots;
        std::vector<std::u16string> rows;
        for (const char16_t* row : BuildBacklogRows(entries, &spots)) {
            if (!row) {
                rows.push_back(u"<null>");
                continue;
            }
            std::u16string shown;
            for (int i = 0; i < BacklogRowUnits && row[i] && row[i] != u'\n'; ++i)
                shown += row[i];
            rows.push_back(shown);
        }
        EXPECT_EQ(rows, expected) << std::string(text.begin(), text.end());
        EXPECT_TRUE(spots.empty());
    }
    BacklogEntry first{Units(50), u"A01"}, second{u"b", u""}, third{u"c", u"C01"};
    std::vector<BacklogEntry*> entries{&first, &second, &third};
    std::vector<BacklogVoiceSpot> spots;
    EXPECT_EQ(BuildBacklogRows(entries, &spots).size(), 7u);
    ASSERT_EQ(spots.size(), 2u);
    EXPECT_EQ(spots[0].rect.top, 0);
    EXPECT_EQ(spots[1].rect.top, 24 * 5);
    EXPECT_EQ(spots[1].rect.bottom, 24 * 5 + 48);
    EXPECT_EQ(spots[1].rect.left, 24);
    EXPECT_EQ(spots[1].rect.right, 72);
}

TEST_F(BacklogScreenTest, AnEmptyBacklogShowsTheShadeAndTheTrackWithoutThumbAndClosesAfterOneMoreFrame)
{
    Open();
    // The stage under the screen: white.
    auto* stage = new DxDraw::DxSurfaceSprite32(800, 600);
    stage->Fill(nullptr, 0xFFFFFF, 255);
    screen->AddChild(stage);
    std::vector<int> thumb;
    uint32_t shaded = 0, track = 0;
    CheckAt(3, [&] {
        shaded = Pixel(400, 300);
        track = Pixel(700, 540);
        SaveScreen("backlog_empty");
    });
    ThumbAt(3, thumb);
    pump.At(4, [] { InputWheel(120); });
    ClickAt(6, 400, 300, 1);
    RunBacklogScreen();
    EXPECT_EQ(pump.frame, 7) << "one frame more after the closing click";
    // Black at opacity 192 over white.
    EXPECT_NEAR(int(shaded & 255), 255 - 192, 2);
    EXPECT_EQ(track, Track);
    EXPECT_EQ(thumb, std::vector<int>{-1});
    EXPECT_EQ(Pixel(400, 300), 0xFFFFFFu) << "the shade is gone";
    EXPECT_EQ(screen->FirstChild(), stage);
    EXPECT_EQ(screen->LastChild(), stage);
    EXPECT_TRUE(sounds.empty()) << "closing stops the voice and plays nothing";
    stage->Release();
}

TEST_F(BacklogScreenTest, OpensAtTheBottomAndScrollsByWheelKeysAndArrowsUpBeforeDown)
{
    Open();
    AddRows(50);  // 100 rows, top 75 at most
    std::vector<int> thumb;
    ThumbAt(3, thumb);
    CheckAt(3, [this] { SaveScreen("backlog_bottom"); });
    // The wheel: one row a frame it moved, however far.
    pump.At(4, [] { InputWheel(360); });
    pump.At(5, [] { InputWheel(120); });
    pump.At(6, [] { InputWheel(120); });
    ThumbAt(8, thumb);  // top 72
    KeyAt(9, 0xD0, true);
    KeyAt(10, 0xD0, false);
    ThumbAt(12, thumb);  // top 73
    // The down arrow with the mouse, then the up arrow.
    ClickAt(13, 700, 570);
    ThumbAt(16, thumb);  // top 74
    ClickAt(17, 700, 20);
    ThumbAt(20, thumb);  // top 73
    // Up and down in one frame: first up, then down.
    pump.At(21, [] {
        InputKeyEvent(0xC8, true);
        InputKeyEvent(0xD0, true);
    });
    pump.At(22, [] {
        InputKeyEvent(0xC8, false);
        InputKeyEvent(0xD0, false);
    });
    ThumbAt(24, thumb);  // still 73
    ClickAt(26, 400, 300, 1);
    RunBacklogScreen();
    const auto y = [](int top) { return int(top / 75.0 * 496.0 + 36.0); };
    EXPECT_EQ(thumb, (std::vector<int>{532, y(72), y(73), y(74), y(73), y(73)}));
}

TEST_F(BacklogScreenTest, TheThumbDragsOverTheWholeFrameAndUpThenDownAtTheTopMovesDown)
{
    Open();
    AddRows(13);  // 26 rows: top 1 at most
    std::vector<int> thumb;
    ThumbAt(3, thumb);
    // Grab the thumb and pull it far above the track; a right click while dragging is not seen.
    CursorAt(4, 700, 540);
    ButtonAt(4, 0, true);
    CursorAt(5, 700, 300);
    CursorAt(6, 700, 5);
    ButtonAt(7, 1, true);
    ButtonAt(8, 1, false);
    ThumbAt(9, thumb);
    ButtonAt(10, 0, false);
    ThumbAt(12, thumb);
    pump.At(13, [] {
        InputKeyEvent(0xC8, true);
        InputKeyEvent(0xD0, true);
    });
    pump.At(14, [] {
        InputKeyEvent(0xC8, false);
        InputKeyEvent(0xD0, false);
    });
    ThumbAt(16, thumb);
    KeyAt(17, 0x01, true);
    KeyAt(18, 0x01, false);
    RunBacklogScreen();
    EXPECT_EQ(pump.frame, 18) << "Esc closes after one more frame";
    EXPECT_EQ(thumb, (std::vector<int>{532, 36, 36, 532}));
}

TEST_F(BacklogScreenTest, TwentyFiveRowsHaveNoThumbAndDoNotScroll)
{
    Open();
    AddRows(11);
    Add(u"a\nb");  // 25 rows
    std::vector<int> thumb;
    ThumbAt(3, thumb);
    ClickAt(4, 700, 540);
    pump.At(6, [] { InputWheel(-120); });
    ThumbAt(8, thumb);
    ClickAt(9, 400, 300, 1);
    RunBacklogScreen();
    EXPECT_EQ(thumb, (std::vector<int>{-1, -1}));
}

// Faces by the first unit of the voice: at the spot's row, not on the 25th row shown, not for a
// negative number, and an assertion box for a voice without a face.
TEST_F(BacklogScreenTest, FacesStandBesideTheirEntriesOnTheFirst24RowsShown)
{
    Open();
    Add(u"first", u"A01");  // rows 0-1
    Add(u"second", u"B01");  // rows 2-3
    Add(u"third", u"CAT");  // rows 4-5: the face key is the first unit only
    Add(u"fourth", u"N01");  // rows 6-7: a negative number draws no face
    Add(u"fifth", u"Z01");  // rows 8-9: no face, an assertion box
    AddRows(7);  // rows 10-23
    Add(u"row 24", u"A02");  // rows 24-25
    // 26 rows: opens on top 1, so the first entry is above the top row; one up shows it, and
    // the last entry's first row becomes the 25th row shown.
    boxes.Answer(IDIGNORE);
    boxes.Answer(IDIGNORE);
    std::vector<uint32_t> seen;
    CheckAt(3, [&] {
        for (int y : {-24, 24, 72, 120, 168, 552})
            seen.push_back(y < 0 ? 0 : Pixel(30, y + 10));
        SaveScreen("backlog_faces");
    });
    KeyAt(4, 0xC8, true);
    KeyAt(5, 0xC8, false);
    CheckAt(7, [&] {
        for (int y : {0, 48, 96, 144, 192, 576})
            seen.push_back(y < 576 ? Pixel(30, y + 10) : 0);
    });
    ClickAt(8, 400, 300, 1);
    RunBacklogScreen();
    // At top 1 row r shows at y 24 (r - 1); at top 0 the entry at row 24 is on the 25th row.
    const std::vector<uint32_t> expected{0, Shaded[1], Shaded[2], 0, 0, Shaded[0],
                                         Shaded[0], Shaded[1], Shaded[2], 0, 0, 0};
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(boxes.Shown().size(), 2u) << "the box comes with each drawing that shows the spot";
    EXPECT_NE(boxes.Shown()[0].text.find(u"ボイス番号が規定外です"), std::u16string::npos);
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

TEST_F(BacklogScreenTest, AFaceStripShorterThanItsCellsIsClipped)
{
    Open(BacklogXml, 100);
    Add(u"third", u"C01");
    uint32_t inside = 0, beyond = 0;
    CheckAt(3, [&] {
        inside = Pixel(26, 10);
        beyond = Pixel(40, 10);
    });
    ClickAt(4, 400, 300, 1);
    RunBacklogScreen();
    EXPECT_EQ(inside, Shaded[2]);
    EXPECT_EQ(beyond, 0u);
}

TEST_F(BacklogScreenTest, WithoutTheBacklogElementThereAreNoFaces)
{
    Open("<data><system/></data>");
    Add(u"first", u"A01");
    boxes.Answer(IDIGNORE);
    uint32_t face = 1;
    CheckAt(3, [&] { face = Pixel(30, 10); });
    ClickAt(4, 400, 300, 1);
    RunBacklogScreen();
    EXPECT_EQ(face, 0u);
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

TEST_F(BacklogScreenTest, AFaceClickPlaysItsVoiceAndOtherClicksStopIt)
{
    Open();
    Add(u"first", u"A01");
    Add(u"second", u"B01");
    ClickAt(3, 30, 10);   // face of A01
    ClickAt(5, 30, 60);   // face of B01
    ClickAt(7, 400, 300); // no face
    ClickAt(9, 700, 20);  // an arrow is no face either
    // A skip key held: the voice stops and nothing plays.
    KeyAt(11, 0x2A, true);
    ClickAt(12, 30, 10);
    KeyAt(14, 0x2A, false);
    // Skip mode on: the same.
    pump.At(15, [] { SkipMode = 1; });
    ClickAt(15, 30, 60);
    pump.At(17, [] { SkipMode = 0; });
    ClickAt(18, 400, 300, 1);
    RunBacklogScreen();
    // The clicks on no face stop the voice in the sound module itself.
    const std::vector<std::u16string> expected{u"stop 3", u"stop 3", u"play 3 voice/A01.ogg", u"stop 3",
                                               u"stop 3", u"play 3 voice/B01.ogg", u"stop 3", u"stop 3"};
    EXPECT_EQ(sounds, expected);
}

TEST_F(BacklogScreenTest, AMenuRequestClosesTheScreenAndIsThrownOnWithoutAnotherFrame)
{
    Open();
    AddRows(30);
    pump.At(5, [] { MenuRequest = MenuRequestLoad; });
    try {
        RunBacklogScreen();
        ADD_FAILURE() << "no exception";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.m_code, ScriptException::LoadSlot);
    }
    EXPECT_EQ(pump.frame, 5);
    EXPECT_EQ(screen->FirstChild(), nullptr);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(BacklogScreenTest, AFontChangeShowsAtOnceAndIsPassedOnToTheMessageWindow)
{
    Open();
    Add(u"あいうえお");
    uint32_t during = 0xFF;
    pump.At(4, [] { SettingsChangeFlags |= SettingsChangedFontName; });
    CheckAt(6, [&] { during = SettingsChangeFlags; });
    ClickAt(7, 400, 300, 1);
    RunBacklogScreen();
    EXPECT_EQ(during & SettingsChangedFontName, 0u);
    EXPECT_NE(SettingsChangeFlags & SettingsChangedFontName, 0u);
    SettingsChangeFlags = 0;
}

TEST_F(BacklogScreenTest, TheRowsArePrintedInWhite)
{
    Open();
    Add(u"いろはにほへと" + Units(30, u'W'), u"A01");
    Add(u"ちりぬるを\nわかよたれそ");
    int bright = 0;
    CheckAt(3, [&] {
        for (int y = 0; y < 24; ++y)
            for (int x = 124; x < 700; ++x)
                bright += (Pixel(x, y) & 0xFF) > 200;
        SaveScreen("backlog_text");
    });
    ClickAt(4, 400, 300, 1);
    RunBacklogScreen();
    EXPECT_GT(bright, 100);
}

}  // namespace
}  // namespace screenstest
