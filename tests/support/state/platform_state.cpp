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
};

}  // namespace
