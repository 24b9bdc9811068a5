// The one-pixel family: every product a lookup in Mul or Mul8, every clamp a comparison or a
// lookup in Clamp. The flag case, and for levels the side of 256, is chosen once per call.
#include "dxdraw/blit/blit.h"
#include "dxdraw/blit/two_pixel_formulas.h"

#include <cstring>

namespace {

struct Tables {
    uint8_t mul[256 * 256];   // m(a, c) = a*c / 255
    uint8_t mul8[257 * 256];  // q(a, c) = a*c / 256; row 256 is the identity
    uint8_t clamp[768];       // clamp(i - 256) into 0..255
    Tables()
    {
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                mul[a * 256 + c] = static_cast<uint8_t>(a * c / 255);
        for (int a = 0; a <= 256; ++a)
            for (int c = 0; c < 256; ++c)
                mul8[a * 256 + c] = static_cast<uint8_t>(a * c / 256);
        for (int i = 0; i < 768; ++i)
            clamp[i] = static_cast<uint8_t>(i < 256 ? 0 : i < 512 ? i - 256 : 255);
    }
};
const Tables g_tables;

inline unsigned m(unsigned a, unsigned c) { return g_tables.mul[a << 8 | c]; }
inline unsigned q(unsigned a, unsigned c) { return g_tables.mul8[a << 8 | c]; }

// Level transform: towards black up to 256, towards white above (k = L - 256).
template <bool High>
inline unsigned Level(unsigned s, unsigned level)
{
    if constexpr (High)
        return q(512 - level, s) + q(level - 256, 255);
    else
        return q(level, s);
}

template <uint32_t Op, bool SA, bool High>
inline unsigned Colour(unsigned s, unsigned d, unsigned ts, unsigned td, unsigned mk, unsigned level)
{
    const unsigned os = 255 - ts;
    auto own = [&](unsigned x) { return m(os, x) + m(ts, d); };
    auto weight = [&](unsigned x, unsigned a) { return m(a, x) + m(255 - a, d); };
    if constexpr (Op == BlitOpCopy) {
        return SA ? own(s) : s;
    } else if constexpr (Op == BlitOpLevel || (Op == BlitOpOpacity && High)) {
        const unsigned x = Level<High>(s, level);
        return SA ? own(x) : x;
    } else if constexpr (Op == BlitOpOpacity) {
        return SA ? weight(s, q(level, os)) : q(level, s) + q(256 - level, d);
    } else if constexpr (Op == BlitOpAdd || Op == BlitOpSub || Op == BlitOpXor) {
        const unsigned t = SA ? m(os, q(level, s)) : q(level, s);
        if constexpr (Op == BlitOpAdd)
            return d + t > 255 ? 255 : d + t;
        else if constexpr (Op == BlitOpSub)
            return d > t ? d - t : 0;
        else
            return d ^ t;
    } else if constexpr (Op == BlitOpRule) {
        const unsigned a = g_tables.clamp[mk + level];
        return weight(s, SA ? m(a, os) : a);
    } else {
        static_assert(Op == BlitOpDualAlpha);
        return weight(s, SA ? q(level, m(255 - td, os)) : q(level, 255 - td));
    }
}

template <uint32_t Op, uint32_t Row, bool SA, bool CM, bool High>
void Rows(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width, uint32_t colourMask, unsigned level,
          ptrdiff_t dstPitch, ptrdiff_t srcPitch, ptrdiff_t maskPitch, int rows)
{
    const uint32_t cm = CM ? colourMask : 0xFFFFFFFFu;
    for (int y = 0; y < rows; ++y) {
        if constexpr (Op == BlitOpCopy && !SA && !CM && Row == BlitRowSrcAlpha) {
            // All four bytes as they are; a row overlapping its source keeps the pixel order.
            const size_t bytes = 4 * static_cast<size_t>(width);
            if (dst + bytes <= src || src + bytes <= dst) {
                std::memcpy(dst, src, bytes);
                dst += dstPitch;
                src += srcPitch;
                continue;
            }
        }
        for (int x = 0; x < width; ++x) {
            // Whole pixels in and out: byte stores followed by a word load would stall.
            const uint32_t sp = two_pixel::Load(src + 4 * x), dp = two_pixel::Load(dst + 4 * x);
            const unsigned ts = sp >> 24, td = dp >> 24;
            const unsigned mk = Op == BlitOpRule ? mask[4 * x] : 0;
            const uint32_t sm = sp & cm;
            uint32_t out = 0;
            if (Op == BlitOpCopy && SA && (ts == 0 || ts == 255)) {
                // The own blend of an opaque source is the source, of a transparent one the
                // destination.
                out = (ts == 0 ? sm : dp) & 0x00FFFFFF;
            } else {
                for (int b = 0; b < 3; ++b)
                    out |= Colour<Op, SA, High>((sm >> (8 * b)) & 255, (dp >> (8 * b)) & 255, ts, td, mk, level)
                           << (8 * b);
            }
            out |= (Op == BlitOpDualAlpha ? td : two_pixel::RowT<Row>(ts, td)) << 24;
            two_pixel::Store(dst + 4 * x, out);
        }
        dst += dstPitch;
        src += srcPitch;
        if constexpr (Op == BlitOpRule)
            mask += maskPitch;
    }
}

template <uint32_t Op, uint32_t Row>
void Member(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width, const BlitParams* params,
            ptrdiff_t dstPitch, ptrdiff_t srcPitch, ptrdiff_t maskPitch, int rows)
{
    if (width <= 0 || rows <= 0)
        return;
    const uint32_t flags = params->flags;
    const unsigned level = static_cast<unsigned>(ClampBlitLevel(Op, params->level));
    const uint32_t cmask = params->colourMask;
    bool sa, cm;
    if constexpr (Op == BlitOpRule) {
        // The rule members always mask and read the source-alpha bit alone.
        sa = (flags & BlitFlagSourceAlpha) != 0;
        cm = true;
    } else {
        // The others read the whole flag byte: any further bit means neither.
        const uint32_t f = flags & 0xFF0000;
        sa = f == BlitFlagSourceAlpha || f == (BlitFlagSourceAlpha | BlitFlagColourMask);
        cm = f == BlitFlagColourMask || f == (BlitFlagSourceAlpha | BlitFlagColourMask);
    }
    const bool high = (Op == BlitOpLevel || Op == BlitOpOpacity) && level > 256;
#define MORUN_ROWS(SA, CM, HIGH) \
    Rows<Op, Row, SA, CM, HIGH>(dst, src, mask, width, cmask, level, dstPitch, srcPitch, maskPitch, rows)
    if constexpr (Op == BlitOpLevel || Op == BlitOpOpacity) {
        if (high) {
            if (sa) { if (cm) MORUN_ROWS(true, true, true); else MORUN_ROWS(true, false, true); }
            else { if (cm) MORUN_ROWS(false, true, true); else MORUN_ROWS(false, false, true); }
            return;
        }
    }
    if (sa) { if (cm) MORUN_ROWS(true, true, false); else MORUN_ROWS(true, false, false); }
    else { if (cm) MORUN_ROWS(false, true, false); else MORUN_ROWS(false, false, false); }
#undef MORUN_ROWS
}

}  // namespace

MORUN_DEFINE_FAMILY(Blit)

const BlitFunc BlitTable[kBlitModes] = MORUN_TABLE(Blit);
