// The four-page manual and the ending stills.
#pragma once

#include "platform/window_types.h"

// Modal until closed; a ScriptException from a frame is thrown on after the tear-down.
void ShowManual();
// Where button 0 (previous page), 1 (next page) or 2 (close) answers the mouse: 48 pixels square,
// two less than its look.
RECT ManualButtonRect(int button);
// Each still fades in, stands (the last one longer) or until a click, and fades out; then the
// music fades out. A ScriptException from a frame is thrown on after the tear-down.
void ShowEndingStills();
