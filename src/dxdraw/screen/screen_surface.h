// The screen surface: the node of the draw tree that turns the tree into the window's pixels.
// It owns the back buffer of the whole screen and the list of dirty rectangles; on a drawn
// frame it redraws each dirty rectangle from the tree below it and presents it to the window.
#pragma once

#include "dxdraw/screen/draw_target.h"
#include "dxdraw/view/dirty_rect_list.h"
#include "dxdraw/view/dx_draw_group.h"
#include "platform/qt/window.h"

#include <memory>

namespace DxDraw {

class DxSurface32;

class DxScreenSurface : public DxDrawGroup {
public:
    static constexpr int32_t DirtyListCapacity = 500;

    DxScreenSurface();
    ~DxScreenSurface() override;

    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;
    void Draw(DrawTarget* target) override = 0;
    // Sizes the back buffer, opens its device context for the screen's life and sets the
    // screen rectangle; 0, or -1 when there is no back buffer to size.
    virtual int32_t SetSize(int32_t width, int32_t height);
    // A copy of the whole back buffer, which the caller releases; null without one.
    virtual DxSurface32* CopyScreen() = 0;

    // Redraws the collected rectangles from the tree and copies them to the window's context.
    void Present(::HDC windowDC, DrawTarget* target);

    // Drawn on one frame of every reload + 1.
    void SetFrameSkip(int32_t counter, int32_t reload)
    {
        m_nSkipCounter = counter;
        m_nSkipReload = reload;
    }
    int32_t SkipCounter() const { return m_nSkipCounter; }
    int32_t SkipReload() const { return m_nSkipReload; }
    DxSurface32* BackBuffer() const { return m_pBackBuffer; }
    const DirtyRectList* DirtyList() const { return m_pDirty.get(); }
    const RECT& ScreenRect() const { return m_rcScreen; }

protected:
    void ReleaseBackBuffer();

    std::unique_ptr<DirtyRectList> m_pDirty;
    int32_t m_nListMode = DirtyRectList::Mode_Union;
    int32_t m_nSkipReload = 0;
    int32_t m_nSkipCounter = 0;
    DxSurface32* m_pBackBuffer = nullptr;
    RECT m_rcScreen{0, 0, 0, 0};
    ::HDC m_hBackDC = nullptr;  // the back buffer's pixels as the window's copies see them
};

class DxScreenSurface32 : public DxScreenSurface {
public:
    DxScreenSurface32() = default;
    ~DxScreenSurface32() override;

    void Draw(DrawTarget* target) override;
    // A new 32-bit back buffer of that size (the previous one released); a buffer that cannot
    // be made leaves none, so nothing is presented.
    int32_t SetSize(int32_t width, int32_t height) override;
    DxSurface32* CopyScreen() override;
};

}  // namespace DxDraw
