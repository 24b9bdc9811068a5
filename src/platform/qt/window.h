// The program's windows: a Qt main window with a menu bar and a game view, driven through
// window messages. Qt events become messages in one queue; the caller dispatches them outside
// every Qt handler, so exceptions thrown by window procedures never cross Qt code.
#pragma once

#include "platform/window_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct ModuleInstance;
using HINSTANCE = ModuleInstance*;
struct NativeMenu;
using HMENU = NativeMenu*;
struct NativeAccelerators;
using HACCEL = NativeAccelerators*;
struct NativeIcon;
using HICON = NativeIcon*;
struct NativeCursor;
using HCURSOR = NativeCursor*;
struct NativeBrush;
using HBRUSH = NativeBrush*;
struct NativeDeviceContext;
using HDC = NativeDeviceContext*;

using WNDPROC = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);

// Messages.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_USER = 0x0400;

// WM_ACTIVATE's low word.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_MOUSEMOVE's key flags.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_MBUTTON = 0x0010;

// Window styles.
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

// Class styles.
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t CS_OWNDC = 0x0020;

// SetWindowPos.
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));

// ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// PeekMessageW.
constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;

inline LPARAM MAKELPARAM(int32_t low, int32_t high)
{
    return LPARAM(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
inline int16_t GET_X_LPARAM(LPARAM l) { return int16_t(uint16_t(uint32_t(l) & 0xFFFF)); }
inline int16_t GET_Y_LPARAM(LPARAM l) { return int16_t(uint16_t(uint32_t(l) >> 16)); }
inline uint16_t LOWORD(uintptr_t v) { return uint16_t(v & 0xFFFF); }
inline uint16_t HIWORD(uintptr_t v) { return uint16_t((v >> 16) & 0xFFFF); }

struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int32_t cy, cx, y, x;
    uint32_t style;
    const char16_t* lpszName;
    const char16_t* lpszClass;
    uint32_t dwExStyle;
};

// Resource ids of the stock icons and cursors, and of the stock brushes.
using ResourceId = uintptr_t;
constexpr ResourceId IDI_APPLICATION = 32512;
constexpr ResourceId IDC_ARROW = 32512;
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;

HICON LoadIconW(HINSTANCE instance, ResourceId id);
HCURSOR LoadCursorW(HINSTANCE instance, ResourceId id);
HBRUSH GetStockBrush(int which);

struct WNDCLASSEXW {
    uint32_t cbSize;
    uint32_t style;
    WNDPROC lpfnWndProc;
    int32_t cbClsExtra;
    int32_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char16_t* lpszMenuName;
    const char16_t* lpszClassName;
    HICON hIconSm;
};

// Returns 0 when the class is already registered or the record is incomplete.
uint16_t RegisterClassExW(const WNDCLASSEXW* windowClass);
bool UnregisterClassW(const char16_t* className, HINSTANCE instance);

// Creates the window (hidden unless the style has WS_VISIBLE), sends WM_NCCREATE and
// WM_CREATE to the class's procedure, and returns null when WM_CREATE answers -1 or the class
// is unknown. The size is the outer one: the client area is the size less the menu bar.
// The style gives the frame's buttons: a caption, the system menu with the close box, and a
// minimize or maximize box only when asked for. In a window the size is fixed.
HWND CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* title,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY and WM_NCDESTROY, drops the window's queued messages and frees it.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
LRESULT DefWindowProcW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once.
LRESULT SendMessageW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

bool SetPropW(HWND window, const char16_t* name, void* value);
void* GetPropW(HWND window, const char16_t* name);
void* RemovePropW(HWND window, const char16_t* name);

int32_t GetWindowLongW(HWND window, int index);
// Keeps the style words; WS_VISIBLE shows or hides the window. Full screen is the display's.
int32_t SetWindowLongW(HWND window, int index, int32_t value);
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags);
bool ShowWindow(HWND window, int command);
// The outer rectangle in screen coordinates.
bool GetWindowRect(HWND window, RECT* rect);
// (0, 0, width, height) of the game view; in full screen that is the whole screen.
bool GetClientRect(HWND window, RECT* rect);
bool ClientToScreen(HWND window, POINT* point);
// Screen to picture coordinates: in full screen the scaling of the picture is undone.
bool ScreenToClient(HWND window, POINT* point);
// Grows a client rectangle by what the window adds around it (the menu bar).
bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t exStyle);
// The desktop's rectangle.
bool GetDesktopRect(RECT* rect);
HWND GetActiveWindow();
// What Qt's change of the application's state does: WM_ACTIVATEAPP to every window, and the
// input devices follow the foreground. Tests call it to switch away and back.
void NotifyApplicationActive(bool active);
bool SetWindowTextW(HWND window, const char16_t* text);
std::u16string GetWindowTitle(HWND window);

