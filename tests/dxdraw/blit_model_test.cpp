// Both blitter families against models written here straight from their formulas (plain
// integer arithmetic, no tables, no SIMD), byte for byte, over every mode, flag set, level, odd
// and even width and pitch sign, with a canary border that must stay untouched.
#include "dxdraw/blit/blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// For operations 1, 2 and 5 the levels above 256 lead on from the plain source towards white, or
// raise the opacity of a rule. The others stop at 256, so level 384 stays 384 for operation 1 but
// counts as 256 for operation 3.
int LevelTop(int op) { return (op == 1 || op == 2 || op == 5) ? 512 : 256; }

// The sweep demands a null entry wherever this is false, and the random test uses it to avoid
// calling one.
bool HasMember(int mode)
{
    const int op = mode & 15;
    return op <= 5 || op == 10 || op == 11;
}

// The T byte of the result, which depends on neither level nor colour. Take an opaque source (0)
// on a destination T of 100: row 0 gives 0, row 1 gives 255 - min(255, 255 + 155) = 0, row 2 gives
// 255 and row 3 keeps 100. Operation 11 keeps the destination's T in each row.
int RowT(int op, int row, int ts, int td)
{
    if (op == 11)
        return td;
    switch (row) {
    case 0:
        return ts;
    case 1:
        return 255 - std::min(255, (255 - ts) + (255 - td));
    case 2:
        return 255 - std::max(0, ts - td);
    default:
        return td;
    }
}

// One-pixel formulas.
int m1(int a, int c) { return a * c / 255; }
// Levels divide by 256 and T weights by 255, so level 256 and weight 255 each leave a value
// unchanged. Each product is truncated by itself, and the order of divisions is part of the
// expected result: merging two of them changes bytes.
int q1(int a, int c) { return a * c / 256; }
// Above 256 the source fades out while white fades in. Level 384 on 255 gives 127 + 127 = 254, and
// level 257 on 128 gives 127 + 0, one step darker than level 256.
int Level1(int L, int s) { return L <= 256 ? q1(L, s) : q1(256 - (L - 256), s) + q1(L - 256, 255); }

uint32_t Model1(int mode, uint32_t flags, int level, uint32_t colourMask, uint32_t sp, uint32_t dp, uint32_t mp)
{
    const int op = mode & 15, row = mode >> 4;
    const int L = Clamp(level, 0, LevelTop(op));
    bool sa, cm;
    // Operation 5 looks only at the source alpha bit and applies the colour mask whatever the
    // flags say.
    if (op == 5) {
        sa = flags & 0x10000;
        cm = true;
    } else {
        // The other operations compare the whole flag field, so 0x30000 and 0x70000 match nothing
        // and act as a plain blit without alpha or mask.
        const uint32_t f = flags & 0xFF0000;
        sa = f == 0x10000 || f == 0x50000;
        cm = f == 0x40000 || f == 0x50000;
    }
    const int ts = sp >> 24, td = dp >> 24, os = 255 - ts, od = 255 - td, M = mp & 255;
    uint32_t out = 0;
    for (int b = 0; b < 3; ++b) {
        int s = (sp >> (8 * b)) & 255;
        const int d = (dp >> (8 * b)) & 255;
        if (cm)
            s &= (colourMask >> (8 * b)) & 255;
        // Mixes by the source's own T: at 0 the result is x, at 255 it is the destination.
        auto own = [&](int x) { return m1(os, x) + m1(ts, d); };
        auto weight = [&](int x, int a) { return m1(a, x) + m1(255 - a, d); };
        int r = 0;
        // The source's share for operations 3, 4 and 10, scaled by the level first and by opacity
        // second, with a truncation after each.
        const int t = sa ? m1(os, q1(L, s)) : q1(L, s);
        switch (op) {
        case 0: r = sa ? own(s) : s; break;
        case 1: r = sa ? own(Level1(L, s)) : Level1(L, s); break;
        // Up to 256 the level is an opacity over the destination. Above that, without source
        // alpha, the destination drops out and the source goes towards white.
        case 2:
            if (L <= 256)
                r = sa ? weight(s, q1(L, os)) : q1(L, s) + q1(256 - L, d);
            else
                r = sa ? own(Level1(L, s)) : Level1(L, s);
            break;
        case 3: r = std::min(255, d + t); break;
        case 4: r = std::max(0, d - t); break;
        case 5: {
            // The level shifts the mask's blue byte: at 256 a mask of 128 gives weight 128, at 0
            // each mask value clamps to 0, and at 511 even a mask of 0 gives 255.
            const int a = Clamp(M + L - 256, 0, 255);
            r = weight(s, sa ? m1(a, os) : a);
            break;
        }
        case 10: r = d ^ t; break;
        // The weight shrinks with the destination's T, so a fully transparent destination (255)
        // gets weight 0 and keeps its colour.
        case 11: r = weight(s, sa ? q1(L, m1(od, os)) : q1(L, od)); break;
        }
        out |= uint32_t(r) << (8 * b);
    }
    return out | uint32_t(RowT(op, row, ts, td)) << 24;
}

