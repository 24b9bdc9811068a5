// The packed DIBs the picture decoders hand over: one block with the 40-byte header, the colour
// table and bottom-up rows of a 4-byte aligned stride.
#pragma once

#include "dxdraw/pictures/pictures.h"

#include <cstddef>
#include <cstdint>

namespace pictures_detail {

// A new DIB block of the given depth and size, or nothing when the picture is beyond the limit
// or memory runs out. The header is filled (size 40, bottom-up height, BI_RGB, colours used);
// the table and the pixels are zeroed only when asked.
struct DibBlock {
    uint8_t* block = nullptr;
    size_t size = 0;
    BITMAPINFOHEADER* header = nullptr;
    uint8_t* table = nullptr;   // colours × 4 bytes: blue, green, red, 0
    uint8_t* pixels = nullptr;  // the last picture row first
    size_t stride = 0;
    uint32_t height = 0;

    // Row r of the picture, 0 at the top.
    uint8_t* Row(uint32_t r) const { return pixels + size_t(height - 1 - r) * stride; }
};

bool NewDib(DibBlock& dib, uint32_t width, uint32_t height, unsigned bits, unsigned colours, bool zeroed);

// Shows a decoding library's message in a box with no owner: the narrow text in the ANSI code
// page, then the tail, cut to the 1024 units the box text holds.
void ShowLibMessage(const char* message, const char16_t* tail, const char16_t* caption, uint32_t icon);

} // namespace pictures_detail
