// DxDraw::DxSurfaceSprite32: a sprite that is its own 32-bit surface, which the game draws
// into. View and surface share the surface's reference count: releasing a reference while
// others hold it takes the sprite off the screen without destroying it.
#pragma once

#include "dxdraw/sprite/sprite.h"

namespace DxDraw {

class DxSurfaceSprite32 : public DxSprite, public DxSurface32 {
public:
    // Transparent (T 255) all over, the whole area dirty, the frame the whole surface. A size
    // that cannot be made leaves an empty frame that draws nothing.
    DxSurfaceSprite32(int32_t width, int32_t height);
    // The same, filled with the colour at the opacity instead.
    DxSurfaceSprite32(int32_t width, int32_t height, uint32_t colour, int opacity);
    ~DxSurfaceSprite32() override;

    // Both the view's and the surface's release.
    int Release() override;
};

}  // namespace DxDraw
