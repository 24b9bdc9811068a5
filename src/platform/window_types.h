// Handles and small records that stand in for their Win32 namesakes.
#pragma once

#include <cstdint>

// A top-level window of the program; null means none (the desktop).
struct NativeWindow;
using HWND = NativeWindow*;

struct RECT {
    int32_t left, top, right, bottom;
};
struct POINT {
    int32_t x, y;
};
struct SIZE {
    int32_t cx, cy;
};
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8 && sizeof(SIZE) == 8);
