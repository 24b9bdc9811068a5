/*
 * Checks glyph blending two ways: through whole character draws on a surface, and by calling the
 * blenders directly on small arrays. Most expected pixels come from Model, a plain per-channel
 * calculation, and some are constants worked by hand, so that a mistake in Model would show as
 * well. The top byte T of a pixel is transparency, 255 meaning fully clear. A uniform glyph sample
 * v from 0 to 15 becomes coverage k = 16 v, so k is at most 240.
 */
#include "text_fixture.h"

#include <algorithm>

using namespace texttest;

namespace {

// The blend written out from its definition, one channel of a COLORREF at a time.
uint32_t Model(uint32_t pixel, uint32_t k, int mode, uint32_t colourRef)
{
    // Zero coverage keeps the pixel exactly. Without this exit mode 0 would get w = t and pull a
    // partly clear pixel towards the text colour.
    if (k == 0)
        return pixel;
    uint32_t b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF, t = pixel >> 24;
    // Mode 1 weighs the colour by coverage alone. Mode 0 adds the pixel's transparency: T 128 with
    // k 128 makes 256, capped at 255, so the old colour vanishes. The cap also keeps the unsigned
    // 255 - w from wrapping.
    uint32_t w = mode == 1 ? k : std::min(255u, t + k);
    auto mix = [&](uint32_t d, uint32_t c) { return (d * (255 - w) + w * c) / 255; };
    // A COLORREF keeps red in its low byte, hence the reversed shifts. Opacity is what the
    // division truncates, so T rounds up: 128 with k 240 gives 7.5, stored as 8.
    return Bgrt(mix(b, (colourRef >> 16) & 0xFF), mix(g, (colourRef >> 8) & 0xFF),
                mix(r, colourRef & 0xFF), 255 - ((255 - t) * (255 - k) + 255 * k) / 255);
}

}  // namespace

TEST_F(TextTest, BlendFollowsCoverageOpacityAndMode)
{
    Make(8, 8, 8);
    const uint32_t colour = 0x3060C0;  // red C0, green 60, blue 30
    for (bool x4 : {false, true}) {
        data.m_Flags = x4 ? TextFlagRender4x : 0;
        for (uint32_t level : {0u, 1u, 8u, 15u}) {
            for (uint32_t t : {0u, 128u, 255u}) {
                const uint32_t before = Bgrt(10, 100, 200, t);
                SetPixel(surface, 0, 0, before);
                data.m_TextColour = colour;
                // DrawChar moves the cursor, so it returns to the origin before each draw to hit
                // the pixel just set.
                data.m_Cursor = POINT{0, 0};
                surface->DrawChar(&data, synthetic::kLevelBase + level);
                // Uniform samples give k = 16 v in both modes: the sum of 16, or one times 16.
                EXPECT_EQ(Pixel(surface, 0, 0), Model(before, 16 * level, x4 ? 0 : 1, colour))
                    << "x4 " << x4 << " level " << level << " T " << t;
            }
        }
    }
    // A few values worked by hand.
    struct Golden {
        // In the first row blue is 0x30 * 240 / 255 = 45, or 0x2D. The last row has no coverage
        // and must come back unchanged.
        uint32_t flags, level, before, after;
    } goldens[] = {
        {0, 15, Bgrt(0, 0, 0, 0), Bgrt(0x2D, 0x5A, 0xB4, 0)},
        {0, 15, Bgrt(0, 0, 0, 255), Bgrt(0x2D, 0x5A, 0xB4, 15)},
        {TextFlagRender4x, 15, Bgrt(0, 0, 0, 255), Bgrt(0x30, 0x60, 0xC0, 15)},
        {TextFlagRender4x, 8, Bgrt(255, 255, 255, 128), Bgrt(0x30, 0x60, 0xC0, 64)},
        {0, 8, Bgrt(255, 255, 255, 128), Bgrt(0x97, 0xAF, 0xDF, 64)},
        {0, 0, Bgrt(1, 2, 3, 4), Bgrt(1, 2, 3, 4)},
    };
    for (const auto& g : goldens) {
        data.m_Flags = g.flags;
        SetPixel(surface, 0, 0, g.before);
        data.m_Cursor = POINT{0, 0};
        surface->DrawChar(&data, synthetic::kLevelBase + g.level);
        EXPECT_EQ(Pixel(surface, 0, 0), g.after) << std::hex << g.flags << " " << g.level;
    }
}

