// A real window and a leaf of the draw tree that fills its rectangle with one colour, for the
// tests of the screen surface and the frame window.
#pragma once

#include "dxdraw/screen/draw_target.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/view/dx_draw_view.h"
#include "platform/qt/window.h"

#include <algorithm>
#include <cstdint>

// A block of colour, drawn like a sprite: at its place through the matrix in force, clipped to
// the pass's rectangle.
class BlockView : public DxDraw::DxDrawView {
public:
    BlockView(int w, int h, uint32_t colour) : w_(w), h_(h), colour_(colour) {}

    void GetDrawRect(ViewMsgArg, RECT* out) override
    {
        if (!IsVisible())
            return;
        int16_t at[2];
        matrix->TransformPoint(position, at);
        *out = RECT{at[0], at[1], at[0] + w_, at[1] + h_};
    }
    void Draw(DrawTarget* target) override
    {
        ++draws;
        if (!IsVisible() || !target->destination)
            return;
        const RECT& c = target->clip;
        RECT r{std::max(newRect_.left, c.left), std::max(newRect_.top, c.top), std::min(newRect_.right, c.right),
               std::min(newRect_.bottom, c.bottom)};
        if (r.left < r.right && r.top < r.bottom)
            target->destination->Fill(&r, colour_, 255);
    }
    void SetColour(uint32_t colour)
    {
        colour_ = colour;
        SetDirty(Dirty_Shown);
    }

    int draws = 0;

private:
    int w_, h_;
    uint32_t colour_;
};

// A plain 800 x 600 window of its own class.
class TestWindow {
public:
    explicit TestWindow(bool withMenu = false)
    {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = DefWindowProcW;
        cls.hbrBackground = GetStockBrush(BLACK_BRUSH);
        cls.lpszClassName = u"SCREEN_TEST";
        RegisterClassExW(&cls);
        menu = withMenu ? CreateMenu() : nullptr;
        if (menu)
            AppendMenuW(menu, MF_STRING, 40001, u"フルスクリーン");
        RECT r{0, 0, 800, 600};
        AdjustWindowRectEx(&r, WS_CAPTION, menu != nullptr, 0);
        handle = CreateWindowExW(0, u"SCREEN_TEST", u"test", WS_VISIBLE | WS_CAPTION, 20, 30, r.right - r.left,
                                 r.bottom - r.top, nullptr, menu, nullptr, nullptr);
        ProcessPlatformEvents();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    ~TestWindow()
    {
        DestroyWindow(handle);
        if (menu)
            DestroyMenu(menu);
        UnregisterClassW(u"SCREEN_TEST", nullptr);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // The presented pixel without its fourth byte.
    uint32_t Presented(int x, int y) const
    {
        const PixelView p = PresentedPicture(handle);
        return static_cast<const uint32_t*>(p.bits)[y * (p.pitch / 4) + x] & 0xFFFFFF;
    }

    HWND handle = nullptr;
    HMENU menu = nullptr;
};
