// The data read ahead while the program starts: which sources the game run takes from it, the
// pictures it hands over once and only to their own archive, and that what fails or wants a box
// on the reading thread is left to the code that needs it, which does it in its place.
#include "game/app/read_ahead.h"

#include "dxdraw/surface/surface.h"
#include "game/app/startup_fixture.h"
#include "game/stage/stage_pictures.h"
#include "lib/archive.h"
#include "platform/message_box.h"
#include "platform/qt/font.h"
#include "platform/text.h"
#include "saf_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace startuptest {
namespace {

namespace fs = std::filesystem;

void Pack(const fs::path& path, std::vector<saf::Entry> files)
{
    fs::create_directories(path.parent_path());
    std::string error;
    ASSERT_TRUE(saf::WriteArchive(saf::Entry::Folder("", std::move(files)), {}, path.string(), &error)) << error;
}

struct Data {
    std::string system = PngPicture(16, 8);
    std::string brand = PngPicture(800, 600);
    bool sound = true;
};

// The three archives in folder (relative to the tree).
void WriteArchives(const ProgramTree& tree, const std::string& folder, const Data& data = {})
{
    const fs::path at = tree.dir.Path() / folder;
    Pack(at / "system.saf", {saf::Entry::File("SYSTEM.png", data.system)});
    Pack(at / "script.saf", {saf::Entry::File("brand.png", data.brand), saf::Entry::File("_start.txt", "x\n")});
    if (data.sound)
        Pack(at / "sound.saf", {saf::Entry::Folder("se", {saf::Entry::File("a.ogg", "OggS")})});
}

std::u16string BinFolder(const ProgramTree& tree) { return Utf8ToUtf16((tree.dir.Path() / "bin").string() + "/"); }

void ReleaseAll(GameSources& sources)
{
    for (IArchive* archive : {sources.system, sources.script, sources.sound})
        if (archive)
            archive->Release();
    sources = GameSources{};
}

int32_t WidthOf(DxDraw::DxSurface32* picture)
{
    if (!picture)
        return -1;
    const int32_t width = picture->GetWidth();
    picture->Release();
    return width;
}

class ReadAheadTest : public testing::Test {
protected:
    void TearDown() override { DropReadAhead(); }

