/*
 * Places one frame of a surface on the screen and reports which areas need repainting. Each drawn
 * frame runs in a fixed order: CollectDirty computes newRect_ and lists the old and new areas,
 * Draw blits at newRect_, and Commit turns newRect_ into oldRect_ and clears the dirty state.
 * Drawing before a collection would use an outdated rectangle.
 */
#include "dxdraw/sprite/sprite.h"

#include "dxdraw/screen/draw_target.h"
#include "dxdraw/view/dirty_rect_list.h"

namespace DxDraw {

DxSprite::DxSprite(DxSurface* surface, const TEXANIM* frame, uint32_t blendFlags)
    : surface_(surface)
{
    if (frame != nullptr)
        frame_ = *frame;
    else
        FrameFromSurface();
    params_.flags = blendFlags;
    params_.level = 32;
    params_.mask = nullptr;
    DxDrawView::SetPosInt(0, 0);
}

DxSprite::~DxSprite() = default;

void DxSprite::FrameFromSurface()
{
    if (surface_ == nullptr) {
        frame_ = TEXANIM{};
        return;
    }
    int32_t w = surface_->GetWidth();
    int32_t h = surface_->GetHeight();
    // A surface may carry a negative height for its row order; the frame needs the plain size.
    if (h < 0)
        h = -h;
    frame_ = TEXANIM{static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, RECT{0, 0, w, h}, 0};
}

void DxSprite::SetSurface(DxSurface* surface)
{
    surface_ = surface;
    SetDirty(Dirty_Shown);
}

void DxSprite::SetFrame(const TEXANIM* frame)
{
    // Null without a surface leaves the frame as it was.
    if (frame != nullptr)
        frame_ = *frame;
    else if (surface_ != nullptr)
        FrameFromSurface();
    OnMessage(ViewMsg_Invalidate, Dirty_Shown, 0);
}

void DxSprite::GetFrame(TEXANIM* out) const
{
    if (out != nullptr)
        *out = frame_;
}

// Leaves out untouched for an invisible sprite, so the caller empties it first, as CollectDirty
// does.
void DxSprite::GetDrawRect(ViewMsgArg, RECT* out)
{
    if (!IsVisible())
        return;
    int16_t p[2];
    matrix->TransformPoint(position, p);
    // The hotspot is taken off in 16 bits, as positions are kept; the size is added in 32.
    auto x = static_cast<int16_t>(p[0] - frame_.hotspotX);
    // At y 100 with a hotspot of 16 and a height of 32, the rectangle runs from 84 to 116.
    auto y = static_cast<int16_t>(p[1] - frame_.hotspotY);
    *out = RECT{x, y, x + frame_.width, y + frame_.height};
}

void DxSprite::Draw(DrawTarget* target)
{
    if (!IsVisible() || surface_ == nullptr || target == nullptr || target->destination == nullptr)
        return;
    RECT clip = IntersectRect(newRect_, target->clip);
    if (IsRectEmpty(clip))
        return;
    target->destination->Blt(newRect_.left, newRect_.top, surface_, &frame_.source, &clip, &params_);
}

// Needs a surface. With a source starting at (10, 0), changed pixels (20, 4) to (30, 8) and placed
// at (100, 50), the part added is (110, 54) to (120, 58). Changes outside the frame's source add
// nothing.
void DxSprite::AddChangedPart(const RECT& placed, DirtyRectList* list) const
{
    RECT r = IntersectRect(frame_.source, surface_->DirtyRect());
    if (IsRectEmpty(r))
        return;
    int32_t left = placed.left + r.left - frame_.source.left;
    int32_t top = placed.top + r.top - frame_.source.top;
    RECT part{left, top, left + (r.right - r.left), top + (r.bottom - r.top)};
    list->Add(&part);
}

ViewMsgArg DxSprite::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    switch (msg) {
    case ViewMsg_CollectDirty: {
        auto* list = reinterpret_cast<DirtyRectList*>(b);
        if (surface_ != nullptr && !IsRectEmpty(surface_->DirtyRect()))
            SetDirty(Dirty_Contents);
        // Only the picture changed: repaint just the changed part, at the old and new place.
        bool onlyContents = dirty_ == Dirty_Contents;
        // The old rectangle is repainted even when the sprite is now hidden, which is what erases
        // it.
        if (!IsRectEmpty(oldRect_) && dirty_ != 0) {
            if (onlyContents)
                AddChangedPart(oldRect_, list);
            else
                list->Add(&oldRect_);
        }
        // Comes before GetDrawRect, which places the sprite through the matrix.
        BuildWorldTransform();
        newRect_ = RECT{0, 0, 0, 0};
        GetDrawRect(a, &newRect_);
        if (!IsRectEmpty(newRect_) && dirty_ != 0) {
            if (onlyContents)
                AddChangedPart(newRect_, list);
            else
                list->Add(&newRect_);
        }
        return 1;
    }
    case ViewMsg_Commit:
        // Until this runs, another collection reports the same areas again. Clearing the surface's
        // changes here and not while collecting lets sprites that share a surface all see them.
        oldRect_ = newRect_;
        dirty_ = 0;
        // Changes drawn into the surface are shown once.
        if (surface_ != nullptr)
            surface_->DirtyRect() = RECT{0, 0, 0, 0};
        return 1;
    default:
        return DxDrawView::OnMessage(msg, a, b);
    }
}

}  // namespace DxDraw
