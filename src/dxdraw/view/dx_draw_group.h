// DxDraw::DxDrawGroup: a positioned group in dirty-rectangle redraw. It has no rectangles of its
// own: it passes moves and visibility down to its children as dirty flags, collects and commits
// them under its transform, and passes the rectangles of leaving views up to the screen.
#pragma once

#include "dxdraw/view/draw_group.h"

namespace DxDraw {

class DxDrawGroup : public DrawGroup {
public:
    DxDrawGroup() = default;
    ~DxDrawGroup() override;

    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;
    void SetFlag(uint16_t mask, bool on) override;
    void SetPosPoint(const POINT& point) override;
    void SetPosInt(int x, int y) override;
    void SetPos(float x, float y) override;
};

}  // namespace DxDraw
