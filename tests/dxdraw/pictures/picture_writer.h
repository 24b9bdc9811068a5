// Test pictures made by the libraries themselves, in memory: PNG of every colour type and
// depth, JPEG grey/RGB/CMYK, TIFF strips/tiles/palettes/16-bit, and BMP written by hand.
// Shared by the tests, the fuzz targets' seeds and the benchmark.
#pragma once

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace picture_writer {

// A reproducible pattern of bytes, so pictures have detail without stored data.
inline uint8_t PatternByte(uint32_t x, uint32_t y, uint32_t channel, uint32_t salt = 0)
{
    // Unsigned arithmetic wraps modulo 2^32, so results are the same on every platform. The top
    // byte of the product is kept because all lower bits of v feed into it: x = 1 with the rest 0
    // gives v = 7 and the byte 83. Changing the formula changes each picture built from it.
    uint32_t v = x * 7 + y * 13 + channel * 61 + salt * 101;
    v ^= (x * y) >> 3;
    return uint8_t(v * 2654435761u >> 24);
}

// A smooth picture (compresses like a photograph): red, green, blue bytes, top row first.
inline std::vector<uint8_t> SmoothRgb(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // The ramp reaches 255 at the last column: x = 8 of 17 gives 2040 / 16 = 127. A width
            // of 1 divides by 1 instead of 0.
            p[0] = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
            // A diagonal ramp that wraps at 256, plus a checkerboard of 16-pixel squares that adds
            // 40. At x = 16, y = 0 this is 48 + 40 = 88.
            p[2] = uint8_t((x + y) * 3 + ((x / 16 + y / 16) % 2) * 40);
        }
    return rgb;
}

// Describes one PNG for WritePng. The rows must hold PngRowBytes × height bytes, as the writer
// takes pointers into them without checking the length. Set size, colour type, depth and palette
// before calling FillPngPattern, which depends on them.
struct PngSpec {
    uint32_t width = 4, height = 3;
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlace = false;
    std::vector<png_color> palette;  // for palette pictures
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette picture
    bool greyOrRgbKey = false;  // a tRNS colour key for grey and RGB pictures
    // Written only when greyOrRgbKey is set.
    png_color_16 key{};
    std::vector<uint8_t> rows;  // packed as PNG stores them, top row first (no filter bytes)
    int compression = 6;
};

inline size_t PngChannels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

inline size_t PngRowBytes(const PngSpec& spec)
{
    // Samples are packed without gaps and only the row end is rounded up to a byte: 9 one-bit grey
    // pixels take (9 + 7) / 8 = 2 bytes.
    return (size_t(spec.width) * PngChannels(spec.colourType) * spec.depth + 7) / 8;
}

// Fills the rows with patterned samples (palette indices stay below the palette's size).
inline void FillPngPattern(PngSpec& spec, uint32_t salt = 0)
{
    size_t channels = PngChannels(spec.colourType);
    size_t rowBytes = PngRowBytes(spec);
    // Clearing matters even when a filled spec is filled again, because samples under 8 bits are
    // merged in with OR below.
    spec.rows.assign(rowBytes * spec.height, 0);
    uint32_t maxSample = (1u << spec.depth) - 1;
    for (uint32_t y = 0; y < spec.height; ++y)
        for (uint32_t x = 0; x < spec.width; ++x)
            for (size_t c = 0; c < channels; ++c) {
                // Two pattern bytes make a 16-bit value, enough for the deepest samples; the mask
                // further down keeps the low bits that shallower depths need.
                uint32_t v = PatternByte(x, y, uint32_t(c), salt) | uint32_t(PatternByte(y, x, uint32_t(c), salt)) << 8;
                if (spec.colourType == PNG_COLOR_TYPE_PALETTE)
                    v %= spec.palette.empty() ? 1 : uint32_t(spec.palette.size());
                // Masking can only lower a palette index, so it stays below the palette's size.
                v &= maxSample;
                size_t sample = (size_t(x) * channels + c);
                uint8_t* row = &spec.rows[y * rowBytes];
                if (spec.depth == 16) {
                    // PNG stores 16-bit samples high byte first.
                    row[sample * 2] = uint8_t(v >> 8);
                    row[sample * 2 + 1] = uint8_t(v);
                } else if (spec.depth == 8) {
                    row[sample] = uint8_t(v);
                } else {
                    size_t bit = sample * spec.depth;
                    // The leftmost sample sits in the highest bits. At depth 2, sample 1 starts at
                    // bit 2 and is shifted left by 8 - 2 - 2 = 4.
                    row[bit / 8] |= uint8_t(v << (8 - spec.depth - bit % 8));
                }
            }
}