TEST_F(TextTest, EdgeOnATransparentSurfaceTakesFullColourOnlyAtFourTimes)
{
    Make(16, 16, 8);
    surface->Fill(nullptr, 0, 0);
    data.m_Box = RECT{4, 4, 16, 16};
    data.m_EdgeColour = 0x112233;
    // The pixel above-left of the character gets exactly one pass: the first edge pass.
    data.m_Flags = TextFlagEdge | TextFlagRender4x;
    surface->DrawChar(&data, synthetic::kLevelBase + 5);
    // Level 5 gives k = 80. On a clear pixel w is 255, so the edge colour arrives undiluted while
    // T still drops to 175.
    EXPECT_EQ(Pixel(surface, 3, 3), Bgrt(0x11, 0x22, 0x33, 255 - 80));

    surface->Fill(nullptr, 0, 0);
    data.m_Flags = TextFlagEdge;
    data.m_Cursor = POINT{0, 0};
    surface->DrawChar(&data, synthetic::kLevelBase + 5);
    // Now w is 80 over a colour of 0, so each channel is just scaled: 0x11 becomes 17 * 80 / 255 =
    // 5.
    EXPECT_EQ(Pixel(surface, 3, 3), Bgrt(0x11 * 80 / 255, 0x22 * 80 / 255, 0x33 * 80 / 255, 255 - 80));
}

TEST(GlyphBlenders, FourByFourSumsTheSamplesUnderEachPixel)
{
    // Two pixels a row, two rows: the source steps 4 samples right and 4 rows down.
    uint8_t src[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            src[y][x] = uint8_t((x / 4 + 2 * (y / 4)) == 3 ? 15 : (x + y) % 2);
    uint32_t dst[2][2] = {};
    for (auto& row : dst)
        for (auto& p : row)
            p = Bgrt(0, 0, 0, 255);
    BlendGlyph4x4(2, 0xFFFFFF, reinterpret_cast<uint8_t*>(dst), 8, &src[0][0], 8, 2, 0);
    // Checkered ones sum to 8 under three pixels; the fourth is full.
    EXPECT_EQ(dst[0][0], Model(Bgrt(0, 0, 0, 255), 8, 0, 0xFFFFFF));
    EXPECT_EQ(dst[0][1], Model(Bgrt(0, 0, 0, 255), 8, 0, 0xFFFFFF));
    EXPECT_EQ(dst[1][0], Model(Bgrt(0, 0, 0, 255), 8, 0, 0xFFFFFF));
    EXPECT_EQ(dst[1][1], Bgrt(255, 255, 255, 15));

    uint32_t gray[2] = {Bgrt(9, 9, 9, 0), Bgrt(9, 9, 9, 0)};
    const uint8_t samples[2] = {0, 3};
    // Sample 3 gives k = 48, taking red to (9 * 207 + 255 * 48) / 255 = 55; sample 0 must leave
    // its pixel alone.
    BlendGlyphGray(1, 0x0000FF, reinterpret_cast<uint8_t*>(gray), 8, samples, 2, 2, 1);
    EXPECT_EQ(gray[0], Bgrt(9, 9, 9, 0));
    EXPECT_EQ(gray[1], Model(Bgrt(9, 9, 9, 0), 48, 1, 0x0000FF));
}

TEST(GlyphBlenders, EveryRowWidthMatchesTheDefinition)
{
    // Rows of random pixels and coverage, long enough for the four-pixel steps and their tails.
    uint32_t seed = 12345;
    // A fixed seed makes every run repeat the same data. The shift leaves 24 bits, so T is 0
    // except where the loop below sets it to 255.
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    for (int width = 1; width <= 37; ++width) {
        for (int mode : {0, 1}) {
            std::vector<uint32_t> dst(width * 2), expect(width * 2);
            std::vector<uint8_t> samples(width * 2);
            for (int i = 0; i < width * 2; ++i) {
                dst[i] = next();
                if (i % 5 == 0)
                    dst[i] |= 0xFF000000;  // transparent pixels
                // Extra zeros mix untouched pixels in among blended ones, inside the four-pixel
                // steps as well as in the tails.
                samples[i] = next() % 3 == 0 ? 0 : uint8_t(next() % 16);
                expect[i] = Model(dst[i], samples[i] * 16u, mode, 0x5A81C3);
            }
            std::vector<uint32_t> gray = dst;
            BlendGlyphGray(2, 0x5A81C3, reinterpret_cast<uint8_t*>(gray.data()), 4 * width, samples.data(),
                           width, width, mode);
            EXPECT_EQ(gray, expect) << "width " << width << " mode " << mode;
            // BlendGlyphCoverage takes k itself rather than the 0 to 15 sample, and must agree
            // with the gray path. The largest value, 15 * 16 = 240, fits a byte.
            std::vector<uint8_t> k(samples.size());
            for (size_t i = 0; i < k.size(); ++i)
                k[i] = uint8_t(samples[i] * 16);
            std::vector<uint32_t> direct = dst;
            BlendGlyphCoverage(2, 0x5A81C3, reinterpret_cast<uint8_t*>(direct.data()), 4 * width, k.data(),
                               width, width, mode);
            EXPECT_EQ(direct, expect) << "width " << width << " mode " << mode;
        }
    }
}
