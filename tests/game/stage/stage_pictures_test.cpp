/*
 * Draws generated pictures onto the stage surface and reads single pixels back to show which
 * picture won at which place. The composer tests write files into the script folder, draw a code,
 * then compare pixels and message-box texts; no frame has to pass, since the drawing goes straight
 * onto StageSurface. A picture missing from a code ends in a box and drawing goes on, while a file
 * that does not decode ends in an exception.
 */
#include "game/stage/stage_pictures.h"
#include "game/system_config.h"
#include "lib/exception.h"
#include "stage_fixture.h"

namespace stagetest {
namespace {

constexpr Rgb Base{10, 20, 200};
constexpr Rgb Overlay{220, 30, 40};
constexpr Rgb Third{90, 200, 60};

class StagePictures : public StageTest {
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        // BuildStage comes second because the message window's buttons draw from the SYSTEM
        // picture made by StageTest::SetUp, whose TearDown takes the stage down while StageRoot is
        // set.
        BuildStage();
        // A colour no picture has, to see what was drawn over.
        StageSurface->Fill(nullptr, 0x123456, 255);
    }
    Rgb At(int x, int y) const { return SurfaceRgb(StageSurface, x, y); }
};

TEST_F(StagePictures, AGrpCodeDrawsTheBaseThenEachOverlayInOrder)
{
    Write({Picture::Jpg, "BG10000", Base, {0, 0, 800, 600}});
    Write({Picture::Png, "BG12000", Overlay, {100, 100, 300, 300}});
    Write({Picture::Bmp, "BG10030", Third, {0, 0, 800, 600}});
    Write({Picture::Png, "BG10000", Overlay, {0, 0, 800, 600}});  // the .jpg wins
    MessageBoxScript boxes;
    // BG12000 is BG10000 first, then BG12000 for the 2 in the fourth place. The overlay is opaque
    // from 100 to 300 both ways, so (150, 150) shows it and (10, 10) and (400, 400) keep the base,
    // within 3 for the JPEG's loss.
    ComposeGrpImage(u"BG12000");
    EXPECT_TRUE(Near(At(10, 10), Base, 3));
    EXPECT_EQ(At(150, 150), Overlay);
    EXPECT_TRUE(Near(At(400, 400), Base, 3));
    // The 3 in the sixth place adds BG10030 after BG12000; this bitmap has no transparent part, so
    // it covers what was drawn before.
    ComposeGrpImage(u"BG12030");
    EXPECT_EQ(At(10, 10), Third);
    EXPECT_EQ(boxes.Shown().size(), 0u);
}

TEST_F(StagePictures, EveryPictureTypeDecodes)
{
    Write({Picture::Tif, "H010000", Third, {0, 0, 800, 600}});
    Write({Picture::Png, "A000100", Overlay, {200, 0, 400, 600}});
    Write({Picture::Bmp, "A000001", Base, {0, 0, 800, 600}});
    for (const char16_t* name : {u"H010000", u"A000100", u"A000001"}) {
        DxDraw::DxSurface32* s = LoadScriptImage(ScriptArchive, name, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetWidth(), 800);
        EXPECT_EQ(s->GetHeight(), 600);
        s->Release();
    }
}

TEST_F(StagePictures, MissingPicturesAreReportedOneBoxEachAndSkipped)
{
    Write({Picture::Png, "BG10000", Base, {0, 0, 800, 600}});
    MessageBoxScript boxes;
    boxes.Answer(IDOK);
    boxes.Answer(IDOK);
    // The places holding 0 ask for nothing. X in the fourth place asks for BG1X000 and Y in the
    // sixth for BG100Y0, so two boxes come up, in that order, and the base stays drawn.
    ComposeGrpImage(u"BG1X0Y0");
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, u"GRP:画像ファイル BG1X000 がありません。");
    EXPECT_EQ(boxes.Shown()[1].text, u"GRP:画像ファイル BG100Y0 がありません。");
    EXPECT_EQ(boxes.Shown()[0].caption, u"エラー");
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
    EXPECT_EQ(At(10, 10), Base);
}

TEST_F(StagePictures, CodesOfOtherLengthsDrawNothing)
{
    Write({Picture::Png, "BG10000", Base, {0, 0, 800, 600}});
    Write({Picture::Png, "BG1000000", Overlay, {0, 0, 800, 600}});
    MessageBoxScript boxes;
    // These have 0, 1, 2, 6, 8 and 10 characters. Codes of 7 are composed in layers, and one of 9
    // names a single picture, drawn below from BG1000000.
    for (const char16_t* code : {u"", u"B", u"BG", u"BG1000", u"BG100000", u"BG10000000"})
        ComposeGrpImage(code);
    EXPECT_EQ(At(10, 10), (Rgb{0x12, 0x34, 0x56}));
    EXPECT_EQ(boxes.Shown().size(), 0u);
    ComposeGrpImage(u"BG1000000");
    EXPECT_EQ(At(10, 10), Overlay);
}

