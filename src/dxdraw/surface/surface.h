// Images and 32-bit surfaces: the pixel memory every picture, sprite and screen frame lives in.
// A pixel is the bytes blue, green, red, T with T = 255 - opacity (0 opaque, 255 transparent).
#pragma once

#include "platform/window_types.h"

#include <cstddef>
#include <cstdint>

class IArchive;
struct TEXANIM;
struct TextData;
namespace DxDraw {
class DxImage;
}

// The packed-DIB header, byte for byte as stored in BMP files and save thumbnails.
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
constexpr uint32_t BI_RGB = 0;

// Limits of every image, whatever a header claims: a side and the bytes of pixel memory.
constexpr int32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;

// Row stride of a DIB: 4-byte aligned.
constexpr uint64_t DibStride(int64_t width, int bitsPerPixel)
{
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) / 8 + 3) & ~uint64_t{3};
}
// True when an image of this size stays inside the limits (height may be negative: top-down).
bool ImageSizeAllowed(int64_t width, int64_t height, int bitsPerPixel);

// Flags of a blit beside the mode byte (bits 0-7: operation + 16 x destination-T row).
constexpr uint32_t BlitModeMask = 0xFF;
constexpr uint32_t BlitFlagSourceAlpha = 0x10000;
constexpr uint32_t BlitFlagColourMask = 0x40000;
// Keeps operation 2 in row 0 running at levels 0 and 256 instead of its shortcuts.
constexpr uint32_t BlitFlagKeepOpacityLevels = 0x10000000;

// The parameter record of every blit.
struct BlitParams {
    uint32_t flags = 0;          // mode byte in bits 0-7, BlitFlag* above it
    int16_t level = 0;           // meaning depends on the operation
    uint32_t colourMask = 0;     // pixel layout; ANDed with the source under BlitFlagColourMask
    DxDraw::DxImage* mask = nullptr;  // 32-bit picture read by the rule operation
};

namespace DxDraw {

// The memory device context of an image, made by GetDC. The text drawing keeps its font and
// colours here.
struct DeviceContext {
    DxImage* image = nullptr;
    const void* font = nullptr;
    uint32_t textColour = 0;
    uint32_t backColour = 0;
    int backMode = 0;
};
using HDC = DeviceContext*;

class DxImage {
public:
    explicit DxImage(int bitsPerPixel);
    virtual ~DxImage();
    DxImage(const DxImage&) = delete;
    DxImage& operator=(const DxImage&) = delete;

    // 1 done, 0 failed (sizes out of the limits, no memory). Pixel memory starts zeroed.
    virtual int Create(int32_t width, int32_t height);
    // Loads a packed DIB. size is the number of bytes readable from header; when bits is not
    // null it must point into that same block (BMP files, save thumbnails). Returns 0 for an
    // image that is not of 32 bits, for a header or pixel rows that reach past size, and when
    // creating fails.
    virtual int FromDib(const BITMAPINFOHEADER* header, const void* bits, size_t size);
    // Picture files (BMP, PNG) from an archive entry or, without an archive, a disk file.
    virtual int Load(IArchive* archive, const char16_t* name);
    virtual HDC GetDC();
    virtual int ReleaseDC();

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    int GetBitCount() const;
    ptrdiff_t GetStride() const;
    ptrdiff_t GetPitch() const;
    // Pixel (x, y), row 0 at the top. Needs a created image.
    uint8_t* PixelAddress(int32_t x, int32_t y) const;

    bool HasPixels() const { return bits_ != nullptr; }
    const BITMAPINFOHEADER* GetHeader() const { return header_; }
    uint8_t* GetBits() const { return bits_; }
    int GetDCCount() const { return dcCount_; }

    // Makes the next GetDC calls fail, for tests of the callers' fallback.
    static void FailGetDCForTest(bool fail);

protected:
    int FromDibTo32(const BITMAPINFOHEADER* header, const void* bits, size_t size);
    // Create's work; without zeroed the pixels are left as the memory has them, for a caller
    // that writes every one at once.
    int CreatePixels(int32_t width, int32_t height, bool zeroed);
    void FreePixels();

