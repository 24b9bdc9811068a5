/*
 * Carries a group's transform to its children. During a pass the group adds its own values to
 * state, and children fetch that state and the matrix pointer by message. Outside a pass, a view's
 * world transform is instead built afresh by a message that climbs the parents.
 */
#include "dxdraw/view/draw_group.h"

DrawGroup::~DrawGroup() = default;

ViewMsgArg DrawGroup::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    switch (msg) {
    case ViewMsg_Update:
        // Runs the callback only; the children are not reached by this message.
        if (updateCallback != nullptr)
            updateCallback(this);
        return 0;
    case ViewMsg_GetTransform:
        if (b != 0)
            *reinterpret_cast<TransformState*>(b) = state;
        if (a != 0)
            *reinterpret_cast<Matrix4**>(a) = matrix;
        return 0;
    case ViewMsg_WorldTransform:
        // The parents go first, so the transforms are multiplied from the root down to this group.
        if (ssGroup* parent = Parent())
            parent->OnMessage(msg, a, b);
        MultMatrix(reinterpret_cast<Matrix4*>(a));
        AddTransform(reinterpret_cast<TransformState*>(b));
        return 0;
    default:
        return ssGroup::OnMessage(msg, a, b);
    }
}

void DrawGroup::Update()
{
    if (updateCallback != nullptr)
        updateCallback(this);
    ssGroup::Update();
}

void DrawGroup::Draw(DrawTarget* target)
{
    if (!IsVisible())
        return;
    UnderOwnTransform([&] { ssGroup::Draw(target); });
}

void DrawGroup::GetRect(RECT* rect)
{
    Matrix4 world;
    TransformState worldState;
    GetWorldTransform(&world, &worldState);
    int16_t origin[2];
    world.TransformPoint(position, origin);
    // The world scale covers the parents only, so the group's own scale is multiplied in here:
    // width 100 at scale 2 under a parent at 1.5 gives 300.
    float scaleX = scale[0] * worldState.scale[0];
    float scaleY = scale[1] * worldState.scale[1];
    rect->left = origin[0];
    rect->top = origin[1];
    rect->right = origin[0] + TruncateToInt32(width * scaleX);
    rect->bottom = origin[1] + TruncateToInt32(height * scaleY);
}