TEST_F(StagePictures, CharactersStandAtTheirTablePosition)
{
    ChrPositions = {{u'*', 200}, {u'A', 100}};
    ChlPositions = {{u'B', 300}};
    Write({Picture::Png, "H010000", Base, {0, 0, 800, 600}});
    Write({Picture::Png, "A000100", Overlay, {0, 0, 50, 600}});
    Write({Picture::Png, "A000001", Third, {0, 0, 10, 10}});
    Write({Picture::Png, "B000200", Overlay, {0, 0, 50, 600}});
    MessageBoxScript boxes;
    // A010101 splits into background 01 (H010000), body 01 (A000100) and face 01 (A000001). With 3
    // the '*' entry places the figure at 200, although 'A' has one of its own, so x 110 still
    // shows the background.
    DrawCharacterCode(u"A010101", 3);
    EXPECT_EQ(At(10, 300), Base);
    EXPECT_EQ(At(210, 300), Overlay);
    EXPECT_EQ(At(205, 5), Third);
    EXPECT_EQ(At(110, 300), Base);
    // A CHL without a background stands over what the stage held; its letter is looked up in
    // upper case.
    DrawCharacterCode(u"b000200", 4);
    EXPECT_EQ(At(310, 300), Overlay);
    EXPECT_EQ(At(10, 300), Base);
    boxes.Answer(IDOK);
    DrawCharacterCode(u"B000300", 4);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"CHL:画像ファイル B000300 がありません。");
}

TEST_F(StagePictures, ShortCharacterCodesCountMissingFieldsAsNone)
{
    Write({Picture::Png, "H010000", Base, {0, 0, 800, 600}});
    Write({Picture::Png, "A000100", Overlay, {0, 0, 800, 600}});
    MessageBoxScript boxes;
    // A and A0 have no full background field, A01 and A0100 draw H010000, and the two all-zero
    // codes draw nothing, so the background is what stays. Asking for a file that is not there
    // would bring up a box.
    for (const char16_t* code : {u"A", u"A0", u"A01", u"A0100", u"A00000", u"A000000"})
        DrawCharacterCode(code, 3);
    EXPECT_EQ(boxes.Shown().size(), 0u);
    EXPECT_EQ(At(10, 10), Base);
    DrawCharacterCode(u"A0001", 3);
    EXPECT_EQ(At(10, 10), Overlay);
}

TEST_F(StagePictures, LoadErrorsCarryTheirTexts)
{
    // The decoders report the libraries' own messages in boxes too.
    MessageBoxScript boxes;
    WriteBytes("BAD.jpg", "not a jpeg");
    WriteBytes("BADT.tif", "II*\0garbage");
    WriteBytes("BADB.bmp", "BMxx");
    struct Case {
        const char16_t* name;
        int quiet;
        const char16_t* message;
    } cases[] = {
        {u"NONE", 0, u"Script Error: file not found 'NONE'."},
        {u"BAD", 1, u"Script Error: JPEG decode error 'BAD'."},
        {u"BADT", 1, u"Script Error: TIFF decode error 'BADT'."},
        {u"BADB", 1, u"Script Error: BMP decode error 'BADB'."},
    };
    // Decode errors are thrown even with quiet set; quiet silences just the missing file, which
    // gives null below.
    for (const Case& c : cases) {
        try {
            LoadScriptImage(ScriptArchive, c.name, c.quiet);
            ADD_FAILURE() << "no error";
        } catch (const ExceptionHandle& e) {
            EXPECT_EQ(std::u16string(e.Message), c.message);
            EXPECT_EQ(std::u16string(e.Source), u"script/scr_gui");
            EXPECT_EQ(e.Type, 0);
        }
    }
    EXPECT_EQ(LoadScriptImage(ScriptArchive, u"NONE", 1), nullptr);
    // A PNG that does not decode: the library's box, then a record that says so.
    WriteBytes("title/BADP.png", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage garbage");
    // The failed decodes above have left boxes in the list already, so what counts is that it
    // grows.
    const size_t boxesBefore = boxes.Shown().size();
    try {
        LoadScriptImage(ScriptArchive, u"title/BADP", 0);
        ADD_FAILURE() << "no error";
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(std::u16string(e.Message), u"LoadSurfaceArchive_Dx: decode error 'title/BADP.png'.\n");
        EXPECT_EQ(e.Type, 0);
    }
    EXPECT_GT(boxes.Shown().size(), boxesBefore);
    // A picture that does not decode is an error in the composers too.
    WriteBytes("BG20000.jpg", "not a jpeg");
    EXPECT_THROW(ComposeGrpImage(u"BG20000"), ExceptionHandle);
}

TEST_F(StagePictures, LoadScriptFileFindsOrReports)
{
    WriteBytes("_start.txt", "text");
    // The text comes back zero-terminated in a block that the caller has to free.
    char* text = LoadScriptFile(u"_start.txt");
    EXPECT_STREQ(text, "text");
    std::free(text);
    try {
        LoadScriptFile(u"none.txt");
        ADD_FAILURE();
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(std::u16string(e.Message), u"Script: file not found 'none.txt'");
        EXPECT_EQ(std::u16string(e.Source), u"script/scr_gui");
    }
}

TEST(DuplicateWideStringTest, CopiesTheAskedLength)
{
    // A length of -1 copies up to the terminator; 3 keeps BG1 and adds a terminator of its own.
    // Both need delete[].
    char16_t* all = DuplicateWideString(u"SCENE01", -1);
    char16_t* part = DuplicateWideString(u"BG12030", 3);
    EXPECT_EQ(std::u16string(all), u"SCENE01");
    EXPECT_EQ(std::u16string(part), u"BG1");
    delete[] all;
    delete[] part;
}

}  // namespace
}  // namespace stagetest
