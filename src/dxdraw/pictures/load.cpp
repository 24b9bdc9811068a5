// Pictures into surfaces: BMP and PNG files by their first bytes, and JPEG bytes.
#include "dxdraw/pictures/pictures.h"

#include "lib/archive.h"
#include "lib/exception.h"
#include "lib/helpers.h"
#include "platform/file.h"

#include <cstdlib>
#include <cstring>

namespace {

// Frees the block when the scope ends, on early returns too. A null block is fine, as free ignores
// it.
struct BlockFree {
    void* block;
    ~BlockFree() { std::free(block); }
};

int LoadBmp(DxDraw::DxImage* image, const uint8_t* file, size_t size)
{
    BmpLayout layout;
    if (!ReadBmpHeaders(file, size, &layout))
        return 0;
    // A 40-byte header puts the table at 14 + 40 = 54. A 124-byte header puts it at 138, and such
    // a file goes through BmpToDib.
    constexpr size_t FileHeaderBytes = 14;
    // The usual file: header and table where a packed DIB has them, so it is read in place;
    // other headers are repacked into a DIB first.
    if (layout.tableOffset == FileHeaderBytes + sizeof(BITMAPINFOHEADER)) {
        // The pixels are passed separately because the file may leave a gap after the table. The
        // size counts from the info header on.
        return image->FromDib(reinterpret_cast<const BITMAPINFOHEADER*>(file + FileHeaderBytes),
                              file + layout.bitsOffset, size - FileHeaderBytes);
    }
    size_t dibSize = 0;
    BlockFree dib{BmpToDib(file, size, &dibSize)};
    if (!dib.block)
        return 0;
    // In a packed DIB the rows directly follow the table, so no pixel address is given.
    return image->FromDib(static_cast<const BITMAPINFOHEADER*>(dib.block), nullptr, dibSize);
}

} // namespace

namespace DxDraw {

// The leading bytes choose the decoder, not the name's extension.
int DxImage::Load(IArchive* archive, const char16_t* name)
{
    size_t size = 0;
    // The bytes stay alive until the function returns, which LoadBmp needs when it reads the file
    // in place.
    BlockFree file{archive ? ReadArchiveFile(archive, name, nullptr, &size) : LoadFile(name, nullptr, 0, &size)};
    if (!file.block)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(file.block);
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return LoadBmp(this, bytes, size) ? 1 : 0;
    // The first byte is not looked at.
    if (size >= 4 && std::memcmp(bytes + 1, "PNG", 3) == 0) {
        size_t dibSize = 0;
        // The decoder takes a 32-bit size. A larger one is capped, since a plain cast of 4 GiB +
        // 10 would give 10.
        BlockFree dib{DecodePngToDib(bytes, uint32_t(size > UINT32_MAX ? UINT32_MAX : size), &dibSize)};
        if (!dib.block)
            return 0;
        return FromDib(static_cast<const BITMAPINFOHEADER*>(dib.block), nullptr, dibSize) ? 1 : 0;
    }
    return 0;
}

} // namespace DxDraw

// The picture is decoded before the surface is made, so bytes that fail to decode cost no surface.
DxDraw::DxSurface32* LoadJpegImage(const uint8_t* data, uint32_t size)
{
    size_t dibSize = 0;
    BlockFree dib{DecodeJpegToDib(data, size, &dibSize)};
    if (!dib.block)
        return nullptr;
    auto* surface = static_cast<DxDraw::DxSurface32*>(CreateSurface(32));
    if (!surface)
        return nullptr;
    if (!surface->FromDib(static_cast<const BITMAPINFOHEADER*>(dib.block), nullptr, dibSize)) {
        // The surface is not handed out on failure, so it is released here.
        surface->Release();
        return nullptr;
    }
    return surface;
}

DxDraw::DxSurface32* LoadSurfaceArchive_Dx(IArchive* archive, const char16_t* name)
{
    auto* surface = static_cast<DxDraw::DxSurface32*>(CreateSurface(32));
    if (surface && surface->Load(archive, name))
        return surface;
    if (surface)
        surface->Release();
    // An entry that is there but does not decode must not read as a missing one.
    if (name && (archive ? archive->Exists(name) : FileExists(name)))
        RaiseException(u"dxdraw/dxdraw", 431, 0, u"LoadSurfaceArchive_Dx: decode error '%s'.\n", name);
    RaiseException(u"dxdraw/dxdraw", 431, 0, u"LoadSurfaceArchive_Dx: file not found '%s'.\n", name);
}
