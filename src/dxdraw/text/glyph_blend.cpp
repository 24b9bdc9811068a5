// The two glyph blenders: coverage k (0..240) per destination pixel, laid on in a COLORREF.
#include "dxdraw/text/dx_font.h"

#include <algorithm>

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

}  // namespace

void BlendGlyph4x4(int rows, uint32_t colour, uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src,
                   ptrdiff_t srcPitch, int width, int mode)
{
    const Ink ink(colour);
    for (int row = 0; row < rows; ++row, dst += dstPitch, src += 4 * srcPitch) {
        const uint8_t* s0 = src;
        const uint8_t* s1 = s0 + srcPitch;
        const uint8_t* s2 = s1 + srcPitch;
        const uint8_t* s3 = s2 + srcPitch;
        for (int x = 0; x < width; ++x) {
            const int c = 4 * x;
            const uint32_t k = s0[c] + s0[c + 1] + s0[c + 2] + s0[c + 3] + s1[c] + s1[c + 1] +
                               s1[c + 2] + s1[c + 3] + s2[c] + s2[c + 1] + s2[c + 2] + s2[c + 3] +
                               s3[c] + s3[c + 1] + s3[c + 2] + s3[c + 3];
            if (k)
                BlendPixel(dst + 4 * x, k, mode, ink);
        }
    }
}

void BlendGlyphGray(int rows, uint32_t colour, uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src,
                    ptrdiff_t srcPitch, int width, int mode)
{
    const Ink ink(colour);
    for (int row = 0; row < rows; ++row, dst += dstPitch, src += srcPitch) {
        for (int x = 0; x < width; ++x) {
            if (const uint32_t k = uint32_t(src[x]) * 16)
                BlendPixel(dst + 4 * x, k, mode, ink);
        }
    }
}
