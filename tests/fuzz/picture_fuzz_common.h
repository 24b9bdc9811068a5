// Shared by the picture fuzz targets: seeds made by the libraries on the first run into an
// empty corpus folder, boxes answered without showing, and a lower picture size limit so that
// tiny inputs cannot ask for huge decodes.
#pragma once

#include "../dxdraw/pictures/picture_writer.h"
#include "dxdraw/pictures/pictures.h"
#include "fuzz_support.h"
#include "platform/message_box.h"

#include <string>
#include <vector>

namespace picture_fuzz {

using fuzz_support::Check;

// Writes the seeds into every corpus folder given that is still empty.
inline void SeedCorpus(int argc, char** argv, const std::vector<std::string>& seeds)
{
    SetPicturePixelLimitForTesting(1 << 20);
    fuzz_support::SeedCorpus(argc, argv, seeds);
}

// Checks that a decoder's block is a whole DIB of the size it claims.
inline void CheckDib(const void* block, size_t size)
{
    if (!block)
        return;
    BITMAPINFOHEADER h;
    Check(size >= sizeof h);
    std::memcpy(&h, block, sizeof h);
    Check(h.biSize == 40 && h.biWidth > 0 && h.biHeight > 0);
    Check(h.biBitCount == 8 || h.biBitCount == 24 || h.biBitCount == 32);
    size_t entries = h.biClrUsed ? h.biClrUsed : h.biBitCount == 8 ? 256 : 0;
    size_t stride = (size_t(h.biWidth) * h.biBitCount / 8 + 3) & ~size_t(3);
    Check(size == 40 + entries * 4 + stride * size_t(h.biHeight));
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = uint8_t(sum + static_cast<const uint8_t*>(block)[i]);
}

// Decodes through the decoder, checks the DIB and loads it into a surface.
inline void DecodeAndLoad(void* (*decode)(const uint8_t*, uint32_t, size_t*), const uint8_t* data, size_t size)
{
    MessageBoxScript boxes;
    size_t dibSize = 0;
    void* dib = decode(data, uint32_t(size), &dibSize);
    CheckDib(dib, dibSize);
    if (dib) {
        DxDraw::DxSurface* surface = CreateSurface(32);
        Check(surface->FromDib(static_cast<const BITMAPINFOHEADER*>(dib), nullptr, dibSize) == 1);
        surface->Release();
    }
    std::free(dib);
}

} // namespace picture_fuzz
