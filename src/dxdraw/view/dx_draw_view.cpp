/*
 * Tracks which part of the screen a view makes out of date. Setters only gather reasons in dirty_;
 * ViewMsg_CollectDirty then works out the new rectangle and lists it with the old one, and
 * ViewMsg_Commit makes the new one old and clears the reasons. Commit must therefore follow a
 * collection, since it takes over whatever newRect_ holds.
 */
#include "dxdraw/view/dx_draw_view.h"

#include "dxdraw/view/dirty_rect_list.h"
#include "dxdraw/view/ss_group.h"

namespace DxDraw {

DxDrawView::~DxDrawView() = default;

ViewMsgArg DxDrawView::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    switch (msg) {
    case ViewMsg_Attached:
        SetDirty(Dirty_Shown);
        return 1;
    case ViewMsg_Detached:
        // The area the view last covered is repainted without it.
        if (!IsRectEmpty(oldRect_) && Parent() != nullptr)
            Parent()->OnMessage(ViewMsg_AddDirtyRect, reinterpret_cast<ViewMsgArg>(&oldRect_), 0);
        return 1;
    case ViewMsg_CollectDirty: {
        auto* list = reinterpret_cast<DirtyRectList*>(b);
        // A move from (0,0,10,10) to (5,0,15,10) lists both rectangles: the first to wipe the old
        // picture, the second to draw the new one.
        if (!IsRectEmpty(oldRect_) && dirty_ != 0)
            list->Add(&oldRect_);
        BuildWorldTransform();
        // Emptied first because GetDrawRect may write nothing, as the one here does.
        newRect_ = RECT{0, 0, 0, 0};
        GetDrawRect(a, &newRect_);
        if (!IsRectEmpty(newRect_) && dirty_ != 0)
            list->Add(&newRect_);
        return 1;
    }
    case ViewMsg_Commit:
        oldRect_ = newRect_;
        dirty_ = 0;
        return 1;
    case ViewMsg_Invalidate:
        SetDirty(static_cast<uint32_t>(a));
        return 1;
    default:
        return DrawView::OnMessage(msg, a, b);
    }
}

void DxDrawView::SetFlag(uint16_t mask, bool on)
{
    ssView::SetFlag(mask, on);
    if (mask == Flag_Visible)
        SetDirty(Dirty_Shown);
}

void DxDrawView::SetPosPoint(const POINT& point)
{
    SetPos(static_cast<float>(point.x), static_cast<float>(point.y));
}

void DxDrawView::SetPosInt(int x, int y)
{
    DrawView::SetPosInt(x, y);
    SetDirty(Dirty_Moved);
}

void DxDrawView::SetPos(float x, float y)
{
    DrawView::SetPos(x, y);
    SetDirty(Dirty_Moved);
}

void DxDrawView::GetPosRect(RECT* out)
{
    int32_t x = TruncateToInt32(position[0]);
    int32_t y = TruncateToInt32(position[1]);
    *out = RECT{x, y, x, y};
}

void DxDrawView::GetDrawRect(ViewMsgArg, RECT*) {}

void DxDrawView::SetDirty(uint32_t flags)
{
    dirty_ |= flags;
}

}  // namespace DxDraw
