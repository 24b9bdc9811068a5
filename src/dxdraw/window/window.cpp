/*
 * Ties windows to TWindow objects and runs the frame's switch between windowed and full screen.
 * Create passes the object along with the window; TWindowProc picks it up at WM_CREATE, keeps it
 * as a property of the window and sends later messages to the object's WindowProc. DxFrame handles
 * activation, painting and the menu there and leaves the rest to the default handling.
 * SetInstanceHandle has to run before window classes are filled in or windows created, because
 * both read moduleInstance.
 */
#include "dxdraw/window/window.h"

#include "dxdraw/device/device.h"
#include "dxdraw/input/input.h"
#include "dxdraw/screen/screen_surface.h"
#include "platform/message_box.h"

namespace {

HINSTANCE moduleInstance = nullptr;
bool primaryLost = false;

constexpr const char16_t* ObjectProperty = u"CPP_CLASS";

bool PrimaryIsLost(DxDrawDevice* device)
{
    return device && device->PrimarySurface() && device->PrimarySurface()->IsLost() == DDERR_SURFACELOST;
}

void RestorePrimaryIfLost(DxDrawDevice* device)
{
    if (PrimaryIsLost(device))
        device->PrimarySurface()->Restore();
}

} // namespace

void SetInstanceHandle(HINSTANCE instance)
{
    EnsureGuiApplication();
    moduleInstance = instance;
}

HINSTANCE GetInstanceHandle() { return moduleInstance; }

// Set when the application is deactivated with the primary surface lost, and cleared at the next
// activation.
bool PrimaryLostWhileInactive() { return primaryLost; }

WindowClass::WindowClass(const char16_t* className) : WNDCLASSEXW{} { Init(moduleInstance, className); }

void WindowClass::Init(HINSTANCE instance, const char16_t* className)
{
    cbSize = 48;
    style = CS_HREDRAW | CS_VREDRAW;
    lpfnWndProc = TWindowProc;
    cbClsExtra = 0;
    cbWndExtra = 0;
    hInstance = instance;
    hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
    hCursor = LoadCursorW(nullptr, IDC_ARROW);
    hbrBackground = GetStockBrush(WHITE_BRUSH);
    lpszMenuName = nullptr;
    lpszClassName = className;
}

uint16_t WindowClass::Register() { return RegisterClassExW(this); }

LRESULT TWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Messages that come before WM_CREATE find no property below and get the default handling.
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* object = static_cast<TWindow*>(create->lpCreateParams);
        if (!object)
            return DefWindowProcW(window, message, wParam, lParam);
        // Set here because CreateWindowExW has not returned yet, while WindowProc already needs
        // the handle.
        object->m_hWnd = window;
        SetPropW(window, ObjectProperty, object);
        object->OnCreate(create);
        return object->WindowProc(message, wParam, lParam);
    }
    auto* object = static_cast<TWindow*>(GetPropW(window, ObjectProperty));
    // The object was fetched above, so it still gets this last message after the property is gone.
    if (message == WM_NCDESTROY)
        RemovePropW(window, ObjectProperty);
    if (!object)
        return DefWindowProcW(window, message, wParam, lParam);
    // Tells the destructor that the window is already going, so that it does not destroy it again.
    if (message == WM_DESTROY)
        object->m_bDestroyed = 1;
    return object->WindowProc(message, wParam, lParam);
}

TWindow::TWindow(HWND window)
{
    m_hWnd = window;
    m_bDestroyed = 0;
}

TWindow::~TWindow()
{
    // The derived parts are gone by now, so messages that DestroyWindow sends reach
    // TWindow::WindowProc rather than an override.
    if (!m_bDestroyed && m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

void TWindow::OnCreate(CREATESTRUCTW*) {}

LRESULT TWindow::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

HWND TWindow::Create(uint32_t exStyle, const char16_t* className, const char16_t* title, uint32_t style,
                     const RECT* rect, HWND parent, HMENU menu)
{
    // The rectangle's edges become a position and a size: (10,20,110,70) gives a window at 10,20
    // that is 100 wide and 50 high.
    m_hWnd = CreateWindowExW(exStyle, className, title, style, rect->left, rect->top, rect->right - rect->left,
                             rect->bottom - rect->top, parent, menu, moduleInstance, this);
    return m_hWnd;
}

namespace DxDraw {

DxFrame::DxFrame() : TWindow(nullptr) {}

DxFrame::~DxFrame() = default;

int DxFrame::ToggleFullScreen()
{
    if (!m_pDevice)
        return 0;
    if (m_pDevice->Windowed()) {
        // The menu goes before the switch; if the device is still windowed afterwards, the switch
        // did not happen and a stored menu is put back.
        SetMenu(m_hWnd, nullptr);
        DrawMenuBar(m_hWnd);
        m_pDevice->SetFullScreen(true);
        if (m_pDevice->Windowed() && m_hFullScreenMenu) {
            SetMenu(m_hWnd, m_hFullScreenMenu);
            DrawMenuBar(m_hWnd);
        }
    } else {
        if (m_hFullScreenMenu) {
            SetMenu(m_hWnd, m_hFullScreenMenu);
            DrawMenuBar(m_hWnd);
        }
        m_pDevice->SetFullScreen(false);
    }
    return 1;
}

LRESULT DxFrame::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATEAPP:
        if (wParam) {
            m_bActive = 1;
            if (primaryLost) {
                primaryLost = false;
                InputAcquire();
                // The surface may have come back since the flag was set, so it is tested again;
                // after a restore, input is acquired a second time.
                if (PrimaryIsLost(m_pDevice)) {
                    m_pDevice->PrimarySurface()->Restore();
                    InputAcquire();
                }
                return 0;
            }
            InputAcquire();
            return 0;
        }
        if (PrimaryIsLost(m_pDevice))
            primaryLost = true;
        m_bActive = 0;
        InputAcquire();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) {
            InputAcquire();
            return 0;
        }
        break;
    case WM_PAINT:
        // A lost surface has to be restored before it can be drawn to. Without a device or a
        // screen the message goes on to DefWindowProcW, which validates the window's area so that
        // WM_PAINT does not keep coming.
        RestorePrimaryIfLost(m_pDevice);
        if (m_pDevice && m_pScreen) {
            PAINTSTRUCT paint{};
            BeginPaint(m_hWnd, &paint);
            m_pScreen->OnMessage(ViewMsg_Paint, reinterpret_cast<ViewMsgArg>(&paint.rcPaint),
                                 reinterpret_cast<ViewMsgArg>(m_pDevice->Window()));
            EndPaint(m_hWnd, &paint);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (m_pDevice && !m_pDevice->Windowed() && m_hFullScreenMenu) {
            // The raw rows of the screen, not the scaled picture's.
            const int y = GET_Y_LPARAM(lParam);
            if ((y == 0 || y == 1) && !GetMenu(m_hWnd)) {
                SetMenu(m_hWnd, m_hFullScreenMenu);
                DrawMenuBar(m_hWnd);
            } else if (GetMenu(m_hWnd)) {
                SetMenu(m_hWnd, nullptr);
                DrawMenuBar(m_hWnd);
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return TWindow::WindowProc(message, wParam, lParam);
}

}  // namespace DxDraw
