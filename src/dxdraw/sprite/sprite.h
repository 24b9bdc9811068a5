// DxDraw::DxSprite: the draw-tree leaf that shows one frame of a surface with its hotspot at the
// sprite's transformed position, blended with the sprite's own parameters. When only the
// surface's pixels changed, only the changed part is repainted.
#pragma once

#include "dxdraw/surface/surface.h"
#include "dxdraw/surface/texanim.h"
#include "dxdraw/view/dx_draw_view.h"

class DirtyRectList;

namespace DxDraw {

class DxSprite : public DxDrawView {
public:
    // The frame is copied; without one it is the whole surface (all 0 without a surface too).
    // The surface is not owned: whoever made it keeps it alive while the sprite shows it.
    DxSprite(DxSurface* surface, const TEXANIM* frame, uint32_t blendFlags);
    ~DxSprite() override;

    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;
    // Blits the frame at the rectangle of this frame's collection, never scaled or rotated.
    void Draw(DrawTarget* target) override;
    void GetDrawRect(ViewMsgArg arg, RECT* out) override;

    // Keeps the frame.
    void SetSurface(DxSurface* surface);
    // Null: the whole surface.
    void SetFrame(const TEXANIM* frame);
    void GetFrame(TEXANIM* out) const;

    DxSurface* Surface() const { return surface_; }
    const TEXANIM& Frame() const { return frame_; }
    BlitParams& Params() { return params_; }

protected:
    void FrameFromSurface();
    // Adds the part of placed (the rectangle of the frame on the screen) that shows the
    // surface's changed pixels.
    void AddChangedPart(const RECT& placed, DirtyRectList* list) const;

    DxSurface* surface_;
    TEXANIM frame_{};
    BlitParams params_;
};

}  // namespace DxDraw
