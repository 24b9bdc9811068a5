/*
 * Checks the JPEG-to-DIB decoder on pictures built in memory. WriteJpeg turns a pattern into JPEG
 * bytes, DecodeJpeg runs the code under test, and ReadDib turns the returned block back into
 * pixels. Good files are compared pixel for pixel with ReferenceDecode, a second decode straight
 * through libjpeg. Damaged files must give a null result, and a MessageBoxScript created before
 * the decode tells whether an error box was raised.
 */
#include "dib_reader.h"
#include "dxdraw/pictures/pictures.h"
#include "picture_writer.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace picture_writer;

DibPtr DecodeJpeg(const std::string& bytes, size_t* size = nullptr)
{
    return DibPtr(DecodeJpegToDib(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), size));
}

// The library's own plain loop over the same bytes, as B, G, R, T.
std::vector<uint32_t> ReferenceDecode(const std::string& bytes, bool cmyk)
{
    // The default handler from jpeg_std_error ends the process on a fatal error, so only
    // well-formed streams may come here.
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // The output space must be chosen after the header is read and before decompression starts.
    // JCS_EXT_BGR also expands grey to three equal bytes, so one branch below serves both grey and
    // RGB.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    int n = cinfo.output_components;
    std::vector<uint8_t> row(size_t(cinfo.output_width) * n);
    std::vector<uint32_t> out;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        for (uint32_t x = 0; x < cinfo.output_width; ++x) {
            const uint8_t* s = &row[x * n];
            if (cmyk) {
                // Inverted CMYK, as the Adobe marker that libjpeg writes says.
                unsigned k = s[3];
                // Inverted ink times inverted black is the light that is left, so s[0], the cyan
                // sample, yields red. Adding 127 rounds to nearest: 200 with k = 128 gives 25727 /
                // 255 = 100.
                out.push_back(Bgrt(uint8_t((s[2] * k + 127) / 255), uint8_t((s[1] * k + 127) / 255),
                                   uint8_t((s[0] * k + 127) / 255), 255));
            } else {
                out.push_back(Bgrt(s[0], s[1], s[2], 255));
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

struct JpegCase {
    const char* name;
    uint32_t width, height;
    J_COLOR_SPACE space;
    bool progressive;
    int restartRows;
    bool full444;
};

TEST(JpegDecode, EveryKindMatchesTheLibrarysOwnDecode)
{
    // After the first case no width or height is a multiple of 8, so the blocks at the right and
    // bottom edges are only partly used and must be cropped.
    const JpegCase cases[] = {
        {"rgb 4:2:0", 800, 600, JCS_RGB, false, 0, false},
        {"rgb 4:4:4", 61, 47, JCS_RGB, false, 0, true},
        {"progressive", 123, 77, JCS_RGB, true, 0, false},
        {"restart markers", 97, 65, JCS_RGB, false, 1, false},
        {"grey", 37, 29, JCS_GRAYSCALE, false, 0, false},
        {"cmyk", 33, 21, JCS_CMYK, false, 0, false},
        {"one pixel", 1, 1, JCS_RGB, false, 0, false},
    };
    MessageBoxScript boxes;
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        JpegSpec spec = PatternJpeg(c.width, c.height, c.space);
        spec.progressive = c.progressive;
        spec.restartRows = c.restartRows;
        spec.full444 = c.full444;
        std::string bytes = WriteJpeg(spec);
        size_t size = 0;
        DibPtr dib = DecodeJpeg(bytes, &size);
        ASSERT_TRUE(dib);
        DecodedPicture picture = ReadDib(dib.get(), size);
        // Grey and CMYK sources are expected as 24-bit DIBs too.
        EXPECT_EQ(picture.bits, 24u);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_TRUE(RowPaddingIsZero(dib.get(), picture));
        EXPECT_EQ(picture.pixels, ReferenceDecode(bytes, c.space == JCS_CMYK));
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST(JpegDecode, FiveByOneHasASixteenByteStrideEndingInZeros)
{
    size_t size = 0;
    DibPtr dib = DecodeJpeg(WriteJpeg(PatternJpeg(5, 1, JCS_RGB)), &size);
    ASSERT_TRUE(dib);
    // Five pixels take 15 bytes, rounded up to 16, after a 40-byte header with no colour table.
    EXPECT_EQ(size, 40u + 16);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.get(), sizeof h);
    EXPECT_EQ(h.biSizeImage, 16u);
    const auto* row = static_cast<const uint8_t*>(dib.get()) + 40;
    EXPECT_EQ(row[15], 0);  // the one byte after five pixels
}

TEST(JpegDecode, DamagedBytesFailCleanly)
{
    const std::string good = WriteJpeg(PatternJpeg(64, 48, JCS_RGB));
    std::string huge = good;
    // Height follows the marker at offsets 5 and 6 and width at 7 and 8, high byte first, so
    // 0xFFDC is 65500. The same offset serves both copies because they start out equal to the good
    // file.
    size_t sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = char(0xFF);  // height 65500-ish
    huge[sof + 6] = char(0xDC);
    huge[sof + 7] = char(0xFF);
    huge[sof + 8] = char(0xDC);
    std::string wide = good;
    wide[sof + 7] = char(0x40);  // 16385 wide
    wide[sof + 8] = char(0x01);
    struct Damaged {
        const char* name;
        std::string bytes;
        bool box;
    };
    const Damaged cases[] = {
        {"empty", "", false},
        {"one byte", "\xFF", true},
        {"two bytes", "\xFF\xD8", true},
        {"start marker only", good.substr(0, 2), true},
        {"cut in a table (fed again, it would cycle)", good.substr(0, 100), true},
        {"cut at half", good.substr(0, good.size() / 2), true},
        {"no end marker", good.substr(0, good.size() - 2), true},
        {"not a JPEG", "GIF89a........", true},
        {"65500 x 65500", huge, true},
        {"16385 wide", wide, true},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case keeps one case's boxes out of the next one's count.
        MessageBoxScript boxes;
        DibPtr dib = DecodeJpeg(c.bytes);
        EXPECT_FALSE(dib);
        EXPECT_EQ(!boxes.Shown().empty(), c.box);
        for (const ShownMessageBox& box : boxes.Shown()) {
            EXPECT_EQ(box.caption, u"JPEG Library Error");
        }
    }
}

} // namespace
