/*
 * Checks TiffToDib against three sources of truth. Plain 8-bit RGB and RGBA strips are compared
 * with the samples that were written, palette pictures with the colour map scaled by hand, and
 * other layouts with libtiff's own RGBA reader. Each picture is described by a TiffSpec, written
 * to memory by WriteTiff, decoded, and unpacked by ReadDib into pixels with the top row first. The
 * last test patches or cuts a good file and accepts either a refusal or a well-formed DIB.
 */
#include "dib_reader.h"
#include "dxdraw/pictures/pictures.h"
#include "picture_writer.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace picture_writer;

// The returned pointer owns the DIB. The size may be left out when only success or failure
// matters, but ReadDib needs it.
DibPtr DecodeTiff(const std::string& bytes, size_t* size = nullptr)
{
    return DibPtr(TiffToDib(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), size));
}

// libtiff's own RGBA reader over the same bytes, as B, G, R, T, top row first.
std::vector<uint32_t> ReferenceRgba(const std::string& bytes)
{
    // libtiff reads through a pointer to this buffer, so it has to outlive the TIFFClose below.
    TiffBuffer buffer{bytes, 0};
    TIFF* tif = TIFFClientOpen("reference", "r", &buffer, TiffBufferRead, TiffBufferWrite, TiffBufferSeek,
                               TiffBufferClose, TiffBufferSize, TiffBufferMapRead, TiffBufferUnmap);
    if (!tif)
        return {};
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // Widened before multiplying, so the pixel count is not cut to 32 bits.
    std::vector<uint32_t> raster(size_t(width) * height);
    std::vector<uint32_t> out;
    // The orientation is asked for because libtiff's plain RGBA call puts the bottom row first.
    // The final 1 stops at the first error, and the result then stays empty, which the caller
    // checks for.
    if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
        for (uint32_t v : raster)
            out.push_back(Bgrt(uint8_t(TIFFGetB(v)), uint8_t(TIFFGetG(v)), uint8_t(TIFFGetR(v)), uint8_t(TIFFGetA(v))));
    TIFFClose(tif);
    return out;
}

// The stored samples of an 8-bit contiguous RGB or RGBA picture, as B, G, R, T.
std::vector<uint32_t> StoredRgb(const TiffSpec& spec)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < size_t(spec.width) * spec.height; ++i) {
        // Stored rows are packed with no padding, so a pixel's place follows from its number
        // alone: with 3 samples, pixel 4 starts at byte 12.
        const uint8_t* p = &spec.rows[i * spec.samples];
        out.push_back(Bgrt(p[2], p[1], p[0], spec.samples == 4 ? p[3] : 255));
    }
    return out;
}

TiffSpec Rgb(uint32_t width, uint32_t height, uint16_t samples, uint16_t compression, uint32_t rowsPerStrip)
{
    TiffSpec spec;
    spec.width = width;
    spec.height = height;
    spec.samples = samples;
    // A fourth sample is declared as alpha; pictures with three have none and count as opaque,
    // 255, in StoredRgb.
    spec.extraAlpha = samples == 4;
    spec.compression = compression;
    spec.rowsPerStrip = rowsPerStrip;
    FillTiffPattern(spec, width);
    return spec;
}

