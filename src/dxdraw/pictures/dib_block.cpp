/*
 * Makes the packed DIB blocks the decoders fill, decides which picture sizes are accepted, and
 * shows decoder messages. The size test runs before any allocation in NewDib, so the byte counts
 * there are worked out from bounded sides.
 */
#include "dxdraw/pictures/dib_block.h"

#include "lib/helpers.h"
#include "platform/message_box.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// 0 means no extra limit. It is atomic because decodes on several threads may read it.
std::atomic<uint64_t> testPixelLimit{0};

} // namespace

bool PictureSizeAllowed(uint64_t width, uint64_t height)
{
    // The sides are bounded first, so the casts here and the product below work on small values.
    if (width > uint64_t(kMaxImageSide) || height > uint64_t(kMaxImageSide) ||
        !ImageSizeAllowed(int64_t(width), int64_t(height), 32))
        return false;
    uint64_t limit = testPixelLimit.load(std::memory_order_relaxed);
    return !limit || width * height <= limit;
}

void SetPicturePixelLimitForTesting(uint64_t pixels)
{
    testPixelLimit.store(pixels, std::memory_order_relaxed);
}

namespace pictures_detail {

bool NewDib(DibBlock& dib, uint32_t width, uint32_t height, unsigned bits, unsigned colours, bool zeroed)
{
    // A block that dib held before is forgotten, not freed; on failure the caller finds a null
    // block.
    dib = DibBlock{};
    if (!PictureSizeAllowed(width, height) || colours > 256)
        return false;
    // Whole 32-bit words per row, so sub-byte rows keep their last pixels.
    size_t stride = (size_t(bits) * width + 31) / 32 * 4;
    size_t tableBytes = size_t(colours) * 4;
    // A picture of 5 × 2 at 24 bits has a stride of 16, so the block takes 40 + 0 + 32 = 72 bytes.
    size_t size = sizeof(BITMAPINFOHEADER) + tableBytes + stride * height;
    // Without zeroing, the caller must write the table, the pixels and the padding at the row
    // ends.
    auto* block = static_cast<uint8_t*>(zeroed ? std::calloc(1, size) : std::malloc(size));
    if (!block)
        return false;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = int32_t(width);
    header.biHeight = int32_t(height);
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bits);
    header.biCompression = BI_RGB;
    header.biSizeImage = uint32_t(stride * height);
    header.biClrUsed = colours;
    std::memcpy(block, &header, sizeof header);
    // The other pointers lie inside this block, so freeing it ends them too. The caller owns it.
    dib.block = block;
    dib.size = size;
    dib.header = reinterpret_cast<BITMAPINFOHEADER*>(block);
    dib.table = block + sizeof(BITMAPINFOHEADER);
    dib.pixels = dib.table + tableBytes;
    dib.stride = stride;
    dib.height = height;
    return true;
}

void ShowLibMessage(const char* message, const char16_t* tail, const char16_t* caption, uint32_t icon)
{
    constexpr int Units = 1024;
    char16_t text[Units] = {};
    int used = 0;
    if (message && *message) {
        int length = int(strnlen(message, Units * 2));
        used = AnsiToWide(text, Units - 1, message, length);
        if (used == 0) {
            // Too long for the box: keep what fits.
            used = AnsiToWide(text, Units - 1, message, Units - 1);
            // Last resort when the conversion gives nothing: one unit per byte. The unsigned cast
            // stops sign extension, so byte 0xE9 becomes 0x00E9 and not 0xFFE9.
            if (used == 0)
                for (; used < Units - 1 && message[used]; ++used)
                    text[used] = char16_t(static_cast<unsigned char>(message[used]));
        }
    }
    for (; tail && *tail && used < Units - 1; ++tail)
        text[used++] = *tail;
    // The steps above stop at Units - 1, which leaves this place for the NUL.
    text[used] = 0;
    MessageBoxW(nullptr, text, caption, MB_OK | icon);
}

} // namespace pictures_detail
