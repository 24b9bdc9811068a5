// The real program as a separate process.
#include "game/app/startup_fixture.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace startuptest {
namespace {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not end by itself in time
    std::string errors;
};

// Runs the program with exactly the given environment; kills it after the time limit. With a
// marker, SIGTERM goes to it a little after the marker first shows on its standard error.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& env,
                         std::chrono::milliseconds limit, const std::string& marker = {})
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-w"), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    bool signalled = false;
    while (!ended) {
        char buffer[512];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            result.errors.append(buffer, size_t(n));
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && !signalled && !marker.empty() && result.errors.find(marker) != std::string::npos) {
            // Frames run from here on.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGTERM);
            signalled = true;
        }
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pipeFds[0]);
            return result;
        }
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.errors.append(buffer, size_t(n));
    close(pipeFds[0]);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

class SmokeTest : public testing::Test {
protected:
    std::vector<std::string> Environment(bool display) const
    {
        std::vector<std::string> env = {"HOME=" + (tree.dir.Path() / "home").string(),
                                        "XDG_CONFIG_HOME=" + (tree.dir.Path() / "home/.config").string(),
                                        "XDG_RUNTIME_DIR=" + (tree.dir.Path() / "run").string(),
                                        "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin"};
        if (display)
            env.push_back("QT_QPA_PLATFORM=offscreen");
        if (const char* asan = getenv("ASAN_OPTIONS")) {
            env.push_back(std::string("ASAN_OPTIONS=") + asan);
            // The caches the GUI and font libraries keep for the process's life, as the tests'
            // own main leaves out.
            const auto suppressions = tree.dir.Write("lsan.supp", "leak:libQt6\nleak:libfontconfig\nleak:libdbus\n");
            env.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
        }
        return env;
    }
    ProgramTree tree;
};

TEST_F(SmokeTest, ASecondInstanceEndsAtOnceWithZero)
{
    ScopedHome home(tree);
    SingleInstanceLock first;
    ASSERT_EQ(first.Acquire("MORUN"), SingleInstanceLock::Taken);
    const ProcessResult result = RunProgram(MORUN_PROGRAM_PATH, Environment(true), std::chrono::seconds(20));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_FALSE(std::filesystem::exists(tree.UserFolder())) << "it must end before making anything";
    // One line that says why nothing opened.
    EXPECT_EQ(result.errors.find("Tovelmarne 体験版 はすでに起動しています。"), 0u) << result.errors;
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
    const ProcessResult result = RunProgram(copy.string(), Environment(true), std::chrono::seconds(30), "DirectX=700");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace startuptest
