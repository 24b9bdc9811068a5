// The two-pixel formulas in 16-bit lanes, written once over a small vector interface V that the
// SSE2 and AVX2 files supply. Each lane does exactly the integer steps of the pair formulas
// (every product and sum stays below 65536), so the bytes equal the portable members'. Columns
// left over after the last full vector go through the portable pairs.
#pragma once

#include "dxdraw/blit/two_pixel_formulas.h"

namespace two_pixel {

template <class V, uint32_t Op, bool SA, bool High>
struct Lanes {
    using R = typename V::R;
    R c255 = V::set16(255), c256 = V::set16(256), one = V::set16(1), zero = V::zero();
    R level, highScale, highAdd, ruleBias;

    explicit Lanes(unsigned l)
        : level(V::set16(static_cast<int>(l))),
          highScale(V::set16(static_cast<int>(l > 256 ? 512 - l : 0))),
          highAdd(V::set16(static_cast<int>(l > 256 ? 255 * (l - 256) : 0))),
          ruleBias(V::set16(static_cast<int>(l) - 256))
    {
    }

    R Weight(R i) const { return V::add16(V::add16(i, one), V::cmpeq16(i, zero)); }
    R Level(R x) const
    {
        if constexpr (High)
            return V::srl8(V::add16(V::mul16(x, highScale), highAdd));
        else
            return V::srl8(V::mul16(x, level));
    }

