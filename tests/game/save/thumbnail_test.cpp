/*
 * Checks the small picture kept with a save, from the pixel arithmetic up to reading it back from
 * a slot. The first test shrinks a hand-made surface and compares single bytes. The next two
 * steer, through replaceable source callbacks, the choice between a background's own thumb picture
 * and what the stage shows, including a loader that throws. The last saves to a slot, reads the
 * stored area back and hands it to a surface as a DIB. The source tests set the global
 * ScriptArchive, and release and null it before their temporary folder goes.
 */
#include "save_test_support.h"

#include "dxdraw/surface/surface.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "game/save/thumbnail.h"
#include "game/stage_state.h"
#include "lib/archive.h"
#include "lib/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The thumbnail pixel (x, y), row 0 at the top, of a stored area: rows are bottom row first.
const uint8_t* ThumbnailPixel(const uint8_t* bits, int x, int y)
{
    // The flip puts picture row 0 into stored row 104: pixel (0, 0) starts at 104 *
    // ThumbnailStride, while (139, 104) lies in the first stored row at byte 139 * 4 = 556.
    return bits + size_t(ThumbnailHeight - 1 - y) * ThumbnailStride + size_t(x) * 4;
}

TEST(ThumbnailTest, ShrinksTheWholePictureByBoxAveragingBottomRowFirst)
{
    DxDraw::DxSurface* source = CreateSurface(32);
    ASSERT_TRUE(source->Create(800, 600));
    source->Fill(nullptr, 0, 255);
    // Blue rises over columns 0..4 and green over rows 0..4: the first thumbnail pixel averages
    // those 5 x 5 (800 / 140 and 600 / 105 cover 5 to 6 source lines each).
    const uint8_t blue[5] = { 0, 10, 20, 30, 41 };
    // Neither sum is a multiple of 5, so the averages have a fraction to drop: blue is 505 / 25 =
    // 20.2 and green 55 / 25 = 2.2.
    const uint8_t green[5] = { 0, 1, 2, 3, 5 };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Bytes run blue, green, red, so p[2] stays 0 here and the red check on the first
            // pixel can expect 0.
            uint8_t* p = source->PixelAddress(x, y);
            p[0] = blue[x];
            p[1] = green[y];
        }
    // A red pixel at the bottom right shows in the last thumbnail pixel only.
    source->PixelAddress(799, 599)[2] = 250;

    auto record = std::make_unique<SAVEDATA2>();
    // The zeroed record is what lets the last loop notice bytes written past the rows.
    std::memset(record.get(), 0, sizeof(SAVEDATA2));
    ASSERT_TRUE(WriteThumbnailFrom(source, *record));
    source->Release();

    const BITMAPINFOHEADER& header = record->thumbnailHeader;
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 140);
    EXPECT_EQ(header.biHeight, 105);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, BI_RGB);
    // The OR is 0 only when all three fields are 0, so one check covers them.
    EXPECT_EQ(header.biSizeImage | header.biClrUsed | header.biClrImportant, 0u);

    const uint8_t* first = ThumbnailPixel(record->thumbnailBits, 0, 0);
    EXPECT_EQ(first[0], 101 * 5 / 25);  // the column sums 101 per row, truncated
    EXPECT_EQ(first[1], 11 * 5 / 25);
    EXPECT_EQ(first[2], 0);
    EXPECT_EQ(first[3], 0);  // opaque
    // The second box starts at source column 5 (800 / 140 rounded down), just right of the blue
    // columns, so blue here would mean that boxes overlap.
    EXPECT_EQ(ThumbnailPixel(record->thumbnailBits, 1, 0)[0], 0);
    const uint8_t* last = ThumbnailPixel(record->thumbnailBits, 139, 104);
    // One red pixel of 250 spread over a box of 25 to 36 pixels leaves roughly 6 to 10: above 0
    // proves the corner is sampled, below 250 that it is averaged and not copied.
    EXPECT_GT(last[2], 0);
    EXPECT_LT(last[2], 250);
    EXPECT_EQ(ThumbnailPixel(record->thumbnailBits, 138, 104)[2], 0);
    // Nothing is written behind the rows.
    for (size_t i = ThumbnailBitsBytes; i < ThumbnailBitsCapacity; ++i)
        ASSERT_EQ(record->thumbnailBits[i], 0) << i;
}

// The loader answers every name with a picture of its own colour and notes the name.
std::u16string loadedName;
DxDraw::DxSurface* LoadGreen(const char16_t* name)
{
    loadedName = name;
    DxDraw::DxSurface* picture = CreateSurface(32);
    picture->Create(320, 240);
    picture->Fill(nullptr, 0x00FF00, 255);
    return picture;
}

