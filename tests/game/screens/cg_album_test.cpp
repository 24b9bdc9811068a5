// The CG album driven through the real frame: pages, highlights, locked entries, the viewer's
// composed pictures and boxes, the music, and config.xml's faults.
#include "screens_fixture.h"

#include "game/screens/cg_album.h"
#include "game/screens/thumbnail_pages.h"
#include "game/story/story_commands.h"
#include "game/system_config.h"
#include "lib/exception.h"
#include "script/interpreter.h"

namespace screenstest {
namespace {

// The colours differ from one another, so one pixel tells which picture, button state or thumbnail
// row was drawn.
constexpr uint32_t Page1 = 0x101080, Page2 = 0x108010;
constexpr uint32_t ExitNormal = 0xE00000, ExitLit = 0x00E000;
constexpr uint32_t PrevNormal = 0x0000E0, PrevLit = 0xE0E000;
constexpr uint32_t NextNormal = 0xE000E0, NextLit = 0x00E0E0;
constexpr uint32_t RowNormal[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF};
constexpr uint32_t RowLit[5] = {0x800000, 0x008000, 0x000080, 0x808000, 0x800080};
constexpr uint32_t Locked = 0x808080, LockedLit = 0x404040;
// Grounds of the two base pictures, ABC0000 for codes of 7 units and ABC000000 for codes of 9.
constexpr uint32_t Base7 = 0x304050, Base9 = 0x605040;

// Page 2 holds an element that is not a cg before its entries: they still use rows 3 and 4.
constexpr const char* AlbumXml = R"(<?xml version="1.0" encoding="Shift_JIS"?>
<data>
<cgalbum width="100" height="50" thumbsize="100,60" exit="700,540,80,40,0,0,100,0" prev="20,540,80,40,200,0,300,0" next="120,540,80,40,400,0,500,0">
<page>
<cg pos="50,50" flag="EV1">ABC1203</cg>
<cg pos="200,50" flag="ev2">ABC000000</cg>
<cg pos="350,50" flag="EV1">ABCDEFGH</cg>
</page>
<page>
<note/>
<cg pos="50,50" flag="ev3">AB,,ABC0001</cg>
<cg pos="200,50" flag="ev4">ABC1203</cg>
</page>
</cgalbum>
</data>
)";

// Builds an album of two pages with three and two entries before each test. The positions in
// AlbumXml and the blocks painted in SetUp belong together: change one and the pixel checks fail.
class CgAlbumTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        CgModeBgm = u"cgmode";
        WriteText("config.xml", AlbumXml);
        // The page pictures also carry the button images in their top 40 rows. The x offsets 0 to
        // 500 are the last four numbers of exit, prev and next in AlbumXml: normal x, y, then
        // highlighted x, y.
        for (auto [name, colour] : {std::pair{"title/cg_p1", Page1}, std::pair{"title/cg_p2", Page2}})
            WritePicture(name, 800, 600, colour,
                         {{0, 0, 80, 40, ExitNormal}, {100, 0, 80, 40, ExitLit}, {200, 0, 80, 40, PrevNormal},
                          {300, 0, 80, 40, PrevLit}, {400, 0, 80, 40, NextNormal}, {500, 0, 80, 40, NextLit}});
        std::vector<Block> rows;
        // One row for each entry over both pages, 60 apart as thumbsize says, with the highlighted
        // look 100 to the right: entry 4 (g = 3) has its cells at (0, 180) and (100, 180).
        for (int g = 0; g < 5; ++g) {
            rows.push_back({0, 60 * g, 100, 50, RowNormal[g]});
            rows.push_back({100, 60 * g, 100, 50, RowLit[g]});
        }
        // The locked look follows the last entry's row: 5 entries * 60 = 300. Adding an entry to
        // AlbumXml moves it.
        rows.push_back({0, 300, 100, 50, Locked});
        rows.push_back({100, 300, 100, 50, LockedLit});
        WritePicture("title/cg_thumb1", 200, 360, 0, rows);
        WritePicture("ABC0000", 800, 600, Base7);
        // Each layer paints a square at its own x, 0, 100, 200 or 300, so a pixel inside a square
        // tells whether that layer was drawn.
        WritePicture("ABC1000", 800, 600, 0, {{0, 0, 100, 100, 0xFF0000}}, true);
        WritePicture("ABC0200", 800, 600, 0, {{100, 0, 100, 100, 0x00FF00}}, true);
        WritePicture("ABC0030", 800, 600, 0, {{200, 0, 100, 100, 0xFFFFFF}}, true);
        WritePicture("ABC0003", 800, 600, 0, {{300, 0, 100, 100, 0x0000FF}}, true);
        WritePicture("ABC000000", 800, 600, Base9);
        OpenArchive();
        // The letter case differs on purpose from the flags in AlbumXml, and ev4 is left out so
        // that the last entry stays locked.
        AlbumList = std::make_unique<std::vector<std::u16string>>(std::vector<std::u16string>{u"ev1", u"EV2", u"ev3"});
    }
};