    ProgramTree tree;
    MessageBoxScript boxes;
};

TEST_F(ReadAheadTest, HandsOverTheSourcesAndEachPictureOnceToItsOwnArchive)
{
    WriteArchives(tree, "data");
    StartReadAhead(BinFolder(tree));
    ContinueReadAhead(BinFolder(tree), false);
    GameSources sources;
    ASSERT_TRUE(TakeReadAheadSources(&sources));
    EXPECT_EQ(sources.dataFolder, u"../data/");
    EXPECT_TRUE(ResourceExists(sources.script, u"brand.png"));
    EXPECT_TRUE(ResourceExists(sources.sound, u"se/a.ogg"));
    GameSources again;
    EXPECT_FALSE(TakeReadAheadSources(&again)) << "taken once";

    EXPECT_EQ(TakeReadAheadPicture(sources.script, u"SYSTEM"), nullptr) << "not the archive it was read from";
    EXPECT_EQ(TakeReadAheadPicture(sources.system, u"SYSTEM"), nullptr) << "asked for once";
    EXPECT_EQ(TakeReadAheadPicture(sources.script, u"title"), nullptr) << "never read ahead";
    EXPECT_EQ(WidthOf(TakeReadAheadPicture(sources.script, u"brand")), 800);
    EXPECT_EQ(TakeReadAheadPicture(sources.script, u"brand"), nullptr);

    std::vector<std::u16string> fonts;
    ASSERT_TRUE(TakeReadAheadFonts(&fonts));
    EXPECT_EQ(fonts, Platform::EnumerateJapaneseFonts());
    EXPECT_FALSE(TakeReadAheadFonts(&fonts));
    ReleaseAll(sources);
    EXPECT_TRUE(boxes.Shown().empty());
}

// The game run's choice of sources, made from the program's folder before it is the current one.
TEST_F(ReadAheadTest, FindsTheSourcesWhereTheGameRunLooks)
{
    struct Case {
        const char* name;
        const char* archives;        // where the three archives are
        const char* looseScript;     // a loose script folder with _start.txt, or null
        bool forceArchives;
        const char16_t* dataFolder;
        bool scriptIsFolder;
    };
    const Case cases[] = {
        {"beside the program", "bin", nullptr, false, u"./", false},
        {"in ../data", "data", nullptr, false, u"../data/", false},
        {"loose script folder", "data", "data/script", false, u"../data/", true},
        {"loose folder but -a", "data", "data/script", true, u"../data/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramTree here;
        WriteArchives(here, c.archives);
        if (c.looseScript) {
            here.dir.Write(std::string(c.looseScript) + "/data/_start.txt", "loose\n");
            here.dir.Write(std::string(c.looseScript) + "/data/brand.png", PngPicture(32, 24));
            here.dir.Write(std::string(c.looseScript) + "/sound/se/b.ogg", "OggS");
        }
        StartReadAhead(BinFolder(here));
        ContinueReadAhead(BinFolder(here), c.forceArchives);
        GameSources sources;
        ASSERT_TRUE(TakeReadAheadSources(&sources));
        EXPECT_EQ(sources.dataFolder, c.dataFolder);
        EXPECT_EQ(ResourceExists(sources.sound, u"se/b.ogg"), c.scriptIsFolder);
        EXPECT_EQ(WidthOf(TakeReadAheadPicture(sources.script, u"brand")), c.scriptIsFolder ? 32 : 800);
        EXPECT_EQ(WidthOf(TakeReadAheadPicture(sources.system, u"SYSTEM")), 16);
        ReleaseAll(sources);
        DropReadAhead();
    }
}

TEST_F(ReadAheadTest, NothingIsHandedOverWhenASourceIsMissingOrTheFolderChanged)
{
    struct Case {
        const char* name;
        bool sound;
        const char* continueFolder;  // relative to the tree; null: the program's folder
        const char* startFolder;     // null: the program's folder
    };
    const Case cases[] = {
        {"no sound.saf", false, nullptr, nullptr},
        {"another program folder", true, "data/", nullptr},
        {"a relative program folder", true, nullptr, "bin/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramTree here;
        Data data;
        data.sound = c.sound;
        WriteArchives(here, "data", data);
        StartReadAhead(c.startFolder ? Utf8ToUtf16(c.startFolder) : BinFolder(here));
        ContinueReadAhead(c.continueFolder ? Utf8ToUtf16((here.dir.Path() / c.continueFolder).string())
                                           : c.startFolder ? Utf8ToUtf16(c.startFolder) : BinFolder(here),
                          false);
        GameSources sources;
        EXPECT_FALSE(TakeReadAheadSources(&sources));
        EXPECT_EQ(sources.system, nullptr);
        DropReadAhead();
    }
}

// The reading thread shows no box: a picture that wants one is not handed over, and the game
// run's own load shows it, once, where it always did.
TEST_F(ReadAheadTest, APictureThatWantsABoxIsLeftToTheMainThread)
{
    Data data;
    data.system = PngPicture(16, 8, true);
    WriteArchives(tree, "data", data);
    StartReadAhead(BinFolder(tree));
    ContinueReadAhead(BinFolder(tree), false);
    GameSources sources;
    ASSERT_TRUE(TakeReadAheadSources(&sources));
    EXPECT_EQ(TakeReadAheadPicture(sources.system, u"SYSTEM"), nullptr);
    EXPECT_EQ(WidthOf(TakeReadAheadPicture(sources.script, u"brand")), 800);
    EXPECT_TRUE(boxes.Shown().empty());

    EXPECT_EQ(WidthOf(LoadScriptImage(sources.system, u"SYSTEM", 0)), 16);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"libpng warning");
    ReleaseAll(sources);
}

}  // namespace
}  // namespace startuptest
