// One sprite frame: its size, hotspot and source rectangle inside a surface. Stored in the
// game's static frame tables, so its layout is fixed.
#pragma once

#include "platform/window_types.h"

#include <cstdint>

struct TEXANIM {
    uint16_t width;
    uint16_t height;
    int16_t hotspotX;
    int16_t hotspotY;
    RECT source;
    uint32_t reserved;
};
static_assert(sizeof(TEXANIM) == 28);
