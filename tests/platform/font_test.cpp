/*
 * Checks the font layer against the machine's installed fonts, so the IPA families must be
 * present. A test builds a LOGFONTW, lets CreateFont turn it into a font or refuse it, then reads
 * its metrics or renders glyphs into a sample buffer and examines the result. Buffers are filled
 * with 0xEE beforehand, so a sample that Render leaves unwritten counts as ink instead of passing
 * for background.
 */
#include "platform/qt/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The copy does not check the length, so the name must fit lfFaceName with one unit to spare; the
// zeroed struct supplies the terminator.
LOGFONTW Request(const char16_t* face, int height)
{
    LOGFONTW logFont{};
    logFont.lfHeight = height;
    logFont.lfWeight = 400;
    logFont.lfCharSet = 1;
    std::u16string name(face);
    std::copy(name.begin(), name.end(), logFont.lfFaceName);
    return logFont;
}

// A glyph rendered into a picture taller and wider than its cell, top-down.
struct Picture {
    int width, height;
    std::vector<uint8_t> samples;
    Picture(Platform::Font& font, uint32_t c, int w, int h) : width(w), height(h), samples(w * h, 0xEE)
    {
        font.Render(c, samples.data(), w, w, h);
    }
    // Scans upwards from the bottom and stops at the first nonzero sample; -1 means the picture is
    // blank.
    int LowestInkRow() const
    {
        for (int y = height - 1; y >= 0; --y)
            for (int x = 0; x < width; ++x)
                if (samples[y * width + x])
                    return y;
        return -1;
    }
};

} // namespace

TEST(FontAliases, JapaneseFacesMapToTheIpaFamilies)
{
    struct Case {
        const char16_t* face;
        const char16_t* family;
    } cases[] = {
        {u"ＭＳ 明朝", u"IPAMincho"},    {u"ＭＳ ゴシック", u"IPAGothic"},
        {u"ＭＳ Ｐゴシック", u"IPAPGothic"}, {u"ＭＳ Ｐ明朝", u"IPAPMincho"},
        {u"MS Gothic", u"IPAGothic"},    {u"MS PMincho", u"IPAPMincho"},
        {u"DejaVu Sans", u"DejaVu Sans"}, {u"", u""},
    };
    // Full-width and ASCII spellings reach the same family, while an unlisted or empty name comes
    // back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(Platform::ResolveFaceName(c.face), c.family);
}

TEST(FontCreate, RefusesHeightsOutsideTheRange)
{
    for (int h : {0, -1, -32, 513, 100000})
        EXPECT_EQ(Platform::CreateFont(Request(u"ＭＳ ゴシック", h)), nullptr) << h;
    EXPECT_NE(Platform::CreateFont(Request(u"ＭＳ ゴシック", 1)), nullptr);
    EXPECT_NE(Platform::CreateFont(Request(u"ＭＳ ゴシック", 512)), nullptr);
}

TEST(FontCreate, DescendersStayInsideTheCell)
{
    for (const char16_t* face : {u"ＭＳ ゴシック", u"ＭＳ 明朝", u"ＭＳ Ｐゴシック", u"ＭＳ Ｐ明朝"}) {
        for (int h : {24, 32, 128}) {
            auto font = Platform::CreateFont(Request(face, h));
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->Height(), h);
            EXPECT_GT(font->Ascent(), h / 2);
            EXPECT_LT(font->Ascent(), h);
            // The loop covers the whole literal, including its terminating zero, which is rendered
            // too.
            for (char32_t c : U"gjpqyぐ█") {
                // Twice the cell height leaves room to see an overflow: at h = 24 the picture has
                // 48 rows, and ink in rows 24 to 47 fails the test.
                Picture picture(*font, c, 2 * h, 2 * h);
                int lowest = picture.LowestInkRow();
                EXPECT_LT(lowest, h) << "face " << int(face[3]) << " h " << h << " U+" << std::hex << int(c);
                // The descenders do reach below the baseline.
                if (c == U'g' || c == U'y' || c == U'█') {
                    EXPECT_GT(lowest, font->Ascent()) << h;
                }
            }
        }
    }
}

