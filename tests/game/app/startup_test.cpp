// The program run in-process: the single-instance lock, the user folder, the data sources, the
// loop of sessions with its menu states, quit signals, errors and the ini written at the end.
#include "dxdraw/surface/surface.h"
#include "game/app/app.h"
#include "game/app/startup_fixture.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/game_test_support.h"
#include "game/globals.h"
#include "game/settings.h"
#include "lib/exception.h"
#include "platform/debug.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/qt/window.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace startuptest {
namespace {

// What the sessions of one run saw.
struct SessionLog {
    // One entry per session in the order they ran; the two state lists below share its index.
    std::vector<int> modes;
    std::vector<uint32_t> backToTitleState, soundSettingsState;
    int menuItems = 0;
    bool sawQuit = false;
};
// Kept at namespace scope because the session runner is a free function and can't reach the
// fixture.
SessionLog sessionLog;
std::function<int(int mode)> sessionBody;

// Stands in for the real session and notes what the menu looks like while the program is up. Its
// result steers the caller's loop: zero ends the run and another number comes back as the mode of
// the next session. With no body set, the run ends after one session.
int RecordingSession(const char16_t* scriptPath, int mode)
{
    EXPECT_EQ(std::u16string(scriptPath), u"_start.txt");
    sessionLog.modes.push_back(mode);
    sessionLog.backToTitleState.push_back(GetMenuState(MainMenu, CmdBackToTitle, MF_BYCOMMAND));
    sessionLog.soundSettingsState.push_back(GetMenuState(MainMenu, CmdSoundSettings, MF_BYCOMMAND));
    sessionLog.menuItems = GetMenuItemCount(MainMenu);
    return sessionBody ? sessionBody(mode) : 0;
}

class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        sessionLog = {};
        sessionBody = nullptr;
        // A test that ends by a signal may leave a request set in this process, which the next run
        // would obey.
        QuitRequest = MenuRequest = 0;
        AppActive = 1;
        SetGameSessionRunner(RecordingSession);
        SetFramePump(&pump);
    }
    void TearDown() override
    {
        // The pump is a member of this fixture, so the global pointer to it must be dropped before
        // the fixture goes.
        SetGameSessionRunner(nullptr);
        SetFramePump(nullptr);
        QuitRequest = MenuRequest = 0;
    }
    int Run(std::vector<const char*> args = {"morun", "-w"})
    {
        return MorunMain(int(args.size()), args.data(), tree.ProgramFile().c_str());
    }

    // Declared before home, which reads its path and is destroyed first; the environment and the
    // current folder are thus restored while the tree still exists.
    ProgramTree tree;
    ScopedHome home{tree};
    MessageBoxScript boxes;
    FastPump pump;
};

TEST_F(StartupTest, SessionsLoopUntilOneReturnsZeroAndTheIniIsWritten)
{
    tree.WriteData();
    // Mode 0 returns 1, mode 1 returns 3 and mode 3 returns 0, so three sessions run with modes 0,
    // 1 and 3.
    sessionBody = [](int mode) { return mode == 0 ? 1 : mode == 1 ? 3 : 0; };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(sessionLog.modes, (std::vector<int>{0, 1, 3}));
    for (uint32_t state : sessionLog.backToTitleState)
        EXPECT_TRUE(state & MF_GRAYED);
    for (uint32_t state : sessionLog.soundSettingsState)
        EXPECT_FALSE(state & MF_GRAYED);
    EXPECT_EQ(sessionLog.menuItems, 2) << "no debug popup without -d";
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
    EXPECT_NE(tree.Ini().find("FullScreen=0"), std::string::npos);
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
    // The shut-down must clear these globals, as later runs in the same process start from them.
    EXPECT_EQ(MainWindow, nullptr);
    EXPECT_EQ(ScriptArchive, nullptr);
    EXPECT_EQ(DrawDevice, nullptr);
}

TEST_F(StartupTest, DebugSwitchKeepsTheDebugPopup)
{
    tree.WriteData();
    EXPECT_EQ(Run({"morun", "-w", "-d"}), 0);
    EXPECT_EQ(sessionLog.menuItems, 3);
}

TEST_F(StartupTest, TheGameDrawsWithTheTwoPixelBlittersUnlessMKeepsToTheOnePixelOnes)
{
    tree.WriteData();
    for (bool keepToOnePixel : {false, true}) {
        bool twoPixel = !keepToOnePixel;
        sessionBody = [&](int) {
            // Asked inside the session, while the switches of this very run are in force.
            twoPixel = MmxBlitEnabled();
            return 0;
        };
        std::vector<const char*> args{"morun", "-w"};
        if (keepToOnePixel)
            args.push_back("-m");
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(twoPixel, !keepToOnePixel) << (keepToOnePixel ? "with -m" : "without -m");
    }
}

