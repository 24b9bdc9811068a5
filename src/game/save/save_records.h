// The records save.dat stores byte for byte: the slot header with its thumbnail and the
// stage records, and the sizes the readers hold to.
#pragma once

#include "dxdraw/surface/surface.h"
#include "game/stage_state.h"
#include "platform/clock.h"

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the records are stored little-endian as they lie");

constexpr int ThumbnailWidth = 140;
constexpr int ThumbnailHeight = 105;
constexpr size_t ThumbnailStride = ThumbnailWidth * 4;
constexpr size_t ThumbnailBitsBytes = ThumbnailStride * ThumbnailHeight;  // 58800
constexpr size_t ThumbnailBitsCapacity = 65536;
constexpr size_t ThumbnailAreaBytes = sizeof(BITMAPINFOHEADER) + ThumbnailBitsCapacity;  // 65576

constexpr size_t SaveCommentBytes = 36;  // 35 bytes of text and the NUL

struct SAVEDATA2 {
    uint32_t zero;                  // always 0 when written
    char comment[SaveCommentBytes]; // CP932, NUL-terminated, zero-filled
    SYSTEMTIME time;                // local time of the save
    uint32_t page;                  // CurrentPage at the save
    BITMAPINFOHEADER thumbnailHeader;  // height positive: bottom row first
    uint8_t thumbnailBits[ThumbnailBitsCapacity];  // 105 rows of 560 bytes, bottom row first, then zeros
    StageRecord background;
    StageRecord chl;
    StageRecord bgm;
    StageRecord se1;
    StageRecord se2;
};
static_assert(sizeof(SAVEDATA2) == 65796, "a slot header is stored byte for byte");
static_assert(offsetof(SAVEDATA2, comment) == 4 && offsetof(SAVEDATA2, time) == 40 && offsetof(SAVEDATA2, page) == 56
    && offsetof(SAVEDATA2, thumbnailHeader) == 60 && offsetof(SAVEDATA2, thumbnailBits) == 100
    && offsetof(SAVEDATA2, background) == 65636 && offsetof(SAVEDATA2, chl) == 65668
    && offsetof(SAVEDATA2, bgm) == 65700 && offsetof(SAVEDATA2, se1) == 65732 && offsetof(SAVEDATA2, se2) == 65764);
static_assert(offsetof(SAVEDATA2, background) - offsetof(SAVEDATA2, thumbnailHeader) == ThumbnailAreaBytes);

// What the dialog's list reads of a slot: the zero word, the comment and the time.
constexpr size_t SaveHeaderListBytes = offsetof(SAVEDATA2, page);  // 56

// Longest names the list and variable readers keep, without their NUL.
constexpr size_t NameListNameBytes = 31;
constexpr size_t VariableNameBytes = 127;
