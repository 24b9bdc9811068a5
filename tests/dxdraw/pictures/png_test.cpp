/*
 * Writes PNG pictures from known samples, decodes them into DIBs in memory and checks the result
 * pixel by pixel. A PngSpec describes a picture, picture_writer turns it into bytes, DecodePng
 * runs the decoder, and ReadDib gives back size, bit depth, colour count and pixels. The expected
 * pixels come from ExpectedPixel, which works from the samples, and up to depth 8 also from
 * libpng's simplified reader. Damaged input must end in a null result and an error box, which the
 * tests read from a MessageBoxScript that is alive during the decode.
 */
#include "dib_reader.h"
#include "dxdraw/pictures/pictures.h"
#include "picture_writer.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace picture_writer;

DibPtr DecodePng(const std::string& bytes, size_t* size)
{
    // DibPtr takes over the returned block, so no test frees it by hand. The size pointer may be
    // null when only success or failure matters.
    return DibPtr(DecodePngToDib(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), size));
}

std::vector<png_color> TestPalette(size_t entries)
{
    std::vector<png_color> palette(entries);
    // png_color lists red first, whereas Bgrt takes blue first; ExpectedPixel makes that change of
    // order.
    for (size_t i = 0; i < entries; ++i)
        palette[i] = {PatternByte(uint32_t(i), 1, 0), PatternByte(uint32_t(i), 2, 1), PatternByte(uint32_t(i), 3, 2)};
    return palette;
}

// What the picture must look like, from the samples written.
uint32_t ExpectedPixel(const PngSpec& spec, uint32_t x, uint32_t y)
{
    // Brings a sample to 8 bits. Depth 16 keeps the high byte, so 0x12FF becomes 0x12. Lower
    // depths stretch to the full range: at depth 2 the factor is 255 / 3, so 1 becomes 85, and at
    // depth 4 it is 17, so 11 becomes 187. The division leaves no remainder at depths 1, 2, 4 and
    // 8.
    auto to8 = [&](uint32_t v) {
        if (spec.depth == 16)
            return uint8_t(v >> 8);
        return uint8_t(v * 255 / ((1u << spec.depth) - 1));
    };
    switch (spec.colourType) {
    case PNG_COLOR_TYPE_GRAY: {
        uint32_t v = PngSample(spec, x, y, 0);
        // The key is compared with the raw sample, before to8. At depth 16 the samples 0x1234 and
        // 0x1235 both show as 0x12, but only the one equal to the key is transparent.
        uint8_t a = spec.greyOrRgbKey && v == spec.key.gray ? 0 : 255;
        return Bgrt(to8(v), to8(v), to8(v), a);
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        uint8_t g = to8(PngSample(spec, x, y, 0));
        return Bgrt(g, g, g, to8(PngSample(spec, x, y, 1)));
    }
    case PNG_COLOR_TYPE_PALETTE: {
        uint32_t i = PngSample(spec, x, y, 0);
        // The alpha list may be shorter than the palette, and entries beyond it are opaque. With
        // {0, 128, 255, 7}, index 3 has alpha 7 and index 4 has 255.
        uint8_t a = i < spec.paletteAlpha.size() ? spec.paletteAlpha[i] : 255;
        return Bgrt(spec.palette[i].blue, spec.palette[i].green, spec.palette[i].red, a);
    }
    case PNG_COLOR_TYPE_RGB: {
        uint32_t r = PngSample(spec, x, y, 0), g = PngSample(spec, x, y, 1), b = PngSample(spec, x, y, 2);
        // A pixel is keyed out only when all three raw samples match; one equal channel is not
        // enough.
        bool keyed = spec.greyOrRgbKey && r == spec.key.red && g == spec.key.green && b == spec.key.blue;
        return Bgrt(to8(b), to8(g), to8(r), keyed ? 0 : 255);
    }
    default:
        return Bgrt(to8(PngSample(spec, x, y, 2)), to8(PngSample(spec, x, y, 1)), to8(PngSample(spec, x, y, 0)),
                    to8(PngSample(spec, x, y, 3)));
    }
}

