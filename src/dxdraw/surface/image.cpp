// DxImage: the DIB header, zeroed pixel memory, the device-context stand-in and DIB loading.
#include "dxdraw/surface/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MORUN_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MORUN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define MORUN_POISON(p, n) ((void)(p), (void)(n))
#define MORUN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Makes GetDC refuse to open a new context; one already open is still handed out.
bool g_failGetDC = false;

// The colour-table size of a depth: 2^bits for 1, 4 and 8 bits, none for the others.
uint32_t PaletteEntries(int bits)
{
    return (bits == 1 || bits == 4 || bits == 8) ? (1u << bits) : 0u;
}

// Large pixel blocks that images gave back, kept for the next image of the same size: a stage,
// a window or a picture made again takes its memory back instead of faulting in fresh pages
// and handing them to the system again when it goes. Held blocks are poisoned for ASan.
class SpareBlocks {
public:
    void* Take(size_t size)
    {
        if (size < kMinSize)
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = blocks_.size(); i-- > 0;) {
            if (blocks_[i].size != size)
                continue;
            void* block = blocks_[i].block;
            blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(i));
            held_ -= size;
            MORUN_UNPOISON(block, size);
            return block;
        }
        return nullptr;
    }

    // False when the block is not kept; the caller frees it then.
    bool Give(void* block, size_t size)
    {
        if (size < kMinSize || size > kMaxHeld)
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        MORUN_POISON(block, size);
        blocks_.push_back({block, size});
        held_ += size;
        // The oldest go first.
        while (held_ > kMaxHeld) {
            MORUN_UNPOISON(blocks_.front().block, blocks_.front().size);
            std::free(blocks_.front().block);
            held_ -= blocks_.front().size;
            blocks_.erase(blocks_.begin());
        }
        return true;
    }

    size_t Held()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Block& b : blocks_) {
            MORUN_UNPOISON(b.block, b.size);
            std::free(b.block);
        }
        blocks_.clear();
        held_ = 0;
    }

private:
    static constexpr size_t kMinSize = size_t{64} << 10;
    static constexpr size_t kMaxHeld = size_t{24} << 20;
    struct Block {
        void* block;
        size_t size;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    size_t held_ = 0;
};

// Never destroyed: images may still go during the program's exit.
SpareBlocks& Spares()
{
    static SpareBlocks* spares = new SpareBlocks;
    return *spares;
}

// The rounded size of an image's pixel block.
size_t BlockSize(size_t bytes)
{
    // At least one 64-byte block: narrow 1- and 4-bit images have a stride of 0 by the DIB formula.
    return std::max<size_t>(64, (bytes + 63) & ~size_t{63});
}

}  // namespace

size_t SparePixelBytes()
{
    return Spares().Held();
}

void ReleaseSparePixelBlocks()
{
    Spares().Clear();
}

// The sign of the height gives the row order, so its absolute value is tested. Both sides are
// limited before the byte count is formed, which keeps the product small.
bool ImageSizeAllowed(int64_t width, int64_t height, int bitsPerPixel)
{
    if (height < 0)
        height = -height;
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return false;
    return DibStride(width, bitsPerPixel) * static_cast<uint64_t>(height) <= kMaxImageBytes;
}