TEST_F(CgAlbumTest, PagesHighlightsLockedEntriesAndTheViewer)
{
    std::vector<std::string> failures;
    // Only schedules the check; it runs later, inside RunCgAlbum. Position, colour and label are
    // therefore captured by copy, and failures are gathered to be reported once the album has
    // closed.
    auto expect = [&](int f, int x, int y, uint32_t colour, const char* what) {
        CheckAt(f, [=, &failures, this] {
            if (Pixel(x, y) != colour)
                failures.push_back(std::string(what) + " at frame " + std::to_string(f));
        });
    };
    // The cursor starts away from entries and buttons, so nothing is highlighted in the first
    // checks.
    CursorAt(1, 600, 300);
    // Page 1: entries by their rows, the same flag unlocks both, prev hidden.
    expect(3, 60, 60, RowNormal[0], "entry 1 normal");
    expect(3, 210, 60, RowNormal[1], "entry 2 normal");
    expect(3, 360, 60, RowNormal[2], "entry 3 shares the flag of entry 1");
    expect(3, 30, 550, Page1, "prev hidden on page 1");
    expect(3, 130, 550, NextNormal, "next shown");
    expect(3, 710, 550, ExitNormal, "exit shown");
    CheckAt(3, [this] { SaveScreen("album_page1"); });
    CursorAt(4, 60, 60);
    expect(6, 60, 60, RowLit[0], "entry 1 lit under the mouse");
    CursorAt(7, 710, 550);
    expect(9, 710, 550, ExitLit, "exit lit");
    expect(9, 60, 60, RowNormal[0], "entry 1 back to normal");
    // The hidden prev button takes the highlight but draws nothing, and its click does nothing.
    ClickAt(10, 30, 550);
    expect(13, 30, 550, Page1, "prev still hidden");
    expect(13, 710, 550, ExitNormal, "exit lost the highlight to the hidden prev");
    // Hits the next button, which spans x 120 to 199 and y 540 to 579.
    ClickAt(14, 130, 550);
    // Page 2.
    expect(18, 400, 300, Page2, "page 2 picture");
    // Rows count on across pages: page 1 used rows 0 to 2, and the note element takes none.
    expect(18, 60, 60, RowNormal[3], "first entry of page 2 uses row 3");
    expect(18, 210, 60, Locked, "locked entry");
    expect(18, 30, 550, PrevNormal, "prev shown on page 2");
    expect(18, 130, 550, Page2, "next hidden on the last page");
    CheckAt(18, [this] { SaveScreen("album_page2"); });
    CursorAt(19, 210, 60);
    // LockedLit would show here if the highlight offset were applied to locked entries too.
    expect(21, 210, 60, Locked, "a locked entry keeps its look under the mouse");
    ClickAt(22, 210, 60);
    expect(25, 400, 300, Page2, "a locked entry ignores clicks");
    // The viewer: "AB" is black, the empty piece is black, then a missing layer box.
    boxes.Answer(IDOK);
    // Opens "AB,,ABC0001", three pieces; each left click then moves on to the next, and the click
    // after the last returns to the page.
    ClickAt(26, 60, 60);
    expect(29, 400, 300, 0x000000, "a code shorter than 3 units shows black");
    ClickAt(30, 400, 300);
    expect(33, 400, 300, 0x000000, "an empty code shows black");
    ClickAt(34, 400, 300);
    // The layer ABC0001 has no file: after the box is answered the base picture is still shown.
    expect(37, 400, 300, Base7, "the base of the third code");
    CheckAt(37, [this] { SaveScreen("album_viewer"); });
    ClickAt(38, 400, 300);
    expect(42, 400, 300, Page2, "back on page 2 after the last code");
    expect(42, 60, 60, RowNormal[3], "page 2 rebuilt");
    ClickAt(44, 400, 300, 1);

    RunCgAlbum();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(pump.frame, 44);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"CG-MODE:画像ファイル ABC0001 がありません。");
    EXPECT_EQ(boxes.Shown()[0].caption, u"エラー");
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
    // The viewer and the rebuilt pages must not start the music again, so it is played once in the
    // whole run.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), u"play 0 bgm/cgmode.ogg"), 1);
    EXPECT_EQ(screen->FirstChild(), nullptr) << "every view released";
}

