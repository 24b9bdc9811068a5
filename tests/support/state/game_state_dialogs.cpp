// The game dialogs' pieces: the links the start-up installs and what an open dialog leaves.
// (Apart from game_state.cpp: the dialogs' colour link shares its name with the message
// window's colour call.)
#include "game/dialogs/save_load_dialog.h"
#include "game/dialogs/settings_dialogs.h"
#include "support/process_state.h"

namespace {

using teststate::KeepValue;

[[maybe_unused]] const bool kept[] = {
    KeepValue("SetMessageWindowColour", SetMessageWindowColour),
    KeepValue("SoundSettingsSink", SoundSettingsSink),
    KeepValue("OpenSettingsCopy", OpenSettingsCopy),
    KeepValue("OpenSaveLoadDialog", OpenSaveLoadDialog),
};

}  // namespace