// The last cursor position seen over a window of the program, in screen coordinates.
// After the cursor left the window with no button held it lies just above and left of it.
bool GetCursorPos(POINT* point);

// Borderless full screen at the desktop's mode, the picture scaled with its aspect kept.
void SetWindowFullScreen(HWND window, bool on);
bool IsWindowFullScreen(HWND window);
// The scaled picture's place in the view (the whole view in a window).
RECT PictureRectInView(HWND window);

// Menus: a menu bar of popups with command items; choosing an item queues WM_COMMAND.
constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_POPUP = 0x0010;
constexpr uint32_t MF_SEPARATOR = 0x0800;
HMENU CreateMenu();
HMENU CreatePopupMenu();
// With MF_POPUP, item is the HMENU of the popup, which the menu then owns.
bool AppendMenuW(HMENU menu, uint32_t flags, uintptr_t item, const char16_t* text);
bool DestroyMenu(HMENU menu);
// Shows the menu as the window's bar, or removes the bar for null. In a window the outer size
// stays and the view gains or loses the bar's rows; in full screen the bar lies over the top
// rows of the view, so the picture keeps its size.
bool SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
bool DrawMenuBar(HWND window);
// Triggers a menu item as a click would (tests and tools).
bool ChooseMenuCommand(HWND window, uint16_t command);

// Item states and types; an item is found by its command id (searched through the popups) or,
// with MF_BYPOSITION, by its place in the given menu.
constexpr uint32_t MF_BYCOMMAND = 0x0000;
constexpr uint32_t MF_BYPOSITION = 0x0400;
constexpr uint32_t MF_ENABLED = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_UNCHECKED = 0x0000;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MFT_RADIOCHECK = 0x0200;
constexpr uint32_t MenuItemNotFound = 0xFFFFFFFFu;
// The item's former MF_GRAYED | MF_DISABLED bits, or -1 when the menu has no such item.
int EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags);
// Checks one item of the range with a radio mark and clears the others of the range.
bool CheckMenuRadioItem(HMENU menu, uint32_t first, uint32_t last, uint32_t check, uint32_t flags);
// The item's state and type bits, or MenuItemNotFound.
uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags);
// Removes the item; a popup goes with its items.
bool DeleteMenu(HMENU menu, uint32_t item, uint32_t flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);

constexpr uint32_t MIIM_STATE = 0x001;
constexpr uint32_t MIIM_ID = 0x002;
constexpr uint32_t MIIM_SUBMENU = 0x004;
constexpr uint32_t MIIM_TYPE = 0x010;  // the text, as MIIM_STRING
constexpr uint32_t MIIM_STRING = 0x040;
constexpr uint32_t MFT_STRING = 0x0000;
constexpr uint32_t MFS_GRAYED = 0x0003;
constexpr uint32_t MIIM_FTYPE = 0x100;
struct MENUITEMINFOW {
    uint32_t cbSize;
    uint32_t fMask;
    uint32_t fType;   // MFT_RADIOCHECK, MF_SEPARATOR, MF_POPUP
    uint32_t fState;  // MF_GRAYED, MF_CHECKED
    uint32_t wID;
    HMENU hSubMenu;
    char16_t* dwTypeData;  // the text; on reading, a buffer of cch units
    uint32_t cch;          // on reading: the buffer's size, then the text's length
};
// Reading with a null dwTypeData gives only the text's length in cch.
bool GetMenuItemInfoW(HMENU menu, uint32_t item, bool byPosition, MENUITEMINFOW* info);
bool SetMenuItemInfoW(HMENU menu, uint32_t item, bool byPosition, const MENUITEMINFOW* info);
// The text a window's menu bar shows for a command, with its enabled and checked looks.
struct ShownMenuItem {
    bool found;
    std::u16string text;
    bool enabled;
    bool checkable;
    bool checked;
    bool exclusive;  // a radio item
};
ShownMenuItem GetShownMenuItem(HWND window, uint16_t command);

