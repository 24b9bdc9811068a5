// The whole game in-process on the demo data: the brand logo, the title with a button under the
// mouse, the extras menu with the album, the manual, a new game whose first page types out,
// back to the title by the menu, and the exit button.
// A second session saves with a comment from the menu, opens the backlog, goes back to the
// title, loads that slot and quits through the window's close.
// With MORUN_SCREENSHOT_DIR set, the title and the screens are written there as PNG.
#include "game/app/app.h"
#include "game/app/session.h"
#include "game/app/startup_fixture.h"
#include "game/common_data.h"
#include "game/dialogs/save_load_dialog.h"
#include "game/frame/input_state.h"
#include "game/game_test_support.h"
#include "game/globals.h"
#include "game/stage/sound_front.h"
#include "game/save/save_records.h"
#include "game/save/save_fixtures.h"
#include "game/save/save_test_support.h"
#include "game/stage/stage.h"
#include "game/system_config.h"
#include "platform/message_box.h"
#include "platform/qt/dialog.h"
#include "platform/qt/input_devices.h"
#include "platform/qt/window.h"
#include "platform/text.h"
#include "script/interpreter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace startuptest {
namespace {

// Sends the event straight to the view, which handles it before this returns, so the real mouse
// pointer is not moved. x and y are in the view's own coordinates, and Qt wants the matching
// global position too.
void MoveCursor(int x, int y)
{
    auto* view = static_cast<QWidget*>(GameViewWidget(MainWindow));
    const QPointF local(x, y);
    QMouseEvent move(QEvent::MouseMove, local, view->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

uint32_t PixelAt(int x, int y)
{
    const PixelView picture = PresentedPicture(MainWindow);
    // The pitch is in bytes and a pixel takes four, so pitch / 4 is the step between rows: with a
    // pitch of 3200, the pixel (130, 360) is at 360 * 800 + 130 = 288130. The mask drops the top
    // byte, which is no part of the colour.
    return static_cast<const uint32_t*>(picture.bits)[y * (picture.pitch / 4) + x] & 0xFFFFFF;
}

// Does nothing unless the variable is set, so the tests don't depend on the pictures.
void Shot(const char* name)
{
    if (const char* folder = getenv("MORUN_SCREENSHOT_DIR"))
        SavePresentedPicturePng(MainWindow, std::string(folder) + "/" + name);
}

// The demo game run in-process from its build folder, on frames of a virtual clock.
class WholeSession : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp, and the test's body is then not run.
        if (!std::filesystem::exists(data / "system.saf"))
            GTEST_SKIP() << "no demo data at " << data;
        ResetGameGlobals();
        QuitRequest = 0;  // a quit by the window's close stays set after the program returns
        SetFramePump(&pump);
    }
    void TearDown() override { SetFramePump(nullptr); }
    int RunGame()
    {
        const char* args[] = {"morun", "-w"};
        // The path lies in the demo's own build folder, so the archives are read from there, while
        // home sends the saves and the ini to the temporary tree.
        const std::u16string program = Utf8ToUtf16((data.parent_path() / "bin/morun").string());
        return MorunMain(2, args, program.c_str());
    }
    // The brand logo: a click shows it whole, the next ends the wait.
    static void PassTheLogo(int frame)
    {
        // Each press is held for one frame: down at 5 and up at 6, then down at 12 and up at 13.
        if (frame == 5 || frame == 12)
            InputButtonEvent(0, true);
        if (frame == 6 || frame == 13)
            InputButtonEvent(0, false);
    }

    const std::filesystem::path data = DEMO_DATA_DIR;
    ProgramTree tree;
    ScopedHome home{tree};
    MessageBoxScript boxes;
    FastPump pump;
};

TEST_F(WholeSession, LogoTitleExtrasAlbumManualNewGameBackToTitleAndExit)
{
    std::vector<std::u16string> music;
    // The observer writes to a local list, so it has to be removed after the run and before the
    // test returns.
    SetSoundCallObserver([&](const SoundCall& call) {
        // Channel 0 carries the music, so sound effects on other channels are left out of the
        // list.
        if (call.kind == SoundCall::Play && call.channel == 0)
            music.push_back(call.path);
    });

    // Buttons by index: the title's 0 manual, 4 extras, 5 exit; the extras' 0 album.
    auto button = [](int i) { return POINT{TitleMenuOrigin.x + 124, TitleMenuOrigin.y + 48 * i + 20}; };
    // Frames count from 1, so zero in this and the other frame variables means that the moment has
    // not come yet.
    int sessionFrame = 0;
    uint32_t titlePixel = 0, hoverPixel = 0, normalPixel = 0;
    bool backToTitleOn = false, loadGrey = false, soundSettingsGreyInLogo = false;
    size_t musicBeforeAlbum = 0;
    int storyFrame = 0, titleAgainFrame = 0, exitFrame = 0;
    uint32_t storyPixel = 0;
    bool loadOnInStory = false;
    auto click = [](int which) {
        InputButtonEvent(which, true);
    };
    // Plays the user: called at the start of each frame, it moves the mouse and presses buttons by
    // frame number and takes samples for the expectations after the run. The test can't act in any
    // other way, since RunGame returns only at the program's end.
    pump.onFrame = [&](int frame) {
        if (frame == 3)
            soundSettingsGreyInLogo = GetMenuState(MainMenu, CmdSoundSettings, MF_BYCOMMAND) & MF_GRAYED;
        PassTheLogo(frame);
        // The script group appears when the session begins. Later times are counted from that
        // frame, so the length of the logo doesn't matter.
        if (!sessionFrame && CurrentScriptGroup)
            sessionFrame = frame;
        if (!sessionFrame)
            return;
        const int in = frame - sessionFrame;
        // One full click: the cursor moves at when, the button goes down two frames later and up
        // one after that. at(50, ...) moves at 50, presses at 52 and releases at 53, so the game
        // sees the hover first.
        auto at = [&](int when, POINT p, int which) {
            if (in == when)
                MoveCursor(p.x, p.y);
            if (in == when + 2)
                click(which);
            if (in == when + 3)
                InputButtonEvent(which, false);
        };
        // The cursor may start over a button (where the last program left it).
        if (in == 36)
            MoveCursor(10, 10);
        // The plain look of the button is sampled before the cursor moves onto it in the same
        // step; three frames later the hover look is taken at the same point.
        if (in == 40) {
            titlePixel = PixelAt(10, 10);
            normalPixel = PixelAt(button(1).x, button(1).y);
            backToTitleOn = !(GetMenuState(MainMenu, CmdBackToTitle, MF_BYCOMMAND) & MF_GRAYED);
            loadGrey = GetMenuState(MainMenu, CmdLoad, MF_BYCOMMAND) & MF_GRAYED;
            MoveCursor(button(1).x, button(1).y);
        }
        if (in == 43) {
            hoverPixel = PixelAt(button(1).x, button(1).y);
            Shot("title.png");
        }
        at(50, button(4), 0);   // extras
        // Counted before the album is clicked at 62, so any later growth of the list is music
        // started after that.
        if (in == 60)
            musicBeforeAlbum = music.size();
        at(60, button(0), 0);   // the album
        if (in == 100)
            Shot("album.png");
        at(110, POINT{400, 300}, 1);  // leave the album
        at(140, POINT{400, 300}, 1);  // leave the extras
        at(170, button(0), 0);  // the manual
        if (in == 200)
            Shot("manual.png");
        at(210, POINT{400, 300}, 1);  // close it
        at(240, button(1), 0);  // a new game
        // The stage exists only while a story runs, so its first appearance marks the start of the
        // new game.
        if (!storyFrame && StageRoot)
            storyFrame = frame;
        // 400 frames are 6.4 seconds of virtual time, enough for the first page to type out.
        if (storyFrame && frame == storyFrame + 400) {
            Shot("story.png");
            storyPixel = PixelAt(400, 500);
            loadOnInStory = !(GetMenuState(MainMenu, CmdLoad, MF_BYCOMMAND) & MF_GRAYED);
            // Posted rather than sent, so the command is handled by the message processing, as a
            // click in the menu would be.
            PostMessageW(MainWindow, WM_COMMAND, CmdBackToTitle, 0);
        }
        // The stage going away after the request tells that the story has been torn down.
        if (storyFrame && !titleAgainFrame && frame > storyFrame + 400 && !StageRoot)
            titleAgainFrame = frame;
        // Counts again from the return of the title, giving it 60 frames before the exit button is
        // clicked.
        if (titleAgainFrame) {
            const int again = frame - titleAgainFrame;
            if (again == 60)
                MoveCursor(button(5).x, button(5).y);
            if (again == 62)
                click(0);
            if (again == 63) {
                InputButtonEvent(0, false);
                exitFrame = frame;
            }
        }
    };

    const int code = RunGame();
    SetSoundCallObserver(nullptr);

    EXPECT_EQ(code, 0);
    // These come before the timing checks, because a frame number still at zero would make the
    // differences meaningless.
    ASSERT_NE(storyFrame, 0) << "the story never began";
    ASSERT_NE(exitFrame, 0) << "the title never came back";
    // Fewer than 40 frames is less than 640 ms of virtual time after the click.
    EXPECT_LT(pump.frame - exitFrame, 40) << "the exit button ends at once, after the fade-out";
    EXPECT_TRUE(loadOnInStory);
    EXPECT_NE(storyPixel, 0u) << "the message window shows";
    EXPECT_TRUE(soundSettingsGreyInLogo);
    EXPECT_NE(titlePixel, 0u) << "the title's background shows";
    EXPECT_NE(hoverPixel, normalPixel) << "the button under the mouse shows its other cell";
    EXPECT_TRUE(backToTitleOn);
    EXPECT_TRUE(loadGrey);
    ASSERT_FALSE(music.empty());
    EXPECT_NE(music[0].find(TitleBgm), std::u16string::npos);
    EXPECT_GT(music.size(), musicBeforeAlbum) << "the title music again after the album";
    // No box belongs to this walk, so each one shown fails the test with its own text.
    for (const ShownMessageBox& box : boxes.Shown())
        ADD_FAILURE() << "a box: " << Utf16ToUtf8(box.caption) << ": " << Utf16ToUtf8(box.text);
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(tree.UserFolder() + "/save.dat")) << "the system data is saved";
}

