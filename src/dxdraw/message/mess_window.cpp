/*
 * Builds a text window as a group of two children, a frame and a text view inset by the margins,
 * and shows or hides it through acts. Each act does its work on the creation message and then
 * marks itself finished.
 */
#include "dxdraw/message/mess_window.h"

#include "lib/act.h"

namespace TextScript {

namespace {

constexpr uint32_t FrameBlendFlags = 2;  // the opacity operation
// Half of 256: under the black frame a background byte of 200 becomes 200 * 128 / 256 = 100.
constexpr int16_t FrameLevel = 128;

DxMessWindow* WindowOf(ACT* act) { return reinterpret_cast<DxMessWindow*>(act->m_user); }

uint32_t MessWindowOpenActProc(ACT* act, uint32_t message, uintptr_t, uintptr_t)
{
    // If the window is already visible, the view is not touched, even if it was hidden separately.
    if (message == ACTMSG_CREATE) {
        DxMessWindow* window = WindowOf(act);
        if (!window->IsVisible()) {
            window->Show();
            window->view->Show();
        }
        // Set even when nothing changed, since the caller steps the act until it reads -1.
        act->m_state = -1;
    }
    return 0;
}

uint32_t MessWindowCloseActProc(ACT* act, uint32_t message, uintptr_t, uintptr_t)
{
    if (message == ACTMSG_CREATE) {
        DxMessWindow* window = WindowOf(act);
        // The view stays shown, ready for the next opening.
        if (window->IsVisible())
            window->Hide();
        act->m_state = -1;
    }
    return 0;
}

}  // namespace

DxMessWindow::DxMessWindow(int width, int height, int left, int right, int top, int bottom, int supersample)
{
    SetPosInt(0, 0);
    frame = new DxDraw::DxSurfaceSprite32(width, height, 0, 255);
    frame->Params().flags = FrameBlendFlags;
    frame->Params().level = FrameLevel;
    AddChild(frame);
    // A 640 by 120 window with margins of 16 gets a 608 by 88 view.
    view = new DxMessView2(width - left - right, height - top - bottom);
    view->SetPosInt(left, top);
    view->SetCursor(0, 0);
    // Adds to the current style, keeping the view's initial bold and shadow.
    if (supersample)
        view->SetStyle(view->GetStyle() | TextFlagRender4x);
    AddChild(view);
}

DxMessWindow::~DxMessWindow() = default;

ViewMsgArg DxMessWindow::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    return DxDraw::DxDrawGroup::OnMessage(msg, a, b);
}

ACT* DxMessWindow::BeginOpen() { return MakeACT(MessWindowOpenActProc, reinterpret_cast<uintptr_t>(this)); }

ACT* DxMessWindow::BeginClose() { return MakeACT(MessWindowCloseActProc, reinterpret_cast<uintptr_t>(this)); }

}  // namespace TextScript
