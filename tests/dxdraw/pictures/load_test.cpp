/*
 * Writes small pictures with the picture_writer helpers, damages some of them, and checks what
 * surfaces, the archive loader and the raw decoders make of the bytes. Several tests go through
 * LoadBytes, which puts the bytes in a temporary file and loads it into a 32-bit surface, and
 * PixelOf then reads the pixels back. Pixels compare as 0xTTRRGGBB, whose top byte is
 * transparency: 0 is opaque and 0xFF is clear, the reverse of alpha. Where a decoder may show a
 * message box, a MessageBoxScript is set up beforehand to record it.
 */
#include "dib_reader.h"
#include "dxdraw/pictures/dib_section.h"
#include "dxdraw/pictures/pictures.h"
#include "lib/archive.h"
#include "lib/exception.h"
#include "picture_writer.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace picture_writer;

TiffSpec Rgb3x3()
{
    TiffSpec spec;
    spec.width = 3;
    spec.height = 3;
    FillTiffPattern(spec);
    return spec;
}

// Surfaces are reference counted, so the smart pointer gives its reference back with Release
// instead of deleting the object.
struct SurfaceRelease {
    void operator()(DxDraw::DxSurface* s) const
    {
        if (s)
            s->Release();
    }
};
using SurfacePtr = std::unique_ptr<DxDraw::DxSurface, SurfaceRelease>;

SurfacePtr NewSurface()
{
    return SurfacePtr(CreateSurface(32));
}

// Reads four bytes, so the surface must be 32 bits deep. Stored as B, G, R, T, they read as one
// little-endian number: 1, 2, 3, 0 gives 0x00030201.
uint32_t PixelOf(const DxDraw::DxImage& image, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, image.PixelAddress(x, y), 4);
    return v;
}

