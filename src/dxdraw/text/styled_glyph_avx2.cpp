// The styled blend on AVX2: a run of eight pixels in two registers.
#include "dxdraw/text/styled_glyph.h"

#if defined(__x86_64__) || defined(__i386__)
// Built for AVX2: the shared inline code gets names of its own here.
#define styled_glyph styled_glyph_avx2
#include "dxdraw/text/styled_glyph_simd.h"

#include <immintrin.h>

namespace {

// Supplies the 256-bit register operations for the shared styled blend and hands out the finished
// function through StyledBlendAvx2. Load, ExpandK and Store have to agree on one pixel order,
// because unpacking, shuffling and packing work within each 128-bit half. Where the target is not
// x86, the SSE2 getter answers instead.
struct Avx2 {
    using R = __m256i;
    static constexpr int kRegs = 2;
    static R zero() { return _mm256_setzero_si256(); }
    static R set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static R set64(uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
    static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R mul16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
    static R cmpeq16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
    static R srl8(R a) { return _mm256_srli_epi16(a, 8); }
    static R and_(R a, R b) { return _mm256_and_si256(a, b); }
    static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }
    static R mulhi16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
    static R srl7(R a) { return _mm256_srli_epi16(a, 7); }
    // 255 - opacity (that is T) in each pixel's colour lanes, 0 in its opacity lane.
    template <class C>
    static R TransparencyOf(R v, const C& c)
    {
        const char z = static_cast<char>(0x80);
        // Byte 6 of each pixel is the low byte of its opacity lane; it goes to the three colour
        // lanes, and an index with the high bit set writes 0. The opacity lane thus subtracts 0,
        // so colour255 must hold 0 there for the result to be 0.
        const R spread = _mm256_setr_epi8(6, z, 6, z, 6, z, z, z, 14, z, 14, z, 14, z, z, z,  //
                                          6, z, 6, z, 6, z, z, z, 14, z, 14, z, 14, z, z, z);
        return _mm256_sub_epi16(c.colour255, _mm256_shuffle_epi8(v, spread));
    }

    // Pixels 0, 1, 4, 5 in the first register and 2, 3, 6, 7 in the second, as unpacking gives.
    static void Load(const uint8_t* p, R* s)
    {
        const R v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                     _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
        s[0] = _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
        s[1] = _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
    }
    static void Store(uint8_t* p, const R* s)
    {
        // Packing also works by halves and so undoes Load's order without a permute: the low half
        // joins pixels 0, 1 with 2, 3, the high half 4, 5 with 6, 7.
        const R v = _mm256_xor_si256(_mm256_packus_epi16(s[0], s[1]), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static void ExpandK(const uint8_t* k, R* kk)
    {
        // The shuffle cannot reach across halves, so all eight coverages are put in both; the high
        // half can then pick k4 to k7.
        const R both = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(k)));
        const char z = static_cast<char>(0x80);
        const R first = _mm256_setr_epi8(0, z, 0, z, 0, z, 0, z, 1, z, 1, z, 1, z, 1, z,  //
                                         4, z, 4, z, 4, z, 4, z, 5, z, 5, z, 5, z, 5, z);
        const R second = _mm256_setr_epi8(2, z, 2, z, 2, z, 2, z, 3, z, 3, z, 3, z, 3, z,  //
                                          6, z, 6, z, 6, z, 6, z, 7, z, 7, z, 7, z, 7, z);
        kk[0] = _mm256_shuffle_epi8(both, first);
        kk[1] = _mm256_shuffle_epi8(both, second);
    }
};

}  // namespace

StyledBlendFunc StyledBlendAvx2()
{
    // The macro above makes this styled_glyph_avx2::Blend, so the linker cannot merge its AVX2
    // code with the SSE2 file's template code of the same name.
    return &styled_glyph::Blend<Avx2>;
}
#else
StyledBlendFunc StyledBlendAvx2()
{
    // Never null: without SSE2 that function returns the scalar blend.
    return StyledBlendSse2();
}
#endif
