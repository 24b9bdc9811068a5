/*
 * Checks where characters go: how far each one advances, when a line wraps, when the box scrolls
 * and which hook calls report it. The cursor is relative to the text's box, while the recorded
 * passes are in surface coordinates. DrawChar asks the hook first, then wraps if the advance does
 * not fit, scrolls if the new line is below the box, draws, and moves the cursor. A line feed goes
 * the same way but moves down a line instead of drawing.
 */
#include "text_fixture.h"

using namespace texttest;

TEST_F(TextTest, AdvancesByTheHalfAndFullRule)
{
    Make(64, 64, 32);
    // Code points below 0x100 and the halfwidth range 0xFF61 to 0xFF9F take half the height,
    // others the whole height, so the cases sit on both sides of each limit. The line feed, 10, is
    // measured as a half character too.
    struct Case {
        uint32_t c;
        int advance;
    } cases[] = {
        {U'A', 16},   {U'あ', 32},   {U'ｱ', 16},     {0xE9, 16},    {0xFF, 16},  {0x100, 32},
        {0xFF60, 32}, {0xFF61, 16},  {0xFF9F, 16},   {0xFFA0, 32},  {0x1F600, 32}, {10, 16},
    };
    data.Begin(surface);
    for (const auto& c : cases) {
        SIZE s = data.CharAdvance(nullptr, c.c);
        EXPECT_EQ(s.cx, c.advance) << std::hex << c.c;
        EXPECT_EQ(s.cy, 32);
    }
    data.End();
    // Odd heights round toward zero.
    ASSERT_TRUE(font->Init(u"ＭＳ 明朝", 25));
    data.Begin(surface);
    // 25 / 2 gives 12.
    EXPECT_EQ(data.CharAdvance(nullptr, U'A').cx, 12);
    data.End();
}

TEST_F(TextTest, MeasuredAdvancesComeFromTheSelectedFace)
{
    Make(64, 64, 32);
    // The synthetic face makes the kana two units narrower than its height. At 32 that is 30; the
    // face of 128 gives 126, and 126 / 4 is 31, so the kana tells the two faces apart.
    struct Case {
        uint32_t c;
        int at1x, at4x;  // the 4h face's width divided by 4, toward zero
    } cases[] = {
        {U'A', 16, 16}, {U'M', 32, 32}, {U'i', 8, 8}, {U'あ', 30, 31}, {synthetic::kWide, 96, 96},
    };
    for (uint32_t flags : {TextFlagMeasure, TextFlagMeasure | TextFlagRender4x}) {
        data.m_Flags = flags;
        data.Begin(surface);
        for (const auto& c : cases) {
            // A null DC is allowed here because the text is begun; otherwise CharAdvance asserts.
            SIZE s = data.CharAdvance(nullptr, c.c);
            EXPECT_EQ(s.cx, flags & TextFlagRender4x ? c.at4x : c.at1x) << std::hex << c.c;
            EXPECT_EQ(s.cy, 32);
        }
        data.End();
    }
}

TEST_F(TextTest, TextWidthAddsSpacingPerCodePoint)
{
    Make(64, 64, 32);
    data.m_CharSpacing = 2;
    data.Begin(surface);
    // The length counts 16-bit units but the spacing is added once per code point, after the last
    // one too. In the cut pair a length of 2 ends on the high surrogate, which is then measured
    // alone as a full character, 32 + 2. A negative length gives 0.
    struct Case {
        std::u16string text;
        int length;
        int width;
    } cases[] = {
        {u"Aあ", 2, 16 + 2 + 32 + 2},
        {u"A\U0001F600", 3, 18 + 34},   // a surrogate pair is one character
        {u"A\xD800", 2, 18 + 34},       // a lone high surrogate stands for itself
        {u"A\xD800\xDE00", 2, 18 + 34}, // the length cuts the pair
        {u"AAAA", 1, 18},
        {u"", 0, 0},
        {u"A", -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data.TextWidth(nullptr, c.text.c_str(), c.length), c.width);
    data.m_CharSpacing = -20;
    // Each character gives 16 - 20 = -4, and the sum is not held at zero.
    EXPECT_EQ(data.TextWidth(nullptr, u"AA", 2), -8);
    data.End();
}

// Uses a font of height 32, so a half character advances 16 and a full one 32, and records each
// hook call as code, character and cursor. The codes seen are 0 before the character, 1 after it
// is drawn, 2 after a wrap, 3 after a line feed and 4 before a scroll.
class LayoutTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        Make(240, 240, 32);
        data.m_Hook = &RecordHook;
    }
};

