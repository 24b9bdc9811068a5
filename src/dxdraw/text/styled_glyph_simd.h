// The styled blend over a small vector interface V that the SSE2 and AVX2 files supply: a run
// of eight pixels is unpacked to 16-bit lanes (blue, green, red, opacity) once, takes every
// coverage step of its three blocks in registers, and is packed back. Each lane does the blend's
// integer steps exactly (every value stays below 65536), so the bytes are the scalar pixel's.
#pragma once

#include "dxdraw/text/styled_glyph.h"

#include <algorithm>

namespace styled_glyph {

template <class V>
struct Constants {
    using R = typename V::R;
    R c255 = V::set16(255), one = V::set16(1), zero = V::zero();
    R colourLanes = V::set64(0x0000FFFFFFFFFFFFull);
    R colour255 = V::set64(0x000000FF00FF00FFull);
    R divide = V::set16(0x8081);
    R ink[GlyphBlockCount];

    explicit Constants(const uint32_t colours[GlyphBlockCount])
    {
        // The opacity lane blends towards 255 by the coverage, as an opaque layer would.
        for (int b = 0; b < GlyphBlockCount; ++b) {
            const uint64_t blue = (colours[b] >> 16) & 0xFF, green = (colours[b] >> 8) & 0xFF, red = colours[b] & 0xFF;
            ink[b] = V::set64(255ull << 48 | red << 32 | green << 16 | blue);
        }
    }
};

// One pass on two or four pixels: k is each pixel's coverage in its four lanes.
template <class V, int Mode>
inline typename V::R Step(typename V::R x, typename V::R k, typename V::R ink, const Constants<V>& c)
{
    typename V::R w = k;
    if constexpr (Mode == 0) {
        // min(255, T + k) in the colour lanes, k in the opacity lane; nothing where k is 0.
        const typename V::R t = V::TransparencyOf(x, c);
        w = V::andnot(V::cmpeq16(k, c.zero), V::min16(V::add16(t, k), c.c255));
    }
    // x / 255 is (x * 0x8081) >> 23 for every 16-bit x.
    const typename V::R sum = V::add16(V::mul16(x, V::sub16(c.c255, w)), V::mul16(w, ink));
    return V::srl7(V::mulhi16(sum, c.divide));
}

// Two runs at once, so that the steps of one fill the other's wait on its multiplies; the
// shorter run of a block takes coverage 0 (no change) for its missing steps.
template <class V, int Mode, int Runs>
inline void RunGroup(uint8_t* const* pixels, const uint8_t* const* k, const GlyphRun* const* runs, const Constants<V>& c)
{
    constexpr int kRegs = V::kRegs * Runs;
    typename V::R s[kRegs];
#pragma GCC unroll 2
    for (int g = 0; g < Runs; ++g)
        V::Load(pixels[g], s + g * V::kRegs);
    const uint8_t* at[Runs];
    for (int g = 0; g < Runs; ++g)
        at[g] = k[g];
    static const uint8_t none[kGlyphRun] = {};
    for (int b = 0; b < GlyphBlockCount; ++b) {
        const typename V::R ink = c.ink[b];
        int steps = 0;
        for (int g = 0; g < Runs; ++g)
            steps = std::max<int>(steps, runs[g]->steps[b]);
        for (int i = 0; i < steps; ++i) {
            typename V::R kk[kRegs];
#pragma GCC unroll 2
            for (int g = 0; g < Runs; ++g) {
                const bool has = i < runs[g]->steps[b];
                V::ExpandK(has ? at[g] : none, kk + g * V::kRegs);
                at[g] += has ? kGlyphRun : 0;
            }
            // Unrolled, so that the runs stay in registers.
#pragma GCC unroll 8
            for (int r = 0; r < kRegs; ++r)
                s[r] = Step<V, Mode>(s[r], kk[r], ink, c);
        }
    }
#pragma GCC unroll 2
    for (int g = 0; g < Runs; ++g)
        V::Store(pixels[g], s + g * V::kRegs);
}

template <class V>
void Blend(const StyledGlyph& glyph, uint8_t* first, ptrdiff_t pitch, int width, int height, int x, int y,
           const uint32_t colours[GlyphBlockCount], int mode)
{
    const Constants<V> c(colours);
    const uint8_t* coverage = glyph.coverage.data();
    // Runs inside the target wait here for a partner.
    const GlyphRun* held = nullptr;
    uint8_t* heldPixels = nullptr;
    auto group = [&](int n, uint8_t* const* pixels, const GlyphRun* const* runs) {
        const uint8_t* k[2] = {coverage + runs[0]->offset, coverage + runs[n - 1]->offset};
        if (n == 2)
            mode == 0 ? RunGroup<V, 0, 2>(pixels, k, runs, c) : RunGroup<V, 1, 2>(pixels, k, runs, c);
        else
            mode == 0 ? RunGroup<V, 0, 1>(pixels, k, runs, c) : RunGroup<V, 1, 1>(pixels, k, runs, c);
    };
    // The glyph's rows are far apart in the target: ask for all of them before the first.
    for (const GlyphRun& run : glyph.runs) {
        const int px = x + run.u, py = y + run.v;
        if (py >= 0 && py < height && px >= 0 && px <= width - kGlyphRun)
            __builtin_prefetch(first + py * pitch + 4 * ptrdiff_t{px}, 1);
    }
    for (const GlyphRun& run : glyph.runs) {
        const int px = x + run.u, py = y + run.v;
        if (py < 0 || py >= height || px < 0 || px > width - kGlyphRun) {
            BlendGlyphRunScalar(glyph, run, first, pitch, width, height, x, y, colours, mode);
            continue;
        }
        uint8_t* pixels = first + py * pitch + 4 * ptrdiff_t{px};
        if (!held) {
            held = &run;
            heldPixels = pixels;
            continue;
        }
        uint8_t* const both[2] = {heldPixels, pixels};
        const GlyphRun* const runs[2] = {held, &run};
        group(2, both, runs);
        held = nullptr;
    }
    if (held)
        group(1, &heldPixels, &held);
}

}  // namespace styled_glyph
