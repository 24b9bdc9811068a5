// screen_demo: the window, the display device, the screen surface and input together. Shows a
// test picture (colour bars, grey ramp, a grid) and a ball that bounces across it; a left click
// changes the ball's colour, Alt+Enter or the menu toggles full screen.
//   screen_demo [--frames N] [--full] [--picture out.png] [--view out.png] [--screenshot out.png]
// With --frames the program ends after N frames and writes what was asked for; without it, it
// runs until the window is closed.
#include "dxdraw/device/device.h"
#include "dxdraw/input/input.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/surface_sprite.h"
#include "dxdraw/window/window.h"
#include "platform/clock.h"
#include "platform/qt/window.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Draws an animated test scene in an 800 by 600 window and can save what was shown. main sets
// things up in dependency order: the window class, the window, then the device and input that need
// its handle, then the tree of surfaces. Each pass of the loop pumps messages, polls input, moves
// the ball and draws the tree through one DrawTarget. DemoFrame shares a single flag with that
// loop: closing or quitting just sets it, and main does the teardown after the pictures are saved,
// while the window still exists.
constexpr uint16_t CommandFullScreen = 40001;
constexpr uint16_t CommandQuit = 40003;

class DemoFrame : public DxDraw::DxFrame {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // WM_CLOSE stops here instead of reaching the base class, so the window outlives the loop
        // and can still be read back.
        if (message == WM_CLOSE) {
            quit = true;
            return 0;
        }
        // The high word differs between a menu choice and an accelerator, so only the low word is
        // compared and both routes match.
        if (message == WM_COMMAND && LOWORD(wParam) == CommandFullScreen) {
            ToggleFullScreen();
            return 0;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == CommandQuit) {
            quit = true;
            return 0;
        }
        return DxFrame::WindowProc(message, wParam, lParam);
    }
    bool quit = false;
};

// Writes one pixel with t in the top byte, replacing whatever colour carries there. It checks no
// bounds, so x and y must lie inside the surface, and it marks nothing dirty: that is left to the
// caller.
void Put(DxDraw::DxSurface32* s, int x, int y, uint32_t colour, uint8_t t)
{
    const uint32_t p = (uint32_t(t) << 24) | (colour & 0xFFFFFF);
    std::memcpy(s->PixelAddress(x, y), &p, 4);
}

// Fills three bands: bars in rows 0 to 359, the ramp to 479 and the grid to 599. The sizes are
// fixed, so the surface must be at least 800 by 600.
void DrawTestPicture(DxDraw::DxSurface32* s)
{
    static const uint32_t bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    for (int i = 0; i < 8; ++i) {
        RECT r{i * 100, 0, i * 100 + 100, 360};
        s->Fill(&r, bars[i], 255);
    }
    for (int y = 360; y < 480; ++y)
        for (int x = 0; x < 800; ++x) {
            // Scales 0..799 to 0..255 in whole numbers: x = 400 gives 102000 / 799 = 127, and x =
            // 799 gives exactly 255.
            const uint32_t g = uint32_t(x * 255 / 799);
            Put(s, x, y, (g << 16) | (g << 8) | g, 0);
        }
    for (int y = 480; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const bool line = x % 40 == 0 || y % 40 == 0;
            Put(s, x, y, line ? 0xC0C0C0 : 0x202830, 0);
        }
}