TEST_F(LayoutTest, WrapsBeforeACharacterThatDoesNotFit)
{
    data.m_Box = RECT{10, 20, 110, 220};
    data.m_LineSpacing = 3;
    // 90 + 16 is past the box width of 100, so the cursor goes to x 0 and down by 32 + 3. The pass
    // then lands at 10 + 0, 20 + 35.
    data.m_Cursor = POINT{90, 0};
    EXPECT_EQ(surface->DrawChar(&data, U'A'), 1);
    EXPECT_EQ(data.m_Cursor.x, 16);
    EXPECT_EQ(data.m_Cursor.y, 35);
    std::vector<HookCall> expected{{0, U'A', {90, 0}}, {2, U'A', {0, 35}}, {1, U'A', {16, 35}}};
    EXPECT_EQ(hookCalls, expected);
    EXPECT_EQ(passes, (std::vector<Pass>{{10, 55, 0x0000FF}}));

    // Exactly filling the line does not wrap.
    hookCalls.clear();
    data.m_Cursor = POINT{84, 0};
    surface->DrawChar(&data, U'A');
    EXPECT_EQ(data.m_Cursor.x, 100);
    EXPECT_EQ(data.m_Cursor.y, 0);
}

TEST_F(LayoutTest, SpacingEntersTheWrapTestButNotTheCursor)
{
    data.m_Box = RECT{0, 0, 100, 200};
    data.m_CharSpacing = 5;
    data.m_Cursor = POINT{79, 0};
    surface->DrawChar(&data, U'A');  // 79 + 21 = 100 fits
    EXPECT_EQ(data.m_Cursor.x, 95);
    EXPECT_EQ(data.m_Cursor.y, 0);
    // 95 + 21 = 116 does not fit, so this one wraps to the next line.
    surface->DrawChar(&data, U'A');
    EXPECT_EQ(data.m_Cursor.x, 16);
    EXPECT_EQ(data.m_Cursor.y, 32);
}

TEST_F(LayoutTest, ACharacterWiderThanTheBoxWrapsEveryTime)
{
    // The kana is wider than the box even from x 0, so each call wraps once and then draws anyway;
    // the first line stays empty.
    data.m_Box = RECT{0, 0, 10, 200};
    for (int i = 1; i <= 3; ++i) {
        surface->DrawChar(&data, U'あ');
        EXPECT_EQ(data.m_Cursor.x, 32);
        EXPECT_EQ(data.m_Cursor.y, 32 * i);
    }
}