// Loads the bytes as a disk file through Load.
int LoadBytes(DxDraw::DxImage* image, const TempDir& temp, const std::string& bytes)
{
    // The name is the same for every picture and has no extension, so only the content can tell
    // the loader what the format is.
    temp.Write("picture", bytes);
    return image->Load(nullptr, temp.File16("picture").c_str());
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

TEST(PictureLoad, BmpDepthsGiveTheirPixels)
{
    TempDir temp;
    struct Case {
        const char* name;
        BmpSpec spec;
        std::vector<uint32_t> expected;  // top row first
    };
    BmpSpec eight;
    eight.width = 2;
    eight.height = 2;
    eight.bits = 8;
    // The table holds three entries of B, G, R, 0 instead of 256, and the pixels use only indexes
    // 0 to 2. Entry 0 is 10, 20, 30, which becomes 0x001E140A.
    eight.clrUsed = 3;
    eight.table = Bytes({10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0});
    // Rows are stored bottom first and padded to four bytes: 2, 1 is the bottom row and 0, 2 the
    // top one, so the expected list starts with entries 0 and 2.
    eight.pixels = Bytes({2, 1, 0, 0, 0, 2, 0, 0});
    BmpSpec gap = eight;
    gap.gap = 20;
    BmpSpec v5 = eight;
    // 124 is the size of BITMAPV5HEADER; the picture must come out the same as with the ordinary
    // header.
    v5.infoSize = 124;
    BmpSpec sixteen;
    sixteen.width = 2;
    sixteen.height = 1;
    sixteen.bits = 16;
    // Two little-endian words, 0x8000 and 0x7FFF. The top bit alone gives a fully transparent
    // black, and 15 colour bits without it give an opaque white, each 31 widened to 255.
    sixteen.pixels = Bytes({0x00, 0x80, 0xFF, 0x7F});
    BmpSpec twentyFour;
    twentyFour.width = 5;
    twentyFour.height = 1;
    // Five pixels take 15 bytes, so the sixteenth is row padding and must not show up as a pixel.
    twentyFour.pixels = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0});
    BmpSpec twentyFourGap = twentyFour;
    twentyFourGap.gap = 3;
    BmpSpec thirtyTwo;
    thirtyTwo.width = 2;
    thirtyTwo.height = 1;
    thirtyTwo.bits = 32;
    // The fourth byte is alpha and is turned round on loading: 255 becomes transparency 0, and 0
    // becomes 0xFF.
    thirtyTwo.pixels = Bytes({1, 2, 3, 255, 4, 5, 6, 0});
    const Case cases[] = {
        {"8-bit, 3 colours", eight, {0x001E140A, 0x005A5046, 0x005A5046, 0x003C3228}},
        {"8-bit with a gap", gap, {0x001E140A, 0x005A5046, 0x005A5046, 0x003C3228}},
        {"8-bit, V5 header", v5, {0x001E140A, 0x005A5046, 0x005A5046, 0x003C3228}},
        {"16-bit", sixteen, {0xFF000000, 0x00FFFFFF}},
        {"24-bit, 5 wide", twentyFour, {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D}},
        {"24-bit with a gap", twentyFourGap, {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D}},
        {"32-bit alpha", thirtyTwo, {0x00030201, 0xFF060504}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new surface for each case, so pixels left by an earlier one cannot make a failed load
        // look right.
        SurfacePtr surface = NewSurface();
        ASSERT_EQ(LoadBytes(surface.get(), temp, WriteBmp(c.spec)), 1);
        ASSERT_EQ(surface->GetWidth(), c.spec.width);
        ASSERT_EQ(surface->GetHeight(), c.spec.height);
        std::vector<uint32_t> got;
        for (int y = 0; y < c.spec.height; ++y)
            for (int x = 0; x < c.spec.width; ++x)
                got.push_back(PixelOf(*surface, x, y));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(PictureLoad, DamagedBmpsAreRefused)
{
    TempDir temp;
    BmpSpec spec;
    spec.width = 4;
    spec.height = 4;
    // Four 24-bit pixels fill 12 bytes with no padding, so the case that cuts one byte loses part
    // of a real pixel.
    spec.pixels.assign(BmpStride(spec) * 4, 7);
    const std::string good = WriteBmp(spec);
    std::string lyingWidth = good;
    // The width is the little-endian field at byte 18. Four rows of 4096 pixels would need 49152
    // bytes, while the file holds 48.
    lyingWidth[18] = char(0x00);
    lyingWidth[19] = char(0x10);  // 4096 wide, 4 rows: far past the file
    std::string hugeColours = good;
    // Bytes 46 to 49 are the number of colours used. At four bytes an entry, the table size no
    // longer fits in 32 bits.
    hugeColours[46] = hugeColours[47] = hugeColours[48] = hugeColours[49] = char(0xFF);
    std::string smallHeader = good;
    // Byte 14 starts the info header's size; 12 is that of the old BITMAPCOREHEADER, which has a
    // different layout.
    smallHeader[14] = 12;
    const std::pair<const char*, std::string> cases[] = {
        {"header only", good.substr(0, 54)},
        {"under 54 bytes", good.substr(0, 40)},
        {"rows cut", good.substr(0, good.size() - 1)},
        {"lying width", lyingWidth},
        {"colours used 0xFFFFFFFF", hugeColours},
        {"core header", smallHeader},
        {"BM only", "BM"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        SurfacePtr surface = NewSurface();
        EXPECT_EQ(LoadBytes(surface.get(), temp, bytes), 0);
    }
}

TEST(PictureLoad, TheFirstBytesChooseTheFormat)
{
    TempDir temp;
    MessageBoxScript boxes;
    std::string png = WritePngPixels(2, 1, {255, 0, 0, 0, 0, 255}, false);
    SurfacePtr surface = NewSurface();
    EXPECT_EQ(LoadBytes(surface.get(), temp, png), 1);
    EXPECT_EQ(PixelOf(*surface, 0, 0), 0x00FF0000u);
    EXPECT_EQ(PixelOf(*surface, 1, 0), 0x000000FFu);
    // Only bytes 1-3 choose the decoder, whose signature check then refuses the file.
    std::string notQuitePng = png;
    notQuitePng[0] = 'x';
    EXPECT_EQ(LoadBytes(surface.get(), temp, notQuitePng), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"libpng error");
    // Valid JPEG and TIFF files are refused by Load too, as are empty and missing ones. None of
    // these four adds a box, which the unchanged count at the end checks.
    EXPECT_EQ(LoadBytes(surface.get(), temp, WriteJpeg(PatternJpeg(8, 8, JCS_RGB))), 0);
    EXPECT_EQ(LoadBytes(surface.get(), temp, WriteTiff(Rgb3x3())), 0);
    EXPECT_EQ(LoadBytes(surface.get(), temp, ""), 0);
    EXPECT_EQ(surface->Load(nullptr, temp.File16("missing").c_str()), 0);
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST(PictureLoad, PaletteTransparencyLoadsAsFullyTransparent)
{
    TempDir temp;
    PngSpec spec;
    spec.width = 3;
    spec.height = 1;
    spec.colourType = PNG_COLOR_TYPE_PALETTE;
    spec.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The alpha list is shorter than the palette, and an entry without one is opaque. Transparency
    // is 255 minus alpha, so alphas 0, 128 and the implied 255 give 0xFF, 0x7F and 0.
    spec.paletteAlpha = {0, 128};
    spec.rows = {0, 1, 2};
    SurfacePtr surface = NewSurface();
    ASSERT_EQ(LoadBytes(surface.get(), temp, WritePng(spec)), 1);
    EXPECT_EQ(PixelOf(*surface, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(*surface, 1, 0), 0x7F00FF00u);
    EXPECT_EQ(PixelOf(*surface, 2, 0), 0x000000FFu);
}

TEST(PictureLoad, ArchiveEntriesLoadOrRaiseTheFatalError)
{
    TempDir temp;
    temp.Write("bg01.png", WritePngPixels(4, 2, std::vector<uint8_t>(24, 9), false));
    temp.Write("text.png", "not a picture");
    IArchive* archive = OpenDirArchive(temp.Path().u16string().c_str());
    ASSERT_TRUE(archive);
    // The entry was written in lower case, so this also checks that the lookup ignores case.
    DxDraw::DxSurface32* surface = LoadSurfaceArchive_Dx(archive, u"BG01.PNG");
    ASSERT_TRUE(surface);
    // The caller gets the only reference and has to release it.
    EXPECT_EQ(surface->RefCount(), 1);
    EXPECT_EQ(surface->GetWidth(), 4);
    surface->Release();
    MessageBoxScript boxes;
    // An entry that is there but is no picture says so, not that it is missing.
    const struct {
        const char16_t* name;
        const char16_t* message;
    } errors[] = {
        {u"missing.png", u"LoadSurfaceArchive_Dx: file not found 'missing.png'.\n"},
        {u"text.png", u"LoadSurfaceArchive_Dx: decode error 'text.png'.\n"},
        {u"TEXT.PNG", u"LoadSurfaceArchive_Dx: decode error 'TEXT.PNG'.\n"},
    };
    for (const auto& error : errors) {
        try {
            LoadSurfaceArchive_Dx(archive, error.name);
            // Reached only when the loader returns instead of throwing; without it such a return
            // would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ExceptionHandle& record) {
            // Both kinds of failure carry the same source, line and type, so the message alone
            // tells them apart, and it repeats the name as it was asked for.
            EXPECT_EQ(std::u16string(record.Source), u"dxdraw/dxdraw");
            EXPECT_EQ(record.Line, 431);
            EXPECT_EQ(record.Type, 0);
            EXPECT_EQ(std::u16string(record.Message), error.message);
        }
    }
    archive->Release();
}

TEST(PictureLoad, JpegImageGivesASurfaceOrNull)
{
    // Neither 13 nor 7 is a multiple of the 8-pixel JPEG block, so the right and bottom edges come
    // from partly used blocks.
    std::string bytes = WriteJpeg(PatternJpeg(13, 7, JCS_RGB));
    size_t dibSize = 0;
    DibPtr dib(DecodeJpegToDib(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), &dibSize));
    // The expected pixels come from the DIB decoder, as JPEG is lossy: the test shows that both
    // routes agree, not that they match the picture written.
    DecodedPicture picture = ReadDib(dib.get(), dibSize);
    DxDraw::DxSurface32* surface =
        LoadJpegImage(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->RefCount(), 1);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(PixelOf(*surface, x, y), picture.At(x, y));
    surface->Release();
    MessageBoxScript boxes;
    // Twenty bytes end before any image data.
    EXPECT_EQ(LoadJpegImage(reinterpret_cast<const uint8_t*>(bytes.data()), 20), nullptr);
}

// Two threads decoding at once get what one thread alone gets.
TEST(PictureLoad, DecodesOnTwoThreadsDoNotMeet)
{
    PngSpec png;
    png.width = 300;
    png.height = 200;
    png.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    png.interlace = true;
    FillPngPattern(png);
    PngSpec png2 = png;
    FillPngPattern(png2, 5);
    const std::string inputs[][2] = {
        {WritePng(png), WritePng(png2)},
        {WriteJpeg(PatternJpeg(320, 240, JCS_RGB)), WriteJpeg(PatternJpeg(200, 300, JCS_GRAYSCALE))},
        {WriteTiff(Rgb3x3()), WriteTiff(Rgb3x3())},
    };
    using Decoder = void* (*)(const uint8_t*, uint32_t, size_t*);
    // In the same order as the inputs, since one index picks both the decoder and its pair of
    // pictures.
    const Decoder decoders[] = {DecodePngToDib, DecodeJpegToDib, TiffToDib};
    for (int d = 0; d < 3; ++d) {
        auto decodeOnce = [&](const std::string& bytes) {
            size_t size = 0;
            DibPtr dib(decoders[d](reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), &size));
            // A failed decode becomes an empty string. The check on the first lone result keeps
            // two failures from passing as equal.
            return std::string(static_cast<const char*>(dib.get()), dib ? size : 0);
        };
        const std::string alone[2] = {decodeOnce(inputs[d][0]), decodeOnce(inputs[d][1])};
        ASSERT_FALSE(alone[0].empty());
        bool same[2] = {true, true};
        std::thread threads[2];
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread([&, t] {
                // Each thread writes only its own flag and stops decoding after its first
                // mismatch. The thread number is captured by value because the loop goes on
                // changing it.
                for (int i = 0; i < 20; ++i)
                    same[t] = same[t] && decodeOnce(inputs[d][t]) == alone[t];
            });
        // The flags and the captured locals are shared with the threads, so both must finish
        // before the result is read or the round ends.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_TRUE(same[0] && same[1]) << "decoder " << d;
    }
}

TEST(DibSection, CreateSizesRowsAndTable)
{
    DibSection dib;
    ASSERT_TRUE(dib.Create(5, 3, 24));
    // Rows are rounded up to four bytes: 5 pixels of 24 bits are 15 bytes, stored as 16, and three
    // rows make 48.
    EXPECT_EQ(dib.stride, 16u);
    EXPECT_EQ(dib.imageSize, 48u);
    EXPECT_EQ(dib.colourTable, nullptr);
    EXPECT_EQ(dib.colourCount, 0u);
    EXPECT_EQ(dib.header->biHeight, 3);
    ASSERT_TRUE(dib.Create(33, 2, 1));  // the first picture is given up
    // 33 pixels of one bit need 5 bytes, rounded up to 8. The header size counts the table as
    // well: 40 bytes and two entries of 4.
    EXPECT_EQ(dib.stride, 8u);
    EXPECT_EQ(dib.colourCount, 2u);
    ASSERT_NE(dib.colourTable, nullptr);
    EXPECT_EQ(dib.headerSize, 48u);
    EXPECT_FALSE(dib.Create(0, 5, 32));
    // A refused size also gives up the picture held before, so no stale header is left behind.
    EXPECT_EQ(dib.header, nullptr);
    EXPECT_FALSE(dib.Create(20000, 5, 32));
}

} // namespace
