// The portable two-pixel family, straight from the pair formulas; the SIMD paths answer to it.
#include "dxdraw/blit/blit.h"
#include "dxdraw/blit/two_pixel_formulas.h"

namespace {

template <uint32_t Op, uint32_t Row>
void Member(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width, const BlitParams* params,
            ptrdiff_t dstPitch, ptrdiff_t srcPitch, ptrdiff_t maskPitch, int rows)
{
    // A width of 1 holds no pair, so nothing is drawn; with an odd width the last column stays
    // untouched.
    if (width < 2 || rows <= 0)
        return;
    const two_pixel::Setup k = two_pixel::Prepare(Op, params);
    // Dispatch runs exactly one instantiation of the body, once, which is why the body may advance
    // the captured row pointers themselves.
    two_pixel::Dispatch<Op>(k, [&]<bool SA, bool High>() {
        for (int y = 0; y < rows; ++y) {
            two_pixel::Pairs<Op, Row, SA, High>(dst, src, mask, 0, width, k);
            dst += dstPitch;
            src += srcPitch;
            // Other operations do not read the mask, so a null one is not stepped.
            if constexpr (Op == BlitOpRule)
                mask += maskPitch;
        }
    });
}

}  // namespace

MORUN_DEFINE_FAMILY(MmxBlit)

const BlitFunc MmxBlitTable[kBlitModes] = MORUN_TABLE(MmxBlit);