TEST_F(LayoutTest, TheFourthLineScrollsTheBoxUpOneLine)
{
    Pattern();
    const RECT box{20, 10, 220, 106};  // 200 x 96
    data.m_Box = box;
    data.m_LineSpacing = 3;
    // 190 + 16 passes the width of 200, so the cursor wraps to 70 + 35 = 105, beyond the height of
    // 96. One scroll of 35 brings it back to 70, which is surface row 80.
    data.m_Cursor = POINT{190, 70};
    EXPECT_EQ(surface->DrawChar(&data, U'A'), 1);  // wraps to 105: below the box
    EXPECT_EQ(data.m_Cursor.x, 16);
    EXPECT_EQ(data.m_Cursor.y, 70);
    std::vector<HookCall> expected{
        {0, U'A', {190, 70}}, {2, U'A', {0, 105}}, {4, 0, {0, 105}}, {1, U'A', {16, 70}}};
    EXPECT_EQ(hookCalls, expected);
    EXPECT_EQ(passes, (std::vector<Pass>{{20, 80, 0x0000FF}}));

    for (int y = 0; y < 240; ++y) {
        for (int x : {19, 20, 100, 219, 220}) {
            const bool inBox = x >= 20 && x < 220 && y >= 10 && y < 106;
            uint32_t expect = Bgrt(x, y, 0x55, 0);
            // The box keeps 96 - 35 = 61 rows, surface rows 10 to 70, each taken from 35 rows
            // further down.
            if (inBox && y < 71)
                expect = Bgrt(x, y + 35, 0x55, 0);
            else if (inBox)
                expect = Bgrt(0, 0, 0, 255);  // the cleared strip, rows 71..105
            if (x >= 20 && x < 36 && y >= 80 && y < 112)
                continue;  // the new glyph
            EXPECT_EQ(Pixel(surface, x, y), expect) << x << "," << y;
        }
    }
    // The glyph is drawn on the cleared line: full red at 1x coverage 240 on black.
    EXPECT_EQ(Pixel(surface, 20, 80), Bgrt(0, 0, 240, 15));
    const RECT& dirty = surface->DirtyRect();
    EXPECT_EQ(dirty.left, 20);
    EXPECT_EQ(dirty.top, 10);
    EXPECT_EQ(dirty.right, 220);
    EXPECT_EQ(dirty.bottom, 112);  // the glyph's rows reach past the box
}

TEST_F(LayoutTest, AHookCanKeepThePixelsButTheStripIsCleared)
{
    Pattern();
    data.m_Box = RECT{0, 0, 200, 96};
    data.m_LineSpacing = 3;
    // A cursor exactly at the box height already counts as below it. The hook's answer of 1 stops
    // the pixels from moving, yet the cursor still goes up to 96 - 35 = 61 and the rows from there
    // are cleared. The space has no ink to hide them.
    data.m_Cursor = POINT{0, 96};
    hookScrollAnswer = 1;
    surface->DrawChar(&data, U' ');
    EXPECT_EQ(data.m_Cursor.y, 61);
    EXPECT_EQ(Pixel(surface, 5, 0), Bgrt(5, 0, 0x55, 0));
    EXPECT_EQ(Pixel(surface, 5, 60), Bgrt(5, 60, 0x55, 0));
    EXPECT_EQ(Pixel(surface, 5, 61), Bgrt(0, 0, 0, 255));
    EXPECT_EQ(Pixel(surface, 199, 95), Bgrt(0, 0, 0, 255));
    EXPECT_EQ(Pixel(surface, 200, 95), Bgrt(200, 95, 0x55, 0));
    EXPECT_EQ(surface->DirtyRect().right, 200);
    EXPECT_EQ(surface->DirtyRect().bottom, 96);
}

TEST_F(LayoutTest, ScrollsAtMostOnceACharacter)
{
    data.m_Box = RECT{0, 0, 200, 96};
    // One scroll takes 32 off, and 268 is still far below the box, but no second scroll follows.
    data.m_Cursor = POINT{0, 300};
    surface->DrawChar(&data, U'A');
    EXPECT_EQ(data.m_Cursor.y, 268);
    int scrolls = 0;
    for (const auto& call : hookCalls)
        scrolls += call.code == TextHookBeforeScroll;
    EXPECT_EQ(scrolls, 1);
}

TEST_F(LayoutTest, ALineTallerThanTheBoxClearsOnlyTheBox)
{
    Pattern();
    data.m_Box = RECT{0, 100, 200, 120};  // 20 high, lines of 32
    data.m_Cursor = POINT{0, 20};
    surface->DrawChar(&data, U' ');
    // The cursor moves by the whole line, 20 - 32 = -12, while the clearing stops at the box's own
    // 20 rows.
    EXPECT_EQ(data.m_Cursor.y, -12);
    EXPECT_EQ(Pixel(surface, 3, 99), Bgrt(3, 99, 0x55, 0));
    EXPECT_EQ(Pixel(surface, 3, 100), Bgrt(0, 0, 0, 255));
    EXPECT_EQ(Pixel(surface, 3, 119), Bgrt(0, 0, 0, 255));
    EXPECT_EQ(Pixel(surface, 3, 120), Bgrt(3, 120, 0x55, 0));
}