// The library's simplified reader of the same bytes, as B, G, R, T.
std::vector<uint32_t> SimplifiedDecode(const std::string& bytes)
{
    png_image image{};
    // libpng checks the version on a structure that is otherwise zero, so both steps come before
    // the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return {};
    // The format has to be chosen between the two calls: the first fills in the header's own
    // format, and PNG_IMAGE_SIZE depends on the one set here. With four bytes a pixel, 5 x 7 needs
    // 140 bytes.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> raw(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background colour is needed because the
    // output format keeps alpha. A failure gives an empty vector, which cannot equal the pixels of
    // a decoded picture.
    if (!png_image_finish_read(&image, nullptr, raw.data(), 0, nullptr))
        return {};
    std::vector<uint32_t> out(raw.size() / 4);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Bgrt(raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2], raw[i * 4 + 3]);
    return out;
}

// One row of the table of formats. Types with an alpha channel of their own keep transparency
// false, since PNG does not allow a tRNS chunk with them.
struct PngCase {
    int colourType;
    int depth;
    bool transparency;  // tRNS: palette alphas or a colour key
};

TEST(PngDecode, EveryColourTypeAndDepthGivesThePicture)
{
    const PngCase cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false},       {PNG_COLOR_TYPE_GRAY, 2, false},
        {PNG_COLOR_TYPE_GRAY, 4, false},       {PNG_COLOR_TYPE_GRAY, 8, false},
        {PNG_COLOR_TYPE_GRAY, 16, false},      {PNG_COLOR_TYPE_GRAY, 1, true},
        {PNG_COLOR_TYPE_GRAY, 4, true},        {PNG_COLOR_TYPE_GRAY, 8, true},
        {PNG_COLOR_TYPE_GRAY, 16, true},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false}, {PNG_COLOR_TYPE_PALETTE, 1, false},
        {PNG_COLOR_TYPE_PALETTE, 2, false},    {PNG_COLOR_TYPE_PALETTE, 4, false},
        {PNG_COLOR_TYPE_PALETTE, 8, false},    {PNG_COLOR_TYPE_PALETTE, 1, true},
        {PNG_COLOR_TYPE_PALETTE, 4, true},     {PNG_COLOR_TYPE_PALETTE, 8, true},
        {PNG_COLOR_TYPE_RGB, 8, false},        {PNG_COLOR_TYPE_RGB, 16, false},
        {PNG_COLOR_TYPE_RGB, 8, true},         {PNG_COLOR_TYPE_RGB, 16, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, false},  {PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
    };
    // One script spans all the pictures, so the check after the loops covers a box shown by any of
    // them.
    MessageBoxScript boxes;
    for (const PngCase& c : cases) {
        // These widths leave the last byte of a row partly used at depth 1, and they need padding
        // in the DIB at 8 and 24 bits: 5 pixels of 3 bytes make 15, padded to 16. With
        // interlacing, width 1 also leaves some passes without any columns.
        for (uint32_t width : {1u, 5u, 9u, 33u}) {
            for (bool interlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "type " << c.colourType << " depth " << c.depth << " tRNS "
                                                << c.transparency << " width " << width << " interlace " << interlace);
                PngSpec spec;
                spec.width = width;
                spec.height = 7;
                spec.colourType = c.colourType;
                spec.depth = c.depth;
                spec.interlace = interlace;
                if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
                    // Fewer entries than the depth allows, so the table's size shows.
                    spec.palette = TestPalette(c.depth == 1 ? 2 : c.depth == 2 ? 3 : c.depth == 4 ? 11 : 200);
                    if (c.transparency) {
                        spec.paletteAlpha = {0, 128, 255, 7};
                        // PNG allows no more alphas than palette entries, so the two-entry palette
                        // of depth 1 keeps only {0, 128}.
                        spec.paletteAlpha.resize(std::min(spec.paletteAlpha.size(), spec.palette.size()));
                    }
                }
                // ExpectedPixel uses palette samples as indexes without a bounds check, so the
                // pattern must stay below the palette's size. The key below is read back from this
                // pattern and therefore has to come after it.
                FillPngPattern(spec, width);
                if (c.transparency && c.colourType != PNG_COLOR_TYPE_PALETTE) {
                    spec.greyOrRgbKey = true;
                    // The first pixel's own value, so some pixels are keyed out.
                    spec.key.gray = uint16_t(PngSample(spec, 0, 0, 0));
                    spec.key.red = uint16_t(PngSample(spec, 0, 0, 0));
                    if (c.colourType == PNG_COLOR_TYPE_RGB) {
                        spec.key.green = uint16_t(PngSample(spec, 0, 0, 1));
                        spec.key.blue = uint16_t(PngSample(spec, 0, 0, 2));
                    }
                }
                std::string bytes = WritePng(spec);
                ASSERT_FALSE(bytes.empty());
                size_t size = 0;
                DibPtr dib = DecodePng(bytes, &size);
                ASSERT_TRUE(dib);
                DecodedPicture picture = ReadDib(dib.get(), size);
                ASSERT_EQ(picture.width, width);
                ASSERT_EQ(picture.height, 7u);
                // The expected DIB format starts from 32 bits without a colour table, which holds
                // for anything with alpha or a key. Opaque palettes keep 8 bits and their exact
                // entry count, 11 at depth 4 rather than 16. Opaque grey has 256 colours even at
                // depth 1, and opaque RGB has 24 bits even at depth 16.
                unsigned bits = 32;
                uint32_t colours = 0;
                if (!c.transparency && c.colourType == PNG_COLOR_TYPE_PALETTE) {
                    bits = 8;
                    colours = uint32_t(spec.palette.size());
                } else if (!c.transparency && c.colourType == PNG_COLOR_TYPE_GRAY) {
                    bits = 8;
                    colours = 256;
                } else if (!c.transparency && c.colourType == PNG_COLOR_TYPE_RGB) {
                    bits = 24;
                }
                EXPECT_EQ(picture.bits, bits);
                EXPECT_EQ(picture.colours, colours);
                EXPECT_TRUE(RowPaddingIsZero(dib.get(), picture));
                for (uint32_t y = 0; y < spec.height; ++y) {
                    for (uint32_t x = 0; x < width; ++x) {
                        ASSERT_EQ(picture.At(x, y), ExpectedPixel(spec, x, y)) << x << "," << y;
                    }
                }
                // Depth 16 is left out because the simplified reader has its own conversion to 8
                // bits, which need not equal keeping the high byte.
                if (c.depth <= 8) {
                    EXPECT_EQ(picture.pixels, SimplifiedDecode(bytes));
                }
            }
        }
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST(PngDecode, SmallRgbHasTheStrideAndRowOrderOfADib)
{
    std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    size_t size = 0;
    DibPtr dib = DecodePng(WritePngPixels(2, 2, rgb, false), &size);
    ASSERT_TRUE(dib);
    // A row of two pixels takes 6 bytes and is padded to 8, so header and two rows make 56 bytes,
    // with no colour table between them.
    EXPECT_EQ(size, 40u + 8 * 2);
    const auto* bytes = static_cast<const uint8_t*>(dib.get());
    // The top PNG row is the DIB's second row, blue first.
    const uint8_t top[] = {3, 2, 1, 6, 5, 4, 0, 0};
    const uint8_t bottom[] = {9, 8, 7, 12, 11, 10, 0, 0};
    // The DIB is stored bottom row first, so the top row begins at 40 + 8 = 48.
    EXPECT_EQ(0, std::memcmp(bytes + 40 + 8, top, 8));
    EXPECT_EQ(0, std::memcmp(bytes + 40, bottom, 8));
}

