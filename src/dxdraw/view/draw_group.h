// DrawGroup: a positioned group. Its transform applies to all its children, which learn the
// transform in force from it during a pass; the root of the draw tree is one.
#pragma once

#include "dxdraw/view/draw_view.h"
#include "dxdraw/view/ss_group.h"

class DrawGroup : public DrawView, public virtual ssGroup {
public:
    DrawGroup() = default;
    ~DrawGroup() override;

    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;
    // The callback, then the children.
    void Update() override;
    // Only when visible: the children under the group's transform, the current matrix saved
    // and restored around them.
    void Draw(DrawTarget* target) override;
    // The group's screen rectangle from its position, width, height and the world scale.
    void GetRect(RECT* rect) override;

    int16_t width = 0;
    int16_t height = 0;

protected:
    // Runs visit with the group's transform multiplied into the current matrix, which is saved
    // before and restored after, as every pass over the children does.
    template <class F>
    void UnderOwnTransform(F&& visit)
    {
        BuildWorldTransform();
        AddTransform(&state);
        MatrixStackScope saved;
        MultMatrix(&CurrentMatrix());
        visit();
    }
};