TEST(ThumbnailSourceChoiceTest, AGrpBackgroundTakesItsThumbPictureWhenTheArchiveHasIt)
{
    // The picture name is "thumb/" and the first three units of the code, without extension:
    // BG10000 gives thumb/BG1, and the one-unit code B is used whole.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        uint8_t kind;
        const char16_t* code;
        const char16_t* loaded;  // null: the stage's picture
    } cases[] = {
        { "png only", { "thumb/BG1.png" }, StageBackgroundGrp, u"BG10000", u"thumb/BG1" },
        { "tif only", { "thumb/BG1.tif" }, StageBackgroundGrp, u"BG10000", u"thumb/BG1" },
        { "neither", { "thumb/BG2.png" }, StageBackgroundGrp, u"BG10000", nullptr },
        { "a CHR background", { "thumb/BG1.png" }, StageBackgroundChr, u"BG10000", nullptr },
        { "a short code", { "thumb/B.png" }, StageBackgroundGrp, u"B", u"thumb/B" },
    };
    for (const Case& c : cases) {
        SaveFolder folder;
        TempDir scripts;
        // The content "x" is no picture; it suffices because LoadGreen stands in for the decoder
        // and only the file's presence counts.
        for (const std::string& file : c.files)
            scripts.Write("data/" + file, "x");
        ScriptArchive = OpenDirArchive(scripts.File16("data").c_str());
        ASSERT_NE(ScriptArchive, nullptr);
        // The stage shows blue; the loader gives green.
        StagePicture stage(0x0000FF);
        // Static, so that the lambda below can read it without a capture; it is set again for each
        // case because each has its own StagePicture.
        static DxDraw::DxSurface* shown;
        shown = stage.Surface();
        SaveThumbnailSources sources;
        sources.stagePicture = [] { return shown; };
        sources.loadPicture = LoadGreen;
        // Comes after the StagePicture is built, since that installs itself as the source and
        // would otherwise replace this pair.
        SetSaveThumbnailSources(sources);
        loadedName.clear();
        SetStageRecord(StageBackground, c.kind, c.code);
        auto record = std::make_unique<SAVEDATA2>();
        std::memset(record.get(), 0, sizeof(SAVEDATA2));
        WriteSaveThumbnail(*record);
        const uint8_t* pixel = ThumbnailPixel(record->thumbnailBits, 70, 50);
        // Green in the thumbnail means the loader's picture was used, blue the stage's; the noted
        // name shows whether the loader was asked at all.
        if (c.loaded) {
            EXPECT_EQ(loadedName, c.loaded) << c.what;
            EXPECT_EQ(pixel[1], 255) << c.what;
            EXPECT_EQ(pixel[0], 0) << c.what;
        } else {
            EXPECT_TRUE(loadedName.empty()) << c.what;
            EXPECT_EQ(pixel[0], 255) << c.what;
            EXPECT_EQ(pixel[1], 0) << c.what;
        }
        ScriptArchive->Release();
        ScriptArchive = nullptr;
    }
}

TEST(ThumbnailSourceChoiceTest, APictureThatDoesNotDecodeEndsTheSaveAsAFatalRecord)
{
    SaveFolder folder;
    TempDir scripts;
    scripts.Write("data/thumb/BG1.png", "x");
    ScriptArchive = OpenDirArchive(scripts.File16("data").c_str());
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    SaveThumbnailSources sources;
    // RaiseException throws, so nothing is returned; the spelled-out return type keeps the lambda
    // assignable to loadPicture.
    sources.loadPicture = [](const char16_t*) -> DxDraw::DxSurface* {
        RaiseException(u"script/scr_gui", 1, 0, u"Script Error: PNG decode error '%s'.", u"thumb/BG1");
    };
    SetSaveThumbnailSources(sources);
    SetStageRecord(StageBackground, StageBackgroundGrp, u"BG10000");
    try {
        SaveToSlot(4, u"");
        ADD_FAILURE() << "the save went on";
    } catch (const SaveDbError&) {
        ADD_FAILURE() << "reported as a database failure";
    } catch (const ExceptionHandle& record) {
        EXPECT_EQ(std::u16string(record.Message), u"Script Error: PNG decode error 'thumb/BG1'.");
    }
    // The exception must leave no database connection open and no half-made slot 4 behind.
    EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    EXPECT_FALSE(SaveSlotExists(4));
    ScriptArchive->Release();
    ScriptArchive = nullptr;
}

TEST(ThumbnailAreaTest, AStoredAreaLoadsThroughFromDibWithinItsBytes)
{
    SaveFolder folder;
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    StagePicture stage(0x123456);
    ASSERT_EQ(SaveToSlot(3, u""), 1);
    std::vector<uint8_t> area(ThumbnailAreaBytes);
    ASSERT_TRUE(ReadSaveThumbnail(3, area.data()));
    // The area starts with the header and the pixel rows follow directly, hence the offset of
    // sizeof(BITMAPINFOHEADER) in the calls below; the size passed is that of the whole area.
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(area.data());

    DxDraw::DxSurface* image = CreateSurface(32);
    ASSERT_TRUE(image->FromDib(header, area.data() + sizeof(BITMAPINFOHEADER), area.size()));
    EXPECT_EQ(image->GetWidth(), 140);
    EXPECT_EQ(image->GetHeight(), 105);
    // The colour comes back; the dialog shows no more of a pixel.
    EXPECT_EQ(std::memcmp(image->PixelAddress(10, 10), "\x56\x34\x12", 3), 0);

    // Damaged headers claim more rows than the area holds: refused, nothing read beyond it.
    for (int32_t height : { 106 * 100, 1 << 20 }) {
        // At 140 * 4 = 560 bytes a row, 10600 rows would need 5,936,000 bytes, where the real 105
        // rows take 58,800.
        header->biHeight = height;
        EXPECT_FALSE(image->FromDib(header, area.data() + sizeof(BITMAPINFOHEADER), area.size())) << height;
    }
    // The height goes back to its true value so that the width alone causes the refusal: 100000 *
    // 4 * 105 is 42,000,000 bytes.
    header->biHeight = 105;
    header->biWidth = 100000;
    EXPECT_FALSE(image->FromDib(header, area.data() + sizeof(BITMAPINFOHEADER), area.size()));
    image->Release();
}

}
