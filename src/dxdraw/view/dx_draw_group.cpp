/*
 * Turns changes made to a group into messages for the views below it. A setter first lets the base
 * class store the new value, then has OnMessage hand ViewMsg_Invalidate with its reason to the
 * children. Later a collect pass visits them under the group's transform and a commit pass
 * follows.
 */
#include "dxdraw/view/dx_draw_group.h"

#include "dxdraw/view/dx_draw_view.h"

namespace DxDraw {

DxDrawGroup::~DxDrawGroup() = default;

ViewMsgArg DxDrawGroup::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    switch (msg) {
    case ViewMsg_CollectDirty: {
        // Hidden groups are collected too, so that their children's old places are repainted.
        UnderOwnTransform([&] { ForEachChild([&](ssView* child) { child->OnMessage(msg, a, b); }); });
        return 1;
    }
    case ViewMsg_Commit:
        ForEachChild([&](ssView* child) { child->OnMessage(msg, a, b); });
        return 1;
    case ViewMsg_Invalidate:
        ForEachChild([&](ssView* child) { child->OnMessage(msg, a, 0); });
        return 1;
    case ViewMsg_AddDirtyRect:
        // Climbs one group at a time; without a parent the rectangle is dropped.
        if (ssGroup* parent = Parent())
            parent->OnMessage(msg, a, b);
        return 1;
    default:
        return DrawGroup::OnMessage(msg, a, b);
    }
}

void DxDrawGroup::SetFlag(uint16_t mask, bool on)
{
    ssView::SetFlag(mask, on);
    if (mask == Flag_Visible)
        OnMessage(ViewMsg_Invalidate, DxDrawView::Dirty_Shown, 0);
}

void DxDrawGroup::SetPosPoint(const POINT& point)
{
    // SetPos sends the Invalidate, so sending one here would do it twice.
    SetPos(static_cast<float>(point.x), static_cast<float>(point.y));
}

void DxDrawGroup::SetPosInt(int x, int y)
{
    DrawView::SetPosInt(x, y);
    OnMessage(ViewMsg_Invalidate, DxDrawView::Dirty_Moved, 0);
}

void DxDrawGroup::SetPos(float x, float y)
{
    DrawView::SetPos(x, y);
    OnMessage(ViewMsg_Invalidate, DxDrawView::Dirty_Moved, 0);
}

}  // namespace DxDraw
