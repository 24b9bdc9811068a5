// The glyph passes of one character in one style (shadow, edge, body) laid on at once. Each pass
// blends the glyph's coverage at its offset in its colour over what the passes before it left,
// so a pixel's result follows from the coverages it gets, in pass order. A StyledGlyph holds
// those coverages for runs of eight pixels, block by block (the passes of one colour), made once
// per glyph and style; the blend then keeps each run in registers through all its passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One pass: the glyph's offset from the character's position, and its colour block.
struct GlyphPass {
    int dx, dy;
    int block;
};

enum GlyphBlock : int { GlyphBlockShadow = 0, GlyphBlockEdge = 1, GlyphBlockBody = 2, GlyphBlockCount = 3 };

// The passes of the effect flags (bold, shadow, edge, edge only) in the order they are drawn;
// returns their number (at most kMaxGlyphPasses).
constexpr int kMaxGlyphPasses = 25;
int GlyphPasses(uint32_t flags, GlyphPass* passes);

constexpr int kGlyphRun = 8;

struct GlyphRun {
    int16_t u, v;                   // first pixel, from the character's position
    uint16_t steps[GlyphBlockCount];  // coverage steps of each block
    uint32_t offset;                // into StyledGlyph::coverage: the steps' kGlyphRun bytes each
};

struct StyledGlyph {
    std::vector<GlyphRun> runs;
    std::vector<uint8_t> coverage;
    // Until the runs are made (when the glyph comes a second time), the glyph's coverage.
    bool built = false;
    std::vector<uint8_t> cell;
    size_t Bytes() const
    {
        return sizeof(StyledGlyph) + runs.size() * sizeof(GlyphRun) + coverage.size() + cell.size();
    }
};

// From the glyph's coverage (0..240 per pixel; width x height, rows pitch apart) and the passes.
// A pixel's coverages of a block stop after its second full one: from there on the block's
// colour and opacity are as close as the blend comes and no later pass of it changes them.
void BuildStyledGlyph(const uint8_t* coverage, ptrdiff_t pitch, int width, int height, const GlyphPass* passes,
                      int count, StyledGlyph& out);

// Lays the glyph onto the target pixels: first is pixel (0, 0), pitch the signed row step, the
// character's position (x, y), colours the COLORREFs of the three blocks. Mode 1 weighs by the
// coverage, mode 0 by the pixel's transparency too. Pixels outside width x height are left alone.
void BlendStyledGlyph(const StyledGlyph& glyph, uint8_t* first, ptrdiff_t pitch, int width, int height, int x,
                      int y, const uint32_t colours[GlyphBlockCount], int mode);

// The path's blend: scalar, or whole runs in SSE2 or AVX2 registers (the same bytes).
using StyledBlendFunc = void (*)(const StyledGlyph& glyph, uint8_t* first, ptrdiff_t pitch, int width, int height,
                                 int x, int y, const uint32_t colours[GlyphBlockCount], int mode);
StyledBlendFunc StyledBlendSse2();
StyledBlendFunc StyledBlendAvx2();
// One run pixel by pixel, the pixels outside width x height left alone.
void BlendGlyphRunScalar(const StyledGlyph& glyph, const GlyphRun& run, uint8_t* first, ptrdiff_t pitch, int width,
                         int height, int x, int y, const uint32_t colours[GlyphBlockCount], int mode);
