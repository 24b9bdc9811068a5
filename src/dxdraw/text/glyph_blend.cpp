// The two glyph blenders: coverage k (0..240) per destination pixel, laid on in a COLORREF.
// Every value of the blend fits 16 bits, so four pixels go at a time in SSE2 lanes; the scalar
// pixel below is the definition and takes the rest of a row.
#include "dxdraw/text/dx_font.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct Ink {
    uint32_t blue, green, red;
    explicit Ink(uint32_t colourRef)
        : blue((colourRef >> 16) & 0xFF), green((colourRef >> 8) & 0xFF), red(colourRef & 0xFF)
    {
    }
};

// One pixel B, G, R, T with coverage k > 0. Mode 0 weighs by the pixel's transparency too.
inline void BlendPixel(uint8_t* pixel, uint32_t k, int mode, const Ink& ink)
{
    const uint32_t t = pixel[3];
    const uint32_t w = mode == 1 ? k : std::min<uint32_t>(255, t + k);
    pixel[0] = uint8_t((pixel[0] * (255 - w) + w * ink.blue) / 255);
    pixel[1] = uint8_t((pixel[1] * (255 - w) + w * ink.green) / 255);
    pixel[2] = uint8_t((pixel[2] * (255 - w) + w * ink.red) / 255);
    pixel[3] = uint8_t(255 - ((255 - t) * (255 - k) + 255 * k) / 255);
}

#if defined(__SSE2__)
// x / 255 for x <= 65535 in 16-bit lanes.
inline __m128i Divide255(__m128i x)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// d (255 - W) + W C, divided by 255, for eight 16-bit lanes.
inline __m128i Mix(__m128i d, __m128i w, __m128i c)
{
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), w);
    return Divide255(_mm_add_epi16(_mm_mullo_epi16(d, inverse), _mm_mullo_epi16(w, c)));
}
#endif

// One row: k[x] is the coverage of pixel x. The opacity 255 - T blends like a colour of 255
// weighed by k, so all four bytes of a pixel take one formula.
void BlendRow(uint8_t* dst, const uint8_t* k, int width, int mode, const Ink& ink)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i alphaLanes = _mm_set1_epi32(int(0xFF000000u));
    const __m128i colour = _mm_set1_epi32(int(0xFF000000u | ink.red << 16 | ink.green << 8 | ink.blue));
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourLo = _mm_unpacklo_epi8(colour, zero);
    for (; x + 4 <= width; x += 4) {
        uint32_t k4;
        __builtin_memcpy(&k4, k + x, 4);
        if (k4 == 0)
            continue;
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * x));
        __m128i kb = _mm_cvtsi32_si128(int(k4));
        kb = _mm_unpacklo_epi8(kb, kb);
        kb = _mm_unpacklo_epi16(kb, kb);  // each pixel's k in its four bytes
        __m128i w = kb;
        if (mode != 1) {
            __m128i t = _mm_srli_epi32(pixels, 24);
            t = _mm_or_si128(t, _mm_slli_epi32(t, 8));
            t = _mm_or_si128(t, _mm_slli_epi32(t, 16));
            w = _mm_adds_epu8(t, kb);  // min(255, T + k)
        }
        // Colour bytes weigh by w, the opacity byte by k; nothing changes where k is 0.
        w = _mm_or_si128(_mm_andnot_si128(alphaLanes, w), _mm_and_si128(alphaLanes, kb));
        w = _mm_andnot_si128(_mm_cmpeq_epi8(kb, zero), w);
        const __m128i d = _mm_xor_si128(pixels, alphaLanes);  // T to opacity
        const __m128i lo = Mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(w, zero), colourLo);
        const __m128i hi = Mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(w, zero), colourLo);
        const __m128i out = _mm_xor_si128(_mm_packus_epi16(lo, hi), alphaLanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), out);
    }
#endif
    for (; x < width; ++x)
        if (k[x])
            BlendPixel(dst + 4 * x, k[x], mode, ink);
}

constexpr int kChunk = 256;

}  // namespace

void BlendGlyphPixel(uint8_t* pixel, uint32_t k, int mode, uint32_t colour)
{
    BlendPixel(pixel, k, mode, Ink(colour));
}

void BlendGlyph4x4(int rows, uint32_t colour, uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src,
                   ptrdiff_t srcPitch, int width, int mode)
{
    const Ink ink(colour);
    uint8_t k[kChunk];
    for (int row = 0; row < rows; ++row, dst += dstPitch, src += 4 * srcPitch) {
        for (int start = 0; start < width; start += kChunk) {
            const int n = std::min(kChunk, width - start);
            for (int x = 0; x < n; ++x) {
                const uint8_t* s = src + 4 * (start + x);
                uint32_t sum = 0;
                for (int r = 0; r < 4; ++r, s += srcPitch)
                    sum += s[0] + s[1] + s[2] + s[3];
                k[x] = uint8_t(std::min<uint32_t>(sum, 255));
            }
            BlendRow(dst + 4 * start, k, n, mode, ink);
        }
    }
}

void BlendGlyphGray(int rows, uint32_t colour, uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src,
                    ptrdiff_t srcPitch, int width, int mode)
{
    const Ink ink(colour);
    uint8_t k[kChunk];
    for (int row = 0; row < rows; ++row, dst += dstPitch, src += srcPitch) {
        for (int start = 0; start < width; start += kChunk) {
            const int n = std::min(kChunk, width - start);
            for (int x = 0; x < n; ++x)
                k[x] = uint8_t(std::min<uint32_t>(src[start + x] * 16u, 255));
            BlendRow(dst + 4 * start, k, n, mode, ink);
        }
    }
}

void BlendGlyphCoverage(int rows, uint32_t colour, uint8_t* dst, ptrdiff_t dstPitch,
                        const uint8_t* coverage, ptrdiff_t coveragePitch, int width, int mode)
{
    const Ink ink(colour);
    for (int row = 0; row < rows; ++row, dst += dstPitch, coverage += coveragePitch)
        BlendRow(dst, coverage, width, mode, ink);
}
