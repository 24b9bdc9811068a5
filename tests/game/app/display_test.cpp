// The display: one named but not there at the start says so as no display at all does; one that
// goes away during play (the X server or the Wayland compositor dying) ends the game as a quit
// does, with the ini and the system data written.
#include "game/app/child_game.h"
#include "game/save/save_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace startuptest {
namespace {

// What one run left behind. When no pipe can be made, RunProgram returns it untouched, so -1 means
// the program was never started.
struct Ended {
    int exitCode = -1;
    std::string errors;
};

// Runs the program with exactly this environment and waits for its end.
Ended RunProgram(const std::vector<std::string>& env)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // Descriptor 2 survives the execve below, so what the program and its libraries write to
        // stderr ends up in the pipe.
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        // These pointers reach into the strings of env, which must stay unchanged until the
        // execve. The list has to end with a null pointer.
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(MORUN_PROGRAM_PATH), const_cast<char*>("-w"), nullptr};
        // The environment is replaced, not extended: a DISPLAY or WAYLAND_DISPLAY of the desktop
        // running the tests does not reach the program. execve returns only when it fails.
        execve(MORUN_PROGRAM_PATH, argv, envp.data());
        // _exit skips the exit handlers and stream buffers copied from the test process by fork,
        // which would otherwise run and be flushed a second time.
        _exit(127);
    }
    // The parent's copy of the write end must go first, or the read loop would never see the end
    // of the stream.
    close(pipeFds[1]);
    Ended result;
    char buffer[512];
    ssize_t n;
    // The pipe is emptied before waitpid. The other order could hang: a child with more output
    // than the pipe holds blocks in write and never exits.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.errors.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal end gives its own code, a signal gives 128 plus its number, as a shell does:
    // SIGKILL (9) becomes 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// An X display number nothing serves.
