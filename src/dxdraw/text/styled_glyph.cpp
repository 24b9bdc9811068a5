// The passes of each style, the runs of coverage they give, and the styled blend on the path the
// blitters use.
#include "dxdraw/text/styled_glyph.h"

#include "dxdraw/blit/blit.h"
#include "dxdraw/text/dx_font.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include "dxdraw/text/styled_glyph_simd.h"

#include <emmintrin.h>
#endif

namespace {

// Turns a glyph's coverage and a style's passes into compact runs, then blends those runs onto
// 32-bit pixels. GlyphPasses lists the offsets and colour blocks, BuildStyledGlyph shifts the
// coverage by each offset and drops what cannot show, and BlendStyledGlyph hands the result to a
// scalar, SSE2 or AVX2 blend. The block order shadow, edge, body ties them together: the builder
// walks the passes once in that order, and the scalar blend finds each block's coverage by the
// step counts in the run.
struct Offset {
    int dx, dy;
};

// The ring of kEdge moved by the shadow's offset (1, 1), in the same order. Its centre is left out
// because GlyphPasses adds (1, 1) itself before the ring.
constexpr Offset kShadowEdge[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
constexpr Offset kShadowEdgeBold[] = {{3, 0}, {3, 1}, {3, 2}};
// The order of the outline's passes shows where they overlap.
constexpr Offset kEdge[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
// Bold repeats the body at (1, 0), whose own ring reaches x = 2; only that column lies beyond
// kEdge.
constexpr Offset kEdgeBold[] = {{2, -1}, {2, 0}, {2, 1}};

// The highest coverage. Two such steps settle a colour: in mode 1 a byte going from 0 towards 255
// becomes 240, then 254, and a third step leaves it at 254.
constexpr uint8_t kFull = 240;

// Coverage outside the glyph reads as 0 from these margins.
constexpr int kPadLeft = 8, kPadRight = 8 + kGlyphRun, kPadTop = 4, kPadBottom = 4;

}  // namespace

// passes needs room for kMaxGlyphPasses. Flags 0x7 fill it: 1 + 8 + 3 for the shadow, 8 + 3 for
// the edge, 2 for the body, 25 in all. Blocks must come out in ascending order, since
// BuildStyledGlyph would pass over one that came late.
int GlyphPasses(uint32_t flags, GlyphPass* passes)
{
    const bool bold = flags & 0x1, shadow = flags & 0x2, edge = flags & 0xC;
    int n = 0;
    auto add = [&](const auto& offsets, int block) {
        for (const Offset& o : offsets)
            passes[n++] = GlyphPass{o.dx, o.dy, block};
    };
    if (shadow) {
        passes[n++] = GlyphPass{1, 1, GlyphBlockShadow};
        if (edge) {
            add(kShadowEdge, GlyphBlockShadow);
            if (bold)
                add(kShadowEdgeBold, GlyphBlockShadow);
        } else if (bold) {
            // The shadow of the bold body pass, (1, 0) + (1, 1). With an edge it needs no entry of
            // its own, as kShadowEdge already holds (2, 1).
            passes[n++] = GlyphPass{2, 1, GlyphBlockShadow};
        }
    }
    if (edge) {
        add(kEdge, GlyphBlockEdge);
        if (bold)
            add(kEdgeBold, GlyphBlockEdge);
    }
    // Flag 0x8 alone gives the eight edge passes and no body, so the inside of the outline stays
    // open.
    if (!(flags & 0x8)) {
        passes[n++] = GlyphPass{0, 0, GlyphBlockBody};
        if (bold)
            passes[n++] = GlyphPass{1, 0, GlyphBlockBody};
    }
    return n;
}

// Replaces only the runs and coverage of out; built and cell stay as the caller left them. A blank
// glyph or an empty pass list leaves both vectors empty, which blends as nothing.
void BuildStyledGlyph(const uint8_t* coverage, ptrdiff_t pitch, int width, int height, const GlyphPass* passes,
                      int count, StyledGlyph& out)
{
    out.runs.clear();
    out.coverage.clear();
    // The inked part of the glyph; nothing else is ever blended.
    int x0 = width, x1 = 0, y0 = height, y1 = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = coverage + y * pitch;
        int first = 0, last = width;
        while (first < width && !row[first])
            ++first;
        if (first == width)
            continue;
        // Needs no lower bound: row[first] is known to be inked and stops it.
        while (!row[last - 1])
            --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y + 1;
    }
    if (x0 >= x1 || count <= 0)
        return;

    // Starting from 0 keeps the unshifted glyph inside the box even if no pass has offset (0, 0).
    int dxMin = 0, dxMax = 0, dyMin = 0, dyMax = 0;
    for (int j = 0; j < count; ++j) {
        dxMin = std::min(dxMin, passes[j].dx);
        dxMax = std::max(dxMax, passes[j].dx);
        dyMin = std::min(dyMin, passes[j].dy);
        dyMax = std::max(dyMax, passes[j].dy);
    }
    // The inked part with margins of zeros, so that every pass reads it without bounds. The
    // work is done in buffers kept from one glyph to the next and copied out at its size.
    static thread_local std::vector<uint8_t> padded, steps;
    static thread_local std::vector<GlyphRun> runs;
    // The margins must cover the widest spread of offsets plus a whole run. With dx from -1 to 3 a
    // read starts at most 4 columns left of the ink and ends at most 11 past it, within 8 and 16;
    // with dy from -1 to 2 it strays 3 rows, within 4. Larger offsets in GlyphPasses need larger
    // margins.
    const int padW = (x1 - x0) + kPadLeft + kPadRight, padH = (y1 - y0) + kPadTop + kPadBottom;
    padded.assign(size_t(padW) * size_t(padH), 0);
    for (int y = y0; y < y1; ++y)
        std::memcpy(&padded[size_t(y - y0 + kPadTop) * padW + kPadLeft], coverage + y * pitch + x0, size_t(x1 - x0));
    // Biased so that origin + v * padW + u is glyph pixel (u, v): for (x0, y0) this gives row
    // kPadTop, column kPadLeft of the buffer.
    const uint8_t* origin = padded.data() + size_t(kPadTop - y0) * padW + size_t(kPadLeft - x0);

    const int u0 = x0 + dxMin, u1 = x1 + dxMax, v0 = y0 + dyMin, v1 = y1 + dyMax;
    // Rounded up, so a box 10 pixels wide takes two runs and the second reads on into the margin.
    const size_t perRow = size_t(u1 - u0 + kGlyphRun - 1) / kGlyphRun;
    runs.resize(perRow * size_t(v1 - v0));
    // Room for the worst case, each pass leaving a step in each run. Old bytes may remain in it,
    // but only what is written below to is copied out.
    steps.resize(runs.size() * size_t(count) * kGlyphRun);
    GlyphRun* run = runs.data();
    uint8_t* to = steps.data();
    for (int v = v0; v < v1; ++v) {
        for (int u = u0; u < u1; u += kGlyphRun) {
            *run = GlyphRun{int16_t(u), int16_t(v), {0, 0, 0}, uint32_t(to - steps.data())};
            const uint8_t* at = origin + v * ptrdiff_t{padW} + u;
            // Runs on across the blocks instead of restarting, so each pass is looked at once per
            // run.
            int j = 0;
            for (int b = 0; b < GlyphBlockCount; ++b) {
#if defined(__SSE2__)
                // Per pixel, whether this block has given full coverage once or twice. Both start
                // again with each block, because a new colour has to cover the old one.
                __m128i once = _mm_setzero_si128(), twice = _mm_setzero_si128();
                const __m128i full = _mm_set1_epi8(static_cast<char>(kFull));
                for (; j < count && passes[j].block == b; ++j) {
                    const uint8_t* from = at - passes[j].dy * ptrdiff_t{padW} - passes[j].dx;
                    const __m128i k = _mm_andnot_si128(twice, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
                    // A step with no coverage left is not stored: to stays put and the next pass
                    // writes over it.
                    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(k, _mm_setzero_si128())) & 0xFF) == 0xFF)
                        continue;
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), k);
                    to += kGlyphRun;
                    ++run->steps[b];
                    const __m128i isFull = _mm_cmpeq_epi8(k, full);
                    // twice has to be updated before once; the other way round a first full
                    // coverage would already count as the second.
                    twice = _mm_or_si128(twice, _mm_and_si128(isFull, once));
                    once = _mm_or_si128(once, isFull);
                }
#else
                uint8_t once[kGlyphRun] = {}, twice[kGlyphRun] = {};
                for (; j < count && passes[j].block == b; ++j) {
                    const uint8_t* from = at - passes[j].dy * ptrdiff_t{padW} - passes[j].dx;
                    bool any = false;
                    for (int l = 0; l < kGlyphRun; ++l) {
                        to[l] = twice[l] ? 0 : from[l];
                        any |= to[l] != 0;
                    }
                    if (!any)
                        continue;
                    for (int l = 0; l < kGlyphRun; ++l) {
                        twice[l] |= to[l] == kFull && once[l];
                        once[l] |= to[l] == kFull;
                    }
                    to += kGlyphRun;
                    ++run->steps[b];
                }
#endif
            }
            // A run without steps keeps its slot for the next run to overwrite, so out holds no
            // empty runs.
            if (run->steps[0] + run->steps[1] + run->steps[2] != 0)
                ++run;
        }
    }
    out.runs.assign(runs.data(), run);
    out.coverage.assign(steps.data(), to);
}

