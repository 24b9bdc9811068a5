// Window classes, the window object binding, and the frame window's activation, painting,
// full-screen toggle and full-screen menu bar.
#include "dxdraw/device/device.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/window/window.h"
#include "platform/message_box.h"
#include "screen_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One log for both kinds of call, so their relative order can be checked. It outlives a test, so
// the tests clear it before the part they examine.
std::vector<std::string> calls;

class RecordingWindow : public TWindow {
public:
    void OnCreate(CREATESTRUCTW* create) override
    {
        calls.push_back("OnCreate");
        // The object travels to the window procedure as the creation parameter, and by the time
        // OnCreate runs it must already be stored in the window's CPP_CLASS property.
        EXPECT_EQ(create->lpCreateParams, this);
        EXPECT_EQ(GetPropW(m_hWnd, u"CPP_CLASS"), this);
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        calls.push_back("WindowProc " + std::to_string(message));
        return TWindow::WindowProc(message, wParam, lParam);
    }
};

class WindowClassTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetInstanceHandle(nullptr);
        WindowClass cls(u"TWINDOW_TEST");
        // The constructor alone has to fill in the procedure and the style; Register has not run
        // yet.
        EXPECT_EQ(cls.lpfnWndProc, &TWindowProc);
        EXPECT_EQ(cls.style, CS_HREDRAW | CS_VREDRAW);
        ASSERT_NE(cls.Register(), 0);
        calls.clear();
    }
    void TearDown() override { UnregisterClassW(u"TWINDOW_TEST", nullptr); }
    // The style has no WS_VISIBLE, so showing and painting add no messages to the log.
    HWND Make(TWindow& w)
    {
        const RECT r{0, 0, 320, 240};
        return w.Create(0, u"TWINDOW_TEST", u"t", 0, &r, nullptr, nullptr);
    }
};

TEST_F(WindowClassTest, CreationBindsTheObjectThenCallsOnCreateBeforeTheProcedure)
{
    RecordingWindow w;
    HWND handle = Make(w);
    ASSERT_NE(handle, nullptr);
    // 1 is WM_CREATE. OnCreate runs first, then the same message goes to WindowProc; earlier
    // creation messages such as WM_NCCREATE must not be in the log.
    EXPECT_EQ(w.Handle(), handle);
    // Nothing before WM_CREATE reaches the object.
    EXPECT_EQ(calls, (std::vector<std::string>{"OnCreate", "WindowProc 1"}));
    calls.clear();
    SendMessageW(handle, WM_USER, 0, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"WindowProc 1024"});
}

TEST_F(WindowClassTest, ADestroyFromOutsideIsNotRepeatedByTheDestructor)
{
    {
        // The inner scope makes the destructor run before the log is checked.
        RecordingWindow w;
        HWND handle = Make(w);
        calls.clear();
        DestroyWindow(handle);
        EXPECT_TRUE(w.Destroyed());
        EXPECT_FALSE(IsWindow(handle));
        // 2 is WM_DESTROY and 130 is WM_NCDESTROY, the last message a window gets, so the object
        // stays bound until the very end.
        EXPECT_EQ(calls, (std::vector<std::string>{"WindowProc 2", "WindowProc 130"}));
        calls.clear();
    }
    EXPECT_TRUE(calls.empty());
    // Without that, the destructor destroys the window itself.
    HWND handle;
    {
        TWindow w;
        handle = Make(w);
        EXPECT_TRUE(IsWindow(handle));
    }
    EXPECT_FALSE(IsWindow(handle));
}

// A screen that only records paint requests.
class RecordingScreen : public DxDraw::DxScreenSurface {
public:
    // The message carries the address of the rectangle in a and the window handle in b. The
    // rectangle is copied, since the pointer need not outlive the call.
    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override
    {
        if (msg == ViewMsg_Paint) {
            paints.push_back(*reinterpret_cast<const RECT*>(a));
            window = reinterpret_cast<HWND>(b);
            return 1;
        }
        return DxScreenSurface::OnMessage(msg, a, b);
    }
    void Draw(DrawTarget*) override {}
    DxDraw::DxSurface32* CopyScreen() override { return nullptr; }

    std::vector<RECT> paints;
    HWND window = nullptr;
};

