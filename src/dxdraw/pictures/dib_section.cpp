/*
 * Owns a picture as two heap blocks, one for the header with its colour table and one for the
 * pixels. Create drops the old picture before it checks the new size, so a refused call also
 * leaves the object empty.
 */
#include "dxdraw/pictures/dib_section.h"

#include <cstdlib>
#include <cstring>

DibSection::~DibSection()
{
    Clear();
}

void DibSection::Clear()
{
    std::free(bits);
    std::free(header);
    header = nullptr;
    headerSize = 0;
    stride = 0;
    bits = nullptr;
    imageSize = 0;
    colourTable = nullptr;
    colourCount = 0;
}

bool DibSection::Create(int width, int height, uint16_t bitCount)
{
    Clear();
    // Widened before the sign change, since negating the lowest int would overflow. The header
    // below keeps the signed height.
    uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    if (width < 1 || bitCount < 1 || bitCount > 32 || !PictureSizeAllowed(uint64_t(width), rows))
        return false;
    // 8 bits give 256 entries, 16 bits and more give none.
    uint32_t colours = bitCount < 16 ? 1u << bitCount : 0;
    // Whole 32-bit words per row, so that rows below 8 bits keep their last pixels.
    size_t rowBytes = (size_t(bitCount) * size_t(width) + 31) / 32 * 4;
    size_t blockSize = sizeof(BITMAPINFOHEADER) + size_t(colours) * 4;
    header = static_cast<BITMAPINFOHEADER*>(std::calloc(1, blockSize));
    bits = static_cast<uint8_t*>(std::calloc(rows, rowBytes));
    // Either allocation may have worked alone; Clear frees both, and free ignores a null.
    if (!header || !bits) {
        Clear();
        return false;
    }
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = bitCount;
    headerSize = blockSize;
    stride = rowBytes;
    imageSize = rowBytes * rows;
    colourCount = colours;
    colourTable = colours ? reinterpret_cast<uint8_t*>(header + 1) : nullptr;
    return true;
}