    BITMAPINFOHEADER* header_ = nullptr;  // header and colour table, one block
    uint8_t* bits_ = nullptr;
    size_t bitsSize_ = 0;
    DeviceContext* dc_ = nullptr;
    int dcCount_ = 0;
    int bitsPerPixel_;
};

class DxSurface : public DxImage {
public:
    int Create(int32_t width, int32_t height) override;
    // Create, then Fill of the whole surface, without zeroing the pixels first.
    int CreateFilled(int32_t width, int32_t height, uint32_t colour, int opacity);

    virtual int AddRef();
    virtual int Release();
    // 0: this surface, one more reference; 1: a new zeroed surface of this size; 2: a new
    // surface holding a copy of rect (the whole surface for null); other modes: null.
    virtual DxSurface* Duplicate(int mode, const RECT* rect);
    virtual int BltFrame(int x, int y, DxSurface* src, const TEXANIM* frame, const RECT* clip,
                         const BlitParams* params) = 0;
    virtual int Blt(int x, int y, DxSurface* src, const RECT* srcRect, const RECT* clip,
                    const BlitParams* params) = 0;
    virtual void StretchBlt(const RECT* dstRect, DxSurface* src, const RECT* srcRect);
    virtual void FillRect(int x, int y, int width, int height, uint32_t colour, int opacity) = 0;
    virtual void Fill(const RECT* rect, uint32_t colour, int opacity) = 0;
    virtual int DrawChar(TextData* data, uint32_t character);

    // Null: the whole image. Otherwise the union with rect, cut to the clip rectangle.
    void AddDirtyRect(const RECT* rect);

    RECT& ClipRect() { return clip_; }
    const RECT& ClipRect() const { return clip_; }
    RECT& DirtyRect() { return dirty_; }
    const RECT& DirtyRect() const { return dirty_; }
    int RefCount() const { return refCount_; }

protected:
    explicit DxSurface(int bitsPerPixel) : DxImage(bitsPerPixel) {}
    ~DxSurface() override = default;

    int32_t refCount_ = 1;
    RECT clip_{0, 0, 0, 0};
    RECT dirty_{0, 0, 0, 0};
};

class DxSurface32 : public DxSurface {
public:
    DxSurface32();

    int BltFrame(int x, int y, DxSurface* src, const TEXANIM* frame, const RECT* clip,
                 const BlitParams* params) override;
    int Blt(int x, int y, DxSurface* src, const RECT* srcRect, const RECT* clip,
            const BlitParams* params) override;
    void StretchBlt(const RECT* dstRect, DxSurface* src, const RECT* srcRect) override;
    void FillRect(int x, int y, int width, int height, uint32_t colour, int opacity) override;
    void Fill(const RECT* rect, uint32_t colour, int opacity) override;
    // Defined with the text drawing.
    int DrawChar(TextData* data, uint32_t character) override;

protected:
    ~DxSurface32() override = default;
};

}  // namespace DxDraw

// Module start-up and the two-pixel switch.
void InitDxDraw();
void InitDxSurface();
int CpuHasMmx();
void EnableMmxBlit(int on);
bool HasMmx();
bool MmxBlitEnabled();
// Makes CpuHasMmx report a processor without it, for tests of the one-pixel-only start-up.
void ForceCpuWithoutMmxForTest(bool on);

// Pixel memory that went with images and is kept for the next ones of the same sizes, and its
// release to the system.
size_t SparePixelBytes();
void ReleaseSparePixelBlocks();

// 32 gives a new surface with count 1 and no pixels; anything else null.
DxDraw::DxSurface* CreateSurface(int bitsPerPixel);

// The two steps of StretchBlt; each gives a new surface with count 1.
DxDraw::DxSurface32* ResampleSurfaceX(int32_t newWidth, DxDraw::DxSurface* src, const RECT* rect);
DxDraw::DxSurface32* ResampleSurfaceY(int32_t newHeight, DxDraw::DxSurface* src, const RECT* rect);

// Row routines of Fill: one pixel a step, and two (an even count) a step.
void FillRows32(uint8_t* first, int pixels, ptrdiff_t pitch, uint32_t value, int rows);
void FillRows32x2(uint8_t* first, int pixels, ptrdiff_t pitch, uint32_t value, int rows);
