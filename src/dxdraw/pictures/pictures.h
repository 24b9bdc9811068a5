// Picture decoding: BMP, PNG, JPEG and TIFF bytes into packed DIBs and 32-bit surfaces.
//
// Every decoder reads only the bytes it is given, refuses pictures beyond the surfaces' size
// limit and keeps no state between calls, so decodes on different threads do not meet. A DIB
// comes back as one malloc block (free it with std::free): the 40-byte header, the colour table
// for depths up to 8, then bottom-up rows of a 4-byte aligned stride.
#pragma once

#include "dxdraw/surface/surface.h"

#include <cstddef>
#include <cstdint>

// Whether a picture of this size may be decoded: it must fit a 32-bit surface.
bool PictureSizeAllowed(uint64_t width, uint64_t height);

// The decoders: a DIB block, or null when the bytes are not a picture they can read. dibSize,
// when given, receives the block's size. JPEG gives 24 bits; PNG 8, 24 or 32; TIFF 8, 24 or 32
// (other layouts come through libtiff's RGBA reader as 32 bits).
void* DecodeJpegToDib(const uint8_t* data, uint32_t size, size_t* dibSize = nullptr);
void* DecodePngToDib(const uint8_t* data, uint32_t size, size_t* dibSize = nullptr);
void* TiffToDib(const uint8_t* data, uint32_t size, size_t* dibSize = nullptr);

// Where the parts of a BMP file in memory lie, checked against its size.
struct BmpLayout {
    BITMAPINFOHEADER header;  // copied out of the file (byte 14)
    uint32_t tableOffset;     // of the colour table, right after the file's own header
    uint32_t tableEntries;    // entries present in the file, at most 256
    uint32_t bitsOffset;      // of the pixels: the file header's offset when the rows fit there
    uint32_t stride;          // 4-byte aligned row size
    uint32_t imageSize;       // stride × rows
};

// Reads the headers of a BMP file of fileSize bytes; false when it is too short, not "BM", its
// header is not at least 40 bytes, or its rows do not fit the file.
bool ReadBmpHeaders(const uint8_t* file, size_t fileSize, BmpLayout* layout);

// A packed DIB of a BMP file, in a new malloc block (header, the file's colour table, its
// rows), so the surfaces can take it like a decoder's; null when ReadBmpHeaders refuses the file.
void* BmpToDib(const uint8_t* file, size_t fileSize, size_t* dibSize = nullptr);

// Tests and fuzz targets only: a lower limit of pixels a picture may have (0 restores the limit).
void SetPicturePixelLimitForTesting(uint64_t pixels);

// A 32-bit surface (count 1) of a JPEG picture, or null when it cannot be decoded.
DxDraw::DxSurface32* LoadJpegImage(const uint8_t* data, uint32_t size);

// A 32-bit surface (count 1) of the BMP or PNG entry of the archive (a disk file without one).
// A missing entry or one that does not decode is a fatal error naming it.
DxDraw::DxSurface32* LoadSurfaceArchive_Dx(IArchive* archive, const char16_t* name);
