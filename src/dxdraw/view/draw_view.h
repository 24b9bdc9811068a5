// DrawView: a draw-tree node with a place (position, pivot, scale, two rotations), a per-frame
// update callback and the conversions between screen coordinates and its own.
#pragma once

#include "dxdraw/view/matrix4.h"
#include "dxdraw/view/ss_view.h"
#include "platform/window_types.h"

class DrawView : public virtual ssView {
public:
    using UpdateCallback = void (*)(DrawView* view);

    enum : uint32_t {
        Transform_Pivot = 1,
        Transform_Scale = 2,
        Transform_Rotation = 4,
        Transform_OuterRotation = 8,
    };

    DrawView();
    ~DrawView() override;

    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;
    void Update() override;

    virtual void SetPosPoint(const POINT& point);
    virtual void SetPosInt(int x, int y);
    // Leaves z alone.
    virtual void SetPos(float x, float y);
    virtual void GetRect(RECT* rect);
    // Adds the screen position of the view's origin to each point; the view's own pivot, scale
    // and rotations do not apply to them.
    virtual void ClientToScreen(POINT* points, int count);
    virtual void ClientToScreenRect(RECT* rect);
    virtual void ScreenToClient(POINT* points, int count);
    virtual void ScreenToClientRect(RECT* rect);
    // Applies outer rotation, position, rotation, scale and minus the pivot, as the flags say.
    virtual void MultMatrix(Matrix4* matrix);
    virtual void AddTransform(TransformState* state);

    // The defaults of a new view.
    void InitTransform();
    // Takes the matrix in force and the ancestors' summed state from the parent; valid during
    // a pass only.
    void BuildWorldTransform();
    // The composed transform of all the parents, root first, built by walking up to the root.
    void GetWorldTransform(Matrix4* matrix, TransformState* state);

    UpdateCallback updateCallback = nullptr;
    Matrix4* matrix = nullptr;  // the matrix in force for this view
    float position[3];
    float pivot[3];
    float scale[3];
    int32_t rotation[3];
    int32_t outerRotation[3];
    uint32_t transformFlags;
    TransformState state;  // cached by BuildWorldTransform
};