TEST(TiffDecode, StoredRgbStripsAreCopiedWithRedAndBlueSwapped)
{
    struct Case {
        const char* name;
        TiffSpec spec;
        unsigned bits;
    };
    // The strip heights vary how the rows divide: 5 rows by 2 leave a last strip of one row, 10 by
    // 4 leave one of two, and 9 by 9 is a single strip.
    const Case cases[] = {
        {"rgb 3 wide", Rgb(3, 5, 3, COMPRESSION_NONE, 2), 24},
        {"rgba", Rgb(7, 4, 4, COMPRESSION_NONE, 3), 32},
        {"lzw, short last strip", Rgb(33, 10, 3, COMPRESSION_LZW, 4), 24},
        {"deflate", Rgb(20, 9, 3, COMPRESSION_ADOBE_DEFLATE, 9), 24},
        {"packbits rgba", Rgb(9, 9, 4, COMPRESSION_PACKBITS, 2), 32},
        {"no RowsPerStrip", Rgb(6, 6, 3, COMPRESSION_NONE, 0), 24},
    };
    MessageBoxScript boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t size = 0;
        DibPtr dib = DecodeTiff(WriteTiff(c.spec), &size);
        ASSERT_TRUE(dib);
        DecodedPicture picture = ReadDib(dib.get(), size);
        EXPECT_EQ(picture.bits, c.bits);
        // Three 24-bit pixels are 9 bytes in a 12-byte row, and the 3 bytes left over must be
        // zero.
        EXPECT_TRUE(RowPaddingIsZero(dib.get(), picture));
        EXPECT_EQ(picture.pixels, StoredRgb(c.spec));
        BITMAPINFOHEADER h;
        std::memcpy(&h, dib.get(), sizeof h);
        EXPECT_EQ(h.biXPelsPerMeter, 2834);
        // The header's image size leaves out the row padding: 3 by 5 at 24 bits gives 45, although
        // the padded rows take 60 bytes.
        EXPECT_EQ(h.biSizeImage, c.bits * c.spec.width * c.spec.height / 8);
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST(TiffDecode, PaletteMapsOfEightBitValuesAreUsedAsTheyAre)
{
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit map" : "8-bit map");
        TiffSpec spec;
        spec.width = 6;
        spec.height = 4;
        spec.samples = 1;
        spec.photometric = PHOTOMETRIC_PALETTE;
        spec.red.resize(256);
        spec.green.resize(256);
        spec.blue.resize(256);
        for (int i = 0; i < 256; ++i) {
            spec.red[i] = uint16_t(i);
            spec.green[i] = uint16_t(255 - i);
            // Only blue tells the two maps apart. It reaches 51000 in the 16-bit one, while red
            // and green stay at 255 or below in both.
            spec.blue[i] = uint16_t(sixteen ? i * 200 : i / 2);
        }
        FillTiffPattern(spec);
        size_t size = 0;
        DibPtr dib = DecodeTiff(WriteTiff(spec), &size);
        ASSERT_TRUE(dib);
        DecodedPicture picture = ReadDib(dib.get(), size);
        ASSERT_EQ(picture.bits, 8u);
        for (uint32_t i = 0; i < 24; ++i) {
            uint8_t index = spec.rows[i];
            // In a 16-bit map every channel is scaled, even those with small values: blue 51000
            // becomes 198 and red 255 becomes 0. In an 8-bit map the values are kept.
            auto value = [&](uint16_t c) { return uint8_t(sixteen ? c * 255u / 65535u : c); };
            EXPECT_EQ(picture.pixels[i], Bgrt(value(spec.blue[index]), value(spec.green[index]),
                                              value(spec.red[index]), 255))
                << i;
        }
    }
}