TEST_F(LayoutTest, ABoxReachingOutOfTheSurfaceScrollsInsideIt)
{
    Pattern();
    // Cut to the surface, the box covers columns 0 to 239 and rows 0 to 99. Row 0 takes row 32,
    // rows 68 to 99 are cleared, and row 100 stays. The cursor of 140 equals the height of the
    // uncut box.
    data.m_Box = RECT{-50, -40, 300, 100};
    data.m_Cursor = POINT{0, 140};
    surface->DrawChar(&data, U' ');
    EXPECT_EQ(Pixel(surface, 0, 0), Bgrt(0, 32, 0x55, 0));
    EXPECT_EQ(Pixel(surface, 239, 35), Bgrt(239, 67, 0x55, 0));
    EXPECT_EQ(Pixel(surface, 239, 68), Bgrt(0, 0, 0, 255));
    EXPECT_EQ(Pixel(surface, 239, 100), Bgrt(239, 100, 0x55, 0));
}

TEST_F(LayoutTest, ALineFeedMovesDownByTheFontHeightOnly)
{
    data.m_Box = RECT{0, 0, 100, 200};
    data.m_LineSpacing = 3;
    data.m_Cursor = POINT{50, 10};
    EXPECT_EQ(surface->DrawChar(&data, 10), 1);
    EXPECT_EQ(data.m_Cursor.x, 0);
    // 10 + 32: the line spacing of 3 is added by a wrap but not by a line feed.
    EXPECT_EQ(data.m_Cursor.y, 42);
    EXPECT_EQ(hookCalls, (std::vector<HookCall>{{0, 10, {50, 10}}, {3, 10, {0, 42}}}));
    EXPECT_TRUE(passes.empty());

    // Near the right edge the line feed first wraps like any character.
    hookCalls.clear();
    // 90 + 16 does not fit, so the wrap adds 35 and the feed then adds 32.
    data.m_Cursor = POINT{90, 10};
    surface->DrawChar(&data, 10);
    EXPECT_EQ(data.m_Cursor.y, 10 + 35 + 32);
    EXPECT_EQ(hookCalls.size(), 3u);
    EXPECT_EQ(hookCalls[1].code, TextHookWrapped);
}

TEST_F(LayoutTest, AHookTakingTheCharacterLeavesEverything)
{
    hookBeforeAnswer = 1;
    data.m_Cursor = POINT{7, 9};
    // The return value is 1 although nothing is drawn, because the hook has dealt with the
    // character.
    EXPECT_EQ(surface->DrawChar(&data, U'A'), 1);
    EXPECT_EQ(data.m_Cursor.x, 7);
    EXPECT_EQ(data.m_Cursor.y, 9);
    EXPECT_EQ(hookCalls, (std::vector<HookCall>{{0, U'A', {7, 9}}}));
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ(font->BeginCount(), 0);
    EXPECT_EQ(surface->DirtyRect().right, 0);
    // Other answers draw as usual.
    hookBeforeAnswer = 2;
    surface->DrawChar(&data, U'A');
    EXPECT_EQ(data.m_Cursor.x, 23);
}

TEST_F(LayoutTest, NoDeviceContextMeansNothingDrawn)
{
    data.m_Cursor = POINT{0, 0};
    DxDraw::DxImage::FailGetDCForTest(true);
    EXPECT_EQ(surface->DrawChar(&data, U'A'), 0);
    // The failure switch belongs to the class, not to one picture, so it has to be turned off
    // before anything else asks for a DC.
    DxDraw::DxImage::FailGetDCForTest(false);
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ(data.m_Cursor.x, 0);
    EXPECT_EQ(data.m_BeginCount, 0);
    EXPECT_EQ(font->BeginCount(), 0);

    // This surface was never given a size, so there is nothing to draw on and the call returns 0.
    DxDraw::DxSurface* empty = CreateSurface(32);
    EXPECT_EQ(empty->DrawChar(&data, U'A'), 0);
    empty->Release();
}
