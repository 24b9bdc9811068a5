// The wait at the end of a page: whether skip or auto mode lets the page go at once, and the
// wait itself with the click-wait icon, the message window's side buttons, hiding the window
// with a right click, and retyping the last line after a font change.
#pragma once

#include "platform/window_types.h"

#include <cstdint>
#include <functional>

namespace DxDraw {
class DxSprite;
}
namespace TextScript {
class DxMessWindow;
}

enum SideButton : int {
    SideBacklog = 0,
    SideSkip = 1,
    SideAuto = 2,
    SideQuickSave = 3,
    SideQuickLoad = 4,
    SideButtonCount = 5,
};

constexpr int16_t ButtonDim = 128;
constexpr int16_t ButtonLit = 255;

// The message window and its side buttons, as the page wait uses them.
struct PageWaitWindow {
    TextScript::DxMessWindow* window = nullptr;
    DxDraw::DxSprite* buttons[SideButtonCount] = {};
    RECT hits[SideButtonCount] = {};
};

// The screens and boxes the side buttons open. Each is called only while set.
struct PageWaitScreens {
    std::function<void()> backlog;
    std::function<int(const char16_t* question)> yesNo;
    std::function<void(const char16_t* text, uint32_t ms)> notice;
};
extern PageWaitScreens PageWaitHooks;

// Step 4 of the page break: skipping and auto mode, with their waits; true when the player
// must be waited for. nextPage is the page that begins after this break.
bool PageWaitNeeded(uint32_t nextPage, int autoWait);

// The wait for the player (when needed) and the end of the page: the voice stopped and the
// text view cleared. Lets a ScriptException pass after its clean-up.
void RunPageWait(PageWaitWindow& target, uint32_t nextPage, bool wait);

// Lights the skip and auto buttons while their modes are on.
void LightModeButtons(PageWaitWindow& target);
