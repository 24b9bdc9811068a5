/*
 * Builds a sprite that shows its own pixel memory, and hands destruction to the view's release
 * once no more than one reference is left.
 */
#include "dxdraw/sprite/surface_sprite.h"

namespace DxDraw {

DxSurfaceSprite32::DxSurfaceSprite32(int32_t width, int32_t height) : DxSurfaceSprite32(width, height, 0, 0) {}

DxSurfaceSprite32::DxSurfaceSprite32(int32_t width, int32_t height, uint32_t colour, int opacity)
    : DxSprite(nullptr, nullptr, 0)
{
    CreateFilled(width, height, colour, opacity);
    // Set only now, because the sprite base is constructed before the surface base.
    surface_ = this;
    FrameFromSurface();
}

DxSurfaceSprite32::~DxSurfaceSprite32() = default;

int DxSurfaceSprite32::Release()
{
    if (refCount_ > 1) {
        Detach();
        return --refCount_;
    }
    ssView::Release();
    return 0;
}

}  // namespace DxDraw
