/*
 * Starts the running test program a second time as the demo game and watches it from outside.
 * RunChildGame forks, passes the wanted state in environment variables and executes the disabled
 * test, which steers the game with frame callbacks and timers until the state is reached. The
 * child then prints a marker on standard error, which is a pipe to the parent. On seeing the
 * marker the parent calls onReady once, then collects output until the child ends or a deadline
 * passes. How the child ended comes back in ChildResult.
 */
#include "game/app/child_game.h"

#include "game/app/app.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/game_test_support.h"
#include "game/globals.h"
#include "platform/message_box.h"
#include "platform/qt/input_devices.h"
#include "platform/qt/window.h"
#include "platform/text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace startuptest {
namespace {

constexpr const char* ChildStateVariable = "MORUN_QUIT_CHILD_STATE";
constexpr const char* ChildPlatformVariable = "MORUN_QUIT_CHILD_PLATFORM";
// The parent looks for this text in all the output gathered so far, so it is found even when it
// arrives split over two reads.
constexpr const char* ReadyMarker = "QUIT-CHILD READY";

void SayReady()
{
    std::fprintf(stderr, "%s\n", ReadyMarker);
    std::fflush(stderr);
}

// Says so once the modal widget open now is one of the given caption (any, when empty).
void ReadyWhenModal(QTimer& poll, const QString& caption = {})
{
    // The caption is captured by value because the parameter is gone when the timer fires. The
    // timer is captured by reference and must outlive the connection. Polling works here because
    // timers also fire inside a dialog's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&poll, caption] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || (!caption.isEmpty() && modal->windowTitle() != caption))
            return;
        poll.stop();
        SayReady();
    });
    poll.start(20);
}

// The child: the demo game in this process, brought into the state the parent names. It ends
// the process with the program's own exit code.
TEST(QuitSignalChild, DISABLED_Run)
{
    // Being disabled is not enough: a run that includes disabled tests would start the game, so
    // without the variable the test skips.
    const char* stateName = getenv(ChildStateVariable);
    if (!stateName)
        GTEST_SKIP() << "run by QuitSignal's tests only";
    const std::string state = stateName;
    const std::filesystem::path data = DEMO_DATA_DIR;
    // The tests' own main makes every program headless; the parent may name another platform.
    if (const char* platform = getenv(ChildPlatformVariable))
        setenv("QT_QPA_PLATFORM", platform, 1);
    // Must follow the setting of the platform, which Qt reads when the application object is made.
    EnsureGuiApplication();
    ResetGameGlobals();
    FastPump pump;
    SetFramePump(&pump);
    QTimer poll;
    std::vector<const char*> args{"morun", "-w"};
    if (state == "driver") {
        args.push_back("--SELDRIVER");
        // The poll starts before the game does, as the chooser comes up before the frames that
        // drive the other states.
        ReadyWhenModal(poll, QString::fromUtf8("ドライバの選択"));
    }
    if (state == "nested")
        args.push_back("-d");

    // "window": full screen and back, then a maximize asked for as Qt's own title bar does,
    // each given a second of real time; the frame's sizes are reported, then the game quits.
    const bool realTime = state == "window";
    // With 2 ms or more to a frame, the 3.5 seconds of this state can take up to 1750 frames, so
    // the pump's frame limit is lifted out of the way.
    if (realTime)
        pump.frameLimit = 1 << 30;
    auto report = [](const char* what) {
        const QWidget* frame = static_cast<QWidget*>(GameViewWidget(MainWindow))->window();
        std::fprintf(stderr, "WINDOW %s full=%d %dx%d\n", what, IsWindowFullScreen(MainWindow) ? 1 : 0, frame->width(),
                     frame->height());
    };

    int sessionFrame = 0;
    pump.onFrame = [&](int frame) {
        if (realTime)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The brand logo: a click shows it whole, the next ends it.
        if (frame == 5 || frame == 12)
            InputButtonEvent(0, true);
        if (frame == 6 || frame == 13)
            InputButtonEvent(0, false);
        if (!sessionFrame && CurrentScriptGroup)
            sessionFrame = frame;
        // Acts on one frame only, 40 after the first that had a script group: seen first at frame
        // 30, it acts at frame 70. The clicks above are what lead past the logo.
        if (!sessionFrame || frame != sessionFrame + 40)
            return;
        // At the title, the session's system data read.
        if (state == "title") {
            SayReady();
        } else if (state == "window") {
            report("before");
            PostMessageW(MainWindow, WM_COMMAND, CmdToggleFullScreen, 0);
            // The three timers count from the same moment. Each reports before it asks for the
            // next change, so a line shows the result of the step before it.
            QTimer::singleShot(1000, [report] {
                report("full");
                PostMessageW(MainWindow, WM_COMMAND, CmdToggleFullScreen, 0);
            });
            QTimer::singleShot(2000, [report] {
                report("back");
                static_cast<QWidget*>(GameViewWidget(MainWindow))->window()->windowHandle()->setWindowStates(Qt::WindowMaximized);
            });
            QTimer::singleShot(3500, [report] {
                report("maximize");
                SayReady();
                SetQuitRequest();
            });
        } else if (state == "dialog") {
            // The poll is armed before the command is posted, so it is already running when the
            // dialog takes over the event loop.
            ReadyWhenModal(poll, QString::fromUtf8("サウンド設定"));
            PostMessageW(MainWindow, WM_COMMAND, CmdSoundSettings, 0);
        } else if (state == "box") {
            ReadyWhenModal(poll);
            PostMessageW(MainWindow, WM_CLOSE, 0, 0);
        } else if (state == "nested") {
            // The debug window, then its list of variables over it.
            QObject::connect(&poll, &QTimer::timeout, [&poll] {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal)
                    return;
                if (modal->windowTitle() == QString::fromUtf8("変数一覧")) {
                    poll.stop();
                    SayReady();
                    return;
                }
                for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
                    if (button->text() == QString::fromUtf8("変数一覧")) {
                        // The click runs as an event of its own so that this handler can return
                        // first. If the list opened inside the handler, the poll would be held in
                        // its own timeout and could not see it.
                        QTimer::singleShot(0, button, [button] { button->click(); });
                        break;
                    }
            });
            poll.start(20);
            PostMessageW(MainWindow, WM_COMMAND, CmdShowVariables, 0);
        } else if (state == "inactive") {
            // The window's own pump from here: it sleeps on its events while inactive.
            SetFramePump(nullptr);
            NotifyApplicationActive(false);
            // If the game has become active again by then, the marker is not printed and the
            // parent runs into its time limit.
            QTimer::singleShot(300, [] {
                if (!AppActive)
                    SayReady();
            });
        }
    };
    const std::u16string program = Utf8ToUtf16((data.parent_path() / "bin/morun").string());
    const int code = MorunMain(int(args.size()), args.data(), program.c_str());
    std::fflush(stderr);
    // Skips the test framework's own ending, so the process status is the game's code. _exit does
    // not flush stdio, hence the flush before it.
    _exit(code);
}

}  // namespace

