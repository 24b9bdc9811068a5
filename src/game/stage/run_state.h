// The run state of a story: what the page break and the message line read and the story run
// resets at its start.
#pragma once

#include <cstdint>

extern int32_t SkipMode;   // 0 off, 1 skipping from the skip button, 2 while a Shift key is held
extern int32_t AutoMode;   // 0 or 1
extern int32_t PageShown;  // 1 while a page of text stands in the message window