// Clips pixel by pixel, so a run may hang over any side of the target.
void BlendGlyphRunScalar(const StyledGlyph& glyph, const GlyphRun& run, uint8_t* first, ptrdiff_t pitch, int width,
                         int height, int x, int y, const uint32_t colours[GlyphBlockCount], int mode)
{
    const int py = y + run.v;
    if (py < 0 || py >= height)
        return;
    for (int l = 0; l < kGlyphRun; ++l) {
        const int px = x + run.u + l;
        if (px < 0 || px >= width)
            continue;
        uint8_t* pixel = first + py * pitch + 4 * ptrdiff_t{px};
        // Pixel l of successive steps lies kGlyphRun bytes apart, and k carries on from one block
        // into the next, so skipped coverage must still advance it.
        const uint8_t* k = glyph.coverage.data() + run.offset + l;
        for (int b = 0; b < GlyphBlockCount; ++b)
            for (int s = 0; s < run.steps[b]; ++s, k += kGlyphRun)
                if (*k)
                    BlendGlyphPixel(pixel, *k, mode, colours[b]);
    }
}

namespace {

void BlendScalar(const StyledGlyph& glyph, uint8_t* first, ptrdiff_t pitch, int width, int height, int x, int y,
                 const uint32_t colours[GlyphBlockCount], int mode)
{
    for (const GlyphRun& run : glyph.runs)
        BlendGlyphRunScalar(glyph, run, first, pitch, width, height, x, y, colours, mode);
}

#if defined(__SSE2__)
// The register operations Blend is instantiated with; Avx2 offers the same names. A run takes four
// registers of two pixels, each byte widened to a 16-bit lane.
struct Sse2 {
    using R = __m128i;
    static constexpr int kRegs = 4;
    static R zero() { return _mm_setzero_si128(); }
    static R set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static R set64(uint64_t v) { return _mm_set1_epi64x(static_cast<long long>(v)); }
    static R add16(R a, R b) { return _mm_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm_sub_epi16(a, b); }
    static R mul16(R a, R b) { return _mm_mullo_epi16(a, b); }
    // Compares as signed, so both operands must stay below 32768.
    static R min16(R a, R b) { return _mm_min_epi16(a, b); }
    static R cmpeq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
    static R srl8(R a) { return _mm_srli_epi16(a, 8); }
    static R and_(R a, R b) { return _mm_and_si128(a, b); }
    static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }
    static R mulhi16(R a, R b) { return _mm_mulhi_epu16(a, b); }
    static R srl7(R a) { return _mm_srli_epi16(a, 7); }
    // 255 - opacity (that is T) in each pixel's colour lanes, 0 in its opacity lane.
    template <class C>
    static R TransparencyOf(R v, const C& c)
    {
        // 0xFF copies lane 3, the opacity, over all four lanes of each pixel.
        const R opacity = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
        return _mm_and_si128(_mm_sub_epi16(c.c255, opacity), c.colourLanes);
    }