TEST_F(StartupTest, TheWindowCanBeMinimizedButNeitherMaximizedNorResized)
{
    tree.WriteData();
    Qt::WindowFlags flags;
    QSize minimum, maximum;
    sessionBody = [&](int) {
        // The view is a child widget; window() climbs to the top-level frame, which carries the
        // flags and size limits. They are copied here because the window is gone once the run
        // returns.
        const QWidget* frame = static_cast<QWidget*>(GameViewWidget(MainWindow))->window();
        flags = frame->windowFlags();
        minimum = frame->minimumSize();
        maximum = frame->maximumSize();
        return 0;
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // With this hint Qt drops its default title bar buttons and shows just those named by the
    // other flags.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    // Equal limits leave no size to resize to.
    EXPECT_EQ(minimum, maximum);
}

TEST_F(StartupTest, MissingDataEndsQuietlyWithTheIniWritten)
{
    // Leaves out sound.saf alone; the other two archives are there.
    tree.WriteData(false);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(sessionLog.modes.empty());
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
    EXPECT_TRUE(boxes.Shown().empty());
}

// The brand logo's picture is read while the program starts, on a thread that shows no box: the
// box its decoding wants comes once, from the game run, before the logo's first frame.
TEST_F(StartupTest, ABoxOfAPictureReadAheadComesOnceBeforeTheFirstFrame)
{
    tree.WriteData(true, PngPicture(800, 600, true));
    boxes.Answer(IDOK);
    size_t boxesAtFirstFrame = 0;
    // Frame 1 is the earliest point the pump can look, so a count of one there proves the box came
    // before anything was drawn.
    pump.onFrame = [&](int frame) {
        if (frame == 1)
            boxesAtFirstFrame = boxes.Shown().size();
    };
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"libpng warning");
    EXPECT_EQ(boxesAtFirstFrame, 1u);
    EXPECT_EQ(sessionLog.modes.size(), 1u);
}

TEST_F(StartupTest, ASecondInstanceEndsAtOnce)
{
    // Held by the test itself, so the run finds the lock taken and plays the part of the second
    // program.
    SingleInstanceLock first;
    ASSERT_EQ(first.Acquire("MORUN"), SingleInstanceLock::Taken);
    tree.WriteData();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(sessionLog.modes.empty());
    // The run must stop before it touches the user's files.
    EXPECT_FALSE(std::filesystem::exists(tree.UserFolder()));
}

TEST_F(StartupTest, AFileWhereTheUserFolderGoesEndsWithCodeOne)
{
    // A plain file takes the name of the parent of the user folder, so that folder can't be made;
    // the message names this path and not the deeper one.
    tree.dir.Write("home/Documents/quorvanell", "not a folder");
    boxes.Answer(IDOK);
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"エラー");
    EXPECT_EQ(boxes.Shown()[0].text, u"Error: 無効なディレクトリ名です。(" + tree.dir.File16("home/Documents/quorvanell") + u")");
}

TEST_F(StartupTest, AFatalRecordThatEndsTheGameRunIsShownAfterTheShutDownWithOne)
{
    tree.WriteData();
    // The third argument becomes the record's Type, and 0 is the kind that is reported. The return
    // type is spelled out because the body never returns a value.
    sessionBody = [](int) -> int { RaiseException(u"act", 7, 0, u"broken"); };
    DebugCapture debug;
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"Tovelmarne 体験版 Exception Error");
    // No owner, because the main window is already destroyed when the box comes.
    EXPECT_EQ(boxes.Shown()[0].owner, nullptr);
    EXPECT_EQ(boxes.Shown()[0].text,
              FormatString16(u"Type: 0\r\nSource: act\r\nLine: 7\r\nPtr: %p\r\nMessage: broken", nullptr));
    EXPECT_EQ(debug.Text(),
              FormatString16(u"DirectX=700\nException Error:\n    Type: 0\n  Source: act\n    Line: 7\n     Ptr: %p\n"
                             u" Message: broken\n",
                             nullptr));
}

TEST_F(StartupTest, AQuietRecordEndsTheGameRunWithZeroAndNoBox)
{
    tree.WriteData();
    // Type 1 marks a quit rather than an error, which is why the same route out of the session
    // ends with 0 here.
    sessionBody = [](int) -> int { RaiseException(u"main", 295, 1, u"Quit"); };
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(StartupTest, ASignalQuitsWithoutTheQuestionAndSavesTheIni)
{
    tree.WriteData();
    int signalFrame = 0;
    pump.onFrame = [&](int frame) {
        // Waits until the session has started, then raises once; signalFrame is both the guard
        // against a second signal and the frame to compare with at the end.
        if (signalFrame == 0 && !sessionLog.modes.empty()) {
            signalFrame = frame;
            raise(SIGTERM);
        }
    };
    sessionBody = [](int) {
        // The settings change in memory; the ini must carry them.
        SkipFrame = 4;
        try {
            // Runs frames until the quit arrives as a thrown record, so the return below it is not
            // reached in a passing run.
            WaitInput(0);
        } catch (const ExceptionHandle& record) {
            sessionLog.sawQuit = record.Type == 1;
            // Passed on, since the record is what carries the quit out to the program.
            throw;
        }
        return 0;
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(sessionLog.sawQuit);
    EXPECT_EQ(pump.frame, signalFrame) << "the frame the signal came on is the last";
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_NE(tree.Ini().find("SkipFrame=4"), std::string::npos);
}

}  // namespace
}  // namespace startuptest