// Accelerators: bound to the window at the first TranslateAcceleratorW; their keys queue
// WM_COMMAND without WM_CHAR and still reach the key state.
constexpr uint8_t FVIRTKEY = 0x01;
constexpr uint8_t FSHIFT = 0x04;
constexpr uint8_t FCONTROL = 0x08;
constexpr uint8_t FALT = 0x10;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_F1 = 0x70;
constexpr uint16_t VK_F10 = 0x79;
struct ACCEL {
    uint8_t fVirt;
    uint16_t key;
    uint16_t cmd;
};
HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count);
bool DestroyAcceleratorTable(HACCEL table);

// The queue.
struct MSG {
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};
bool PostMessageW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Takes (or with PM_NOREMOVE only reads) the oldest message of the window, or of any window
// for null. Does not run Qt's events: see ProcessPlatformEvents.
bool PeekMessageW(MSG* msg, HWND window, uint32_t filterMin, uint32_t filterMax, uint32_t remove);
// The accelerators' commands were queued by Qt already; this binds the table to the window.
int TranslateAcceleratorW(HWND window, HACCEL table, MSG* msg);
bool TranslateMessage(const MSG* msg);
// Calls the window's procedure; a message for a destroyed window is dropped.
LRESULT DispatchMessageW(const MSG* msg);
// Runs Qt's pending events, which fill the queue. With wait, blocks until at least one came.
void ProcessPlatformEvents(bool wait = false);
size_t QueuedMessageCount();

// Painting: exposures make a rectangle invalid and queue one WM_PAINT for it.
struct PAINTSTRUCT {
    HDC hdc;
    int32_t fErase;
    RECT rcPaint;
};
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);
// Dispatches a pending WM_PAINT at once.
bool UpdateWindow(HWND window);

// The window's own device context over its presented picture (the same one every time).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// Pixels someone owns: the top row at bits, rows pitch bytes apart (negative for bottom-up),
// 32 bits a pixel, blue, green, red and a fourth byte.
struct PixelView {
    void* bits;
    int32_t width;
    int32_t height;
    ptrdiff_t pitch;
};
// A device context over such pixels, for copies between pictures.
HDC CreateMemoryDC(const PixelView& pixels);
bool DeleteDC(HDC dc);
constexpr uint32_t SRCCOPY = 0x00CC0020;
// Copies a rectangle; into a window's context that is presenting: the pixels go to the window's
// picture (the fourth byte made opaque) and the window shows them at once. Clipped to both.
bool BitBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sourceX, int32_t sourceY, uint32_t rop);

// The picture the window shows, top row first, 0xFFRRGGBB pixels.
PixelView PresentedPicture(HWND window);
bool SavePresentedPicturePng(HWND window, const std::string& path);
// What the view shows on screen (the picture scaled in full screen, with the menu overlay).
bool SaveViewPng(HWND window, const std::string& path);
// Counts of presentations (BitBlt into the window) and of the view's paints, for tests.
struct PresentationCounts {
    uint32_t presents;
    uint32_t paintRequests;
};
PresentationCounts GetPresentationCounts(HWND window);
// The game view's QWidget, for tests that send it Qt events.
void* GameViewWidget(HWND window);
// Repaint each presented rectangle at once (the default) or at the next event run.
void SetPresentImmediate(HWND window, bool immediate);
