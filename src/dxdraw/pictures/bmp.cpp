// BMP files in memory: their headers and pixels, checked against the file's size.
#include "dxdraw/pictures/dib_block.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t FileHeaderBytes = 14;

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool ReadBmpHeaders(const uint8_t* file, size_t fileSize, BmpLayout* layout)
{
    if (!file || fileSize < FileHeaderBytes + sizeof(BITMAPINFOHEADER) || file[0] != 'B' || file[1] != 'M')
        return false;
    BmpLayout out{};
    std::memcpy(&out.header, file + FileHeaderBytes, sizeof(BITMAPINFOHEADER));
    const BITMAPINFOHEADER& header = out.header;
    uint64_t headerBytes = header.biSize;
    if (headerBytes < sizeof(BITMAPINFOHEADER) || FileHeaderBytes + headerBytes > fileSize)
        return false;
    int64_t width = header.biWidth;
    int64_t height = header.biHeight < 0 ? -int64_t(header.biHeight) : int64_t(header.biHeight);
    if (width < 1 || !PictureSizeAllowed(uint64_t(width), uint64_t(height)))
        return false;
    unsigned bits = header.biBitCount;
    if (bits < 1 || bits > 32)
        return false;
    // Whole 32-bit words per row, so that rows below 8 bits keep their last pixels.
    uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    uint64_t imageSize = stride * uint64_t(height);
    uint64_t colours = header.biClrUsed ? header.biClrUsed : bits == 1 || bits == 4 || bits == 8 ? 1u << bits : 0;
    uint64_t entries = colours < 256 ? colours : 256;

    // The pixels where the file header puts them, after the whole info header and its table;
    // else right after a 40-byte header and the full table, where such files have them.
    uint64_t declared = ReadU32(file + 10);
    uint64_t tableOffset = FileHeaderBytes + headerBytes;
    uint64_t bitsOffset = declared;
    if (!(tableOffset + entries * 4 <= declared && declared <= fileSize && imageSize <= fileSize - declared)) {
        tableOffset = FileHeaderBytes + sizeof(BITMAPINFOHEADER);
        bitsOffset = tableOffset + colours * 4;
        if (bitsOffset > fileSize || imageSize > fileSize - bitsOffset)
            return false;
    }
    out.tableOffset = uint32_t(tableOffset);
    out.tableEntries = uint32_t(entries);
    out.bitsOffset = uint32_t(bitsOffset);
    out.stride = uint32_t(stride);
    out.imageSize = uint32_t(imageSize);
    if (layout)
        *layout = out;
    return true;
}

void* BmpToDib(const uint8_t* file, size_t fileSize, size_t* dibSize)
{
    BmpLayout layout;
    if (!ReadBmpHeaders(file, fileSize, &layout))
        return nullptr;
    size_t tableBytes = size_t(layout.tableEntries) * 4;
    size_t size = sizeof(BITMAPINFOHEADER) + tableBytes + layout.imageSize;
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (!block)
        return nullptr;
    BITMAPINFOHEADER header = layout.header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biClrUsed = layout.tableEntries;
    std::memcpy(block, &header, sizeof header);
    std::memcpy(block + sizeof header, file + layout.tableOffset, tableBytes);
    std::memcpy(block + sizeof header + tableBytes, file + layout.bitsOffset, layout.imageSize);
    if (dibSize)
        *dibSize = size;
    return block;
}
