// The Qt platform layer's process-wide pieces: the installed display system and graphics
// runtime, the font maker, the input devices and the window messages still queued.
#include "platform/qt/desktop.h"
#include "platform/qt/display.h"
#include "platform/qt/font.h"
#include "platform/qt/input_devices.h"
#include "platform/qt/window.h"
#include "support/process_state.h"

namespace {

[[maybe_unused]] const bool kept[] = {
    teststate::Keep("display system",
                    [] {
                        return teststate::Restore([saved = &CurrentDisplaySystem()] {
                            SetDisplaySystem(nullptr);
                            if (&CurrentDisplaySystem() != saved)
                                SetDisplaySystem(saved);
                        });
                    }),
    teststate::KeepReset("graphics runtime", [] { SetGraphicsRuntime(nullptr); }),
    teststate::KeepThrough(
        "font maker",
        [] {
            const Platform::FontMaker maker = Platform::SetFontMaker(nullptr);
            Platform::SetFontMaker(maker);
            return maker;
        },
        Platform::SetFontMaker),
    teststate::KeepReset("input devices", InputDevicesReset),
    teststate::KeepThrough(
        "display lost handler",
        [] {
            const DisplayLostHandler handler = SetDisplayLostHandler(nullptr);
            SetDisplayLostHandler(handler);
            return handler;
        },
        SetDisplayLostHandler),
    // A message a test posted and never took would reach the next test's window.
    teststate::KeepReset("window message queue",
                         [] {
                             MSG msg;
                             while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                             }
                         }),
};

}  // namespace
