// Typing a message line into the message window's text view, and typing it again when the
// player changed the font.
#pragma once

#include "dxdraw/message/mess_view.h"

#include <string>

// The view's font made again at its height and line spacing with the face of the settings.
void RemakeViewFont(TextScript::DxMessView2* view);

// Clears the view (one frame passes), puts the cursor home and gives the view the auto wait;
// returns the colour the line is typed in.
uint32_t BeginMessageLine(TextScript::DxMessView2* view, int autoWait);

// Types the line: at once while skipping, else charWait milliseconds a character with onChar
// called after each. A line not starting with a speaker's 【 name starts on the second row. A
// font change during the typing (ScriptException code 3 from onChar) types the line again from
// its start in the new font.
void TypeMessageLine(TextScript::DxMessView2* view, void* node, const std::u16string& line, uint32_t colour,
                     int charWait, TextScript::MessageCallback onChar);

// Shows the line at once from the top of a cleared view (the page wait's retype after a font
// change).
void PrintLineAtOnce(TextScript::DxMessView2* view, void* node, const std::u16string& line);