// Two-pixel formulas, one pixel at a time.
int W(int i) { return i == 0 ? 0 : i + 1; }
// One sum and one shift, where Level1 truncates two products: level 384 on 255 gives 65280 >> 8 =
// 255 here, not 254.
int Level2(int L, int s) { return L <= 256 ? (s * L) >> 8 : ((256 - (L - 256)) * s + 255 * (L - 256)) >> 8; }

uint32_t Model2(int mode, uint32_t flags, int level, uint32_t colourMask, uint32_t sp, uint32_t dp, uint32_t mp)
{
    const int op = mode & 15, row = mode >> 4;
    const int L = Clamp(level, 0, LevelTop(op));
    // A single bit decides here, so 0x30000 and 0x70000 do blend by source alpha, unlike in
    // Model1.
    const bool sa = flags & 0x10000;
    const int ts = sp >> 24, td = dp >> 24, os = 255 - ts, od = 255 - td, M = mp & 255;
    uint32_t out = 0;
    for (int b = 0; b < 3; ++b) {
        // The mask applies without a look at the flags, so a caller must pass all ones when the
        // mask flag is clear.
        const int s = (sp >> (8 * b)) & (colourMask >> (8 * b)) & 255;
        const int d = (dp >> (8 * b)) & 255;
        // W stretches 0..255 to 0..256 by skipping 1, so 255 becomes 256 and the shift by 8 is
        // exact at both ends. For T 128 it gives 129: white on black is (255 * 127) >> 8 = 126,
        // where Model1 gives 127.
        auto own = [&](int x) { return (x * (256 - W(ts)) + d * W(ts)) >> 8; };
        auto weight = [&](int x, int a) { return (x * W(a) + d * (256 - W(a))) >> 8; };
        const int w = sa ? W(q1(L, os)) : L;
        int r = 0;
        switch (op) {
        case 0: r = sa ? own(s) : s; break;
        case 1: r = sa ? own(Level2(L, s)) : Level2(L, s); break;
        case 2:
            if (L <= 256)
                r = sa ? weight(s, q1(L, os)) : (s * L + d * (256 - L)) >> 8;
            else
                r = sa ? own(Level2(L, s)) : Level2(L, s);
            break;
        // The limit comes before the shift, on the 16-bit sum: 255 + 255 at full weight is 130560,
        // cut to 65535, which shifts down to 255.
        case 3: r = std::min(65535, 256 * d + s * w) >> 8; break;
        // The fraction of the product is kept until the shift, so a small source still counts: d
        // 10, s 1 and w 128 give 2432 >> 8 = 9.
        case 4: r = std::max(0, 256 * d - s * w) >> 8; break;
        case 5: {
            const int a = Clamp(M + L - 256, 0, 255);
            r = weight(s, sa ? (a * W(os)) >> 8 : a);
            break;
        }
        case 10: r = d ^ ((s * w) >> 8); break;
        case 11: r = weight(s, sa ? (q1(L, os) * (256 - W(td))) >> 8 : q1(L, od)); break;
        }
        out |= uint32_t(r) << (8 * b);
    }
    return out | uint32_t(RowT(op, row, ts, td)) << 24;
}

using Model = uint32_t (*)(int, uint32_t, int, uint32_t, uint32_t, uint32_t, uint32_t);