TEST(TiffDecode, OneColourMapEntryOf256MakesTheWholeMapSixteenBit)
{
    struct Case {
        const char* name;
        int map;  // -1 none, else 0 red, 1 green, 2 blue: the map with the entry of 256
        int index;
    } cases[] = {
        {"every entry at most 255", -1, 0},
        {"red's last entry 256", 0, 255},
        {"green's first entry 256", 1, 0},
        {"blue's middle entry 256", 2, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec spec;
        spec.width = 6;
        spec.height = 1;
        spec.samples = 1;
        spec.photometric = PHOTOMETRIC_PALETTE;
        // All three maps reach exactly 255, so the case without a patched entry shows that 255
        // still counts as 8-bit.
        for (int i = 0; i < 256; ++i) {
            spec.red.push_back(uint16_t(i));
            spec.green.push_back(uint16_t(255 - i));
            spec.blue.push_back(uint16_t(128 + i / 2));
        }
        // Pointers into the spec, so the patch below changes the map that gets written.
        std::vector<uint16_t>* maps[] = {&spec.red, &spec.green, &spec.blue};
        if (c.map >= 0)
            (*maps[c.map])[size_t(c.index)] = 256;
        // Uses each patched index, 0, 128 and 255, along with some neighbours.
        spec.rows = {0, 1, 100, 128, 254, 255};
        size_t size = 0;
        DibPtr dib = DecodeTiff(WriteTiff(spec), &size);
        ASSERT_TRUE(dib);
        DecodedPicture picture = ReadDib(dib.get(), size);
        ASSERT_EQ(picture.bits, 8u);
        const bool sixteen = c.map >= 0;
        // The choice covers all three maps at once. With a 256 in any of them, each value here
        // scales to 0, as 256 * 255 / 65535 is below 1, so the whole picture is expected to be
        // black.
        auto value = [sixteen](uint16_t v) { return uint8_t(sixteen ? v * 255u / 65535u : v); };
        for (size_t i = 0; i < spec.rows.size(); ++i) {
            const uint8_t index = spec.rows[i];
            EXPECT_EQ(picture.pixels[i], Bgrt(value(spec.blue[index]), value(spec.green[index]),
                                              value(spec.red[index]), 255))
                << "pixel " << i;
        }
    }
}

TiffSpec Layout(uint16_t bits, uint16_t samples, uint16_t photometric)
{
    TiffSpec spec;
    // Eleven pixels do not fill whole bytes at 1, 2 or 4 bits, so each packed row ends in unused
    // bits.
    spec.width = 11;
    spec.height = 6;
    spec.bits = bits;
    spec.samples = samples;
    spec.photometric = photometric;
    if (photometric == PHOTOMETRIC_PALETTE) {
        // One entry for each possible index. Red climbs evenly from 0 to 65535, in steps of 4369
        // for 16 entries, green falls the same way, and blue jumps about so that neighbouring
        // entries differ.
        size_t n = size_t(1) << bits;
        for (size_t i = 0; i < n; ++i) {
            spec.red.push_back(uint16_t(i * 65535 / (n - 1)));
            spec.green.push_back(uint16_t(65535 - i * 65535 / (n - 1)));
            spec.blue.push_back(uint16_t((i * 7919) & 0xFFFF));
        }
    }
    return spec;
}

// Layouts other than 8-bit palette/RGB/RGBA strips come through libtiff's RGBA reader.
TEST(TiffDecode, OtherLayoutsMatchLibtiffsRgbaReader)
{
    struct Case {
        const char* name;
        TiffSpec spec;
    };
    std::vector<Case> cases = {
        {"grey 8", Layout(8, 1, PHOTOMETRIC_MINISBLACK)},
        {"bilevel", Layout(1, 1, PHOTOMETRIC_MINISWHITE)},
        {"rgb 16", Layout(16, 3, PHOTOMETRIC_RGB)},
        {"rgba 16", Layout(16, 4, PHOTOMETRIC_RGB)},
        {"palette 4", Layout(4, 1, PHOTOMETRIC_PALETTE)},
        {"palette 2", Layout(2, 1, PHOTOMETRIC_PALETTE)},
        {"five samples", Layout(8, 5, PHOTOMETRIC_SEPARATED)},
        {"cmyk", Layout(8, 4, PHOTOMETRIC_SEPARATED)},
    };
    // Picked by position: entry 3 is the 16-bit RGBA and entry 6 the five samples, so a case added
    // before them shifts these numbers. The four CMYK samples are all inks and get no alpha.
    cases[3].spec.extraAlpha = true;
    cases[6].spec.extraAlpha = true;
    Case tiled{"tiled rgb", Layout(8, 3, PHOTOMETRIC_RGB)};
    // 40 by 20 takes three tiles across and two down, with the right ones used for 8 columns and
    // the bottom ones for 4 rows.
    tiled.spec.tile = 16;
    tiled.spec.width = 40;
    tiled.spec.height = 20;
    cases.push_back(tiled);
    Case planar{"planar rgb", Layout(8, 3, PHOTOMETRIC_RGB)};
    planar.spec.planar = PLANARCONFIG_SEPARATE;
    cases.push_back(planar);
    MessageBoxScript boxes;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled here and not in Layout, because the tiled case changes its size afterwards.
        FillTiffPattern(c.spec, c.spec.bits);
        std::string bytes = WriteTiff(c.spec);
        std::vector<uint32_t> reference = ReferenceRgba(bytes);
        // An empty reference means libtiff's reader failed, which would leave nothing to compare
        // with.
        ASSERT_FALSE(reference.empty());
        size_t size = 0;
        DibPtr dib = DecodeTiff(bytes, &size);
        ASSERT_TRUE(dib);
        DecodedPicture picture = ReadDib(dib.get(), size);
        // This route gives 32 bits whatever the source depth, bilevel included.
        EXPECT_EQ(picture.bits, 32u);
        EXPECT_EQ(picture.width, c.spec.width);
        EXPECT_EQ(picture.pixels, reference);
    }
    EXPECT_TRUE(boxes.Shown().empty());
    // What the reader refuses is a failed decode, shown only by libtiff's own error.
    TiffSpec palette16 = Layout(16, 1, PHOTOMETRIC_PALETTE);
    FillTiffPattern(palette16);
    EXPECT_FALSE(DecodeTiff(WriteTiff(palette16)));
    // No box had been shown up to here, so this one belongs to the refused picture.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"LIBTIFF Error");
    EXPECT_EQ(Utf16ToUtf8(boxes.Shown()[0].text), "Sorry, can not handle image");
}