namespace DxDraw {

DxImage::DxImage(int bitsPerPixel) : bitsPerPixel_(bitsPerPixel) {}

DxImage::~DxImage()
{
    // Deleted whatever its count, so a context must not be used after its image is gone.
    delete dc_;
    FreePixels();
}

void DxImage::FreePixels()
{
    if (bits_ && !Spares().Give(bits_, BlockSize(bitsSize_)))
        std::free(bits_);
    bits_ = nullptr;
    bitsSize_ = 0;
    std::free(header_);
    header_ = nullptr;
}

int DxImage::Create(int32_t width, int32_t height)
{
    return CreatePixels(width, height, true);
}

int DxImage::CreatePixels(int32_t width, int32_t height, bool zeroed)
{
    FreePixels();
    if (!ImageSizeAllowed(width, height, bitsPerPixel_))
        return 0;
    const uint32_t entries = PaletteEntries(bitsPerPixel_);
    auto* header = static_cast<BITMAPINFOHEADER*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + 4 * entries));
    if (!header)
        return 0;
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<uint16_t>(bitsPerPixel_);
    header->biCompression = BI_RGB;
    const uint32_t step = bitsPerPixel_ == 1 ? 255 : bitsPerPixel_ == 4 ? 17 : 1;
    auto* table = reinterpret_cast<uint8_t*>(header + 1);
    for (uint32_t i = 0; i < entries; ++i) {
        const auto grey = static_cast<uint8_t>(i * step);
        table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = grey;
    }
    // 64-byte aligned rows start help the wide paths; the memory starts zeroed (opaque black)
    // unless the caller writes every pixel at once.
    const uint64_t size = DibStride(width, bitsPerPixel_) * static_cast<uint64_t>(height < 0 ? -int64_t{height} : height);
    const size_t rounded = BlockSize(static_cast<size_t>(size));
    void* bits = Spares().Take(rounded);
    if (!bits)
        bits = std::aligned_alloc(64, rounded);
    if (!bits) {
        std::free(header);
        return 0;
    }
    if (zeroed)
        std::memset(bits, 0, rounded);
    header_ = header;
    bits_ = static_cast<uint8_t*>(bits);
    bitsSize_ = static_cast<size_t>(size);
    return 1;
}

int32_t DxImage::GetWidth() const { return header_ ? header_->biWidth : 0; }
int32_t DxImage::GetHeight() const { return header_ ? header_->biHeight : 0; }
int DxImage::GetBitCount() const { return header_ ? header_->biBitCount : 0; }

ptrdiff_t DxImage::GetStride() const
{
    return header_ ? static_cast<ptrdiff_t>(DibStride(header_->biWidth, header_->biBitCount)) : 0;
}

// The step from one row to the next one down the picture. It is negative for a positive height,
// where the top row is stored last.
ptrdiff_t DxImage::GetPitch() const
{
    if (!header_)
        return 0;
    return header_->biHeight < 0 ? GetStride() : -GetStride();
}

// Counts y from the top in either row order: with height 10, y 0 is stored row 9, and with height
// -10 it is row 0. The image must have been created, as the header is read unchecked. Below 8 bits
// the address is that of the byte holding the pixel, so x 10 at 1 bit gives byte 1.
uint8_t* DxImage::PixelAddress(int32_t x, int32_t y) const
{
    const ptrdiff_t stride = GetStride();
    const ptrdiff_t column = static_cast<ptrdiff_t>(x) * header_->biBitCount / 8;
    if (header_->biHeight > 0)
        return bits_ + (static_cast<ptrdiff_t>(header_->biHeight) - 1 - y) * stride + column;
    return bits_ + static_cast<ptrdiff_t>(y) * stride + column;
}

void DxImage::FailGetDCForTest(bool fail)
{
    g_failGetDC = fail;
}

// Calls nest on one shared context: each GetDC that succeeds needs its own ReleaseDC, and the last
// release deletes the context. Null when there are no pixels yet.
HDC DxImage::GetDC()
{
    if (dc_) {
        ++dcCount_;
        return dc_;
    }
    if (g_failGetDC || !bits_)
        return nullptr;
    dc_ = new (std::nothrow) DeviceContext;
    if (!dc_)
        return nullptr;
    dc_->image = this;
    dcCount_ = 1;
    return dc_;
}

// Returns the number of uses still open; a call too many changes nothing.
int DxImage::ReleaseDC()
{
    if (!dc_ || dcCount_ == 0)
        return dcCount_;
    if (--dcCount_ == 0) {
        delete dc_;
        dc_ = nullptr;
    }
    return dcCount_;
}

int DxImage::FromDib(const BITMAPINFOHEADER* header, const void* bits, size_t size)
{
    if (bitsPerPixel_ != 32)
        return 0;
    return FromDibTo32(header, bits, size);
}

