#include "game/frame/frame.h"

#include "dxdraw/device/device.h"
#include "dxdraw/message/message_host.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/view/draw_group.h"
#include "game/common_data.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/settings.h"
#include "lib/act.h"
#include "lib/exception.h"
#include "platform/clock.h"
#include "platform/qt/window.h"
#include "script/interpreter.h"

#include <chrono>
#include <thread>

namespace {

[[noreturn]] void ThrowQuit(int line)
{
    ExceptionHandle raiser(u"main", line);
    ExceptionHandle thrown;
    raiser.Format(&thrown, 1, nullptr, u"Quit");
    throw thrown;
}

// The real window's pump: one frame every 1/60 s of a steady clock; a pump more than a few
// frames late starts the schedule afresh instead of running a burst of frames.
class WindowFramePump : public FramePump {
public:
    void BeginFrame() override
    {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        // A lateness of up to 100 ms keeps the old schedule: a pump 50 ms late skips its sleep,
        // and so do the next ones until the three lost periods are made up. The default time_point
        // marks the first frame.
        if (next_ == steady_clock::time_point{} || now - next_ > milliseconds(100))
            next_ = now;
        else if (now < next_)
            std::this_thread::sleep_until(next_);
        next_ += Period;
        ProcessPlatformEvents(false);
    }
    void WaitForEvents() override { ProcessPlatformEvents(true); }

private:
    static constexpr std::chrono::nanoseconds Period{16'666'667};
    std::chrono::steady_clock::time_point next_{};
};

WindowFramePump windowPump;
FramePump* currentPump = &windowPump;

// The message views wait through the frame step and read the hero's names from CommonData.
class GameMessageHost : public TextScript::MessageHost {
public:
    uint32_t WaitTime(uint32_t ms, uint32_t flags) override { return ::WaitTime(ms, flags); }
    uint32_t HeldInput() override { return InputState.held; }
    const char16_t* HeroName(int which) override
    {
        return which == 1 ? CommonData.familyName : which == 2 ? CommonData.givenName : nullptr;
    }
};

GameMessageHost messageHost;
// Installed with the frame step, which every program that types text links.
const bool messageHostInstalled = (TextScript::SetMessageHost(&messageHost), true);

}  // namespace

void SetFramePump(FramePump* pump) { currentPump = pump ? pump : &windowPump; }

FramePump* GetFramePump() { return currentPump; }

void Yield() { DoFrame(); }

void DoFrame()
{
    DrawTarget target;
    target.device = DrawDevice;
    target.backSurface = DrawDevice ? DrawDevice->BackSurface() : nullptr;
    target.windowDC = WindowDC;

    PumpMessages();

    if (MenuRequest >= MenuRequestTitle && MenuRequest <= MenuRequestStepBack) {
        // The thrown code is the request less one, so MenuRequestLoad (2) becomes 1. The request
        // is cleared before the throw, or the first frame run after the catch would throw it
        // again.
        const int32_t code = MenuRequest - 1;
        MenuRequest = MenuRequestNone;
        throw ScriptException{code};
    }

    UpdateInput(&InputState);
    if (InputState.held & InputF12)
        ThrowQuit(329);

    RunACT(0, 0);
    RunACT(1, 1);
    if (DrawRoot)
        DrawRoot->Update();
    RunACT(2, 2);

    const uint32_t t0 = timeGetTime();
    if (DrawRoot)
        DrawRoot->Draw(&target);
    if (SkipFrame == 0 && ScreenSurface && ScreenSurface->SkipCounter() == ScreenSurface->SkipReload()) {
        // Only the drawing is timed. The division drops the remainder: 15 ms gives 0 and 40 ms
        // gives 2.
        const int32_t skip = int32_t((timeGetTime() - t0) / 16);
        ScreenSurface->SetFrameSkip(skip, skip);
    }

    RunACT(3, 3);
    RunACT(4, 4);
    RunACT(5, 14);
    RunACT(15, 15);
}

void PumpMessages()
{
    currentPump->BeginFrame();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!TranslateAcceleratorW(MainWindow, MainAccelerators, &msg))
                TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (QuitRequest)
                ThrowQuit(295);
        }
        if (AppActive)
            return;
        currentPump->WaitForEvents();
        // A quit signal while inactive need not wait for a message to be dispatched.
        if (QuitRequest)
            ThrowQuit(295);
    }
}
