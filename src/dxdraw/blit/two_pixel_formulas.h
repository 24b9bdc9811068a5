// The two-pixel family's formulas, one pixel at a time, shared by the portable members and the
// tails of the SIMD paths; and the table layout both families share.
#pragma once

#include "dxdraw/blit/blit.h"

#include <cstring>

namespace two_pixel {

// W(i): 0 for 0, i + 1 otherwise, so W(255) = 256.
inline unsigned W(unsigned i) { return i ? i + 1 : 0; }

// The call's constants, fixed before the loops.
struct Setup {
    // Already clamped to the operation's range, so the formulas can subtract it from 256 or 512 on
    // their own side without wrapping.
    unsigned level;
    uint32_t colourMask;
    bool sourceAlpha;
};

inline Setup Prepare(uint32_t operation, const BlitParams* params)
{
    // The T byte of the mask is forced on because Pixel reads the source's T after masking; a
    // colour mask without it would turn every source pixel opaque.
    return {static_cast<unsigned>(ClampBlitLevel(operation, params->level)), params->colourMask | 0xFF000000u,
            (params->flags & BlitFlagSourceAlpha) != 0};
}

// The destination's T after the pixel, from the T bytes before it; the same in both families.
template <uint32_t Row>
inline unsigned RowT(unsigned ts, unsigned td)
{
    if constexpr (Row == BlitRowSrcAlpha) {
        return ts;
    } else if constexpr (Row == BlitRowAddAlpha) {
        // T counts transparency, so opacity is 255 - T. With ts 100 and td 200 the opacities 155
        // and 55 add to 210, giving T 45.
        const unsigned sum = (255 - ts) + (255 - td);
        return sum >= 255 ? 0 : 255 - sum;
    } else if constexpr (Row == BlitRowSubAlpha) {
        // The difference of the opacities is ts - td. With ts 200 and td 50, 205 less 55 leaves
        // 150, so T is 105.
        return ts > td ? 255 - (ts - td) : 255;
    } else {
        return td;
    }
}

template <bool High>
inline unsigned Level(unsigned s, unsigned level)
{
    // The two sides meet at level 256, where both give s, and level 512 gives 255 for any s. With
    // s 100 and level 384: (128 * 100 + 255 * 128) >> 8 = 177.
    if constexpr (High)
        return ((512 - level) * s + 255 * (level - 256)) >> 8;
    else
        return (s * level) >> 8;
}

template <uint32_t Op, bool SA, bool High>
inline unsigned Colour(unsigned s, unsigned d, unsigned ts, unsigned td, unsigned mk, unsigned level)
{
    // The weights sum to 256, and W stretches 255 to 256, so T 0 gives exactly x and T 255 exactly
    // d. In weight the roles are swapped: a is an opacity, and 255 gives x.
    auto own = [&](unsigned x) { return (x * (256 - W(ts)) + d * W(ts)) >> 8; };
    auto weight = [&](unsigned x, unsigned a) { return (x * W(a) + d * (256 - W(a))) >> 8; };
    const unsigned os = 255 - ts;
    if constexpr (Op == BlitOpCopy) {
        return SA ? own(s) : s;
    } else if constexpr (Op == BlitOpLevel || (Op == BlitOpOpacity && High)) {
        const unsigned x = Level<High>(s, level);
        return SA ? own(x) : x;
    } else if constexpr (Op == BlitOpOpacity) {
        // Without source alpha the level is itself a weight from 0 to 256 and needs no W. With it,
        // the product drops to at most 255, and weight stretches it again.
        return SA ? weight(s, (level * os) >> 8) : (s * level + d * (256 - level)) >> 8;
    } else if constexpr (Op == BlitOpAdd || Op == BlitOpSub || Op == BlitOpXor) {
        // At most 256 in both cases, so s * w stays below 65536, as the 16-bit lanes of the SIMD
        // paths require.
        const unsigned w = SA ? W((level * os) >> 8) : level;
        if constexpr (Op == BlitOpAdd) {
            // Added at 256 times scale and held at 65535 before the shift, so the fraction of s *
            // w still counts and the result cannot pass 255.
            const unsigned sum = 256 * d + s * w;
            return (sum > 65535 ? 65535 : sum) >> 8;
        } else if constexpr (Op == BlitOpSub) {
            // The fraction counts here too: d 100, s 1 and w 128 give 25472 >> 8 = 99, where
            // shifting the product first would leave 100. The comparison keeps the unsigned
            // subtraction from wrapping.
            return 256 * d > s * w ? (256 * d - s * w) >> 8 : 0;
        } else {
            return d ^ ((s * w) >> 8);
        }
    } else if constexpr (Op == BlitOpRule) {
        // Made signed before the subtraction, since the sum may be below 256. Level 0 gives a = 0
        // for every mask value, 256 gives the mask value itself, and 512 gives 255 throughout.
        const int raw = static_cast<int>(mk + level) - 256;
        const unsigned a = raw < 0 ? 0 : raw > 255 ? 255 : static_cast<unsigned>(raw);
        return weight(s, SA ? (a * W(os)) >> 8 : a);
    } else {
        static_assert(Op == BlitOpDualAlpha);
        // With source alpha the source's opacity is scaled by the level, then by the destination's
        // opacity; without it the source's T plays no part. At level 256, ts 55 and td 127 give
        // 200 * 128 >> 8 = 100.
        return weight(s, SA ? (((level * os) >> 8) * (256 - W(td))) >> 8 : (level * (255 - td)) >> 8);
    }
}

// One pixel: source s (already masked in its colour bytes), destination d, mask pixel mk.
template <uint32_t Op, uint32_t Row, bool SA, bool High>
inline uint32_t Pixel(uint32_t s, uint32_t d, uint32_t mk, unsigned level)
{
    const unsigned ts = s >> 24, td = d >> 24;
    uint32_t out = 0;
    for (int b = 0; b < 3; ++b)
        out |= Colour<Op, SA, High>((s >> (8 * b)) & 255, (d >> (8 * b)) & 255, ts, td, mk & 255, level) << (8 * b);
    // Dual alpha keeps the destination's T whatever Row says. Each colour result fits in a byte,
    // so the parts can be joined with or.
    return out | (Op == BlitOpDualAlpha ? td : RowT<Row>(ts, td)) << 24;
}

// Copying through memcpy lets the pointer have any alignment. T is the top byte of the loaded
// word, which is the fourth byte in memory on a little-endian processor.
inline uint32_t Load(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Pairs from column x up to width: both pixels of a pair are read before either is written.
template <uint32_t Op, uint32_t Row, bool SA, bool High>
inline void Pairs(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int x, int width, const Setup& k)
{
    // x may start past zero, after the full vectors of a SIMD path. With width 11 and x 8 this
    // does columns 8 and 9 and leaves 10 alone.
    for (; x + 2 <= width; x += 2) {
        // If the destination lies one pixel after the source, storing r0 first would overwrite s1,
        // so the loads must stay ahead of both stores.
        const uint32_t s0 = Load(src + 4 * x) & k.colourMask, s1 = Load(src + 4 * x + 4) & k.colourMask;
        const uint32_t d0 = Load(dst + 4 * x), d1 = Load(dst + 4 * x + 4);
        // The mask has four bytes per pixel, of which the first is read. For other operations the
        // pointer may be null and is not touched.
        const uint32_t m0 = Op == BlitOpRule ? mask[4 * x] : 0, m1 = Op == BlitOpRule ? mask[4 * x + 4] : 0;
        const uint32_t r0 = Pixel<Op, Row, SA, High>(s0, d0, m0, k.level);
        const uint32_t r1 = Pixel<Op, Row, SA, High>(s1, d1, m1, k.level);
        Store(dst + 4 * x, r0);
        Store(dst + 4 * x + 4, r1);
    }
}

// Calls Body<SA, High>() with the call's flag case and level side as constants.
template <uint32_t Op, class Body>
inline void Dispatch(const Setup& k, Body&& body)
{
    // Level 256 itself takes the low side, where 256 - level is 0 and cannot wrap.
    const bool high = (Op == BlitOpLevel || Op == BlitOpOpacity) && k.level > 256;
    // Being constexpr, this keeps the high bodies from being instantiated for operations that have
    // no range above 256.
    if constexpr (Op == BlitOpLevel || Op == BlitOpOpacity) {
        if (high) {
            if (k.sourceAlpha)
                body.template operator()<true, true>();
            else
                body.template operator()<false, true>();
            return;
        }
    }
    if (k.sourceAlpha)
        body.template operator()<true, false>();
    else
        body.template operator()<false, false>();
}

}  // namespace two_pixel

// The 64 entries of a table: operations 0-5, 10 and 11 in each of the four rows.
#define MORUN_TABLE_ROW(prefix, row)                                                                 \
    prefix##Copy_##row, prefix##Level_##row, prefix##Opacity_##row, prefix##Add_##row,              \
        prefix##Sub_##row, prefix##Rule_##row, nullptr, nullptr, nullptr, nullptr, prefix##Xor_##row, \
        prefix##DualAlpha, nullptr, nullptr, nullptr, nullptr
// The order of the rows must match BlitRow, and the order within a row BlitOperation: add with
// SubAlpha sits at 3 + 16 * 2 = 35. The dual alpha member is the same in all four rows.
#define MORUN_TABLE(prefix)                                                              \
    {MORUN_TABLE_ROW(prefix, SrcAlpha), MORUN_TABLE_ROW(prefix, AddAlpha),              \
     MORUN_TABLE_ROW(prefix, SubAlpha), MORUN_TABLE_ROW(prefix, KeepAlpha)}

// Defines the members of one family from a template Member<Op, Row>.
#define MORUN_DEFINE_MEMBER(prefix, name, op, row)                                                                   \
    void prefix##name(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width, const BlitParams* params,   \
                      ptrdiff_t dstPitch, ptrdiff_t srcPitch, ptrdiff_t maskPitch, int rows)                        \
    {                                                                                                                \
        Member<op, row>(dst, src, mask, width, params, dstPitch, srcPitch, maskPitch, rows);                        \
    }
