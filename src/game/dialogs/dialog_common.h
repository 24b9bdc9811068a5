// What the game's dialogs share: the fixed-pitch list font and plain bitmaps.
#pragma once

#include "platform/qt/dialog.h"

#include <cstdint>

// Height 16, fixed pitch, "ＭＳ ゴシック": the save list and the variable list.
DialogFont ListFont();

// A bitmap of the size filled with one 0x00RRGGBB colour.
DialogBitmap FilledBitmap(SIZE size, uint32_t colour);