TEST_F(CgAlbumTest, ARightAndALeftClickInOneFrameLeave)
{
    // The cursor rests on an unlocked entry, so the viewer would open if the left button won;
    // ending in frame 3 shows that the right one does.
    CursorAt(2, 60, 60);
    ButtonAt(3, 0, true);
    ButtonAt(3, 1, true);
    RunCgAlbum();
    EXPECT_EQ(pump.frame, 3);
}

TEST_F(CgAlbumTest, KeysDoNothing)
{
    for (uint8_t key : {uint8_t(0x1C), uint8_t(0x01), uint8_t(0xC8), uint8_t(0xD0)}) {
        // The product is taken before the remainder, so 0x1C is pressed in frame 2 (56 % 7 = 0),
        // 0xC8 in 3, 0x01 in 4 and 0xD0 in 5, each released one frame later. By frame 6 all are
        // up, and only the right click in frame 20 ends the album.
        KeyAt(2 + 2 * key % 7, key, true);
        KeyAt(3 + 2 * key % 7, key, false);
    }
    ClickAt(20, 400, 300, 1);
    RunCgAlbum();
    EXPECT_EQ(pump.frame, 20);
}

TEST_F(CgAlbumTest, AMenuRequestWhileAPictureIsShownClosesTheAlbumAndGoesOn)
{
    ClickAt(3, 60, 60);
    // By frame 8 the click of frame 3 has opened the viewer, so the exception has to pass through
    // viewer and album, and both must release their views on the way.
    pump.At(8, [] { MenuRequest = MenuRequestTitle; });
    try {
        RunCgAlbum();
        ADD_FAILURE() << "no exception";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.m_code, ScriptException::BackToTitle);
    }
    EXPECT_EQ(screen->FirstChild(), nullptr);
}

// Codes on a black start: the layers drawn, in order, and what is left out.
TEST_F(CgAlbumTest, ShowCgImageComposesTheCodes)
{
    // A null box means that the code must not raise any message.
    struct Case {
        const char16_t* code;
        std::vector<std::pair<POINT, uint32_t>> pixels;
        const char16_t* box;
    };
    // ABC1203 is the base ABC0000 with the layers ABC1000, ABC0200 and ABC0003; the 0 in third
    // place adds none, so (250, 50) keeps the base colour. Eight units, or fewer than three, give
    // black without a box. A missing base gives black and a box, a missing layer a box over the
    // base.
    const Case cases[] = {
        {u"ABC1203", {{{50, 50}, 0xFF0000}, {{150, 50}, 0x00FF00}, {{250, 50}, Base7}, {{350, 50}, 0x0000FF}, {{400, 300}, Base7}}, nullptr},
        {u"ABC000000", {{{400, 300}, Base9}}, nullptr},
        {u"ABCDEFGH", {{{400, 300}, 0}}, nullptr},
        {u"AB", {{{400, 300}, 0}}, nullptr},
        {u"", {{{400, 300}, 0}}, nullptr},
        {u"XYZ0000", {{{400, 300}, 0}}, u"CG-MODE:画像ファイル XYZ0000 がありません。"},
        {u"ABC0040", {{{400, 300}, Base7}}, u"CG-MODE:画像ファイル ABC0040 がありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code, c.code + std::char_traits<char16_t>::length(c.code)));
        const size_t before = boxes.Shown().size();
        if (c.box)
            boxes.Answer(IDOK);
        // The frame counter runs on from case to case, so frames are scheduled relative to it.
        const int start = pump.frame;
        std::vector<uint32_t> seen;
        CheckAt(start + 3, [&] {
            for (auto& [at, colour] : c.pixels)
                seen.push_back(Pixel(at.x, at.y));
        });
        // The closing right click shares its frame with the pixel check, which still sees the
        // picture.
        ClickAt(start + 3, 400, 300, 1);
        EXPECT_EQ(ShowCgImage(c.code), 0);
        // Guards the indexing below: seen stays empty if the scheduled check never ran.
        ASSERT_EQ(seen.size(), c.pixels.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], c.pixels[i].second) << "pixel " << i;
        ASSERT_EQ(boxes.Shown().size() - before, c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes.Shown().back().text, c.box);
        }
        EXPECT_EQ(boxes.UnexpectedCount(), 0);
    }
    const int start = pump.frame;
    // With both buttons in one frame the viewer answers 1, the left button's result, where the
    // right click above gave 0; on the album page the right button wins instead.
    ButtonAt(start + 2, 0, true);
    ButtonAt(start + 2, 1, true);
    EXPECT_EQ(ShowCgImage(u"ABC000000"), 1) << "in the viewer the left button wins";
}

