// The wait at the end of a page: whether skip or auto mode lets the page go at once, and the
// wait itself with the click-wait icon, the message window's side buttons, hiding the window
// with a right click, and retyping the last line after a font change.
#pragma once

#include <cstdint>
#include <functional>

class MessageWindow;

// SkipMode's values besides 0.
constexpr int32_t SkipFromButton = 1;  // until a click, an unread page or a choice
constexpr int32_t SkipWhileShift = 2;  // while a Shift key is held

// The backlog screen the side button opens; nothing while none is installed.
extern std::function<void()> RunBacklogScreenHook;

// Whether the page break waits for the player, after the waits of skip and auto mode; they end
// on an unread page (with TextSkip1), a click or the release of Shift. nextPage is the page that
// begins after this break.
bool PageWaitNeeded(uint32_t nextPage, int autoWait);

// The wait for the player (when needed) and the end of the page: the voice stopped and the
// text view cleared. Lets a ScriptException pass after its clean-up.
void RunPageWait(MessageWindow* window, uint32_t nextPage, bool wait);

// Lights the skip and auto buttons while their modes are on.
void LightModeButtons(MessageWindow* window);
