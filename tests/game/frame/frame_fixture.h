// The real frame step on a virtual clock: a test pump that advances the clock one frame at a
// time and plays an input timeline, a real (offscreen) window for the cursor and the message
// queue, the actor scheduler, the blitters the game starts with, and a root with the screen
// surface under it.
#pragma once

#include "dxdraw/input/input.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/screen_fixture.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/view/draw_group.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/game_test_support.h"
#include "game/globals.h"
#include "game/settings.h"
#include "lib/act.h"
#include "platform/clock.h"
#include "platform/qt/input_devices.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace frametest {

class TestPump : public FramePump {
public:
    explicit TestPump(VirtualClock& clock) : clock_(clock) {}

    void BeginFrame() override { NextFrame(); }
    void WaitForEvents() override
    {
        ++inactiveWaits;
        NextFrame();
    }

    // Runs at the start of the given frame (the first frame a pump begins is frame 1).
    void At(int atFrame, std::function<void()> event) { timeline_[atFrame].push_back(std::move(event)); }

    int frame = 0;
    int inactiveWaits = 0;
    uint32_t frameMs = 10;
    // A wait that never ends fails instead of hanging.
    int frameLimit = 20000;

private:
    void NextFrame()
    {
        if (++frame > frameLimit)
            throw std::runtime_error("the frame limit was reached");
        clock_.Advance(frameMs);
        auto it = timeline_.find(frame);
        if (it != timeline_.end())
            for (auto& event : it->second)
                event();
    }

    VirtualClock& clock_;
    std::map<int, std::vector<std::function<void()>>> timeline_;
};

// A key or button going down or up at the start of a frame.
struct Event {
    int frame;
    int key;  // a scan code, or 0x100 + the mouse button
    bool down;
};

class FrameFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        // The graphics start-up as the game runs it: the two-pixel blitters, which every
        // processor here has.
        InitDxDraw();
        SkipFrame = 1;
        InputState = {};
        MenuRequest = QuitRequest = CharPending = 0;
        AppActive = 1;
        MainWindow = window.handle;
        WindowDC = GetDC(window.handle);
        InitACT();
        InputDevicesReset();
        InputConfig config;
        config.window = window.handle;
        ASSERT_EQ(InputInit(&config), 1);
        root = new DrawGroup;
        screen = new DxDraw::DxScreenSurface32;
        ASSERT_EQ(screen->SetSize(800, 600), 0);
        root->AddChild(screen);
        DrawRoot = root;
        ScreenSurface = screen;
        MoveCursor(400, 300);
        DrainQueue();
        SetFramePump(&pump);
    }
    void TearDown() override
    {
        SetFramePump(nullptr);
        DrawRoot = nullptr;
        ScreenSurface = nullptr;
        root->Release();
        TermACT();
        InputDevicesReset();
        MainWindow = nullptr;
        WindowDC = nullptr;
        MenuRequest = QuitRequest = CharPending = 0;
        AppActive = 1;
    }

    static void DrainQueue()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // The cursor over the game view at (x, y); outside the view when out of 800 x 600.
    void MoveCursor(int x, int y)
    {
        auto* view = static_cast<QWidget*>(GameViewWidget(window.handle));
        const QPointF local(x, y);
        QMouseEvent move(QEvent::MouseMove, local, view->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }

    // Timeline events.
    void KeyAt(int atFrame, uint8_t scanCode, bool down)
    {
        pump.At(atFrame, [=] { InputKeyEvent(scanCode, down); });
    }
    void ButtonAt(int atFrame, int button, bool down)
    {
        pump.At(atFrame, [=] { InputButtonEvent(button, down); });
    }
    // The events, their frames counted from offset.
    void Play(const std::vector<Event>& events, int offset = 0)
    {
        for (const Event& e : events)
            pump.At(offset + e.frame, [e] {
                if (e.key >= 0x100)
                    InputButtonEvent(e.key - 0x100, e.down);
                else
                    InputKeyEvent(uint8_t(e.key), e.down);
            });
    }
    void CursorAt(int atFrame, int x, int y)
    {
        pump.At(atFrame, [=, this] { MoveCursor(x, y); });
    }

    VirtualClock clock{1000};
    TestPump pump{clock};
    TestWindow window;
    DrawGroup* root = nullptr;
    DxDraw::DxScreenSurface32* screen = nullptr;
};

// The fixture's earlier name, which tests written against it still use.
using FrameTest = FrameFixture;

}  // namespace frametest