// A sample of the picture's rows at full value (16 bits as stored).
inline uint32_t PngSample(const PngSpec& spec, uint32_t x, uint32_t y, size_t c)
{
    // Undoes the packing of FillPngPattern. Samples under 8 bits come back unscaled, so depth 2
    // gives 0 to 3, and a palette picture gives the index and not a colour. The position must lie
    // inside the picture.
    size_t channels = PngChannels(spec.colourType);
    const uint8_t* row = &spec.rows[y * PngRowBytes(spec)];
    size_t sample = size_t(x) * channels + c;
    if (spec.depth == 16)
        return uint32_t(row[sample * 2]) << 8 | row[sample * 2 + 1];
    if (spec.depth == 8)
        return row[sample];
    size_t bit = sample * spec.depth;
    return (row[bit / 8] >> (8 - spec.depth - bit % 8)) & ((1u << spec.depth) - 1);
}

inline void PngAppend(png_structp png, png_bytep data, size_t length)
{
    // The io pointer is the string that WritePng registered, so output collects there in the order
    // libpng produces it.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// A string has nothing to flush, but a null callback would make libpng use its default, which
// treats the io pointer as a FILE*.
inline void PngFlush(png_structp) {}

// Returns the whole file as bytes, or an empty string when libpng reports an error.
inline std::string WritePng(const PngSpec& spec)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Created before setjmp, so that a jump back from a libpng error does not skip the
    // construction or the destructor of the vector.
    std::vector<png_bytep> rows(spec.height);
    // libpng reports errors by jumping here; the write structures are freed on this path as well
    // as at the end.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngAppend, PngFlush);
    png_set_compression_level(png, spec.compression);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    // The list may be shorter than the palette; entries past its end count as opaque.
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    if (spec.greyOrRgbKey) {
        png_color_16 key = spec.key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    size_t rowBytes = PngRowBytes(spec);
    for (uint32_t y = 0; y < spec.height; ++y)
        rows[y] = const_cast<png_bytep>(&spec.rows[y * rowBytes]);
    // Takes all the rows at once, which lets libpng make the seven Adam7 passes itself when
    // interlacing is on.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGB or RGBA PNG of the given pixels (top row first).
inline std::string WritePngPixels(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels, bool alpha,
                                  int compression = 6)
{
    // The depth stays at the default of 8, so the pixels must be width × height × 3 bytes, or × 4
    // with alpha, without row padding.
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    spec.rows = pixels;
    spec.compression = compression;
    return WritePng(spec);
}

// Describes one JPEG for WriteJpeg. The component count must agree with the colour space (1, 3 or
// 4), and the samples must hold width × height × components bytes. PatternJpeg sets all of these
// together.
struct JpegSpec {
    uint32_t width = 16, height = 16;
    J_COLOR_SPACE space = JCS_RGB;  // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
    int components = 3;
    std::vector<uint8_t> samples;  // components per pixel, top row first
    int quality = 90;
    bool progressive = false;
    int restartRows = 0;
    bool full444 = false;
};

inline std::string WriteJpeg(const JpegSpec& spec)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The default handler ends the process on a fatal error, so a bad spec stops the program
    // instead of returning an empty string.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // Starting from null makes libjpeg allocate the buffer and grow it as needed. Pointer and size
    // are final only after jpeg_finish_compress, and the caller then owns the memory.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = spec.width;
    cinfo.image_height = spec.height;
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.space;
    // Must follow the input colour space, from which it picks the stored one, and come before the
    // settings below, which it would otherwise overwrite.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&cinfo);
    // Counted in rows of MCUs, not in pixel rows; 0 leaves restart markers out.
    if (spec.restartRows)
        cinfo.restart_in_rows = spec.restartRows;
    // By default libjpeg stores the colour of an RGB picture at half size in both directions.
    // Factors of 1 for each component keep it at full size.
    if (spec.full444)
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    size_t rowBytes = size_t(spec.width) * spec.components;
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&spec.samples[cinfo.next_scanline * rowBytes]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    // libjpeg took this memory with malloc, and destroying the compressor does not release it.
    free(buffer);
    return out;
}

inline JpegSpec PatternJpeg(uint32_t width, uint32_t height, J_COLOR_SPACE space)
{
    JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.space = space;
    spec.components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
    std::vector<uint8_t> rgb = SmoothRgb(width, height);
    spec.samples.resize(size_t(width) * height * spec.components);
    for (size_t i = 0; i < size_t(width) * height; ++i)
        for (int c = 0; c < spec.components; ++c)
            spec.samples[i * spec.components + c] = c < 3 ? rgb[i * 3 + c] : uint8_t(255 - i % 64);
    return spec;
}

// TIFF written into memory through libtiff's client interface.
struct TiffBuffer {
    std::string data;
    uint64_t position = 0;
};

inline tmsize_t TiffBufferRead(thandle_t h, void* out, tmsize_t n)
{
    auto* b = static_cast<TiffBuffer*>(h);
    // Reading stops at the end of the data and a position beyond it counts as nothing left. With
    // 10 bytes, position 8 and n = 4, two bytes are copied and 2 is returned.
    uint64_t left = b->position < b->data.size() ? b->data.size() - b->position : 0;
    size_t count = size_t(uint64_t(n) < left ? uint64_t(n) : left);
    std::memcpy(out, b->data.data() + b->position, count);
    b->position += count;
    return tmsize_t(count);
}
inline tmsize_t TiffBufferWrite(thandle_t h, void* in, tmsize_t n)
{
    auto* b = static_cast<TiffBuffer*>(h);
    // The buffer grows only when the write passes its end, because libtiff also goes back to
    // overwrite offsets it wrote earlier. Writing 4 bytes at position 12 of an 8-byte buffer makes
    // it 16 long, with zeros in the hole.
    if (b->position + uint64_t(n) > b->data.size())
        b->data.resize(size_t(b->position + n));
    std::memcpy(b->data.data() + b->position, in, size_t(n));
    b->position += uint64_t(n);
    return n;
}
inline toff_t TiffBufferSeek(thandle_t h, toff_t offset, int origin)
{
    auto* b = static_cast<TiffBuffer*>(h);
    uint64_t base = origin == SEEK_CUR ? b->position : origin == SEEK_END ? b->data.size() : 0;
    // The offset is unsigned, so a step backwards arrives as a huge number and the wrapping sum
    // still gives the right position. Seeking past the end is allowed and does not grow the data.
    b->position = base + offset;
    return b->position;
}
// The buffer belongs to the caller and outlives the TIFF handle, so closing has nothing to
// release.
inline int TiffBufferClose(thandle_t) { return 0; }
inline toff_t TiffBufferSize(thandle_t h) { return static_cast<TiffBuffer*>(h)->data.size(); }
// Returning 0 says that no mapping exists, and libtiff then goes through the read and seek
// callbacks.
inline int TiffBufferMap(thandle_t, void**, toff_t*) { return 0; }
// For reading back: the buffer as libtiff's mapped view.
inline int TiffBufferMapRead(thandle_t h, void** base, toff_t* size)
{
    // Hands out the string's own storage, so the data must not be resized or destroyed while the
    // TIFF is open.
    auto* b = static_cast<TiffBuffer*>(h);
    *base = b->data.data();
    *size = b->data.size();
    return 1;
}
inline void TiffBufferUnmap(thandle_t, void*, toff_t) {}

// Describes one TIFF for WriteTiff. Set size, depth, sample count and planar layout before
// FillTiffPattern, which sizes the rows from them.
struct TiffSpec {
    uint32_t width = 5, height = 7;
    uint16_t bits = 8;
    uint16_t samples = 3;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 3;  // 0: leave the tag out
    uint32_t tile = 0;          // tiles of tile × tile pixels instead of strips
    bool extraAlpha = false;    // ExtraSamples: unassociated alpha
    // Each of the three needs 2^bits entries, since libtiff takes the length from the bit depth.
    std::vector<uint16_t> red, green, blue;  // colour map
    std::vector<uint8_t> rows;  // contiguous samples as stored, top row first (planar: plane after plane)
};

inline size_t TiffRowBytes(const TiffSpec& spec)
{
    // In the planar layout a row holds one sample per pixel: 5 RGB pixels of 8 bits take 15 bytes
    // contiguous, but 5 bytes in each plane.
    size_t perPixel = spec.planar == PLANARCONFIG_CONTIG ? spec.samples : 1;
    return (size_t(spec.width) * perPixel * spec.bits + 7) / 8;
}

inline void FillTiffPattern(TiffSpec& spec, uint32_t salt = 0)
{
    size_t planes = spec.planar == PLANARCONFIG_CONTIG ? 1 : spec.samples;
    size_t rowBytes = TiffRowBytes(spec);
    spec.rows.resize(rowBytes * spec.height * planes);
    for (size_t i = 0; i < spec.rows.size(); ++i)
        spec.rows[i] = PatternByte(uint32_t(i % rowBytes), uint32_t(i / rowBytes), 0, salt);
}

inline std::string WriteTiff(const TiffSpec& spec)
{
    // Must outlive the handle, because the callbacks write into it until TIFFClose returns.
    TiffBuffer buffer;
    TIFF* tif = TIFFClientOpen("memory", "w", &buffer, TiffBufferRead, TiffBufferWrite, TiffBufferSeek,
                               TiffBufferClose, TiffBufferSize, TiffBufferMap, TiffBufferUnmap);
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    // The alpha must already be included in the sample count, such as 4 for RGB with alpha.
    if (spec.extraAlpha) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Comes after the bit depth, which tells libtiff how many entries to read from each array.
    if (!spec.red.empty())
        TIFFSetField(tif, TIFFTAG_COLORMAP, spec.red.data(), spec.green.data(), spec.blue.data());
    size_t rowBytes = TiffRowBytes(spec);
    size_t planes = spec.planar == PLANARCONFIG_CONTIG ? 1 : spec.samples;
    if (spec.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tile);
        // The size depends on the tile, depth, sample and planar tags, so those have to be set
        // first.
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
        size_t perPixelBits = size_t(spec.bits) * (planes == 1 ? spec.samples : 1);
        for (size_t plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < spec.height; ty += spec.tile)
                for (uint32_t tx = 0; tx < spec.width; tx += spec.tile) {
                    // Edge tiles are only partly filled, and clearing keeps the previous tile's
                    // bytes out of their unused area.
                    std::fill(tile.begin(), tile.end(), 0);
                    // Exact for tile sizes that are multiples of 16, as TIFF requires: 16 pixels
                    // of 24 bits make 48 bytes.
                    size_t tileRow = spec.tile * perPixelBits / 8;
                    for (uint32_t y = 0; y < spec.tile && ty + y < spec.height; ++y)
                        for (size_t b = 0; b < tileRow; ++b) {
                            size_t source = tx * perPixelBits / 8 + b;
                            // Bytes right of the picture stay zero. With 20 RGB pixels and tiles
                            // of 16, the second tile starts at byte 48 of 60, so 12 bytes are
                            // copied in each row.
                            if (source < rowBytes)
                                tile[y * tileRow + b] = spec.rows[(plane * spec.height + ty + y) * rowBytes + source];
                        }
                    TIFFWriteTile(tif, tile.data(), tx, ty, 0, uint16_t(plane));
                }
    } else {
        // With the tag left out, TIFF's default puts the whole plane in a single strip.
        if (spec.rowsPerStrip)
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
        for (size_t plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < spec.height; ++y)
                TIFFWriteScanline(tif, const_cast<uint8_t*>(&spec.rows[(plane * spec.height + y) * rowBytes]), y,
                                  uint16_t(plane));
    }
    TIFFWriteDirectory(tif);
    // Closing flushes what libtiff still holds, so the data is complete only after this call.
    TIFFClose(tif);
    return buffer.data;
}

