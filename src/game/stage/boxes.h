// The in-game boxes: a yes/no question and a one-line notice, drawn over the screen inside the
// game's own picture and answered with the mouse.
#pragma once

#include <cstdint>

// 1 for "はい", 0 for "いいえ"; only a left click on an answer ends it.
int ShowYesNoBox(const char16_t* text);
// Until every key and button is up, then for ms milliseconds or until a click.
void ShowNoticeBox(const char16_t* text, uint32_t ms);
