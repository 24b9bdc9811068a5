// Reads a decoder's DIB back as pixels B, G, R, T (T = 255 - alpha), top row first, checking
// the block's layout on the way.
#pragma once

#include "dxdraw/pictures/pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A picture in one common form whatever depth the block had. The fields bits, colours and stride
// keep what the block itself said, so that tests can check the decoder's choice of format.
struct DecodedPicture {
    uint32_t width = 0, height = 0;
    unsigned bits = 0;
    // Taken straight from the header, where 0 can stand for a full colour table.
    uint32_t colours = 0;
    size_t stride = 0;
    std::vector<uint32_t> pixels;  // T << 24 | R << 16 | G << 8 | B

    // There is no range check: x must be below width and y below height.
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// The arguments come in DIB byte order, blue first. An opaque pixel has a top byte of 0, so
// Bgrt(1, 2, 3, 255) gives 0x00030201.
inline uint32_t Bgrt(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    return uint32_t(255 - a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// The blocks are plain memory returned by a decoder, so they go back through free and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<void, FreeDeleter>;

// Layout checks are gtest failures; the result is empty when the block cannot be read.
inline DecodedPicture ReadDib(const void* block, size_t size)
{
    DecodedPicture out;
    if (!block) {
        ADD_FAILURE() << "no DIB";
        return out;
    }
    BITMAPINFOHEADER h;
    EXPECT_GE(size, sizeof h);
    // Copied out, so the block needs no particular alignment.
    std::memcpy(&h, block, sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biCompression, BI_RGB);
    // A positive height means that the rows are stored from the bottom up, which the row lookup
    // below relies on.
    EXPECT_GT(h.biHeight, 0);
    EXPECT_GT(h.biWidth, 0);
    out.width = uint32_t(h.biWidth);
    out.height = uint32_t(h.biHeight);
    out.bits = h.biBitCount;
    out.colours = h.biClrUsed;
    // Rows are padded to a multiple of four bytes. Five pixels at 24 bits take 15 bytes, so the
    // stride is 16.
    out.stride = (size_t(out.width) * out.bits / 8 + 3) & ~size_t(3);
    // A count of 0 means a full table at 8 bits or less, 256 entries for 8 bits, and no table at
    // higher depths.
    size_t tableEntries = h.biClrUsed ? h.biClrUsed : out.bits <= 8 ? (1u << out.bits) : 0;
    const auto* table = static_cast<const uint8_t*>(block) + 40;
    const uint8_t* bits = table + tableEntries * 4;
    EXPECT_EQ(size, 40 + tableEntries * 4 + out.stride * out.height) << "block size";
    // The expectation above only records a failure, so this return is needed to keep the pixel
    // loop from reading past the block.
    if (size < 40 + tableEntries * 4 + out.stride * out.height)
        return DecodedPicture{};
    out.pixels.resize(size_t(out.width) * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        // Turns the picture over: y = 0 reads the last stored row.
        const uint8_t* row = bits + (out.height - 1 - y) * out.stride;
        for (uint32_t x = 0; x < out.width; ++x) {
            uint32_t& p = out.pixels[size_t(y) * out.width + x];
            switch (out.bits) {
            case 8: {
                const uint8_t* e = table + size_t(row[x]) * 4;
                // An index past the table gets a marker instead of a colour. Its top byte is not
                // 0, so it cannot equal a real palette pixel.
                p = row[x] < tableEntries ? Bgrt(e[0], e[1], e[2], 255) : 0xDEADBEEF;
                break;
            }
            case 24: p = Bgrt(row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255); break;
            // The fourth byte is alpha and is stored inverted, so a fully transparent pixel gets a
            // top byte of 255.
            case 32: p = Bgrt(row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]); break;
            default: ADD_FAILURE() << "depth " << out.bits; return DecodedPicture{};
            }
        }
    }
    return out;
}

// The padding bytes after each row's pixels.
inline bool RowPaddingIsZero(const void* block, const DecodedPicture& picture)
{
    // The picture must be the ReadDib result for this same block, since its width, bits and stride
    // are used to find the padding.
    BITMAPINFOHEADER h;
    std::memcpy(&h, block, sizeof h);
    size_t tableEntries = h.biClrUsed ? h.biClrUsed : picture.bits <= 8 ? (1u << picture.bits) : 0;
    const auto* bits = static_cast<const uint8_t*>(block) + 40 + tableEntries * 4;
    // The first padding byte of a row. With five pixels at 24 bits it is byte 15, the only one to
    // check before the stride of 16.
    size_t used = size_t(picture.width) * picture.bits / 8;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (size_t i = used; i < picture.stride; ++i)
            if (bits[y * picture.stride + i])
                return false;
    // Also reached when there is no padding at all, as with 32 bit rows, or when the picture is
    // empty.
    return true;
}