TEST(FontRender, KanaUsesTheFullSampleRange)
{
    auto font = Platform::CreateFont(Request(u"ＭＳ ゴシック", 32));
    ASSERT_NE(font, nullptr);
    Picture picture(*font, U'あ', 48, 32);
    std::vector<int> seen(256, 0);
    for (uint8_t s : picture.samples)
        ++seen[s];
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[Platform::kFullCoverage], 0);
    for (int v = Platform::kFullCoverage + 1; v < 256; ++v)
        EXPECT_EQ(seen[v], 0) << v;
    // Counts the distinct values strictly between blank and full, so every intermediate coverage
    // level must occur somewhere in this one glyph.
    int levels = 0;
    for (int v = 1; v < Platform::kFullCoverage; ++v)
        levels += seen[v] > 0;
    EXPECT_EQ(levels, Platform::kFullCoverage - 1);
}

TEST(FontRender, FollowsANegativePitchAndOverwritesEverySample)
{
    auto font = Platform::CreateFont(Request(u"ＭＳ ゴシック", 24));
    ASSERT_NE(font, nullptr);
    Picture topDown(*font, U'字', 36, 24);
    std::vector<uint8_t> bottomUp(36 * 24, 0xEE);
    // With a negative pitch the pointer must start at the last row in memory, offset 23 * 36 =
    // 828; picture row 0 lands there and row 23 at offset 0.
    font->Render(U'字', bottomUp.data() + 23 * 36, -36, 36, 24);
    for (int y = 0; y < 24; ++y)
        EXPECT_EQ(0, std::memcmp(&topDown.samples[y * 36], &bottomUp[(23 - y) * 36], 36)) << y;
    EXPECT_EQ(std::count(bottomUp.begin(), bottomUp.end(), 0xEE), 0);
}

TEST(FontAdvance, FixedPitchFacesKeepHalfAndFullWidths)
{
    auto gothic = Platform::CreateFont(Request(u"ＭＳ ゴシック", 32));
    auto proportional = Platform::CreateFont(Request(u"ＭＳ Ｐゴシック", 32));
    ASSERT_NE(gothic, nullptr);
    ASSERT_NE(proportional, nullptr);
    int full = gothic->Advance(U'あ');
    EXPECT_GE(full, 28);
    EXPECT_LE(full, 32);
    // Half widths round to whole pixels.
    EXPECT_LE(std::abs(2 * gothic->Advance(U'A') - full), 1);
    EXPECT_EQ(gothic->Advance(U'ｱ'), gothic->Advance(U'A'));
    EXPECT_EQ(gothic->Advance(U'W'), gothic->Advance(U'i'));
    EXPECT_NE(proportional->Advance(U'i'), proportional->Advance(U'W'));
}

TEST(FontEnumeration, OffersTheFixedPitchJapaneseFamilies)
{
    auto families = Platform::EnumerateJapaneseFonts();
    auto has = [&](const char16_t* name) {
        return std::find(families.begin(), families.end(), name) != families.end();
    };
    EXPECT_TRUE(has(u"IPAGothic"));
    EXPECT_TRUE(has(u"IPAMincho"));
    EXPECT_FALSE(has(u"IPAPGothic"));
    // A leading '@' marks the rotated variant of a face for vertical writing on Windows; none may
    // be offered.
    for (const auto& f : families)
        EXPECT_NE(f.front(), u'@');
}

TEST(FontCreate, AFaceTheMachineLacksDrawsWithTheGothicFace)
{
    auto missing = Platform::CreateFont(Request(u"No Such Face 12345", 32));
    auto gothic = Platform::CreateFont(Request(u"ＭＳ ゴシック", 32));
    ASSERT_NE(missing, nullptr);
    Picture a(*missing, U'字', 48, 32), b(*gothic, U'字', 48, 32);
    EXPECT_EQ(a.samples, b.samples);
    // Two blank pictures would also compare equal, so this proves that something was drawn.
    EXPECT_NE(a.LowestInkRow(), -1);
}
