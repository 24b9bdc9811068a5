// The title screen's settings popup: picture buttons over the title background that open the
// system settings, sound settings and hero-name dialogs, and one that goes back.
#pragma once

#include "platform/window_types.h"

namespace DxDraw {
class DxSurface32;
}

// The buttons' looks are cut from the title picture. Returns when the player goes back (the
// back button, or a right click anywhere); a request raised by a frame meanwhile passes through
// after the buttons are gone.
void RunSystemSettingsMenu(DxDraw::DxSurface32* titlePicture);
// Where item 0 to 2 (the dialogs) and 3 (back) stand, below TitleMenuOrigin.
RECT SettingsMenuButtonRect(int item);