// Reads the DIB as bottom-up whatever the sign of its height; every read is bounded by size.
int DxImage::FromDibTo32(const BITMAPINFOHEADER* header, const void* bits, size_t size)
{
    if (!header || size < sizeof(BITMAPINFOHEADER))
        return 0;
    BITMAPINFOHEADER h;
    // Copied out, so the header may start at any address.
    std::memcpy(&h, header, sizeof h);
    const int32_t width = h.biWidth;
    const int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
    const int depth = h.biBitCount;
    // 0 colours used stands for the full table of the depth. At 8 bits that puts the end of the
    // table at 40 + 4 * 256 = 1064.
    const uint64_t colours = h.biClrUsed ? h.biClrUsed : PaletteEntries(depth);
    const auto* block = reinterpret_cast<const uint8_t*>(header);
    const uint64_t tableEnd = sizeof(BITMAPINFOHEADER) + 4 * colours;

    const uint8_t* pixels;
    uint64_t available;
    if (bits) {
        const auto at = reinterpret_cast<uintptr_t>(bits), start = reinterpret_cast<uintptr_t>(block);
        // Separate pixels must still lie inside the same block of size bytes. Testing at < start
        // first keeps the subtraction from wrapping.
        if (at < start || at - start > size)
            return 0;
        pixels = static_cast<const uint8_t*>(bits);
        available = size - (at - start);
    } else {
        if (tableEnd > size)
            return 0;
        pixels = block + tableEnd;
        available = size - tableEnd;
    }
    const bool converts = depth == 8 || depth == 16 || depth == 24 || depth == 32;
    // The rows must be in the data, also for depths that are sized but not converted, so that a
    // short header never makes a large image.
    const uint64_t srcStride = DibStride(width, depth);
    if (width < 0 || srcStride * static_cast<uint64_t>(height) > available)
        return 0;
    // The virtual Create, so that a surface sets its clip rectangle too.
    if (!Create(width, static_cast<int32_t>(height)))
        return 0;
    // Such a depth, 4 bits for example, succeeds with the zeroed image that Create made.
    if (!converts)
        return 1;

    // Entries beyond the table the data holds are black.
    uint32_t palette[256] = {};
    if (depth == 8) {
        const uint64_t have = std::min<uint64_t>(colours, 256);
        const uint64_t room = size >= sizeof(BITMAPINFOHEADER) ? (size - sizeof(BITMAPINFOHEADER)) / 4 : 0;
        // Limited by the table's own length, by the 256 entries here and by what the data holds,
        // so a biClrUsed that is too large reads nothing beyond the block.
        std::memcpy(palette, block + sizeof(BITMAPINFOHEADER), 4 * std::min(have, room));
        // The fourth byte of a table entry is reserved, but in a 32-bit pixel it is T, where 0 is
        // opaque.
        for (uint32_t& entry : palette)
            entry &= 0x00FFFFFF;
    }

    for (int64_t r = 0; r < height; ++r) {
        // The top row is stored last, so r 0 of a 10-row picture reads stored row 9.
        const uint8_t* in = pixels + (height - 1 - r) * srcStride;
        auto* out = reinterpret_cast<uint32_t*>(PixelAddress(0, static_cast<int32_t>(r)));
        switch (depth) {
        case 8:
            for (int32_t x = 0; x < width; ++x)
                out[x] = palette[in[x]];
            break;
        case 16:
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t v = in[2 * x] | in[2 * x + 1] << 8;
                // Widens 5 bits to 8 by repeating the low three: 31 becomes 248 | 7 = 255, 16
                // becomes 128 and 0 stays 0.
                auto widen = [](uint32_t c) { return (c << 3) | (c & 7); };
                out[x] = widen(v & 31) | widen((v >> 5) & 31) << 8 | widen((v >> 10) & 31) << 16 |
                         ((v & 0x8000) ? 0xFF000000u : 0u);
            }
            break;
        case 24:
            for (int32_t x = 0; x < width; ++x)
                out[x] = in[3 * x] | in[3 * x + 1] << 8 | uint32_t{in[3 * x + 2]} << 16;
            break;
        case 32:
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v;
                // Copied bytewise, since the pixel data need not be aligned to 4 bytes.
                std::memcpy(&v, in + 4 * x, 4);
                out[x] = v ^ 0xFF000000u;  // T = 255 - A
            }
            break;
        }
    }
    return 1;
}

}  // namespace DxDraw