// Paints a disc that fills the square surface, reading only its width. It rewrites every pixel, so
// it can be called again to recolour the ball.
void DrawBall(DxDraw::DxSurface32* s, uint32_t colour)
{
    const int size = s->GetWidth();
    const float r = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distances are measured from pixel centres, hence the 0.5, which keeps the disc
            // symmetric for an even size.
            const float dx = x + 0.5f - r, dy = y + 0.5f - r;
            const bool inside = dx * dx + dy * dy <= r * r;
            // Also true outside the disc, but those pixels get 255 in the top byte. For size 64
            // the black ring runs from radius 29 to 32.
            const bool rim = dx * dx + dy * dy >= (r - 3) * (r - 3);
            Put(s, x, y, rim ? 0x000000 : colour, inside ? 0 : 255);
        }
    s->AddDirtyRect(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Negative means no limit. atoi turns text that is not a number into 0, which skips the loop
    // altogether.
    int frames = -1;
    bool full = false;
    std::string picturePath, viewPath, screenshotPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (a == "--full")
            full = true;
        else if (a == "--picture" && i + 1 < argc)
            picturePath = argv[++i];
        else if (a == "--view" && i + 1 < argc)
            viewPath = argv[++i];
        else if (a == "--screenshot" && i + 1 < argc)
            screenshotPath = argv[++i];
        else {
            std::fprintf(stderr, "usage: screen_demo [--frames N] [--full] [--picture out.png] [--view out.png] "
                                 "[--screenshot out.png]\n");
            return 2;
        }
    }

    SetInstanceHandle(nullptr);
    WindowClass cls(u"MORUN");
    cls.hbrBackground = GetStockBrush(BLACK_BRUSH);
    cls.Register();
    HMENU menu = CreateMenu();
    HMENU view = CreatePopupMenu();
    AppendMenuW(view, MF_STRING, CommandFullScreen, u"フルスクリーン(&F)\tAlt+Enter");
    AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(view, MF_STRING, CommandQuit, u"終了(&X)");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<uintptr_t>(view), u"表示(&V)");
    const ACCEL accel[] = {{FVIRTKEY | FALT, VK_RETURN, CommandFullScreen}};
    HACCEL accelerators = CreateAcceleratorTableW(accel, 1);

    RECT desktop;
    GetDesktopRect(&desktop);
    // Centres the picture area: a 1920 by 1080 desktop gives left 560 and top 240.
    // AdjustWindowRectEx then grows the rectangle by the caption, border and menu, so the client
    // area stays 800 by 600.
    RECT rect{(desktop.right - desktop.left - 800) / 2, (desktop.bottom - desktop.top - 600) / 2, 0, 0};
    rect.right = rect.left + 800;
    rect.bottom = rect.top + 600;
    const uint32_t style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRectEx(&rect, style, true, 0);
    DemoFrame frame;
    if (!frame.Create(0, u"MORUN", u"screen demo", style, &rect, nullptr, menu))
        return 1;
    HWND window = frame.Handle();

    DxDrawDevice device;
    if (device.Init(window, 800, 600, 24, full, nullptr, 0) != DD_OK)
        return 1;
    // The window was created with its menu, so starting in full screen has to take it off here.
    if (full) {
        SetMenu(window, nullptr);
        DrawMenuBar(window);
    }
    InputConfig inputConfig;
    inputConfig.window = window;
    if (!InputInit(&inputConfig))
        return 1;

    DrawGroup root;
    auto* screen = new DxDraw::DxScreenSurface32;
    if (screen->SetSize(800, 600) != 0)
        return 1;
    root.AddChild(screen);
    frame.m_pDevice = &device;
    frame.m_pScreen = screen;
    frame.m_hFullScreenMenu = menu;

    auto* picture = new DxDraw::DxSurfaceSprite32(800, 600);
    DrawTestPicture(picture);
    // DrawTestPicture makes no such call itself, unlike DrawBall.
    picture->AddDirtyRect(nullptr);
    screen->AddChild(picture);
    auto* ball = new DxDraw::DxSurfaceSprite32(64, 64);
    ball->Params().flags = BlitFlagSourceAlpha;  // a copy weighted by the ball's own opacity
    static const uint32_t colours[] = {0xFF6020, 0x20C0FF, 0x80FF40, 0xFFE020};
    int colour = 0;
    DrawBall(ball, colours[colour]);
    screen->AddChild(ball);

    DrawTarget target;
    target.device = &device;
    target.backSurface = device.BackSurface();
    target.windowDC = GetDC(window);
    float x = 40, y = 60, vx = 7, vy = 5;
    for (int n = 0; (frames < 0 || n < frames) && !frame.quit && IsWindow(window); ++n) {
        ProcessPlatformEvents();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A key that matches the table has already become a WM_COMMAND, so it must not be
            // dispatched a second time.
            if (!TranslateAcceleratorW(window, accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        InputPoll();
        if (InputIsPressed(InputMouseLeft)) {
            // The 4 must match the number of entries in colours.
            colour = (colour + 1) % 4;
            DrawBall(ball, colours[colour]);
        }
        x += vx;
        y += vy;
        // The position is not clamped, only the direction turns. x climbs from 40 in steps of 7 to
        // 740, past the limit of 736, is shown there once and is back at 733 on the next pass.
        if (x < 0 || x > 800 - 64)
            vx = -vx;
        if (y < 0 || y > 600 - 64)
            vy = -vy;
        ball->SetPosInt(int(x), int(y));
        // While the frame is inactive nothing is drawn, yet the ball keeps moving and the pass
        // still counts towards --frames.
        if (frame.m_bActive)
            root.Draw(&target);
        // Movement is per pass, not per elapsed time, so this pause also sets the ball's speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }

    // Let the window system take the last frame before anything is read back.
    ProcessPlatformEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ProcessPlatformEvents();
    // Each requested picture is attempted even if an earlier one failed; any failure makes the
    // exit code 1.
    bool ok = true;
    if (!picturePath.empty())
        ok &= SavePresentedPicturePng(window, picturePath);
    if (!viewPath.empty())
        ok &= SaveViewPng(window, viewPath);
    if (!screenshotPath.empty()) {
        QScreen* s = QGuiApplication::primaryScreen();
        // Window id 0 makes Qt grab the whole screen, not just this window.
        ok &= s && s->grabWindow(0).save(QString::fromStdString(screenshotPath), "PNG");
    }
    // Cleared first, so the frame no longer points at the screen surface while the tree is taken
    // apart and the window destroyed.
    frame.m_pScreen = nullptr;
    root.Detach();
    device.Release();
    DestroyAcceleratorTable(accelerators);
    DestroyWindow(window);
    DestroyMenu(menu);
    return ok ? 0 : 1;
}
