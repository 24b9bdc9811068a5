#include "text_fixture.h"

#include <algorithm>
#include <array>

using namespace texttest;

namespace {

// Text colours keep red in the low byte, so 0x0000FF is red, while a surface pixel has red in bits
// 16 to 23.
constexpr uint32_t T = 0x0000FF, S = 0x00FF00, E = 0xFF0000;
constexpr int X = 20, Y = 30;  // where the character starts

std::vector<Pass> At(std::initializer_list<std::array<int, 2>> offsets, uint32_t colour)
{
    std::vector<Pass> out;
    for (const auto& o : offsets)
        out.push_back({X + o[0], Y + o[1], colour});
    return out;
}

std::vector<Pass> Join(std::initializer_list<std::vector<Pass>> parts)
{
    std::vector<Pass> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The shadow with an edge is drawn at its own place, one right and one down, and then at the eight
// places around that.
const auto kShadowEdge = At({{1, 1}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, S);
// The centre is left out, since the text pass covers it when text is drawn at all.
const auto kEdge = At({{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}, E);
// Bold widens the edge by one column on the right, three more passes.
const auto kEdgeBold = At({{2, -1}, {2, 0}, {2, 1}}, E);

}  // namespace

class PassesTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        Make(64, 64, 8);
        data.m_Box = RECT{X, Y, 64, 64};
    }
    std::vector<Pass> Draw(uint32_t flags, uint32_t c = U'A')
    {
        // Passes and dirty rectangle build up over calls, so without these resets the result would
        // include earlier characters.
        passes.clear();
        data.m_Flags = flags;
        data.m_Cursor = POINT{0, 0};
        surface->DirtyRect() = RECT{0, 0, 0, 0};
        EXPECT_EQ(surface->DrawChar(&data, c), 1);
        return passes;
    }
};

TEST_F(PassesTest, EachFlagSetDrawsItsPassesInOrder)
{
    // Bit 1 adds a copy one pixel to the right, 2 the shadow, 4 the edge, and 8 draws the edge
    // without the text, even when 4 is not set.
    struct Case {
        uint32_t flags;
        std::vector<Pass> expected;
    } cases[] = {
        {0x0, At({{0, 0}}, T)},
        {0x1, At({{0, 0}, {1, 0}}, T)},
        {0x2, Join({At({{1, 1}}, S), At({{0, 0}}, T)})},
        {0x3, Join({At({{1, 1}, {2, 1}}, S), At({{0, 0}, {1, 0}}, T)})},
        {0x4, Join({kEdge, At({{0, 0}}, T)})},
        {0x5, Join({kEdge, kEdgeBold, At({{0, 0}, {1, 0}}, T)})},
        {0x6, Join({kShadowEdge, kEdge, At({{0, 0}}, T)})},
        {0x7, Join({kShadowEdge, At({{3, 0}, {3, 1}, {3, 2}}, S), kEdge, kEdgeBold, At({{0, 0}, {1, 0}}, T)})},
        {0x8, kEdge},
        {0x9, Join({kEdge, kEdgeBold})},
        {0xA, Join({kShadowEdge, kEdge})},
        {0xC, kEdge},
        {0xF, Join({kShadowEdge, At({{3, 0}, {3, 1}, {3, 2}}, S), kEdge, kEdgeBold})},
        {0x7 | TextFlagRender4x,
         Join({kShadowEdge, At({{3, 0}, {3, 1}, {3, 2}}, S), kEdge, kEdgeBold, At({{0, 0}, {1, 0}}, T)})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Draw(c.flags), c.expected) << std::hex << c.flags;
    // 9 + 3 shadow passes, 8 + 3 for the edge and 2 for the text.
    EXPECT_EQ(Draw(0x7).size(), 25u);
}

TEST_F(PassesTest, DirtyRectangleCoversTheEffects)
{
    // The synthetic 'A' is 4 x 8, so each rectangle is the union of the passes' cells too.
    struct Case {
        uint32_t flags;
        RECT dirty;
    } cases[] = {
        {0x0, {X, Y, X + 4, Y + 8}},
        {0x1, {X, Y, X + 5, Y + 8}},
        {0x3, {X, Y, X + 6, Y + 9}},
        {0x4, {X - 1, Y - 1, X + 5, Y + 9}},
        {0x7, {X - 1, Y - 1, X + 7, Y + 10}},
        {0x8, {X - 1, Y - 1, X + 5, Y + 9}},
    };
    for (const auto& c : cases) {
        Draw(c.flags);
        const RECT& d = surface->DirtyRect();
        EXPECT_EQ(d.left, c.dirty.left) << std::hex << c.flags;
        EXPECT_EQ(d.top, c.dirty.top) << std::hex << c.flags;
        EXPECT_EQ(d.right, c.dirty.right) << std::hex << c.flags;
        EXPECT_EQ(d.bottom, c.dirty.bottom) << std::hex << c.flags;
        // The effects widen the rectangle but not the advance.
        EXPECT_EQ(data.m_Cursor.x, 4);
    }
    // An empty glyph still marks its cell.
    Draw(0x3, U' ');
    EXPECT_EQ(surface->DirtyRect().right, X + 6);
}

TEST_F(PassesTest, LaterPassesLieOnTopOfEarlierOnes)
{
    // A one-pixel glyph at four times the size: each pass replaces what lies under it, so every
    // pixel shows the colour of the last pass that reached it.
    surface->Fill(nullptr, 0, 0);
    Draw(0x7 | TextFlagRender4x, synthetic::kDot);
    // The grid starts at X - 1, Y - 1. In its second row the edge is at -1 and 2, the two text
    // passes cover 0 and 1, and the shadow shows just at 3.
    const char* rows[] = {
        "EEEE.",
        "ETTES",
        "EEEES",
        ".SSSS",
    };
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 5; ++c) {
            // The fourth byte is 255 where nothing was drawn after the fill, which the grid shows
            // as a dot.
            const uint32_t p = Pixel(surface, X - 1 + c, Y - 1 + r);
            const uint32_t blue = p & 0xFF, green = (p >> 8) & 0xFF, red = (p >> 16) & 0xFF;
            const char seen = p >> 24 == 255 ? '.'
                              : red > 200 && green < 20 && blue < 20   ? 'T'
                              : green > 200 && red < 20 && blue < 20   ? 'S'
                              : blue > 200 && red < 20 && green < 20   ? 'E'
                                                                       : '?';
            EXPECT_EQ(seen, rows[r][c]) << "row " << r << " column " << c << std::hex << " " << p;
        }
    }
}

