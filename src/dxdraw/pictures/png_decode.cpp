// PNG into a packed DIB through libpng, reading from memory with a cursor of its own per call.
#include "dxdraw/pictures/dib_block.h"
#include "platform/message_box.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

using pictures_detail::DibBlock;

namespace {

// Everything a decode changes lives here, outside the frame that calls setjmp, so nothing is
// lost when libpng jumps back.
struct PngDecode {
    const uint8_t* cursor = nullptr;
    size_t left = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    DibBlock dib;
    png_bytep* rows = nullptr;
};

void PngReadFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* decode = static_cast<PngDecode*>(png_get_io_ptr(png));
    size_t n = length < decode->left ? length : decode->left;
    if (n)
        std::memcpy(out, decode->cursor, n);
    decode->cursor += n;
    decode->left -= n;
    // Data that ends early is an error, not rows of whatever the buffer held.
    if (n < length)
        png_error(png, "Read Error");
}

void PngErrorCallback(png_structp png, png_const_charp message)
{
    pictures_detail::ShowLibMessage(message, u"\n\nOnMemory:\n", u"libpng error", MB_ICONERROR);
    png_longjmp(png, 1);
}

void PngWarningCallback(png_structp, png_const_charp message)
{
    pictures_detail::ShowLibMessage(message, u"\n\nOnMemory:\n", u"libpng warning", MB_ICONWARNING);
}

// The depth and colour table of the DIB for the picture's colour type; sets the transforms.
struct DibKind {
    unsigned bits;
    unsigned colours;
};

DibKind ChooseTransforms(png_structp png, png_infop info)
{
    int depth = png_get_bit_depth(png, info);
    int type = png_get_color_type(png, info);
    bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 16)
        png_set_strip_16(png);
    png_set_interlace_handling(png);
    switch (type) {
    case PNG_COLOR_TYPE_PALETTE:
        if (!trns) {
            // Rows of indices into the PNG palette, one byte each.
            if (depth < 8)
                png_set_packing(png);
            png_colorp palette = nullptr;
            int entries = 0;
            png_get_PLTE(png, info, &palette, &entries);
            if (entries < 1)
                png_error(png, "Missing PLTE before IDAT");
            return {8, unsigned(entries)};
        }
        png_set_palette_to_rgb(png);
        png_set_tRNS_to_alpha(png);
        break;
    case PNG_COLOR_TYPE_GRAY:
        if (!trns) {
            // Grey levels widened to 8 bits; the table is the ramp 0..255.
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            return {8, 256};
        }
        png_set_tRNS_to_alpha(png);
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_bgr(png);
        if (!trns)
            return {24, 0};
        png_set_tRNS_to_alpha(png);
        return {32, 0};
    default:  // RGBA
        break;
    }
    png_set_bgr(png);
    return {32, 0};
}

void FillTable(png_structp png, png_infop info, const DibBlock& dib)
{
    uint8_t* entry = dib.table;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &palette, &entries);
        for (unsigned i = 0; i < dib.header->biClrUsed; ++i, entry += 4) {
            entry[0] = palette[i].blue;
            entry[1] = palette[i].green;
            entry[2] = palette[i].red;
            entry[3] = 0;
        }
        return;
    }
    for (unsigned i = 0; i < 256; ++i, entry += 4) {
        entry[0] = entry[1] = entry[2] = uint8_t(i);
        entry[3] = 0;
    }
}

// The part that libpng may leave by its jump; returns true with the DIB in decode->dib.
bool RunPngDecode(PngDecode* decode)
{
    if (setjmp(png_jmpbuf(decode->png)))
        return false;
    png_structp png = decode->png;
    png_infop info = decode->info;
    png_set_read_fn(png, decode, PngReadFromMemory);
    png_set_user_limits(png, 16384, 16384);
#ifdef PNG_SKIP_sRGB_CHECK_PROFILE
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    // Colour profiles are not used; their checks only raise warnings.
    static const png_byte iccp[] = {'i', 'C', 'C', 'P', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, iccp, 1);

    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if (!PictureSizeAllowed(width, height))
        png_error(png, "Image size exceeds user limits in IHDR");
    DibKind kind = ChooseTransforms(png, info);
    png_read_update_info(png, info);
    if (!pictures_detail::NewDib(decode->dib, width, height, kind.bits, kind.colours, false))
        png_error(png, "Insufficient memory");
    if (png_get_rowbytes(png, info) > decode->dib.stride)
        png_error(png, "Row size exceeds the picture's rows");
    if (kind.colours)
        FillTable(png, info, decode->dib);
    // The row padding is part of the picture block; keep it defined.
    size_t rowBytes = png_get_rowbytes(png, info);
    decode->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!decode->rows)
        png_error(png, "Insufficient memory");
    for (png_uint_32 r = 0; r < height; ++r) {
        decode->rows[r] = decode->dib.Row(r);
        std::memset(decode->rows[r] + rowBytes, 0, decode->dib.stride - rowBytes);
    }
    png_read_image(png, decode->rows);
    png_read_end(png, nullptr);
    return true;
}

} // namespace

void* DecodePngToDib(const uint8_t* data, uint32_t size, size_t* dibSize)
{
    PngDecode decode;
    decode.cursor = data;
    decode.left = data ? size : 0;
    decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, PngErrorCallback, PngWarningCallback);
    if (!decode.png)
        return nullptr;
    decode.info = png_create_info_struct(decode.png);
    if (!decode.info) {
        png_destroy_read_struct(&decode.png, nullptr, nullptr);
        return nullptr;
    }
    bool ok = RunPngDecode(&decode);
    png_destroy_read_struct(&decode.png, &decode.info, nullptr);
    std::free(decode.rows);
    if (!ok) {
        std::free(decode.dib.block);
        return nullptr;
    }
    if (dibSize)
        *dibSize = decode.dib.size;
    return decode.dib.block;
}