#define MORUN_DEFINE_OPERATION(prefix, name, op)                          \
    MORUN_DEFINE_MEMBER(prefix, name##_SrcAlpha, op, BlitRowSrcAlpha)     \
    MORUN_DEFINE_MEMBER(prefix, name##_AddAlpha, op, BlitRowAddAlpha)     \
    MORUN_DEFINE_MEMBER(prefix, name##_SubAlpha, op, BlitRowSubAlpha)     \
    MORUN_DEFINE_MEMBER(prefix, name##_KeepAlpha, op, BlitRowKeepAlpha)
// Needs a template Member<Op, Row> visible where it is expanded; each family supplies its own.
// Dual alpha gets a single member, since its result does not depend on the row.
#define MORUN_DEFINE_FAMILY(prefix)                           \
    MORUN_DEFINE_OPERATION(prefix, Copy, BlitOpCopy)          \
    MORUN_DEFINE_OPERATION(prefix, Level, BlitOpLevel)        \
    MORUN_DEFINE_OPERATION(prefix, Opacity, BlitOpOpacity)    \
    MORUN_DEFINE_OPERATION(prefix, Add, BlitOpAdd)            \
    MORUN_DEFINE_OPERATION(prefix, Sub, BlitOpSub)            \
    MORUN_DEFINE_OPERATION(prefix, Rule, BlitOpRule)          \
    MORUN_DEFINE_OPERATION(prefix, Xor, BlitOpXor)            \
    MORUN_DEFINE_MEMBER(prefix, DualAlpha, BlitOpDualAlpha, BlitRowKeepAlpha)
