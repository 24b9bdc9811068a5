// The reading state of a story run: skip and auto modes, whether a page of text stands in the
// message window.
#pragma once

#include <cstdint>

enum : int32_t {
    SkipOff = 0,
    SkipFromButton = 1,  // until a click, an unread page or a choice
    SkipWhileShift = 2,  // while a Shift key is held
};
extern int32_t SkipMode;
extern int32_t AutoMode;   // 1 while auto mode is on
extern int32_t PageShown;  // 1 from the typing of a line to the end of the next page break