    static void Load(const uint8_t* p, R* s)
    {
        // Flipping the top byte turns T into opacity 255 - T, which blends like a colour; Store
        // flips it back.
        const R alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const R a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), alpha);
        const R b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), alpha);
        s[0] = _mm_unpacklo_epi8(a, zero());
        s[1] = _mm_unpackhi_epi8(a, zero());
        s[2] = _mm_unpacklo_epi8(b, zero());
        s[3] = _mm_unpackhi_epi8(b, zero());
    }
    static void Store(uint8_t* p, const R* s)
    {
        const R alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_xor_si128(_mm_packus_epi16(s[0], s[1]), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_xor_si128(_mm_packus_epi16(s[2], s[3]), alpha));
    }
    // Spreads each coverage byte over its pixel's four lanes, in Load's pixel order: kk[0] holds
    // k0 four times, then k1 four times.
    static void ExpandK(const uint8_t* k, R* kk)
    {
        const R k16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(k)), zero());
        const R low = _mm_unpacklo_epi16(k16, k16), high = _mm_unpackhi_epi16(k16, k16);
        kk[0] = _mm_unpacklo_epi32(low, low);
        kk[1] = _mm_unpackhi_epi32(low, low);
        kk[2] = _mm_unpacklo_epi32(high, high);
        kk[3] = _mm_unpackhi_epi32(high, high);
    }
};
#endif

}  // namespace

StyledBlendFunc StyledBlendSse2()
{
#if defined(__SSE2__)
    return &styled_glyph::Blend<Sse2>;
#else
    return &BlendScalar;
#endif
}

// The blend functions are looked up once, the path on each call, so a change of path takes effect
// with the next glyph.
void BlendStyledGlyph(const StyledGlyph& glyph, uint8_t* first, ptrdiff_t pitch, int width, int height, int x, int y,
                      const uint32_t colours[GlyphBlockCount], int mode)
{
    // The path the blitters take, so that one switch runs both on each.
    static const StyledBlendFunc sse2 = StyledBlendSse2(), avx2 = StyledBlendAvx2();
    StyledBlendFunc blend = &BlendScalar;
    switch (ActiveBlitPath()) {
    case BlitPath::Avx2:
        blend = avx2;
        break;
    case BlitPath::Sse2:
        blend = sse2;
        break;
    case BlitPath::Scalar:
        break;
    }
    blend(glyph, first, pitch, width, height, x, y, colours, mode);
}
