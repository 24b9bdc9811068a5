/*
 * Checks that EnsureDirectory creates each folder a path names up to its last separator, takes
 * what follows as a file name, and answers a regular file in the way with one message box and a
 * ProgramExit of code 1.
 */
#include "game/app/app.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(EnsureDirectory, MakesTheWholePathUpToItsLastSeparator)
{
    TempDir dir;
    MessageBoxScript boxes;
    // Longer than the 259 units a fixed buffer would have kept.
    std::string deep;
    // Ten names of 8 characters and 26 of 9 give 314, so the path passes 300 however short the
    // temporary folder's own path is.
    for (int i = 0; i < 36; ++i)
        deep += "/folder" + std::to_string(i);
    const std::u16string path = Utf8ToUtf16(dir.Path().string() + deep + "//last/") + u"file.ini";
    ASSERT_GT(path.size(), 300u);
    EnsureDirectory(path.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path().string() + deep + "/last"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path().string() + deep + "/last/file.ini"));
    // Again: every folder exists already.
    EnsureDirectory(path.c_str());
    EnsureDirectory(u"/");
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST(EnsureDirectory, AFileInTheWayShowsTheBoxAndEndsWithOne)
{
    TempDir dir;
    dir.Write("blocked", "x");
    MessageBoxScript boxes;
    boxes.Answer(IDOK);
    try {
        // The closing separator makes inner a folder to create, yet the box must name blocked, the
        // part that failed.
        EnsureDirectory((dir.File16("blocked") + u"/inner/").c_str());
        FAIL() << "no exit";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"Error: 無効なディレクトリ名です。(" + dir.File16("blocked") + u")");
    EXPECT_EQ(boxes.Shown()[0].caption, u"エラー");
    // The mask keeps only the icon bits, so the buttons are not checked here.
    EXPECT_EQ(boxes.Shown()[0].type & 0xF0, MB_ICONWARNING);
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

}  // namespace
