// fuzz-link: morun_dxdraw
// Arbitrary bytes as a packed DIB (the form of BMP files and save thumbnails) through FromDib,
// then blitted and stretched onto a small surface with a mode taken from the data.
#include "dxdraw/surface/surface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // First bytes: the mode and the pixel offset (0: rows after the colour table).
    const uint8_t mode = data[0];
    const uint16_t offset = uint16_t(data[1] | data[2] << 8);
    const uint8_t level = data[3];
    std::vector<uint8_t> block(data + 4, data + size);
    if (block.size() < sizeof(BITMAPINFOHEADER))
        block.resize(sizeof(BITMAPINFOHEADER));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(block.data());
    const void* bits = offset && offset < block.size() ? block.data() + offset : nullptr;
    // Depths that are sized but not converted may make images up to the limit from a few bytes;
    // keep the runs fast by staying far below it.
    BITMAPINFOHEADER h;
    std::memcpy(&h, block.data(), sizeof h);
    if (int64_t{h.biWidth} * (h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight}) > (int64_t{1} << 20))
        return 0;

    DxDraw::DxSurface* picture = CreateSurface(32);
    DxDraw::DxSurface* screen = CreateSurface(32);
    screen->Create(37, 23);
    if (picture->FromDib(header, bits, block.size()) == 1) {
        BlitParams p{uint32_t(mode) | uint32_t(level & 7) << 16, int16_t(level * 3 - 100), 0xFF00FF, picture};
        screen->Blt(int(level % 9) - 4, int(level % 7) - 3, picture, nullptr, nullptr, &p);
        const RECT to{-3, 2, 40, 19}, from{1, 1, 60, 30};
        screen->StretchBlt(&to, picture, &from);
    }
    picture->Release();
    screen->Release();
    return 0;
}
