// The window layer: window classes whose procedure finds the window object through a window
// property, the window object base, and the frame window of the graphics layer, which repaints
// from the draw tree, follows activation, toggles full screen and shows the menu bar at the top
// edge of a full screen.
#pragma once

#include "platform/qt/window.h"

#include <cstdint>

class DxDrawDevice;
namespace DxDraw {
class DxScreenSurface;
}

// The module instance that all window and dialog code uses.
void SetInstanceHandle(HINSTANCE instance);
HINSTANCE GetInstanceHandle();

LRESULT TWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

struct WindowClass : WNDCLASSEXW {
    explicit WindowClass(const char16_t* className);
    void Init(HINSTANCE instance, const char16_t* className);
    uint16_t Register();
};

struct TWindowBase {
    HWND m_hWnd = nullptr;
    int32_t m_bDestroyed = 0;
};

class TWindow : public TWindowBase {
public:
    explicit TWindow(HWND window = nullptr);
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    virtual void OnCreate(CREATESTRUCTW* create);
    virtual LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);

    HWND Create(uint32_t exStyle, const char16_t* className, const char16_t* title, uint32_t style,
                const RECT* rect, HWND parent, HMENU menu);
    HWND Handle() const { return m_hWnd; }
    bool Destroyed() const { return m_bDestroyed != 0; }
};

namespace DxDraw {

class DxFrame : public TWindow {
public:
    DxFrame();
    ~DxFrame() override;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // 0 without a device, else 1.
    int ToggleFullScreen();

    DxDrawDevice* m_pDevice = nullptr;
    DxScreenSurface* m_pScreen = nullptr;
    int32_t m_bActive = 1;
    HMENU m_hFullScreenMenu = nullptr;
};

}  // namespace DxDraw

// Whether the primary surface was lost when the application went to the background.
bool PrimaryLostWhileInactive();
