// The two-pixel family on AVX2: eight pixels a step.
#include "dxdraw/blit/blit.h"

#if defined(__x86_64__) || defined(__i386__)
// This file is built for AVX2: its copies of the shared inline formulas get names of their own,
// so the linker never hands them to the portable members.
#define two_pixel two_pixel_avx2
#include "dxdraw/blit/two_pixel_simd.h"

#include <immintrin.h>

namespace {

struct Avx2 {
    using R = __m256i;
    // Pixels of four bytes in a 32-byte register. Columns beyond the last multiple of eight go to
    // the pair loop.
    static constexpr int N = 8;
    static R load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static R zero() { return _mm256_setzero_si256(); }
    // Values up to 65280 are passed in; the cast to short keeps their 16 bits, which the lanes
    // then treat as unsigned.
    static R set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static R set32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    // lo and hi unpack within each 128-bit half, so one result does not hold eight bytes in a row
    // of the register. pack works by the same halves, so packing lo with hi restores the pixel
    // order.
    static R lo(R v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static R hi(R v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static R pack(R a, R b) { return _mm256_packus_epi16(a, b); }
    static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R mul16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    static R addsu16(R a, R b) { return _mm256_adds_epu16(a, b); }
    static R subsu16(R a, R b) { return _mm256_subs_epu16(a, b); }
    static R addsu8(R a, R b) { return _mm256_adds_epu8(a, b); }
    static R subsu8(R a, R b) { return _mm256_subs_epu8(a, b); }
    static R srl8(R a) { return _mm256_srli_epi16(a, 8); }
    static R sll8(R a) { return _mm256_slli_epi16(a, 8); }
    static R cmpeq16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
    // Signed comparison is needed here: the rule's mask plus bias can be as low as -256, which an
    // unsigned maximum with zero would leave as a large number.
    static R max16(R a, R b) { return _mm256_max_epi16(a, b); }
    static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
    static R and_(R a, R b) { return _mm256_and_si256(a, b); }
    // The first operand is the one inverted: the result is b with the bits of a cleared.
    static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }
    static R or_(R a, R b) { return _mm256_or_si256(a, b); }
    static R xor_(R a, R b) { return _mm256_xor_si256(a, b); }
    static R not_(R a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
    // Selector 0xFF copies word 3 of each unpacked pixel, its T, over all four words; 0x00 in
    // bcastB does the same with word 0.
    static R bcastT(R v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF); }
    static R bcastB(R v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0x00), 0x00); }
    // The byte mask has 32 bits, one per byte, so -1 means that every byte matched.
    static bool same(R a, R b) { return _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)) == -1; }
};

template <uint32_t Op, uint32_t Row>
void Member(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width, const BlitParams* params,
            ptrdiff_t dstPitch, ptrdiff_t srcPitch, ptrdiff_t maskPitch, int rows)
{
    two_pixel::SimdMember<Avx2, Op, Row>(dst, src, mask, width, params, dstPitch, srcPitch, maskPitch, rows);
}

// Expanded inside the unnamed namespace, so these members are reached from outside only through
// the table.
MORUN_DEFINE_FAMILY(Avx2Blit)

const BlitFunc kTable[kBlitModes] = MORUN_TABLE(Avx2Blit);

}  // namespace

const BlitFunc* Avx2MmxBlitTable()
{
    return kTable;
}
#else
// Keeps the symbol defined on other processors, where MmxBlitTableFor still refers to it.
const BlitFunc* Avx2MmxBlitTable()
{
    return MmxBlitTable;
}
#endif
