// The Qt-free platform layer's process-wide pieces.
#include "platform/message_box.h"
#include "support/process_state.h"

namespace {

[[maybe_unused]] const bool kept[] = {
    teststate::KeepThrough(
        "message box backend",
        [] {
            const MessageBoxBackend backend = SetMessageBoxBackend(nullptr);
            SetMessageBoxBackend(backend);
            return backend;
        },
        SetMessageBoxBackend),
    // A quit signal's refusal of every later dialog and box.
    teststate::KeepThrough("modal loops refused", ModalLoopsRefused, SetModalLoopsRefused),
};

}  // namespace
