// The message window's redraw in the colour the settings dialog chose. Apart from the dialog's
// links: the two headers name the redraw alike.
#include "game/settings.h"
#include "game/stage/message_window.h"

#include <cstring>

void RedrawMessageWindowInColour(const uint8_t colour[4])
{
    GameSettingsRecord settings = GameSettings;
    std::memcpy(settings.BaseColor, colour, 4);
    SetMessageWindowColour(&settings);
}