// Random pixels salted with the edge values of T and of the colour bytes.
uint32_t RandomPixel(std::mt19937& rng)
{
    // Plain random bytes would seldom hit the ends of the range, where the clamps and the exact
    // cases are. About half the pixels get a T from this list.
    static const uint8_t kT[] = {0, 1, 127, 128, 254, 255};
    static const uint8_t kC[] = {0, 1, 254, 255};
    uint32_t v = rng();
    if (rng() % 2)
        v = (v & 0x00FFFFFF) | uint32_t(kT[rng() % 6]) << 24;
    for (int b = 0; b < 3; ++b)
        if (rng() % 4 == 0)
            v = (v & ~(0xFFu << (8 * b))) | uint32_t(kC[rng() % 4]) << (8 * b);
    return v;
}

constexpr uint32_t kCanary = 0xC3A55A3C;

// A picture of width x rows pixels inside a canary border, laid out top-down or bottom-up.
struct Picture {
    int width, rows, stride;  // stride in pixels, border included
    bool bottomUp;
    std::vector<uint32_t> px;
    Picture(int w, int r, int extra, bool up, std::mt19937& rng)
        : width(w), rows(r), stride(w + 2 + extra), bottomUp(up), px(size_t(stride) * (r + 2), kCanary)
    {
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = RandomPixel(rng);
    }
    // Adds one row and one column for the border. Bottom-up, row 0 is the last inner row in
    // memory: with 3 rows, y 0 is at row 3 and y 2 at row 1.
    uint32_t& at(int x, int y) { return px[size_t(bottomUp ? rows - y : y + 1) * stride + x + 1]; }
    uint8_t* start() { return reinterpret_cast<uint8_t*>(&at(0, 0)); }
    // In bytes, and negative for a bottom-up picture, whose start() is its lowest row in memory.
    ptrdiff_t pitch() const { return (bottomUp ? -1 : 1) * ptrdiff_t(stride) * 4; }
};

struct Case {
    const char* family;
    const BlitFunc* table;
    Model model;
    // Set for the two-pixel family, which is run with even widths only.
    bool evenOnly;
};