TEST(SplitCommaTest, KeepsEmptyPieces)
{
    // n commas give n + 1 pieces, so an empty text is one empty piece. The viewer relies on this:
    // an empty piece is a step of its own that shows black.
    const std::pair<const char16_t*, std::vector<std::u16string>> cases[] = {
        {u"A,,B", {u"A", u"", u"B"}},
        {u"A,", {u"A", u""}},
        {u"", {u""}},
        {u"ABC1203,ABC000000", {u"ABC1203", u"ABC000000"}},
    };
    for (auto& [text, pieces] : cases)
        EXPECT_EQ(SplitComma(text), pieces);
}

TEST(HasAlbumEntryTest, IgnoresLetterCaseAndNeedsAList)
{
    // Without a list nothing counts as unlocked, and the lookup must not touch the null pointer.
    AlbumList.reset();
    EXPECT_FALSE(HasAlbumEntry(u"EV1"));
    AlbumList = std::make_unique<std::vector<std::u16string>>(std::vector<std::u16string>{u"ev1"});
    EXPECT_TRUE(HasAlbumEntry(u"EV1"));
    EXPECT_TRUE(HasAlbumEntry(u"ev1"));
    // The whole name has to match; neither a shorter nor a longer one will do.
    EXPECT_FALSE(HasAlbumEntry(u"ev"));
    EXPECT_FALSE(HasAlbumEntry(u"ev12"));
    // The list is global, so it is dropped again for the tests that follow.
    AlbumList.reset();
}

// Each missing piece is a fatal record that names it.
TEST(ThumbnailLayoutTest, MissingPiecesAreFatalRecordsNamingThem)
{
    // Valid attributes for the cases that fail further in; the differing numbers let the checks at
    // the end tell which one landed in which field.
    const std::string head = R"(<data><cgalbum width="1" height="2" thumbsize="3,4" exit="1,2,3,4,5,6,7,8" prev="1,2,3,4,5,6,7,8" next="1,2,3,4,5,6,7,8">)";
    const std::pair<std::string, const char16_t*> cases[] = {
        {"<data><system/></data>", u"config.xml: element 'cgalbum' not found"},
        {head + "</cgalbum></data>", u"config.xml: element 'cgalbum/page' not found"},
        {R"(<data><cgalbum width="1" height="2" thumbsize="3,4" exit="1" prev="1"><page/></cgalbum></data>)",
         u"config.xml: attribute 'next' of element 'cgalbum' not found"},
        {head + R"(<page><cg pos="1,2">A</cg></page></cgalbum></data>)",
         u"config.xml: attribute 'flag' of element 'cgalbum/page/cg' not found"},
        {head + R"(<page><cg flag="A">A</cg></page></cgalbum></data>)",
         u"config.xml: attribute 'pos' of element 'cgalbum/page/cg' not found"},
        {"<data><cgalbum", u"config.xml: the document does not parse"},
    };
    // The case without next gives exit and prev a single number instead of eight, and still the
    // missing attribute is what the message names.
    for (auto& [text, message] : cases) {
        try {
            ReadThumbnailLayoutFromText(text.data(), text.size(), u"cgalbum");
            ADD_FAILURE() << text;
        } catch (const ExceptionHandle& e) {
            EXPECT_EQ(std::u16string(e.Message), message) << text;
        }
    }
    // An element that is not a cg stands between two entries, and the second page is empty: the
    // page must be kept and the element skipped.
    const std::string good = head + R"(<page><cg pos="5,6" flag="a">X</cg><other/><cg pos="7,8" flag="b"/></page><page/></cgalbum></data>)";
    const ThumbnailLayout layout = ReadThumbnailLayoutFromText(good.data(), good.size(), u"cgalbum");
    EXPECT_EQ(layout.width, 1);
    EXPECT_EQ(layout.height, 2);
    // The two numbers of thumbsize: the x offset of the highlighted look and the distance between
    // rows.
    EXPECT_EQ(layout.highlightX, 3);
    EXPECT_EQ(layout.pitch, 4);
    ASSERT_EQ(layout.pages.size(), 2u);
    EXPECT_EQ(layout.pages[0].size(), 2u);
    EXPECT_EQ(layout.total, 2) << "only cg elements count";
    // The second cg sits at index 1 although another element comes before it, so skipped elements
    // leave no gap.
    EXPECT_EQ(layout.pages[0][1].pos.x, 7);
    // Buttons are stored in the order exit, prev, next, and highlightY is the eighth number of the
    // attribute.
    EXPECT_EQ(layout.buttons[2].highlightY, 8);
}

}  // namespace
}  // namespace screenstest