TEST_F(PassesTest, TheCacheRendersACharacterOnceForAllItsPasses)
{
    synthetic::renderCount = 0;
    Draw(0x7);
    EXPECT_EQ(synthetic::renderCount, 1);
    // A kept glyph is drawn again without rendering, also in another Begin.
    data.Begin(surface);
    Draw(0x7);
    Draw(0x7);
    Draw(0x7, U'B');
    data.End();
    EXPECT_EQ(synthetic::renderCount, 2);
    Draw(0x7);
    EXPECT_EQ(synthetic::renderCount, 2);
    // Each style is kept apart; its coverage is rendered once more only when the work picture
    // holds another character.
    Draw(0x1);
    EXPECT_EQ(synthetic::renderCount, 3);
    data.Begin(surface);
    Draw(0x2, U'B');
    Draw(0x1, U'B');
    data.End();
    EXPECT_EQ(synthetic::renderCount, 4);
}

// The font keeps 512 styled glyphs; a new one pushes out only the least recently used.
TEST_F(PassesTest, TheLeastRecentlyUsedGlyphGoesFirst)
{
    constexpr uint32_t kFirst = 0x4E00;
    for (uint32_t i = 0; i < 512; ++i)
        Draw(0x3, kFirst + i);
    EXPECT_EQ(font->KeptGlyphs(), 512u);
    Draw(0x3, kFirst);  // now the most recently used
    synthetic::renderCount = 0;
    Draw(0x3, kFirst + 512);
    EXPECT_EQ(font->KeptGlyphs(), 512u);
    EXPECT_EQ(synthetic::renderCount, 1);
    Draw(0x3, kFirst);
    Draw(0x3, kFirst + 2);
    EXPECT_EQ(synthetic::renderCount, 1);
    Draw(0x3, kFirst + 1);
    EXPECT_EQ(synthetic::renderCount, 2);
}

// A font one pixel high has cells of no width: each style draws them, first seen and kept.
TEST_F(PassesTest, ACellOfNoWidthIsKeptAndDrawnInEveryStyle)
{
    DxFont::Release(font);
    font = new DxFont;
    ASSERT_TRUE(font->Init(u"ＭＳ ゴシック", 1));
    data.pFont = font;
    for (uint32_t flags : {0x0u, 0x3u, 0x7u, 0x8003u, 0x8007u, 0x8010u}) {
        SCOPED_TRACE(flags);
        Draw(flags);
        Draw(flags);
    }
}
