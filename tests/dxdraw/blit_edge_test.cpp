// Exact numbers for the blitters' edge cases, both families side by side.
#include "dxdraw/blit/blit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Blits one row of one or two equal pixels and returns the first result. The buffers are built
// anew on each call, so the failure messages below can call it again and print the value that was
// compared. With two pixels it also checks that both come out alike.
uint32_t RunOne(const BlitFunc* table, int mode, uint32_t flags, int level, uint32_t colourMask, uint32_t s,
                uint32_t d, uint32_t m, int width)
{
    uint32_t src[2] = {s, s}, dst[2] = {d, d}, mask[2] = {m, m};
    BlitParams p;
    // The mode goes in twice, as the low bits of the flags and as the index into the table.
    p.flags = flags | uint32_t(mode);
    p.level = int16_t(level);
    p.colourMask = colourMask;
    table[mode](reinterpret_cast<uint8_t*>(dst), reinterpret_cast<uint8_t*>(src), reinterpret_cast<uint8_t*>(mask),
                width, &p, 8, 8, 8, 1);
    if (width == 2) {
        EXPECT_EQ(dst[0], dst[1]);
    }
    return dst[0];
}

// One case with an expected result for each family. The colour mask comes last with all bits set,
// so rows that don't need one can leave it out.
struct Edge {
    const char* what;
    int mode;
    uint32_t flags;
    int level;
    uint32_t src, dst, mask;
    uint32_t onePixel, twoPixel;
    uint32_t colourMask = 0xFFFFFFFF;
};

// The top byte is T, where 0 is opaque and 255 transparent. The low four bits of a mode choose the
// operation and the bits above them the row, so 21 is operation 5 in row 1. The families round
// differently: for white at opacity 128 on white, the one-pixel blit truncates 127.5 twice and
// gives 254, while the two-pixel blit adds first and gives 255. In the subtract case, 1 * 128 /
// 256 truncates to 0 and leaves 10, but (2560 - 128) >> 8 gives 9.
const Edge kEdges[] = {
    {"copy, source alpha, Ts 128 on black", 0, 0x10000, 0, 0x80FFFFFF, 0x00000000, 0, 0x807F7F7F, 0x807E7E7E},
    {"copy, source alpha, opaque source", 0, 0x10000, 0, 0x00123456, 0x00ABCDEF, 0, 0x00123456, 0x00123456},
    {"copy, source alpha, transparent source", 0, 0x10000, 0, 0xFF123456, 0x00ABCDEF, 0, 0xFFABCDEF, 0xFFABCDEF},
    {"opacity 128 of white on white", 2, 0, 128, 0x00FFFFFF, 0x00FFFFFF, 0, 0x00FEFEFE, 0x00FFFFFF},
    {"subtract 128, s 1 from d 10", 4, 0, 128, 0x00010101, 0x000A0A0A, 0, 0x000A0A0A, 0x00090909},
    {"level 384 on black", 1, 0, 384, 0x00000000, 0x00555555, 0, 0x007F7F7F, 0x007F7F7F},
    {"level 384 on white", 1, 0, 384, 0x00FFFFFF, 0x00555555, 0, 0x00FEFEFE, 0x00FFFFFF},
    {"level 0 makes black", 1, 0, 0, 0x40123456, 0x00ABCDEF, 0, 0x40000000, 0x40000000},
    {"level 256 keeps the source", 1, 0, 256, 0x40123456, 0x00ABCDEF, 0, 0x40123456, 0x40123456},
    {"level 512 makes white", 1, 0, 512, 0x40123456, 0x00ABCDEF, 0, 0x40FFFFFF, 0x40FFFFFF},
    {"level 257 is one step darker", 1, 0, 257, 0x00808080, 0x00000000, 0, 0x007F7F7F, 0x00808080},
    {"level 512, source alpha, Ts 255", 1, 0x10000, 512, 0xFF123456, 0x00ABCDEF, 0, 0xFFABCDEF, 0xFFABCDEF},
    {"opacity 0 keeps the destination", 2, 0, 0, 0x00123456, 0x00ABCDEF, 0, 0x00ABCDEF, 0x00ABCDEF},
    {"opacity 512 is white", 2, 0, 512, 0x00123456, 0x00ABCDEF, 0, 0x00FFFFFF, 0x00FFFFFF},
    {"opacity 256, source alpha, Ts 128", 2, 0x10000, 256, 0x80FFFFFF, 0x00000000, 0, 0x807F7F7F, 0x807F7F7F},
    {"rule 0 keeps the destination", 5, 0, 0, 0x00123456, 0x00ABCDEF, 0xFF, 0x00ABCDEF, 0x00ABCDEF},
    {"rule 256: mask blue is the opacity", 5, 0, 256, 0x00FFFFFF, 0x00000000, 0x00000080, 0x00808080, 0x00808080},
    {"rule 511: full opacity", 5, 0, 511, 0x00123456, 0x00ABCDEF, 0x00000000, 0x00123456, 0x00123456},
    {"rule, row 1: opaque source makes T 0", 21, 0, 256, 0x00123456, 0x64ABCDEF, 0x00000000, 0x00ABCDEF, 0x00ABCDEF},
    {"copy row 1, opaque source", 16, 0, 0, 0x00123456, 0xC8ABCDEF, 0, 0x00123456, 0x00123456},
    {"copy row 2, opaque source", 32, 0, 0, 0x00123456, 0x64ABCDEF, 0, 0xFF123456, 0xFF123456},
    {"copy row 2, transparent source", 32, 0, 0, 0xFF123456, 0x64ABCDEF, 0, 0x64123456, 0x64123456},
    {"copy row 3 keeps T", 48, 0, 0, 0x10123456, 0x64ABCDEF, 0, 0x64123456, 0x64123456},
    {"dual alpha onto transparent, row 0", 11, 0, 256, 0x00123456, 0xFFABCDEF, 0, 0xFFABCDEF, 0xFFABCDEF},
    {"dual alpha onto transparent, row 1", 27, 0x10000, 256, 0x00123456, 0xFFABCDEF, 0, 0xFFABCDEF, 0xFFABCDEF},
    {"dual alpha onto transparent, row 2", 43, 0, 256, 0x00123456, 0xFFABCDEF, 0, 0xFFABCDEF, 0xFFABCDEF},
    {"dual alpha onto transparent, row 3", 59, 0x10000, 256, 0x00123456, 0xFFABCDEF, 0, 0xFFABCDEF, 0xFFABCDEF},
    {"xor 256", 10, 0, 256, 0x00123456, 0x00ABCDEF, 0, 0x00B9F9B9, 0x00B9F9B9},
    {"add 256 saturates", 3, 0, 256, 0x00808080, 0x00909090, 0, 0x00FFFFFF, 0x00FFFFFF},
    {"colour mask keeps green", 0, 0x40000, 0, 0x40123456, 0x00ABCDEF, 0, 0x40003400, 0x40003400, 0xFF00FF00},
    {"0x70000: two-pixel masks, one-pixel not", 0, 0x70000, 0, 0x00123456, 0x00ABCDEF, 0, 0x00123456, 0x00003400,
     0xFF00FF00},
    {"0x30000: two-pixel blends, one-pixel copies", 0, 0x30000, 0, 0xFF123456, 0x00ABCDEF, 0, 0xFF123456, 0xFFABCDEF},
    {"levels below the range clamp to 0", 1, 0, -300, 0x00123456, 0x00ABCDEF, 0, 0x00000000, 0x00000000},
    {"levels above the range clamp to the top", 3, 0, 5000, 0x00010203, 0x00101010, 0, 0x00111213, 0x00111213},
};

}  // namespace