// Patches a little-endian classic TIFF's first directory entry for a tag.
bool PatchTag(std::string& bytes, uint16_t tag, uint32_t value)
{
    // Goes through uint8_t because char may be signed, and a byte from 0x80 up would then spread
    // ones into the high bits.
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // Bytes 4 to 7 hold the directory's position. The directory is a 2-byte count followed by
    // entries of 12 bytes: tag, type, number of values, and a 4-byte value field at offset 8.
    size_t ifd = u32(4);
    uint16_t count = u16(ifd);
    for (size_t i = 0; i < count; ++i) {
        size_t entry = ifd + 2 + i * 12;
        if (u16(entry) != tag)
            continue;
        uint16_t type = u16(entry + 2);
        // A SHORT sits in the first two bytes of its field, so only the low 16 bits are kept:
        // 0xFFFFFFF is written as 0xFFFF.
        if (type == TIFF_SHORT) {
            bytes[entry + 8] = char(value);
            bytes[entry + 9] = char(value >> 8);
        } else {
            for (int b = 0; b < 4; ++b)
                bytes[entry + 8 + b] = char(value >> (8 * b));
        }
        return true;
    }
    // A tag that is not there is reported, so a case cannot run on an unchanged file by mistake.
    return false;
}

TEST(TiffDecode, HostileFilesAreRefusedOrReadSafely)
{
    const std::string good = WriteTiff(Rgb(12, 8, 3, COMPRESSION_NONE, 3));
    std::vector<std::pair<std::string, std::string>> cases;
    auto patched = [&](const char* name, uint16_t tag, uint32_t value) {
        // Each case starts from a new copy of the good file, so patches do not add up.
        std::string bytes = good;
        ASSERT_TRUE(PatchTag(bytes, tag, value)) << name;
        cases.emplace_back(name, bytes);
    };
    patched("width 0", TIFFTAG_IMAGEWIDTH, 0);
    patched("height 0", TIFFTAG_IMAGELENGTH, 0);
    patched("width 16385", TIFFTAG_IMAGEWIDTH, 16385);
    patched("huge", TIFFTAG_IMAGELENGTH, 0xFFFFFFF);
    // The number of strips is the height divided by this value, so zero has to be caught before
    // dividing.
    patched("RowsPerStrip 0", TIFFTAG_ROWSPERSTRIP, 0);
    // Eight rows by 3 make three strips, too many offsets for the 4-byte field. It holds the
    // position of their array, and that is what now points past the end.
    patched("strip offsets past the end", TIFFTAG_STRIPOFFSETS, 0x7FFFFFF0);
    patched("palette without a map", TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // 80 rows at 3 to a strip call for 27 strips, and the file has three.
    patched("taller than its strips", TIFFTAG_IMAGELENGTH, 80);
    std::string ifdPastEnd = good;
    // Sets the lowest and highest bytes of the directory's position, which puts it far beyond the
    // data.
    ifdPastEnd[4] = char(0xF0);
    ifdPastEnd[7] = char(0x7F);
    cases.emplace_back("directory past the end", ifdPastEnd);
    // From no bytes at all, through half a header (4) and the header alone (8), to a file that
    // lacks only its last ten bytes.
    for (size_t cut : {size_t(0), size_t(4), size_t(8), size_t(100), good.size() / 2, good.size() - 10})
        cases.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    TiffSpec palette16 = Layout(16, 1, PHOTOMETRIC_PALETTE);
    FillTiffPattern(palette16);
    cases.emplace_back("16-bit palette", WriteTiff(palette16));

    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // One for each case, so the boxes checked below come from this file only.
        MessageBoxScript boxes;
        size_t size = 0;
        DibPtr dib = DecodeTiff(bytes, &size);
        // What is read is a whole, well-formed DIB.
        if (dib)
            ReadDib(dib.get(), size);
        for (const ShownMessageBox& box : boxes.Shown()) {
            // Whether a file is refused is left open; a box shown for it must be an error, so a
            // warning box fails the case.
            EXPECT_TRUE(box.caption.ends_with(u" Error"));
        }
    }
}

} // namespace