class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetInstanceHandle(nullptr);
        WindowClass cls(u"FRAME_TEST");
        cls.Register();
        menu = CreateMenu();
        AppendMenuW(menu, MF_STRING, 40001, u"全画面");
        RECT r{0, 0, 800, 600};
        // Adds room for the caption and the menu row, so that the client area, not the whole
        // window, is 800 by 600.
        AdjustWindowRectEx(&r, WS_CAPTION, true, 0);
        ASSERT_NE(frame.Create(0, u"FRAME_TEST", u"frame", WS_VISIBLE | WS_CAPTION, &r, nullptr, menu), nullptr);
        // Creation leaves events and messages behind; they are worked off here so that a test sees
        // only those it causes.
        ProcessPlatformEvents();
        Drain();
        frame.m_hFullScreenMenu = menu;
    }
    void TearDown() override
    {
        // The device is a local of the test and is gone by now. DestroyWindow still sends messages
        // to the frame, so both pointers must be cleared before it. The window in turn has to go
        // before its class, which cannot be unregistered while one of its windows exists.
        frame.m_pDevice = nullptr;
        frame.m_pScreen = nullptr;
        if (IsWindow(frame.Handle()))
            DestroyWindow(frame.Handle());
        DestroyMenu(menu);
        UnregisterClassW(u"FRAME_TEST", nullptr);
    }
    // WM_PAINT keeps coming back for as long as part of the window is invalid, so this loop ends
    // only if the paint handling validates the window.
    void Drain()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    LRESULT Send(uint32_t message, WPARAM w, LPARAM l) { return SendMessageW(frame.Handle(), message, w, l); }

    DxDraw::DxFrame frame;
    HMENU menu = nullptr;
};

TEST_F(FrameTest, ActivationRestoresALostPrimarySurface)
{
    ScriptedDisplaySystem display;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(frame.Handle(), 800, 600, 32, true, nullptr, 0), DD_OK);
    frame.m_pDevice = &device;
    EXPECT_EQ(frame.m_bActive, 1);

    display.surfacesLost = true;
    // Going inactive only notes the loss; restores stays 0 until the application is active again.
    EXPECT_EQ(Send(WM_ACTIVATEAPP, 0, 0), 0);
    EXPECT_EQ(frame.m_bActive, 0);
    EXPECT_TRUE(PrimaryLostWhileInactive());
    EXPECT_EQ(display.restores, 0);
    EXPECT_EQ(Send(WM_ACTIVATEAPP, 1, 0), 0);
    EXPECT_EQ(frame.m_bActive, 1);
    EXPECT_FALSE(PrimaryLostWhileInactive());
    EXPECT_EQ(display.restores, 1);

    // Not lost: nothing to restore.
    Send(WM_ACTIVATEAPP, 0, 0);
    Send(WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(display.restores, 1);
    // Painting restores a primary surface lost meanwhile.
    display.surfacesLost = true;
    Send(WM_PAINT, 0, 0);
    EXPECT_EQ(display.restores, 2);
    EXPECT_EQ(Send(WM_ACTIVATE, WA_CLICKACTIVE, 0), 0);
}

TEST_F(FrameTest, APaintAsksTheScreenForThePaintRectangle)
{
    // Without a device and screen the default procedure validates the window.
    RECT part{10, 20, 30, 40};
    InvalidateRect(frame.Handle(), &part, false);
    Drain();

    ScriptedDisplaySystem display;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(frame.Handle(), 800, 600, 32, false, nullptr, 0), DD_OK);
    auto* screen = new RecordingScreen;
    frame.m_pDevice = &device;
    frame.m_pScreen = screen;
    InvalidateRect(frame.Handle(), &part, false);
    Drain();
    ASSERT_EQ(screen->paints.size(), 1u);
    EXPECT_EQ(screen->paints[0].left, 10);
    EXPECT_EQ(screen->paints[0].bottom, 40);
    EXPECT_EQ(screen->window, frame.Handle());
    // Validated: no second paint.
    Drain();
    EXPECT_EQ(screen->paints.size(), 1u);
    screen->Release();
}

