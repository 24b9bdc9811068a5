// The script engine's process-wide pieces: the variable tables, the page and the replay mode.
#include "script/compiler.h"
#include "script/interpreter.h"
#include "script/variables.h"
#include "support/process_state.h"

namespace {

[[maybe_unused]] const bool kept[] = {
    teststate::KeepReset("live variables", [] { LiveVariables.Clear(); }),
    teststate::KeepReset("variable snapshot", [] { VariableSnapshot.Clear(); }),
    teststate::KeepValue("CompilingScriptGroup", CompilingScriptGroup),
    teststate::KeepValue("CurrentPage", CurrentPage),
    teststate::KeepValue("SceneReplayMode", SceneReplayMode),
};

}  // namespace
