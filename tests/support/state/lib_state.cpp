// The foundation library's process-wide pieces.
#include "lib/helpers.h"
#include "support/process_state.h"

namespace {

// Every test draws the shared generator's numbers from its first state.
[[maybe_unused]] const bool kept[] = {
    teststate::KeepReset("random generator", ResetRandForTesting),
};

}  // namespace