    // Colour words of two pixels (per 128-bit lane): s, d and the mask unpacked to 16 bits.
    R Colour(R s, R d, R mk) const
    {
        const R ts = V::bcastT(s);
        const R os = V::sub16(c255, ts);
        // x*(256 - w) + d*w = 256*x + (d - x)*w: one multiply. The sum is below 65536, so the
        // 16-bit wrap of the signed middle term leaves it exact.
        auto mix = [&](R base, R other, R w) {
            return V::srl8(V::add16(V::sll8(base), V::mul16(V::sub16(other, base), w)));
        };
        auto own = [&](R x) { return mix(x, d, Weight(ts)); };
        auto weight = [&](R x, R a) { return mix(d, x, Weight(a)); };
        if constexpr (Op == BlitOpCopy) {
            return own(s);
        } else if constexpr (Op == BlitOpLevel || (Op == BlitOpOpacity && High)) {
            return SA ? own(Level(s)) : Level(s);
        } else if constexpr (Op == BlitOpOpacity) {
            if constexpr (SA)
                return weight(s, V::srl8(V::mul16(level, os)));
            else
                return mix(d, s, level);
        } else if constexpr (Op == BlitOpAdd || Op == BlitOpSub || Op == BlitOpXor) {
            R w = level;
            if constexpr (SA)
                w = Weight(V::srl8(V::mul16(level, os)));
            const R sw = V::mul16(s, w);
            if constexpr (Op == BlitOpAdd)
                return V::srl8(V::addsu16(V::sll8(d), sw));
            else if constexpr (Op == BlitOpSub)
                return V::srl8(V::subsu16(V::sll8(d), sw));
            else
                return V::xor_(d, V::srl8(sw));
        } else if constexpr (Op == BlitOpRule) {
            R a = V::min16(V::max16(V::add16(V::bcastB(mk), ruleBias), zero), c255);
            if constexpr (SA)
                a = V::srl8(V::mul16(a, Weight(os)));
            return weight(s, a);
        } else {
            static_assert(Op == BlitOpDualAlpha);
            const R td = V::bcastT(d);
            if constexpr (SA)
                return weight(s, V::srl8(V::mul16(V::srl8(V::mul16(level, os)), V::sub16(c256, Weight(td)))));
            else
                return weight(s, V::srl8(V::mul16(level, V::sub16(c255, td))));
        }
    }
};

// The T bytes of whole pixels, straight on the packed registers.
template <class V, uint32_t Op, uint32_t Row>
inline typename V::R RowT(typename V::R s, typename V::R d)
{
    if constexpr (Op == BlitOpDualAlpha || Row == BlitRowKeepAlpha)
        return d;
    else if constexpr (Row == BlitRowSrcAlpha)
        return s;
    else if constexpr (Row == BlitRowAddAlpha)
        return V::not_(V::addsu8(V::not_(s), V::not_(d)));
    else
        return V::not_(V::subsu8(s, d));
}

template <class V, uint32_t Op, uint32_t Row>
void SimdMember(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width, const BlitParams* params,
                ptrdiff_t dstPitch, ptrdiff_t srcPitch, ptrdiff_t maskPitch, int rows)
{
    using R = typename V::R;
    if (width < 2 || rows <= 0)
        return;
    const Setup k = Prepare(Op, params);
    Dispatch<Op>(k, [&]<bool SA, bool High>() {
        const Lanes<V, Op, SA, High> lanes(k.level);
        const R colourMask = V::set32(k.colourMask);
        const R colourBytes = V::set32(0x00FFFFFF);
        const R tBytes = V::set32(0xFF000000u);
        [[maybe_unused]] const bool fullLevel = k.level == 256;
        uint8_t* d = dst;
        const uint8_t* s = src;
        const uint8_t* m = mask;
        if constexpr (Op == BlitOpCopy && !SA && Row == BlitRowSrcAlpha) {
            // A plain copy of all four bytes: the rows as they are (no overlap reaches here).
            if (k.colourMask == 0xFFFFFFFFu) {
                const ptrdiff_t row = 4 * static_cast<ptrdiff_t>(width);
                if (rows > 1 && dstPitch == srcPitch && (dstPitch == row || dstPitch == -row)) {
                    // Whole rows end to end on both sides: one copy of the block.
                    const ptrdiff_t back = dstPitch < 0 ? (rows - 1) * dstPitch : 0;
                    std::memcpy(d + back, s + back, static_cast<size_t>(row) * static_cast<size_t>(rows));
                    return;
                }
                for (int y = 0; y < rows; ++y, d += dstPitch, s += srcPitch)
                    std::memcpy(d, s, 4 * static_cast<size_t>(width));
                return;
            }
        }
        for (int y = 0; y < rows; ++y) {
            int x = 0;
            for (; x + V::N <= width; x += V::N) {
                const R sv = V::and_(V::load(s + 4 * x), colourMask);
                const R dv = V::load(d + 4 * x);
                R colour;
                if constexpr (Op == BlitOpCopy && !SA) {
                    colour = sv;
                } else if (Op == BlitOpCopy && V::same(V::andnot(colourBytes, sv), V::zero())) {
                    colour = sv;  // all opaque: the own blend gives the source
                } else if (Op == BlitOpCopy && V::same(V::andnot(colourBytes, sv), tBytes)) {
                    colour = dv;  // all transparent: the destination
                } else if constexpr (Op == BlitOpAdd && !SA) {
                    // (256 d + s L) held at 65535, then >> 8, is d + (s L >> 8) held at 255: a
                    // saturating byte add, of s itself at level 256.
                    colour = fullLevel ? V::addsu8(dv, sv)
                                       : V::addsu8(dv, V::pack(lanes.Level(V::lo(sv)), lanes.Level(V::hi(sv))));
                } else {
                    const R mv = Op == BlitOpRule ? V::load(m + 4 * x) : V::zero();
                    colour = V::pack(lanes.Colour(V::lo(sv), V::lo(dv), V::lo(mv)),
                                     lanes.Colour(V::hi(sv), V::hi(dv), V::hi(mv)));
                }
                if constexpr (Op == BlitOpCopy && !SA && Row == BlitRowSrcAlpha)
                    V::store(d + 4 * x, colour);
                else
                    V::store(d + 4 * x,
                             V::or_(V::and_(colour, colourBytes), V::andnot(colourBytes, RowT<V, Op, Row>(sv, dv))));
            }
            Pairs<Op, Row, SA, High>(d, s, m, x, width, k);
            d += dstPitch;
            s += srcPitch;
            if constexpr (Op == BlitOpRule)
                m += maskPitch;
        }
    });
}

}  // namespace two_pixel