ChildResult RunChildGame(const ProgramTree& tree, const std::string& state, const std::vector<std::string>& extraEnvironment,
                         const std::function<void(pid_t child)>& onReady)
{
    // The child gets this list as its whole environment, so the user's home, display and session
    // settings do not reach it.
    std::vector<std::string> env = {"HOME=" + (tree.dir.Path() / "home").string(),
                                    "XDG_CONFIG_HOME=" + (tree.dir.Path() / "home/.config").string(),
                                    "XDG_RUNTIME_DIR=" + (tree.dir.Path() / "run").string(),
                                    "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin",
                                    std::string(ChildStateVariable) + "=" + state};
    std::string platform = "offscreen";
    for (const std::string& e : extraEnvironment) {
        // The prefix is 16 characters long, so "QT_QPA_PLATFORM=xcb" leaves "xcb". The value
        // travels under another name because the tests' main would overwrite the original.
        if (e.rfind("QT_QPA_PLATFORM=", 0) == 0)
            platform = e.substr(16);
        else
            env.push_back(e);
    }
    env.push_back(std::string(ChildPlatformVariable) + "=" + platform);
    for (const char* passed : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = getenv(passed))
            env.push_back(std::string(passed) + "=" + value);

    int pipeFds[2];
    // A failed pipe gives the default result, whose -1 looks the same as a child that was killed
    // at the limit.
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=QuitSignalChild.DISABLED_Run";
        char disabled[] = "--gtest_also_run_disabled_tests";
        char* argv[] = {self, filter, disabled, nullptr};
        execve(self, argv, envp.data());
        // Reached only if execve fails. The forked copy must not return into the parent's test
        // code.
        _exit(127);
    }
    close(pipeFds[1]);
    // Reading must not block, or a silent child would keep the loop from checking for its end and
    // the deadline.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    ChildResult result;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    Clock::time_point signalled{};
    int status = 0;
    bool ended = false;
    while (!ended) {
        char buffer[512];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            result.errors.append(buffer, size_t(n));
        ended = waitpid(pid, &status, WNOHANG) == pid;
        // A zero time point means the act has not happened yet, which keeps onReady to one call. A
        // child already reaped in this round is passed over, since its process id may no longer be
        // its own.
        if (!ended && signalled == Clock::time_point{} && result.errors.find(ReadyMarker) != std::string::npos) {
            onReady(pid);
            signalled = Clock::now();
            // A program that does not end now is held for good; far more than it needs.
            deadline = signalled + std::chrono::seconds(15);
        }
        if (!ended && Clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child. The exit code and the time stay at -1, but the output so far
            // is returned.
            waitpid(pid, &status, 0);
            close(pipeFds[0]);
            return result;
        }
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char buffer[512];
    ssize_t n;
    // Picks up what the child wrote between the last read and its end.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.errors.append(buffer, size_t(n));
    close(pipeFds[0]);
    if (signalled != Clock::time_point{})
        result.secondsAfterReady = std::chrono::duration<double>(Clock::now() - signalled).count();
    // A death by signal is reported as a shell does it: SIGTERM, 15, gives 143.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace startuptest