// Runs each function of a table on random pictures and compares each pixel with the model's. The
// seed is fixed, so a failure comes back with the same pixels on the next run.
void RunModelSweep(const Case& c)
{
    static const uint32_t kFlags[] = {0, 0x10000, 0x40000, 0x50000, 0x30000, 0x70000};
    // Includes values outside the range on both sides, to check the clamping, and the neighbours
    // of 256, where the formulas change.
    static const int kLevels[] = {-7, 0, 1, 127, 128, 255, 256, 257, 300, 384, 511, 512, 900};
    static const int kWidths[] = {1, 2, 3, 7, 8, 33};
    std::mt19937 rng(1234);
    // Only the first ten failures are printed, but each counts towards the final check.
    int failures = 0;
    for (int mode = 0; mode < kBlitModes; ++mode) {
        const BlitFunc f = c.table[mode];
        ASSERT_EQ(f != nullptr, HasMember(mode)) << c.family << " mode " << mode;
        if (!f)
            continue;
        for (uint32_t flags : kFlags)
            for (int level : kLevels)
                for (int width : kWidths)
                    for (int rows : {1, 3})
                        for (int sign = 0; sign < 4; ++sign) {
                            if (c.evenOnly && width % 2)
                                continue;
                            // Without the mask flag it has to be all ones, because Model2, and
                            // Model1 for operation 5, mask regardless of the flag.
                            const uint32_t colourMask = (flags & 0x40000) ? (rng() | 0xFF000000u) : 0xFFFFFFFFu;
                            // The two bits of sign run source and destination through the four
                            // pairs of directions, with the mask opposite to the source. The three
                            // extra widths differ, so a blitter that mixed up two pitches would
                            // read or write the wrong pixels.
                            Picture src(width, rows, 1, sign & 1, rng), dst(width, rows, 3, sign & 2, rng),
                                mask(width, rows, 2, !(sign & 1), rng);
                            // The blit overwrites the destination, and the model needs the old
                            // pixels as its input.
                            Picture before = dst;
                            BlitParams p;
                            p.flags = flags | uint32_t(mode);
                            p.level = int16_t(level);
                            p.colourMask = colourMask;
                            f(dst.start(), src.start(), mask.start(), width, &p, dst.pitch(), src.pitch(),
                              mask.pitch(), rows);
                            for (int y = 0; y < rows; ++y)
                                for (int x = 0; x < width; ++x) {
                                    const uint32_t want = c.model(mode, flags, level, colourMask, src.at(x, y),
                                                                  before.at(x, y), mask.at(x, y));
                                    if (dst.at(x, y) != want && failures++ < 10)
                                        ADD_FAILURE() << c.family << " mode " << mode << " flags " << std::hex
                                                      << flags << std::dec << " level " << level << " width "
                                                      << width << " at " << x << "," << y << ": got " << std::hex
                                                      << dst.at(x, y) << " want " << want << " (s " << src.at(x, y)
                                                      << " d " << before.at(x, y) << " m " << mask.at(x, y) << ")";
                                    // Puts the old pixel back once it is checked, so that the
                                    // comparison of whole buffers below sees only writes outside
                                    // the rectangle.
                                    dst.at(x, y) = before.at(x, y);
                                }
                            // Only the rectangle may change: the border keeps its canaries.
                            if (dst.px != before.px && failures++ < 10)
                                ADD_FAILURE() << c.family << " mode " << mode << " width " << width
                                              << " wrote outside its rectangle";
                        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace

TEST(BlitModel, OnePixelFamilyMatchesItsFormulas)
{
    RunModelSweep({"one-pixel", BlitTable, Model1, false});
}

// The path is the test parameter, so each path passes, fails or is skipped under its own name.
class BlitPathModel : public testing::TestWithParam<BlitPath> {};

TEST_P(BlitPathModel, TwoPixelFamilyMatchesItsFormulas)
{
    if (!BlitPathSupported(GetParam()))
        GTEST_SKIP() << "processor lacks " << BlitPathName(GetParam());
    RunModelSweep({BlitPathName(GetParam()), MmxBlitTableFor(GetParam()), Model2, true});
}

// Random operations, widths, unaligned starts and pitches: every SIMD path gives the portable
// two-pixel bytes, tails included.
TEST_P(BlitPathModel, PathMatchesPortablePairsOnRandomStream)
{
    if (!BlitPathSupported(GetParam()))
        GTEST_SKIP() << "processor lacks " << BlitPathName(GetParam());
    const BlitFunc* table = MmxBlitTableFor(GetParam());
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        int mode;
        // Draws again until the mode has a function; calling an empty entry would crash.
        do
            mode = int(rng() % 64);
        while (!HasMember(mode));
        // Even widths from 2 to 80, long enough for full vectors followed by tails of different
        // lengths.
        const int width = 2 * int(1 + rng() % 40), rows = int(1 + rng() % 4);
        // Moves the start by 0 to 2 pixels, 4 bytes each, off the alignment that SIMD loads might
        // count on. The pictures are wider by the same amount, so the shifted rectangle stays
        // inside them.
        const int offset = int(rng() % 3);
        Picture src(width + offset, rows, int(rng() % 5), rng() % 2, rng);
        Picture dst(width + offset, rows, int(rng() % 5), rng() % 2, rng);
        Picture mask(width + offset, rows, int(rng() % 5), rng() % 2, rng);
        // Runs of opaque or transparent sources, as sprites have them, for the paths' shortcuts.
        if (i % 3)
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width + offset; ++x)
                    if (rng() % 16)
                        src.at(x, y) = (src.at(x, y) & 0x00FFFFFF) | (i % 3 == 1 ? 0u : 0xFF000000u);
        // Copied before either blit, so both start from the same destination.
        Picture want = dst;
        BlitParams p;
        p.flags = uint32_t(mode) | (rng() & 0x70000);
        // From -40 to 559, past both ends of the level range.
        p.level = int16_t(int(rng() % 600) - 40);
        p.colourMask = rng() | 0xFF000000u;
        const uint32_t o = uint32_t(offset) * 4;
        table[mode](dst.start() + o, src.start() + o, mask.start() + o, width, &p, dst.pitch(), src.pitch(),
                    mask.pitch(), rows);
        MmxBlitTable[mode](want.start() + o, src.start() + o, mask.start() + o, width, &p, want.pitch(),
                           src.pitch(), mask.pitch(), rows);
        // Compares whole buffers, so a stray write to the border or the skipped columns also
        // fails, unless both blits make the same one.
        ASSERT_EQ(dst.px, want.px) << "mode " << mode << " flags " << std::hex << p.flags << std::dec << " level "
                                   << p.level << " width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BlitPathModel,
                         testing::Values(BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2),
                         [](const testing::TestParamInfo<BlitPath>& info) {
                             // Becomes part of the test name, so each path name must be unique and
                             // made of letters, digits or underscores.
                             return std::string(BlitPathName(info.param));
                         });