TEST(BlitEdges, ExactValuesInBothFamilies)
{
    for (const Edge& e : kEdges) {
        // Names the table row in the output, because the values alone would not tell which case
        // failed.
        SCOPED_TRACE(e.what);
        // The one-pixel family runs with width 1 and the two-pixel family with width 2, the
        // smallest unit of each.
        EXPECT_EQ(RunOne(BlitTable, e.mode, e.flags, e.level, e.colourMask, e.src, e.dst, e.mask, 1), e.onePixel)
            << std::hex << RunOne(BlitTable, e.mode, e.flags, e.level, e.colourMask, e.src, e.dst, e.mask, 1);
        // Each path's table is fetched directly, so the result does not depend on which path is
        // active.
        for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2})
            EXPECT_EQ(RunOne(MmxBlitTableFor(path), e.mode, e.flags, e.level, e.colourMask, e.src, e.dst, e.mask, 2),
                      e.twoPixel)
                << BlitPathName(path) << std::hex << " got "
                << RunOne(MmxBlitTableFor(path), e.mode, e.flags, e.level, e.colourMask, e.src, e.dst, e.mask, 2);
    }
}

// Row 0 writes the source's T, which a second xor cannot bring back. The whole pixel compares
// equal only because source and destination both start with T 0.
TEST(BlitEdges, XorTwiceRestoresTheDestination)
{
    for (const BlitFunc* table : {BlitTable, MmxBlitTable}) {
        // The width is 1 for BlitTable and 2 for the other table, since the comparison counts as 1
        // or 0. At level 256 the source enters unscaled: 0xAB ^ 0x12 is 0xB9, and 0xB9 ^ 0x12 is
        // 0xAB again.
        const uint32_t once = RunOne(table, 10, 0, 256, ~0u, 0x00123456, 0x00ABCDEF, 0, 2 - (table == BlitTable));
        EXPECT_EQ(RunOne(table, 10, 0, 256, ~0u, 0x00123456, once, 0, 2 - (table == BlitTable)), 0x00ABCDEFu);
    }
}

// Both tables are held to the same rule, by operation alone: mode 21 is operation 5 and must have
// a function, mode 22 is operation 6 and must be null.
TEST(BlitEdges, EmptyEntriesAreTheSameInBothTables)
{
    for (int mode = 0; mode < kBlitModes; ++mode) {
        const int op = mode & 15;
        const bool member = op <= 5 || op == 10 || op == 11;
        EXPECT_EQ(BlitTable[mode] != nullptr, member) << mode;
        EXPECT_EQ(MmxBlitTable[mode] != nullptr, member) << mode;
    }
}

TEST(BlitPaths, EnvironmentForcesThePath)
{
    const char* forced = std::getenv("MORUN_BLIT_PATH");
    if (!forced)
        GTEST_SKIP() << "MORUN_BLIT_PATH not set";
    // A name that matches none of these paths, or a path the processor lacks, is not checked at
    // all, and the test passes.
    for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2})
        if (std::strcmp(forced, BlitPathName(path)) == 0 && BlitPathSupported(path)) {
            EXPECT_EQ(ActiveBlitPath(), path);
        }
}

TEST(BlitPaths, UnsupportedPathsAreRefused)
{
    // The active path is shared with the other tests, and EnvironmentForcesThePath reads it, so it
    // is put back at the end.
    const BlitPath before = ActiveBlitPath();
    for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2}) {
        EXPECT_EQ(SetBlitPath(path), BlitPathSupported(path));
        // Checks both directions: an accepted path becomes the active one, and a refused one must
        // not.
        EXPECT_EQ(ActiveBlitPath() == path, BlitPathSupported(path)) << BlitPathName(path);
    }
    SetBlitPath(before);
}