// A BMP file by hand: the 14-byte file header, a 40-byte info header, the table, a gap, rows.
struct BmpSpec {
    int32_t width = 3, height = 2;
    uint16_t bits = 24;
    uint32_t clrUsed = 0;
    std::vector<uint8_t> table;  // 4 bytes an entry
    uint32_t gap = 0;            // bytes between the table and the pixels
    std::vector<uint8_t> pixels; // stored rows (bottom-up for a positive height)
    uint32_t infoSize = 40;      // a larger header is padded with zeros
};

inline uint32_t BmpStride(const BmpSpec& spec)
{
    // Rounds the row up to whole 32-bit units, in 64 bits so that a wide picture cannot overflow:
    // 5 × 24 = 120 bits gives 151 / 32 = 4 units, or 16 bytes. The width must not be negative.
    return uint32_t((uint64_t(spec.width) * spec.bits + 31) / 32 * 4);
}

inline void PutU32(std::string& s, uint32_t v)
{
    // Writes the low byte first whatever the machine's own byte order, as BMP requires.
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}
inline void PutU16(std::string& s, uint16_t v)
{
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}

inline std::string WriteBmp(const BmpSpec& spec)
{
    // The pixels begin after both headers, the table and the gap: a 12-byte table and a gap of 20
    // give 14 + 40 + 12 + 20 = 86.
    uint32_t offset = 14 + spec.infoSize + uint32_t(spec.table.size()) + spec.gap;
    std::string s = "BM";
    PutU32(s, offset + uint32_t(spec.pixels.size()));
    PutU32(s, 0);
    PutU32(s, offset);
    PutU32(s, spec.infoSize);
    PutU32(s, uint32_t(spec.width));
    PutU32(s, uint32_t(spec.height));
    PutU16(s, 1);
    PutU16(s, spec.bits);
    // Compression 0 means plain rows without colour masks.
    PutU32(s, 0);
    PutU32(s, uint32_t(spec.pixels.size()));
    PutU32(s, 2834);
    PutU32(s, 2834);
    PutU32(s, spec.clrUsed);
    PutU32(s, 0);
    s.append(spec.infoSize - 40, '\0');
    s.append(spec.table.begin(), spec.table.end());
    // The filler is not zero, so a loader that reads the gap as pixels gets visibly wrong colours.
    s.append(spec.gap, '\x5A');
    s.append(spec.pixels.begin(), spec.pixels.end());
    return s;
}

} // namespace picture_writer
