// The two-pixel family on SSE2: four pixels a step.
#include "dxdraw/blit/blit.h"

#if defined(__x86_64__) || defined(__i386__)
#include "dxdraw/blit/two_pixel_simd.h"

#include <emmintrin.h>

namespace {

// The set of operations that SimdMember is instantiated with. R holds four 32-bit pixels, and load
// and store take unaligned addresses, so a row may begin anywhere.
struct Sse2 {
    using R = __m128i;
    static constexpr int N = 4;
    static R load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static R zero() { return _mm_setzero_si128(); }
    static R set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static R set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    // Interleaving with zero widens the low eight bytes to 16-bit lanes of 0 to 255, two pixels'
    // worth; hi does the same for the other two. pack reverses it and clamps signed lanes, so 300
    // becomes 255 and -5 becomes 0.
    static R lo(R v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static R hi(R v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    static R pack(R a, R b) { return _mm_packus_epi16(a, b); }
    static R add16(R a, R b) { return _mm_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm_sub_epi16(a, b); }
    static R mul16(R a, R b) { return _mm_mullo_epi16(a, b); }
    static R addsu16(R a, R b) { return _mm_adds_epu16(a, b); }
    static R subsu16(R a, R b) { return _mm_subs_epu16(a, b); }
    static R addsu8(R a, R b) { return _mm_adds_epu8(a, b); }
    static R subsu8(R a, R b) { return _mm_subs_epu8(a, b); }
    // A logical shift: 0xFF00 gives 0x00FF, with no sign bits drawn in.
    static R srl8(R a) { return _mm_srli_epi16(a, 8); }
    static R sll8(R a) { return _mm_slli_epi16(a, 8); }
    static R cmpeq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
    // Signed, as is min16: a lane of 0x8000 or more counts as negative here, though addsu16 and
    // subsu16 take it as unsigned.
    static R max16(R a, R b) { return _mm_max_epi16(a, b); }
    static R min16(R a, R b) { return _mm_min_epi16(a, b); }
    static R and_(R a, R b) { return _mm_and_si128(a, b); }
    // The first operand is the inverted one, (~a) & b, so the arguments cannot be swapped.
    static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }
    static R or_(R a, R b) { return _mm_or_si128(a, b); }
    static R xor_(R a, R b) { return _mm_xor_si128(a, b); }
    static R not_(R a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
    // 0xFF picks word 3 of each half, so after lo or hi each pixel's highest byte fills its four
    // lanes; bcastB does so with the lowest.
    static R bcastT(R v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); }
    static R bcastB(R v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x00), 0x00); }
    static bool same(R a, R b) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF; }
};

template <uint32_t Op, uint32_t Row>
void Member(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width, const BlitParams* params,
            ptrdiff_t dstPitch, ptrdiff_t srcPitch, ptrdiff_t maskPitch, int rows)
{
    two_pixel::SimdMember<Sse2, Op, Row>(dst, src, mask, width, params, dstPitch, srcPitch, maskPitch, rows);
}

MORUN_DEFINE_FAMILY(Sse2Blit)

const BlitFunc kTable[kBlitModes] = MORUN_TABLE(Sse2Blit);

}  // namespace

const BlitFunc* Sse2MmxBlitTable()
{
    return kTable;
}
#else
const BlitFunc* Sse2MmxBlitTable()
{
    return MmxBlitTable;
}
#endif