TEST(PngDecode, GreyOfEightBitsCarriesTheFullRamp)
{
    PngSpec spec;
    spec.colourType = PNG_COLOR_TYPE_GRAY;
    FillPngPattern(spec);
    size_t size = 0;
    DibPtr dib = DecodePng(WritePng(spec), &size);
    ASSERT_TRUE(dib);
    // The colour table follows the 40-byte header directly. Entry i is grey i with a zero fourth
    // byte, so a pixel's index is also its grey value.
    const auto* table = static_cast<const uint8_t*>(dib.get()) + 40;
    for (int i = 0; i < 256; ++i) {
        const uint8_t entry[] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
        ASSERT_EQ(0, std::memcmp(table + i * 4, entry, 4)) << i;
    }
}

// Damaged files fail with the library's error in its box, never a crash or a quiet success.
TEST(PngDecode, DamagedFilesFailWithTheLibrarysError)
{
    PngSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    FillPngPattern(spec);
    const std::string good = WritePng(spec);
    std::vector<std::pair<std::string, std::string>> damaged;
    // Cut at every chunk boundary and inside every chunk.
    for (size_t at = 8; at + 12 <= good.size();) {
        // The length is big-endian. The casts to uint8_t stop a negative char from spreading its
        // sign over the higher bytes.
        uint32_t length = uint32_t(uint8_t(good[at])) << 24 | uint32_t(uint8_t(good[at + 1])) << 16 |
                          uint32_t(uint8_t(good[at + 2])) << 8 | uint8_t(good[at + 3]);
        damaged.emplace_back("cut at chunk " + std::to_string(at), good.substr(0, at));
        damaged.emplace_back("cut inside chunk " + std::to_string(at), good.substr(0, at + 8 + length / 2));
        at += 12 + length;
    }
    damaged.emplace_back("signature only", good.substr(0, 8));
    damaged.emplace_back("four bytes", good.substr(0, 4));
    std::string badCrc = good;
    badCrc[29] ^= 1;  // the IHDR CRC
    damaged.emplace_back("IHDR CRC", badCrc);
    // Puts another size into a valid 1 x 1 file and recomputes the CRC, so that the decoder has to
    // judge the size itself and does not stop at a checksum error.
    auto withIhdr = [&](uint32_t width, uint32_t height) {
        PngSpec s;
        s.width = 1;
        s.height = 1;
        FillPngPattern(s);
        std::string bytes = WritePng(s);
        for (int i = 0; i < 4; ++i) {
            bytes[16 + i] = char(width >> (24 - 8 * i));
            bytes[20 + i] = char(height >> (24 - 8 * i));
        }
        // The CRC covers the type and the 13 data bytes, 17 in all from offset 12, but not the
        // length before them.
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
        for (int i = 0; i < 4; ++i)
            bytes[29 + i] = char(crc >> (24 - 8 * i));
        return bytes;
    };
    damaged.emplace_back("0 x 0", withIhdr(0, 0));
    damaged.emplace_back("2^31-1 wide", withIhdr(0x7FFFFFFF, 1));
    damaged.emplace_back("16385 wide", withIhdr(16385, 1));
    damaged.emplace_back("16384 x 16384", withIhdr(16384, 16384));
    // The size is modest, but the compressed data hold a single pixel and run out early.
    damaged.emplace_back("1 x 1 claims 300 x 300", withIhdr(300, 300));
    std::string badZlib = good;
    size_t idat = badZlib.find("IDAT");
    // The low four bits of this byte name the compression method, 8 for deflate; the change turns
    // them into 13. The chunk's CRC is left as it was and no longer matches either.
    badZlib[idat + 4] ^= 0x55;  // the zlib header
    damaged.emplace_back("zlib header", badZlib);

    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        // A new script for each file, so a box from an earlier one cannot satisfy the checks.
        MessageBoxScript boxes;
        EXPECT_FALSE(DecodePng(bytes, nullptr));
        ASSERT_FALSE(boxes.Shown().empty());
        // Only the last box is examined; others may come before it.
        const ShownMessageBox& last = boxes.Shown().back();
        EXPECT_EQ(last.caption, u"libpng error");
        EXPECT_EQ(last.type, MB_OK | MB_ICONERROR);
        // The fixed ending is 12 characters long, so a longer text proves that a message stands
        // before it.
        EXPECT_TRUE(last.text.size() > 12 && last.text.ends_with(u"\n\nOnMemory:\n")) << Utf16ToUtf8(last.text);
    }
}

TEST(PngDecode, NoBytesGiveNothing)
{
    // The boxes are not examined here: what counts is the null result, for no data as well as for
    // the lone first byte of a signature.
    MessageBoxScript boxes;
    EXPECT_EQ(DecodePngToDib(nullptr, 0), nullptr);
    const uint8_t one = 0x89;
    EXPECT_EQ(DecodePngToDib(&one, 1), nullptr);
}

} // namespace
