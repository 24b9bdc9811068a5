// The real program as a separate process.
#include "game/app/startup_fixture.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace startuptest {
namespace {

// Starts the built program as a child process and judges it from outside, by its exit code,
// standard error and the files it leaves in the tree. gtest makes a new fixture for each test, so
// no ini or user folder carries over. Exit code 0 is expected even when nothing could open, so the
// text on standard error tells the cases apart.
class SmokeTest : public testing::Test {
protected:
    std::vector<std::string> Environment(bool display) const { return ProgramEnvironment(tree, display); }
    ProgramTree tree;
};

TEST_F(SmokeTest, ASecondInstanceEndsAtOnceWithZero)
{
    // Declared before the lock, so destroyed after it.
    ScopedHome home(tree);
    SingleInstanceLock first;
    // Must hold while the child runs: without it the child would be the first instance and the
    // checks below would test nothing.
    ASSERT_EQ(first.Acquire("MORUN"), SingleInstanceLock::Taken);
    const ProcessResult result = RunProgram(MORUN_PROGRAM_PATH, Environment(true), std::chrono::seconds(20));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_FALSE(std::filesystem::exists(tree.UserFolder())) << "it must end before making anything";
    // One line that says why nothing opened.
    EXPECT_EQ(result.errors.find("Tovelmarne 体験版 はすでに起動しています。"), 0u) << result.errors;
    // The first line feed is also the last character. Empty output would pass here too, both sides
    // being npos, but the check above rules that out.
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.errors;
}

TEST_F(SmokeTest, NoDisplayGivesOneLineOnStandardErrorAndZero)
{
    const ProcessResult result = RunProgram(MORUN_PROGRAM_PATH, Environment(false), std::chrono::seconds(20));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.errors.find("ディスプレイの初期化に失敗しました。"), std::string::npos) << result.errors;
}

TEST_F(SmokeTest, WithoutDataItSaysWhereItLookedAndWritesTheIni)
{
    // A copy of its own, so that the build's data folder beside the real program is not found.
    const std::filesystem::path copy = tree.dir.Path() / "bin/morun";
    // copy_file makes no folders and throws if the target exists, so the tree needs an empty bin.
    std::filesystem::copy_file(MORUN_PROGRAM_PATH, copy);
    const ProcessResult result = RunProgram(copy.string(), Environment(true), std::chrono::seconds(30));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.errors.find("データがありません。"), std::string::npos) << result.errors;
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
}

TEST_F(SmokeTest, SigtermAfterTheFirstFramesEndsInOrderWithTheIniWritten)
{
    tree.WriteData();
    const std::filesystem::path copy = tree.dir.Path() / "bin/morun";
    std::filesystem::copy_file(MORUN_PROGRAM_PATH, copy);
    // The last argument is text awaited on standard error before the program is told to end.
    const ProcessResult result = RunProgram(copy.string(), Environment(true), std::chrono::seconds(30), "DirectX=700");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("first frame"), std::string::npos) << "only when asked";
}

// The start-up figures time the program to this line.
TEST_F(SmokeTest, TheFirstPresentedFrameIsMarkedOnceWhenAsked)
{
    tree.WriteData();
    const std::filesystem::path copy = tree.dir.Path() / "bin/morun";
    std::filesystem::copy_file(MORUN_PROGRAM_PATH, copy);
    std::vector<std::string> env = Environment(true);
    env.push_back("MORUN_MARK_FIRST_FRAME=1");
    const ProcessResult result = RunProgram(copy.string(), env, std::chrono::seconds(30), "first frame\n");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const size_t mark = result.errors.find("first frame\n");
    ASSERT_NE(mark, std::string::npos) << result.errors;
    // A missing "DirectX=700" gives npos, the largest value, so this fails then too.
    EXPECT_GT(mark, result.errors.find("DirectX=700")) << result.errors;
    EXPECT_EQ(result.errors.find("first frame", mark + 1), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace startuptest
