/*
 * Makes the object its own picture by pointing surface_ at itself after clearing the pixels.
 * Release detaches it while other references remain.
 */
#include "dxdraw/sprite/surface_sprite.h"

namespace DxDraw {

DxSurfaceSprite32::DxSurfaceSprite32(int32_t width, int32_t height) : DxSprite(nullptr, nullptr, 0)
{
    if (Create(width, height))
        Fill(nullptr, 0, 0);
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