int UnusedDisplay()
{
    // A number counts as free when it has neither a socket nor a lock file, for 150
    // /tmp/.X11-unix/X150 and /tmp/.X150-lock.
    for (int n = 150; n < 250; ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return n;
    return 249;
}

// The run without any display variable is the yardstick. Five more runs, each naming a display or
// a Qt platform that cannot work, must match its exit code and its stderr.
TEST(Display, OneNamedButNotThereSaysWhatNoDisplayAtAllSays)
{
    ProgramTree tree;
    // Home and runtime folder lie inside the tree, so the Wayland name below is looked up in a
    // folder where no compositor listens.
    const std::vector<std::string> home = {"HOME=" + (tree.dir.Path() / "home").string(),
                                           "XDG_RUNTIME_DIR=" + (tree.dir.Path() / "run").string(),
                                           "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin"};
    const std::string display = "DISPLAY=:" + std::to_string(UnusedDisplay());
    const std::string wayland = "WAYLAND_DISPLAY=morun-nowhere";
    const Ended none = RunProgram(home);
    ASSERT_EQ(none.exitCode, 0) << none.errors;
    ASSERT_NE(none.errors.find("ディスプレイの初期化に失敗しました。"), std::string::npos) << none.errors;
    const std::vector<std::vector<std::string>> named = {
        {display}, {wayland}, {display, wayland}, {"QT_QPA_PLATFORM=xcb"}, {"QT_QPA_PLATFORM=wayland", wayland}};
    for (const auto& extra : named) {
        std::vector<std::string> env = home;
        env.insert(env.end(), extra.begin(), extra.end());
        const Ended ended = RunProgram(env);
        SCOPED_TRACE(extra.front());
        EXPECT_EQ(ended.exitCode, none.exitCode);
        // The whole text is compared, not searched for the line, so one additional line printed by
        // Qt is enough to fail.
        EXPECT_EQ(ended.errors, none.errors) << "Qt's own report instead of the program's line";
    }
    EXPECT_FALSE(std::filesystem::exists(tree.UserFolder())) << "it ends before making anything";
}

// A display server of the test's own, killed by it.
class Server {
public:
    // readyFd is the descriptor number the command expects to write its ready line to, or -1 for
    // none. If the pipe fails, pid_ stays -1, Running says false and Kill does nothing.
    Server(const std::vector<std::string>& command, const std::vector<std::string>& env, int readyFd = -1)
    {
        int ready[2] = {-1, -1};
        if (readyFd >= 0 && pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            if (readyFd >= 0) {
                // This close comes before the dup2: the read end may itself have the number
                // readyFd, and closing it afterwards would shut the descriptor just put there.
                close(ready[0]);
                dup2(ready[1], readyFd);
            }
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv, envp;
            for (const std::string& c : command)
                argv.push_back(const_cast<char*>(c.c_str()));
            argv.push_back(nullptr);
            for (const std::string& e : env)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (readyFd >= 0) {
            // With the write end closed here, a server that dies early ends ReadyLine with an
            // empty line instead of leaving it waiting.
            close(ready[1]);
            readFd_ = ready[0];
        }
    }
    ~Server() { Kill(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // What the server wrote to its ready descriptor until it closed it or a line ended.
    std::string ReadyLine()
    {
        std::string line;
        char c;
        // Blocks until a newline, the end of the stream or an error. Without a ready descriptor it
        // yields an empty string at once.
        while (readFd_ >= 0 && read(readFd_, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
    bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Kill()
    {
        if (pid_ > 0) {
            // SIGKILL cannot be caught, so the server has no chance to take leave of its clients.
            // The waitpid makes sure it is gone when Kill returns, and the -1 makes the
            // destructor's later call harmless.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (readFd_ >= 0)
            close(readFd_);
        readFd_ = -1;
    }

private:
    pid_t pid_ = -1;
    int readFd_ = -1;
};

struct LostCase {
    const char* server;  // "x11" or "wayland"
    const char* state;
};

// googletest finds this through the namespace of LostCase, so it must stay beside the type.
// Failures then show "x11 title" instead of raw bytes.
void PrintTo(const LostCase& c, std::ostream* out) { *out << c.server << " " << c.state; }

class DisplayLost : public testing::TestWithParam<LostCase> {};

// Starts an X server ("x11", Xvfb) or a Wayland compositor ("wayland", weston) of 1024 x 768
// for the tree's child; the child's display variables, or empty when it cannot start here.
std::vector<std::string> StartServer(const std::string& kind, const ProgramTree& tree, std::unique_ptr<Server>& server)
{
    if (kind == "x11") {
        if (!std::filesystem::exists("/usr/bin/Xvfb"))
            return {};
        // It picks a free display itself and says which.
        server = std::make_unique<Server>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0",
                                                                   "1024x768x24", "-nolisten", "tcp"},
                                          std::vector<std::string>{"PATH=/usr/bin:/bin"}, 3);
        // Waits for Xvfb to report its number, which also tells that it is up, so no polling is
        // needed here.
        const std::string number = server->ReadyLine();
        if (number.empty() || !server->Running())
            return {};
        return {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + number};
    }
    if (!std::filesystem::exists("/usr/bin/weston"))
        return {};
    const std::string runtime = (tree.dir.Path() / "run").string();
    server = std::make_unique<Server>(std::vector<std::string>{"/usr/bin/weston", "--backend=headless-backend.so",
                                                               "--socket=morun-test", "--width=1024", "--height=768"},
                                      std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin"});
    // weston has no ready descriptor here, so its socket file is the sign. 500 rounds of 10 ms
    // give it about five seconds, and the check after the loop tells a timeout from success.
    for (int i = 0; i < 500 && !std::filesystem::exists(runtime + "/morun-test"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(runtime + "/morun-test") || !server->Running())
        return {};
    return {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=morun-test"};
}

TEST_P(DisplayLost, EndsAsAQuitWithTheIniAndTheSystemDataWritten)
{
    const LostCase& c = GetParam();
    if (!std::filesystem::exists(std::filesystem::path(DEMO_DATA_DIR) / "system.saf"))
        GTEST_SKIP() << "no demo data at " << DEMO_DATA_DIR;
    ProgramTree tree;
    // Declared after the tree and so destroyed before it: weston is killed while its runtime
    // folder inside the tree still exists.
    std::unique_ptr<Server> server;
    const std::vector<std::string> env = StartServer(c.server, tree, server);
    if (env.empty())
        GTEST_SKIP() << "no " << c.server << " display server starts here";
    // The callback ignores the child's pid and strikes at the server instead, so the game learns
    // of the end only through its lost connection.
    const ChildResult result = RunChildGame(tree, c.state, env, [&server](pid_t) { server->Kill(); });
    ASSERT_GE(result.secondsAfterReady, 0) << "never got into the state or never ended:\n" << result.errors;
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // This is how the GNU C++ runtime begins its report of an uncaught exception.
    EXPECT_EQ(result.errors.find("terminate called"), std::string::npos) << result.errors;
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos) << result.errors;
    const std::string db = tree.UserFolder() + "/save.dat";
    ASSERT_TRUE(std::filesystem::exists(db)) << result.errors;
    // The file alone could be an empty database. The COMMON row shows that the system data got
    // into it, exactly once.
    EXPECT_EQ(Query(db, "SELECT name FROM global WHERE name='COMMON';").size(), 1u);
    // The finished morun.ini has no dot after "ini" and passes. A leftover such as morun.ini.x
    // would match.
    for (const auto& entry : std::filesystem::directory_iterator(tree.UserFolder()))
        EXPECT_EQ(entry.path().filename().string().find("morun.ini."), std::string::npos)
            << "an ini write cut short: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Servers, DisplayLost,
                         testing::Values(LostCase{"x11", "title"}, LostCase{"x11", "dialog"}, LostCase{"x11", "inactive"},
                                         LostCase{"wayland", "title"}, LostCase{"wayland", "dialog"}),
                         [](const testing::TestParamInfo<LostCase>& info) {
                             // Test names may hold only letters, digits and underscores, hence
                             // x11_title.
                             return std::string(info.param.server) + "_" + info.param.state;
                         });

// The window keeps its size through full screen and back, and a maximize asked for anyway
// (Qt's own Wayland title bar offers one whatever the window's hints say) is undone without
// the compositor dropping the program.
class WindowStates : public testing::TestWithParam<const char*> {};

TEST_P(WindowStates, FullScreenAndBackAndAMaximizeLeaveTheFrameAtItsSize)
{
    if (!std::filesystem::exists(std::filesystem::path(DEMO_DATA_DIR) / "system.saf"))
        GTEST_SKIP() << "no demo data at " << DEMO_DATA_DIR;
    ProgramTree tree;
    std::unique_ptr<Server> server;
    const std::vector<std::string> env = StartServer(GetParam(), tree, server);
    if (env.empty())
        GTEST_SKIP() << "no " << GetParam() << " display server starts here";
    // The callback does nothing, so neither child nor server is disturbed and the "window" state
    // has to end by itself.
    const ChildResult result = RunChildGame(tree, "window", env, [](pid_t) {});
    ASSERT_GE(result.secondsAfterReady, 0) << result.errors;
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // Cuts out what follows a step's name in the child's output. From "WINDOW full full=1
    // 1024x768" it skips 12 characters, 8 for "WINDOW " and the second space plus 4 for the name,
    // and returns "full=1 1024x768".
    auto step = [&](const std::string& name) {
        const size_t at = result.errors.find("WINDOW " + name + " ");
        return at == std::string::npos ? std::string("missing")
                                       : result.errors.substr(at + 8 + name.size(), result.errors.find('\n', at) - at - 8 - name.size());
    };
    const std::string before = step("before");
    // Only the first seven characters are fixed. The size after them is whatever the window
    // started with, and the later steps are compared with it.
    EXPECT_EQ(before.substr(0, 7), "full=0 ") << result.errors;
    // Full screen must fill the screen, which StartServer makes 1024 x 768 for both kinds of
    // server.
    EXPECT_EQ(step("full"), "full=1 1024x768") << result.errors;
    EXPECT_EQ(step("back"), before) << result.errors;
    EXPECT_EQ(step("maximize"), before) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowStates, testing::Values("x11", "wayland"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace startuptest
