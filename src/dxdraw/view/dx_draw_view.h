// DxDraw::DxDrawView: a positioned leaf that takes part in dirty-rectangle redraw. It keeps the
// screen rectangle it covered at the last drawn frame and flags saying why it must be repainted.
#pragma once

#include "dxdraw/view/draw_view.h"

namespace DxDraw {

class DxDrawView : public DrawView {
public:
    enum : uint32_t {
        Dirty_Moved = 1,
        Dirty_Contents = 8,  // alone: only the changed part of a sprite's picture
        Dirty_Shown = 16,    // shown, hidden, attached, or the picture or frame replaced
    };

    DxDrawView() = default;
    ~DxDrawView() override;

    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;
    // A change of visibility dirties the view.
    void SetFlag(uint16_t mask, bool on) override;
    void SetPosPoint(const POINT& point) override;
    void SetPosInt(int x, int y) override;
    void SetPos(float x, float y) override;

    // (x, y, x, y) of the position, in the parent's coordinates.
    virtual void GetPosRect(RECT* out);
    // The screen rectangle the view covers when drawn now; a plain view covers nothing.
    virtual void GetDrawRect(ViewMsgArg arg, RECT* out);
    virtual void SetDirty(uint32_t flags);

    uint32_t DirtyFlags() const { return dirty_; }
    const RECT& OldRect() const { return oldRect_; }
    const RECT& NewRect() const { return newRect_; }

protected:
    uint32_t dirty_ = 0;
    RECT oldRect_{0, 0, 0, 0};  // covered at the last committed frame
    RECT newRect_{0, 0, 0, 0};  // found by the current collection
};

}  // namespace DxDraw
