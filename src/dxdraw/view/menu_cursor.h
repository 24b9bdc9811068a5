// MenuCursor: decides each frame from the mouse which of a menu's item rectangles is current,
// while letting the keys choose as long as the mouse rests.
#pragma once

#include "platform/window_types.h"

#include <cstdint>

class DrawView;

struct MenuCursor {
    int32_t hit;
    int32_t lastHit;
    int32_t previous;
    int32_t current;  // -1 no item; the owner may set it between calls
    int32_t changed;
    int32_t lastX;
    int32_t lastY;

    MenuCursor() { Reset(); }
    void Reset();
    // rects are in the view's coordinates (screen coordinates without a view); returns the
    // current item.
    int32_t Update(const RECT* rects, int count, int x, int y, DrawView* view);
};