TEST_F(WholeSession, SaveWithACommentBacklogBackToTitleLoadAndQuitByTheClose)
{
    DialogScript dialogs;
    // Two dialogs are expected in this order: the first saves to the top row with a comment, the
    // second loads that row. They are queued before the run because the dialogs open inside its
    // frames, where the test can't step in.
    dialogs.Expect(SaveLoadDialogId).Select(IDC_SAVE_LIST, 0).Type(IDC_SAVE_COMMENT, u"はじめから").Click(IDC_OK);
    dialogs.Expect(SaveLoadDialogId).Select(IDC_SAVE_LIST, 0).Click(IDC_OK);

    // The title's button 2 is つづきから.
    auto load = [] { return POINT{TitleMenuOrigin.x + 124, TitleMenuOrigin.y + 48 * 2 + 20}; };
    int sessionFrame = 0, storyFrame = 0, titleAgainFrame = 0, resumedFrame = 0, closeFrame = 0;
    uint32_t savedPage = 0, resumedPage = 0;
    uint32_t beforeNotice = 0, notice = 0, afterNotice = 0, storyPixel = 0, backlogPixel = 0, closedBacklogPixel = 0;
    bool noticeSeenAfterSave = false;
    // A one-frame press: down at when and up in the next frame. The time can be counted from any
    // start, so it serves the session, the story and the second title alike.
    auto press = [](int frame, int when, int which) {
        if (frame == when)
            InputButtonEvent(which, true);
        if (frame == when + 1)
            InputButtonEvent(which, false);
    };
    pump.onFrame = [&](int frame) {
        PassTheLogo(frame);
        if (!sessionFrame && CurrentScriptGroup)
            sessionFrame = frame;
        if (!sessionFrame)
            return;
        const int in = frame - sessionFrame;
        if (in == 40)
            MoveCursor(TitleMenuOrigin.x + 124, TitleMenuOrigin.y + 48 + 20);
        press(in, 42, 0);  // a new game
        if (!storyFrame && StageRoot)
            storyFrame = frame;
        if (!storyFrame)
            return;
        const int story = frame - storyFrame;
        // The samples come before the save is posted, so they show the page without the notice and
        // remember the page that the slot must hold.
        if (story == 399) {
            beforeNotice = PixelAt(130, 360);
            storyPixel = PixelAt(400, 500);
            savedPage = CurrentPage;
            PostMessageW(MainWindow, WM_COMMAND, CmdSave, 0);
        }
        // 21 frames after the request the dialog must have been answered and the notice be up; a
        // count of exactly one shows that the save dialog came and the load dialog has not.
        if (story == 420) {
            notice = PixelAt(130, 360);
            noticeSeenAfterSave = dialogs.Shown().size() == 1;
            Shot("saved.png");
        }
        // 161 frames after the request, about 2.6 seconds of virtual time, the same pixel should
        // be back to its first colour.
        if (story == 560) {
            afterNotice = PixelAt(130, 360);
            MoveCursor(770, 450);  // the backlog's side button
        }
        press(story, 562, 0);
        // Samples the same point as storyPixel, so a difference means that the backlog covers the
        // message window there.
        if (story == 600) {
            backlogPixel = PixelAt(400, 500);
            Shot("backlog.png");
        }
        press(story, 610, 1);  // leave the backlog
        if (story == 650)
            closedBacklogPixel = PixelAt(400, 500);
        if (story == 660)
            PostMessageW(MainWindow, WM_COMMAND, CmdBackToTitle, 0);
        // Looks only after the request at 660, when a missing stage means the story was left.
        if (!titleAgainFrame && story > 660 && !StageRoot)
            titleAgainFrame = frame;
        if (!titleAgainFrame)
            return;
        const int again = frame - titleAgainFrame;
        if (again == 60)
            MoveCursor(load().x, load().y);
        press(again, 62, 0);
        // The stage was gone when the title came back, so one that appears after this click comes
        // from the load.
        if (!resumedFrame && again > 62 && StageRoot)
            resumedFrame = frame;
        if (!resumedFrame)
            return;
        const int resumed = frame - resumedFrame;
        if (resumed == 300) {
            resumedPage = CurrentPage;
            Shot("resumed.png");
            // The answer is queued before the close, since closing brings up the question and the
            // script must have a reply ready.
            boxes.Answer(IDYES);
            static_cast<QWidget*>(GameViewWidget(MainWindow))->window()->close();
            closeFrame = frame;
        }
    };

    // Stays at -1 if the run throws, for instance at the pump's frame limit, so the next check
    // fails as well.
    int code = -1;
    EXPECT_NO_THROW(code = RunGame());

    EXPECT_EQ(code, 0);
    ASSERT_NE(storyFrame, 0) << "the story never began";
    ASSERT_NE(titleAgainFrame, 0) << "the title never came back";
    ASSERT_NE(resumedFrame, 0) << "the load never resumed the story";
    ASSERT_NE(closeFrame, 0);
    // Fewer than 60 frames is less than 960 ms of virtual time.
    EXPECT_LT(pump.frame - closeFrame, 60) << "Yes to the question quits at once";

    ASSERT_EQ(dialogs.Shown().size(), 2u);
    EXPECT_EQ(dialogs.Shown()[0].caption, u"セーブ");
    EXPECT_EQ(dialogs.Shown()[1].caption, u"ロード");
    EXPECT_EQ(dialogs.UnexpectedCount(), 0);
    EXPECT_TRUE(noticeSeenAfterSave);
    EXPECT_NE(notice, beforeNotice) << "the notice shows over the page";
    EXPECT_EQ(afterNotice, beforeNotice) << "the notice goes after its time";
    EXPECT_NE(backlogPixel, storyPixel) << "the backlog covers the message window";
    EXPECT_EQ(closedBacklogPixel, storyPixel) << "the message window back after the backlog";
    EXPECT_NE(savedPage, 0u);
    EXPECT_EQ(resumedPage, savedPage) << "the story resumes on the saved page";

    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"終了してもよろしいですか？");
    EXPECT_EQ(boxes.Shown()[0].caption, u"終了");
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
    // No answer left over, so the question really was asked.
    EXPECT_EQ(boxes.PendingAnswers(), 0u);

    const std::string db = tree.UserFolder() + "/save.dat";
    // Rows in the dialog's list count from 0 but the numbers in the database from 1, so the top
    // row is number 1.
    const Rows slot = Query(db, "SELECT header FROM entry WHERE number=1;");
    ASSERT_EQ(slot.size(), 1u);
    ASSERT_TRUE(slot[0][0].has_value());
    // The size must match before the fields are read by their offsets, or the reads could run past
    // the end of the stored bytes.
    ASSERT_EQ(slot[0][0]->size(), sizeof(SAVEDATA2));
    const char* header = slot[0][0]->data();
    const char* comment = header + offsetof(SAVEDATA2, comment);
    // The length is bounded by the field, as a comment that fills it has no closing zero.
    EXPECT_EQ(Cp932ToUtf16(std::string(comment, strnlen(comment, SaveCommentBytes))), u"はじめから");
    uint32_t storedPage = 0;
    // Copied out because bytes held in a string need not be aligned for a 32-bit read.
    std::memcpy(&storedPage, header + offsetof(SAVEDATA2, page), sizeof storedPage);
    EXPECT_EQ(storedPage, savedPage);

    const Rows common = Query(db, "SELECT value_bin FROM global WHERE name='COMMON';");
    ASSERT_EQ(common.size(), 1u);
    ASSERT_TRUE(common[0][0].has_value());
    ASSERT_EQ(common[0][0]->size(), sizeof(CommonDataRecord));
    int32_t lastSlot = -1;
    std::memcpy(&lastSlot, common[0][0]->data() + offsetof(CommonDataRecord, lastSlot), sizeof lastSlot);
    // The record holds the list's index, so the slot with number 1 is kept as 0.
    EXPECT_EQ(lastSlot, 0) << "the slot saved last is kept in the system data";
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
}

