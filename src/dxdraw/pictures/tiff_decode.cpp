// TIFF into a packed DIB through libtiff, reading from memory. 8-bit palette, RGB and RGBA
// strips are copied as they are stored; every other layout goes through libtiff's RGBA reader.
#include "dxdraw/pictures/dib_block.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using pictures_detail::DibBlock;

namespace {

// 72 dots per inch divided by 0.0254 metres is 2834.6, cut to a whole number.
constexpr int32_t TiffPixelsPerMetre = 2834;

// The picture's bytes are borrowed, not copied, so the caller's data must outlive the open TIFF.
// With cursor at most size, size - cursor cannot wrap below zero.
struct TiffMemSource {
    const uint8_t* base;
    uint64_t size;
    uint64_t cursor;  // offset from base, never past the end
};

// A request is met in full or counts as failed: with 10 bytes left, a request for 16 copies those
// 10, moves the cursor to the end and returns 0.
tmsize_t TiffMemRead(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* source = static_cast<TiffMemSource*>(handle);
    uint64_t left = source->size - source->cursor;
    if (count < 0)
        return 0;
    if (uint64_t(count) > left) {
        std::memcpy(buffer, source->base + source->cursor, size_t(left));
        source->cursor = source->size;
        return 0;
    }
    std::memcpy(buffer, source->base + source->cursor, size_t(count));
    source->cursor += uint64_t(count);
    return count;
}

tmsize_t TiffMemWrite(thandle_t, void*, tmsize_t) { return 0; }

// Returns the new offset, or -1 with the cursor left where it was. Seeking exactly to the end is
// allowed.
toff_t TiffMemSeek(thandle_t handle, toff_t offset, int origin)
{
    auto* source = static_cast<TiffMemSource*>(handle);
    // toff_t is unsigned; a backward step arrives as its two's complement.
    uint64_t from = origin == SEEK_CUR ? source->cursor : origin == SEEK_END ? source->size : 0;
    // The sum wraps modulo 2^64, which is what makes backward steps work: cursor 100 plus the
    // two's complement of -10 is 90. A step to before the start, such as -8 from 4, wraps to a
    // huge value and fails the comparison below.
    uint64_t target = from + offset;
    if (target > source->size)
        return toff_t(-1);
    source->cursor = target;
    return target;
}

// The bytes belong to the caller, so closing frees nothing.
int TiffMemClose(thandle_t) { return 0; }
toff_t TiffMemSize(thandle_t handle) { return static_cast<TiffMemSource*>(handle)->size; }
// The data is in memory already; libtiff's RGBA reader cannot read tiles through the read
// routine alone, and mapped data saves a copy of every strip.
int TiffMemMap(thandle_t handle, void** base, toff_t* size)
{
    auto* source = static_cast<TiffMemSource*>(handle);
    *base = const_cast<uint8_t*>(source->base);
    *size = source->size;
    return 1;
}
void TiffMemUnmap(thandle_t, void*, toff_t) {}

// Formats libtiff's message, cut to 1023 characters, and shows it under a caption such as "LIBTIFF
// Error" when no module is named. Returning 1 marks it as handled, so libtiff does not go on to
// the global handler.
int TiffErrorHandler(TIFF*, void*, const char* module, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::u16string caption = Cp932ToUtf16(module && *module ? module : "LIBTIFF");
    caption += u" Error";
    pictures_detail::ShowLibMessage(text, nullptr, caption.c_str(), MB_ICONWARNING);
    return 1;
}

// Swallows warnings: 1 tells libtiff that the message is dealt with, and nothing is shown.
int TiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    TIFF* tif;
    ~TiffCloser()
    {
        if (tif)
            TIFFClose(tif);
    }
};

// Frees the strip buffer on every return path of ReadStrips.
struct BlockFree {
    void* block;
    ~BlockFree() { std::free(block); }
};

// 16 when any entry of the three maps needs more than 8 bits, else 8.
int TiffColormapBits(size_t entries, const uint16_t* red, const uint16_t* green, const uint16_t* blue)
{
    for (size_t i = 0; i < entries; ++i)
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256)
            return 16;
    return 8;
}

// The header fields of TIFF pictures' DIBs: the image size without row padding, 72 dpi.
void SetTiffHeader(const DibBlock& dib, uint32_t width, uint32_t height)
{
    BITMAPINFOHEADER* header = dib.header;
    // The product is formed in 64 bits. A 24-bit picture of 5 by 2 gives 30 bytes, although its
    // two rows padded to 4 bytes take 32.
    header->biSizeImage = uint32_t(uint64_t(header->biBitCount) * width * height / 8);
    header->biXPelsPerMeter = TiffPixelsPerMetre;
    header->biYPelsPerMeter = TiffPixelsPerMetre;
    // In an 8-bit DIB, 0 colours used stands for the full table of 256.
    header->biClrUsed = 0;
}

