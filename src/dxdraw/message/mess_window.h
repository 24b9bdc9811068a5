// The message window: a group holding a frame sprite over its whole size and, inside the
// margins, the text view. It opens and closes through acts that end on their creation.
#pragma once

#include "dxdraw/message/mess_view.h"
#include "dxdraw/view/dx_draw_group.h"

struct ACT;

namespace TextScript {

class DxMessWindow : public DxDraw::DxDrawGroup {
public:
    // Visible at (0, 0); frame opaque black, drawn by opacity at level 128; the view at
    // (left, top). supersample renders the view's glyphs at four times the size.
    DxMessWindow(int width, int height, int left, int right, int top, int bottom, int supersample);
    ~DxMessWindow() override;

    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;

    // Free-standing acts: the caller steps them while their state is not -1, then frees them.
    ACT* BeginOpen();
    ACT* BeginClose();

    DxDraw::DxSurfaceSprite32* frame;
    DxMessView2* view;
    int TypingSpeedBase = 0;
};

}  // namespace TextScript