TEST_F(FrameTest, TheFullScreenMenuBarShowsAtTheTopRowsOnly)
{
    ScriptedDisplaySystem display;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(frame.Handle(), 800, 600, 32, false, nullptr, 0), DD_OK);
    frame.m_pDevice = &device;
    // In a window the moves change nothing.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 50));
    EXPECT_EQ(GetMenu(frame.Handle()), menu);

    ASSERT_EQ(frame.ToggleFullScreen(), 1);
    ASSERT_FALSE(device.Windowed());
    EXPECT_EQ(GetMenu(frame.Handle()), nullptr);
    struct Row {
        int y;
        bool shown;
    };
    // Rows 0 and 1 show the bar and row 2 already hides it. From the second step on each move
    // flips the state, so a move that did nothing would fail. The last one leaves the bar shown,
    // and leaving full screen must cope with that too.
    for (const Row& row : {Row{50, false}, Row{0, true}, Row{2, false}, Row{1, true}, Row{300, false}, Row{0, true}}) {
        EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(400, row.y)), 0);
        EXPECT_EQ(GetMenu(frame.Handle()) != nullptr, row.shown) << row.y;
    }
    // Leaving full screen puts the menu back.
    ASSERT_EQ(frame.ToggleFullScreen(), 1);
    EXPECT_TRUE(device.Windowed());
    EXPECT_EQ(GetMenu(frame.Handle()), menu);
}

TEST_F(FrameTest, ToggleWithoutADeviceAndAFailedSwitch)
{
    // 0 means there was no device to switch. A switch that was tried and failed still returns 1,
    // so callers must ask Windowed() for the actual mode.
    EXPECT_EQ(frame.ToggleFullScreen(), 0);
    ScriptedDisplaySystem display;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(frame.Handle(), 800, 600, 32, false, nullptr, 0), DD_OK);
    frame.m_pDevice = &device;
    // Makes the full-screen request fail. The frame must then stay in its window with the menu in
    // place, and show one message box, which the script created next records.
    display.failing = {"SetCooperativeLevel:full"};
    MessageBoxScript boxes;
    EXPECT_EQ(frame.ToggleFullScreen(), 1);
    EXPECT_TRUE(device.Windowed());
    EXPECT_EQ(GetMenu(frame.Handle()), menu);
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(FrameTest, TheRealDisplayTogglesAndKeepsThePicture)
{
    // No scripted display exists here, so the device works with the platform's own.
    DxDrawDevice device;
    ASSERT_EQ(device.Init(frame.Handle(), 800, 600, 24, false, nullptr, 0), DD_OK);
    EXPECT_EQ(device.BitsPerPixel(), 32);  // the one mode offered
    DrawGroup root;
    auto* screen = new DxDraw::DxScreenSurface32;
    ASSERT_EQ(screen->SetSize(800, 600), 0);
    root.AddChild(screen);
    // At (300, 250) the block covers x from 300 to 499 and y from 250 to 349. The pixel (400, 300)
    // is therefore well inside it and (10, 10) outside.
    auto* block = new BlockView(200, 100, 0xFF8800);
    block->SetPosInt(300, 250);
    screen->AddChild(block);
    DrawTarget target;
    target.windowDC = GetDC(frame.Handle());
    root.Draw(&target);
    frame.m_pDevice = &device;
    frame.m_pScreen = screen;

    // Reads the picture as rows of 800 pixels of 32 bits; the mask drops the top byte, which is
    // not part of the colour.
    auto presented = [&](int x, int y) {
        const PixelView p = PresentedPicture(frame.Handle());
        return static_cast<const uint32_t*>(p.bits)[y * 800 + x] & 0xFFFFFF;
    };
    ASSERT_EQ(presented(400, 300), 0xFF8800u);
    frame.ToggleFullScreen();
    // The switch reaches the window as platform events and then as messages. Both have to be
    // worked off before the mode and the picture are read.
    ProcessPlatformEvents();
    Drain();
    EXPECT_TRUE(IsWindowFullScreen(frame.Handle()));
    EXPECT_EQ(presented(400, 300), 0xFF8800u);
    EXPECT_EQ(presented(10, 10), 0u);
    frame.ToggleFullScreen();
    ProcessPlatformEvents();
    Drain();
    EXPECT_FALSE(IsWindowFullScreen(frame.Handle()));
    // The client area must return to its size from before the switch, not just the window to its
    // mode.
    RECT client;
    GetClientRect(frame.Handle(), &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(presented(400, 300), 0xFF8800u);
    frame.m_pScreen = nullptr;
    root.Detach();
}

} // namespace