std::vector<int> sessionResults;
// Runs the first session for real and notes its result; the second call returns 0, which ends the
// program's loop without playing the title again.
int FirstSessionOnly(const char16_t* scriptPath, int mode)
{
    if (!sessionResults.empty())
        return 0;
    sessionResults.push_back(RunGameSession(scriptPath, mode));
    return sessionResults.back();
}

// Back to the title asked for while the title fades in: the title shows again through a new
// session, and the first one still saves the system data.
TEST_F(WholeSession, BackToTitleDuringTheTitlesFadeInStartsTheTitleAgain)
{
    // The list lives at namespace scope, and an entry from an earlier run would keep even the
    // first session from running.
    sessionResults.clear();
    SetGameSessionRunner(FirstSessionOnly);
    int sessionFrame = 0;
    pump.onFrame = [&](int frame) {
        PassTheLogo(frame);
        if (!sessionFrame && CurrentScriptGroup)
            sessionFrame = frame;
        // Three frames into the session the title is still fading in.
        if (sessionFrame && frame == sessionFrame + 3)
            PostMessageW(MainWindow, WM_COMMAND, CmdBackToTitle, 0);
    };
    const int code = RunGame();
    SetGameSessionRunner(nullptr);

    EXPECT_EQ(code, 0);
    // The session asks for mode 1, the title again. There is one entry because the second call
    // does not record anything.
    EXPECT_EQ(sessionResults, std::vector<int>{1});
    EXPECT_TRUE(std::filesystem::exists(tree.UserFolder() + "/save.dat"));
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

std::vector<int> sessionModes;
// Notes the mode before it plays the session, so the list's size already tells the pump that a
// session has begun.
int RecordingSessions(const char16_t* scriptPath, int mode)
{
    sessionModes.push_back(mode);
    return RunGameSession(scriptPath, mode);
}

// A menu request that lands in the frame after the story's stage has gone is taken as the run
// takes one, and the game goes on to a quit that writes the ini.
TEST_F(WholeSession, AMenuRequestInTheRunsLastFrameIsTakenAndTheGameGoesOn)
{
    enum Request { Title, StepBack, Load };
    // Mode 1 is the title again and mode 2 a loaded slot. Of a load and a request for the title
    // the later one decides: load then title gives 1, title then load gives 2. A step back changes
    // nothing once the stage is gone, so the earlier request stands.
    const struct {
        const char* label;
        Request ending;    // ends the story
        Request lastFrame; // in the frame after the tear-down
        std::vector<int> modes;
    } cases[] = {
        {"back to the title after a load", Load, Title, {0, 1}},
        {"a load after back to the title", Title, Load, {0, 2}},
        {"a step back after back to the title", Title, StepBack, {0, 1}},
        {"a step back after a load", Load, StepBack, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // SetUp runs once for all four cases, so each repeats the reset to start as a fresh
        // program would.
        ResetGameGlobals();
        QuitRequest = MenuRequest = 0;
        AppActive = 1;
        // Removes what the case before left, so the ini found at the end was written by this run.
        std::filesystem::remove_all(tree.UserFolder());
        // The load needs a slot to pick, so a database with slot 1 is written before the program
        // starts; the dialog shows it as row 0.
        savefixture::Content content;
        content.entries.push_back(savefixture::BlankSlot(1));
        savefixture::Write(tree.SaveDat(), content);
        sessionModes.clear();
        SetGameSessionRunner(RecordingSessions);
        // The box script is shared by the four cases, so only boxes from this index on belong to
        // the current one.
        const size_t boxesBefore = boxes.Shown().size();
        DialogScript dialogs;
        // Queues the reply that a request will need before posting it: the load opens a dialog and
        // the step back asks a question, while the return to the title needs neither.
        auto post = [&](Request request) {
            if (request == Load)
                dialogs.Expect(SaveLoadDialogId).Select(IDC_SAVE_LIST, 0).Click(IDC_OK);
            if (request == StepBack)
                boxes.Answer(IDYES);
            PostMessageW(MainWindow, WM_COMMAND, request == Title ? CmdBackToTitle : request == Load ? CmdLoad : CmdStepBack,
                         0);
        };
        int sessionFrame = 0, storyFrame = 0, lastFrame = 0, nextFrame = 0;
        bool closed = false;
        pump.onFrame = [&](int frame) {
            PassTheLogo(frame);
            if (!sessionFrame && CurrentScriptGroup)
                sessionFrame = frame;
            if (!sessionFrame)
                return;
            const int in = frame - sessionFrame;
            if (in == 40)
                MoveCursor(TitleMenuOrigin.x + 124, TitleMenuOrigin.y + 48 + 20);
            if (in == 42)
                InputButtonEvent(0, true);
            if (in == 43)
                InputButtonEvent(0, false);
            if (!storyFrame && StageRoot)
                storyFrame = frame;
            if (storyFrame && frame == storyFrame + 200)
                post(c.ending);
            // The first frame without a stage is the one under test: the story is torn down, but
            // its session has not yet returned. Setting lastFrame keeps the second request to a
            // single post.
            if (storyFrame && !lastFrame && frame > storyFrame + 200 && !StageRoot) {
                lastFrame = frame;
                post(c.lastFrame);
            }
            // Two modes noted means that the second session has started, whichever request brought
            // it.
            if (lastFrame && !nextFrame && sessionModes.size() == 2)
                nextFrame = frame;
            // Gives the new session 60 frames, then closes the window with the Yes already queued.
            if (nextFrame && frame == nextFrame + 60 && !closed) {
                boxes.Answer(IDYES);
                static_cast<QWidget*>(GameViewWidget(MainWindow))->window()->close();
                closed = true;
            }
        };
        int code = -1;
        EXPECT_NO_THROW(code = RunGame());
        SetGameSessionRunner(nullptr);

        EXPECT_EQ(code, 0);
        ASSERT_NE(lastFrame, 0) << "the story never ended";
        EXPECT_TRUE(closed) << "no session after the story";
        EXPECT_EQ(sessionModes, c.modes);
        for (size_t i = boxesBefore; i < boxes.Shown().size(); ++i)
            EXPECT_TRUE(boxes.Shown()[i].expected) << Utf16ToUtf8(boxes.Shown()[i].text);
        // Nothing may be left in either queue, which proves that each request brought up its
        // question or dialog and was not just dropped.
        EXPECT_EQ(boxes.PendingAnswers(), 0u);
        EXPECT_EQ(dialogs.UnexpectedCount(), 0);
        EXPECT_EQ(dialogs.PendingEntries(), 0u);
        EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos) << "the quit writes the ini";
    }
}

// Alt+Enter is the full-screen toggle and nothing else: twice at a page wait, the page stays.
TEST_F(WholeSession, AltEnterAtAPageWaitTogglesFullScreenAndLeavesThePage)
{
    int sessionFrame = 0, waitFrame = 0, closeFrame = 0;
    uint32_t pageBefore = 0, pageAfter = 0;
    size_t linesBefore = 0, linesAfter = 0;
    // Each flag starts at the value that fails its check, so a step that never ran can't pass.
    bool fullAfterFirst = false, fullAfterSecond = true;
    // keyClick sends both the press and the release with Alt held, so the game sees the whole
    // keystroke.
    auto altEnter = [] {
        auto* view = static_cast<QWidget*>(GameViewWidget(MainWindow));
        QTest::keyClick(view, Qt::Key_Return, Qt::AltModifier);
    };
    pump.onFrame = [&](int frame) {
        PassTheLogo(frame);
        if (!sessionFrame && CurrentScriptGroup)
            sessionFrame = frame;
        if (!sessionFrame)
            return;
        const int in = frame - sessionFrame;
        if (in == 40)
            MoveCursor(TitleMenuOrigin.x + 124, TitleMenuOrigin.y + 48 + 20);
        if (in == 42)
            InputButtonEvent(0, true);
        if (in == 43)
            InputButtonEvent(0, false);
        // The save command is on while the story waits at a page break.
        if (!waitFrame && StageRoot && !(GetMenuState(MainMenu, CmdSave, MF_BYCOMMAND) & MF_GRAYED))
            waitFrame = frame;
        if (!waitFrame)
            return;
        const int wait = frame - waitFrame;
        // Page and backlog size are noted before the first toggle; a list that does not exist
        // counts as empty.
        if (wait == 10) {
            pageBefore = CurrentPage;
            linesBefore = BacklogList ? BacklogList->size() : 0;
            altEnter();
        }
        // 30 frames lie between the toggle and this check, time for the window to change; the
        // second toggle then goes out from full screen.
        if (wait == 40) {
            fullAfterFirst = IsWindowFullScreen(MainWindow);
            altEnter();
        }
        // Off the title's buttons, where the other tests expect to find the cursor.
        if (wait == 70)
            MoveCursor(10, 10);
        // Samples again ten frames after the cursor moved and 40 after the second toggle, so a
        // page turned late by either keystroke would show.
        if (wait == 80) {
            fullAfterSecond = IsWindowFullScreen(MainWindow);
            pageAfter = CurrentPage;
            linesAfter = BacklogList ? BacklogList->size() : 0;
            boxes.Answer(IDYES);
            static_cast<QWidget*>(GameViewWidget(MainWindow))->window()->close();
            closeFrame = frame;
        }
    };
    EXPECT_EQ(RunGame(), 0);
    ASSERT_NE(waitFrame, 0) << "the story never waited";
    ASSERT_NE(closeFrame, 0);
    EXPECT_TRUE(fullAfterFirst);
    EXPECT_FALSE(fullAfterSecond);
    // Without this, two pages of zero would count as unchanged.
    EXPECT_NE(pageBefore, 0u);
    EXPECT_EQ(pageAfter, pageBefore);
    EXPECT_EQ(linesAfter, linesBefore) << "no line of a next page was typed";
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

}  // namespace
}  // namespace startuptest