// Decodes one strip at a time into a reused buffer and spreads its rows over the DIB. It relies on
// DecodeTiff having checked that samples are single interleaved bytes and that stored rows have no
// padding. On false the DIB stays allocated, for DecodeTiff to free.
bool ReadStrips(TIFF* tif, const DibBlock& dib, uint32_t width, uint32_t height, unsigned samples)
{
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip < 1 || rowsPerStrip > height)
        rowsPerStrip = height;
    size_t scanline = size_t(samples) * width;
    BlockFree strip{std::calloc(rowsPerStrip, scanline)};
    if (!strip.block)
        return false;
    auto* buffer = static_cast<uint8_t*>(strip.block);
    for (uint32_t row = 0; row < height; row += rowsPerStrip) {
        // The last strip may be shorter: 10 rows at 4 to a strip are read as 4, 4 and 2.
        uint32_t rows = height - row < rowsPerStrip ? height - row : rowsPerStrip;
        uint32_t index = TIFFComputeStrip(tif, row, 0);
        if (index >= TIFFNumberOfStrips(tif))
            return false;
        tmsize_t want = tmsize_t(rows * scanline);
        tmsize_t got = TIFFReadEncodedStrip(tif, index, buffer, want);
        if (got < 0)
            return false;
        // The buffer still holds the previous strip's rows, so whatever a short strip did not fill
        // is cleared to keep them from showing again.
        if (got < want)
            std::memset(buffer + got, 0, size_t(want - got));
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* in = buffer + r * scanline;
            uint8_t* out = dib.Row(row + r);
            if (samples == 3) {
                for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            } else if (samples == 4) {
                for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = in[3];
                }
            } else {
                // Palette indices need no reordering.
                std::memcpy(out, in, scanline);
            }
        }
    }
    return true;
}

// Any layout libtiff can read, as blue, green, red, alpha rows from the bottom up.
bool ReadRgba(TIFF* tif, DibBlock& dib, uint32_t width, uint32_t height)
{
    // A layout the reader cannot handle is a failed decode; the caller reports it.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return false;
    if (!pictures_detail::NewDib(dib, width, height, 32, 0, true))
        return false;
    // Rows of 32-bit pixels need no padding, so libtiff can write its raster straight into the
    // DIB's memory. The bottom-left orientation matches the DIB's bottom-up rows.
    auto* raster = reinterpret_cast<uint32_t*>(dib.pixels);
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_BOTLEFT, 1))
        return false;
    // libtiff packs A B G R from the high byte down: red first in memory.
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        // Alpha and green stay in place while red and blue change sides: 0xFF332211 becomes
        // 0xFF112233.
        uint32_t v = raster[i];
        raster[i] = (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    }
    SetTiffHeader(dib, width, height);
    return true;
}

// Owns dib.block until it returns: a failure on either path frees it here, a success hands it to
// the caller. dibSize is written on success alone.
void* DecodeTiff(TIFF* tif, size_t* dibSize)
{
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return nullptr;
    if (!PictureSizeAllowed(width, height))
        return nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // This tag has no default in libtiff, so its absence is remembered and rules out the direct
    // copy.
    bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;

    // The direct copy needs whole bytes, interleaved samples, strips and rows exactly samples *
    // width bytes long. If one condition fails, the picture goes to ReadRgba.
    bool stored8 = hasPhotometric && bits == 8 && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif) &&
                   uint64_t(TIFFScanlineSize64(tif)) == uint64_t(samples) * width;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    bool palette = stored8 && photometric == PHOTOMETRIC_PALETTE && samples == 1 &&
                   TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue;
    bool rgb = stored8 && photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);

    DibBlock dib;
    bool ok;
    if (palette || rgb) {
        unsigned dibBits = palette ? 8 : samples * 8;
        ok = pictures_detail::NewDib(dib, width, height, dibBits, palette ? 256 : 0, true);
        if (ok && palette) {
            // Colour map entries have 16 bits, but some writers store 8-bit values in them. One
            // entry of 256 or more makes the whole map scale, 65535 to 255 and 32768 to 127;
            // otherwise the values are used as they are.
            int mapBits = TiffColormapBits(256, red, green, blue);
            for (int i = 255; i >= 0; --i) {
                uint8_t* entry = dib.table + i * 4;
                auto value = [mapBits](uint16_t c) { return uint8_t(mapBits == 16 ? c * 255u / 65535u : c); };
                entry[0] = value(blue[i]);
                entry[1] = value(green[i]);
                entry[2] = value(red[i]);
            }
        }
        ok = ok && ReadStrips(tif, dib, width, height, samples);
        if (ok)
            SetTiffHeader(dib, width, height);
    } else {
        ok = ReadRgba(tif, dib, width, height);
    }
    if (!ok) {
        std::free(dib.block);
        return nullptr;
    }
    if (dibSize)
        *dibSize = dib.size;
    return dib.block;
}

} // namespace

void* TiffToDib(const uint8_t* data, uint32_t size, size_t* dibSize)
{
    // Nothing of libtiff's goes to standard error; the handlers of each open show errors.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    if (!data)
        return nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, nullptr);
    // 256 MiB for a single allocation, so a damaged header cannot ask libtiff for more at once.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(256) << 20);
    TiffMemSource source{data, size, 0};
    // Declared after source, so the TIFF is closed before the memory description it points to goes
    // away.
    TiffCloser tif{TIFFClientOpenExt("", "ru", &source, TiffMemRead, TiffMemWrite, TiffMemSeek, TiffMemClose,
                                     TiffMemSize, TiffMemMap, TiffMemUnmap, options)};
    // libtiff has taken over the settings at the open, so the options can go whether or not it
    // succeeded.
    TIFFOpenOptionsFree(options);
    if (!tif.tif)
        return nullptr;
    return DecodeTiff(tif.tif, dibSize);
}
