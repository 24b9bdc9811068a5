/*
 * Turns the draw tree into window pixels, one dirty rectangle at a time. Present asks the tree to
 * collect its dirty rectangles, redraws each into the back buffer and copies it to the window
 * through a memory context over the same pixels. A drawn frame then commits the tree and resets
 * the list, while a paint message does neither. SetSize must have succeeded first, as without a
 * back buffer Present returns at once.
 */
#include "dxdraw/screen/screen_surface.h"

#include "dxdraw/surface/surface.h"

namespace DxDraw {

DxScreenSurface::DxScreenSurface() : m_pDirty(std::make_unique<DirtyRectList>(DirtyListCapacity))
{
    pivot[0] = pivot[1] = pivot[2] = 0.0f;
    SetPosInt(0, 0);
}

DxScreenSurface::~DxScreenSurface() { ReleaseBackBuffer(); }

void DxScreenSurface::ReleaseBackBuffer()
{
    // The memory context looks into the buffer's pixels, so it goes before the buffer does.
    if (m_hBackDC) {
        DeleteDC(m_hBackDC);
        m_hBackDC = nullptr;
    }
    if (m_pBackBuffer) {
        if (m_pBackBuffer->GetDCCount() > 0)
            m_pBackBuffer->ReleaseDC();
        m_pBackBuffer->Release();
        m_pBackBuffer = nullptr;
    }
}

int32_t DxScreenSurface::SetSize(int32_t width, int32_t height)
{
    if (!m_pBackBuffer)
        return -1;
    if (!m_pBackBuffer->HasPixels() || m_pBackBuffer->GetWidth() != width || m_pBackBuffer->GetHeight() != height) {
        if (!m_pBackBuffer->Create(width, height)) {
            ReleaseBackBuffer();
            return -1;
        }
    }
    // Opened once for the screen's life, so a presentation needs no new context.
    if (m_pBackBuffer->GetDCCount() == 0)
        m_pBackBuffer->GetDC();
    // Rebuilt on each call, because Create may have replaced the pixels the old context pointed
    // to.
    if (m_hBackDC)
        DeleteDC(m_hBackDC);
    m_hBackDC = CreateMemoryDC(PixelView{m_pBackBuffer->PixelAddress(0, 0), width, height, m_pBackBuffer->GetPitch()});
    m_rcScreen = RECT{0, 0, width, height};
    return 0;
}

void DxScreenSurface::Present(::HDC windowDC, DrawTarget* target)
{
    if (!m_pBackBuffer)
        return;
    DrawTarget own;
    if (!target) {
        own.destination = m_pBackBuffer;
        target = &own;
    }
    OnMessage(ViewMsg_CollectDirty, reinterpret_cast<ViewMsgArg>(this), reinterpret_cast<ViewMsgArg>(m_pDirty.get()));
    // Read once, after the collection, so the loop is bounded by what the tree has reported.
    const int32_t count = m_pDirty->Count();
    for (int32_t i = 0; i < count; ++i) {
        const RECT r = IntersectRect((*m_pDirty)[i], m_rcScreen);
        if (IsRectEmpty(r))
            continue;
        // The clip keeps the tree's blits inside the area just cleared, so pixels outside the
        // rectangle stay as they were.
        target->clip = r;
        m_pBackBuffer->Fill(&r, 0, 0);
        // Named by class to draw the children; the virtual Draw would lead back into Present.
        DrawGroup::Draw(target);
        BitBlt(windowDC, r.left, r.top, r.right - r.left, r.bottom - r.top, m_hBackDC, r.left, r.top, SRCCOPY);
    }
}

ViewMsgArg DxScreenSurface::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    switch (msg) {
    case ViewMsg_AddDirtyRect:
        // Where the rectangles sent up by leaving views end.
        m_pDirty->Add(reinterpret_cast<const RECT*>(a));
        return 1;
    case ViewMsg_Paint:
        if (m_pDirty) {
            const HWND window = reinterpret_cast<HWND>(b);
            ::HDC dc = GetDC(window);
            m_pDirty->Add(reinterpret_cast<const RECT*>(a));
            // Neither commit nor reset: the next drawn frame repaints these rectangles again.
            Present(dc, nullptr);
            ReleaseDC(window, dc);
        }
        return 1;
    default:
        return DxDrawGroup::OnMessage(msg, a, b);
    }
}

DxScreenSurface32::~DxScreenSurface32() = default;

void DxScreenSurface32::Draw(DrawTarget* target)
{
    // With a reload of 2, one frame is drawn and the next two return here. Nothing is collected or
    // committed on those, so changes wait for the next drawn frame.
    if (m_nSkipCounter != 0) {
        --m_nSkipCounter;
        return;
    }
    // Present overwrites the clip, so it works on a copy and the caller's target stays unchanged.
    DrawTarget copy = *target;
    copy.destination = m_pBackBuffer;
    Present(copy.windowDC, &copy);
    // Commit follows the presentation, since it makes the rectangles just drawn the old ones of
    // the next frame.
    OnMessage(ViewMsg_Commit, 0, 0);
    m_pDirty->Reset(m_nListMode);
    m_nSkipCounter = m_nSkipReload;
}

int32_t DxScreenSurface32::SetSize(int32_t width, int32_t height)
{
    ReleaseBackBuffer();
    m_pBackBuffer = static_cast<DxSurface32*>(CreateSurface(32));
    return DxScreenSurface::SetSize(width, height);
}

DxSurface32* DxScreenSurface32::CopyScreen()
{
    return m_pBackBuffer ? static_cast<DxSurface32*>(m_pBackBuffer->Duplicate(2, nullptr)) : nullptr;
}

}  // namespace DxDraw
