/*
 * Draws glyphs at positions that overhang a 20 by 20 surface, then checks both the rectangle
 * reported as drawn and the pixels that really changed. Each check starts from a cleared surface,
 * because ink is recognised by transparency having dropped below 255. The cases run at the plain
 * size and at four times, whose work pictures hold different widths.
 */
#include "text_fixture.h"

using namespace texttest;

// Glyphs drawn with their cells partly outside the surface.
class ClipTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        Make(20, 20, 8);
        surface->Fill(nullptr, 0, 0);
        surface->DirtyRect() = RECT{0, 0, 0, 0};
    }
    // Draws one white glyph between Begin and End, passing a cell as wide as the glyph's advance
    // and 8 high, and returns the part reported as drawn.
    RECT Glyph(int x, int y, uint32_t c, bool x4)
    {
        data.m_Flags = x4 ? TextFlagRender4x : 0;
        data.Begin(surface);
        const SIZE cell{font->Face(false)->Advance(c), 8};
        RECT drawn;
        font->DrawChar(&data.m_Context, x, y, c, 0xFFFFFF, &cell, &drawn);
        data.End();
        return drawn;
    }
    int InkedColumns(int row)
    {
        int n = 0;
        // The shift binds before the comparison, so this adds 1 for each pixel whose T is not 255.
        for (int x = 0; x < surface->GetWidth(); ++x)
            n += Pixel(surface, x, row) >> 24 != 255;
        return n;
    }
};

TEST_F(ClipTest, OnlyThePartInsideTheSurfaceIsDrawn)
{
    // A cell at x = -2 spans -2 to 2 and keeps columns 0 and 1. Cells that only touch a border
    // report an all-zero rectangle.
    struct Case {
        int x, y;
        RECT drawn;
    } cases[] = {
        {-2, 3, {0, 3, 2, 11}},     // 'A' is 4 x 8
        {18, 3, {18, 3, 20, 11}},
        {5, -6, {5, 0, 9, 2}},
        {5, 17, {5, 17, 9, 20}},
        {-4, 3, {0, 0, 0, 0}},
        {20, 3, {0, 0, 0, 0}},
        {3, -8, {0, 0, 0, 0}},
    };
    for (bool x4 : {false, true}) {
        for (const auto& c : cases) {
            surface->Fill(nullptr, 0, 0);
            RECT drawn = Glyph(c.x, c.y, U'A', x4);
            EXPECT_EQ(drawn.left, c.drawn.left) << c.x << "," << c.y;
            EXPECT_EQ(drawn.top, c.drawn.top) << c.x << "," << c.y;
            EXPECT_EQ(drawn.right, c.drawn.right) << c.x << "," << c.y;
            EXPECT_EQ(drawn.bottom, c.drawn.bottom) << c.x << "," << c.y;
            int inked = 0;
            for (int y = 0; y < 20; ++y)
                inked += InkedColumns(y);
            // This relies on 'A' inking its whole cell: the first case must give 2 * 8 = 16
            // pixels.
            EXPECT_EQ(inked, (drawn.right - drawn.left) * (drawn.bottom - drawn.top));
        }
    }
}

TEST_F(ClipTest, TheSourceFollowsTheCut)
{
    // The dot glyph is one pixel at the cell's corner: cut away when the cell starts outside.
    for (bool x4 : {false, true}) {
        surface->Fill(nullptr, 0, 0);
        // If the source were not advanced by the cut column, the dot would turn up at x = 0.
        Glyph(-1, 5, synthetic::kDot, x4);
        EXPECT_EQ(InkedColumns(5), 0);
        Glyph(19, 5, synthetic::kDot, x4);
        EXPECT_EQ(Pixel(surface, 19, 5), x4 ? Bgrt(255, 255, 255, 15) : Bgrt(240, 240, 240, 15));
        EXPECT_EQ(InkedColumns(5), 1);
        EXPECT_EQ(InkedColumns(6), 0);
    }
}

TEST_F(ClipTest, AGlyphWiderThanTheWorkPictureIsCutThere)
{
    // 24 pixels measured; the work picture holds 12 at four times and 48 at the size.
    Glyph(0, 0, synthetic::kWide, true);
    EXPECT_EQ(InkedColumns(0), 12);
    surface->Fill(nullptr, 0, 0);
    Glyph(0, 0, synthetic::kWide, false);
    // The surface, 20 wide, is the limit here, not the work picture.
    EXPECT_EQ(InkedColumns(0), 20);
}

TEST_F(TextTest, WideMeasuredCharactersDrawThroughDrawChar)
{
    Make(64, 64, 8, TextFlagMeasure | TextFlagRender4x | 0x7);
    EXPECT_EQ(surface->DrawChar(&data, synthetic::kWide), 1);
    // The cursor advances by the full measured width, even at four times.
    EXPECT_EQ(data.m_Cursor.x, 24);
}
