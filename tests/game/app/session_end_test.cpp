// How the game ends when something is wrong: a fatal record that ends the game run shows the
// program's error box after the orderly shut-down and gives exit code 1; a save.dat that failed
// to load is left as it was; a failed write of the system data at the end is said in a box.
// In-process on the demo game (with files changed) on a virtual clock, and as a process.
#include "game/app/app.h"
#include "game/app/startup_fixture.h"
#include "game/common_data.h"
#include "game/dialogs/save_load_dialog.h"
#include "game/frame/input_state.h"
#include "game/game_test_support.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_fixtures.h"
#include "game/stage/stage.h"
#include "game/system_config.h"
#include "platform/debug.h"
#include "platform/message_box.h"
#include "platform/qt/dialog.h"
#include "platform/qt/input_devices.h"
#include "platform/qt/window.h"
#include "platform/text.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace startuptest {
namespace {

constexpr const char16_t* ErrorCaption = u"Tovelmarne 体験版 Exception Error";

// The title's buttons: 1 a new game, 2 load, 5 exit; or the quit request on the title.
enum class Choose { Nothing, NewGame = 1, Load = 2, Exit = 5, Quit };

void MoveCursor(int x, int y)
{
    auto* view = static_cast<QWidget*>(GameViewWidget(MainWindow));
    const QPointF local(x, y);
    QMouseEvent move(QEvent::MouseMove, local, view->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

// How the save.dat of a case starts.
enum class SaveDat { None, Whole, Garbage, Truncated, NoCommon, NoScene, NoAlbum, ShortHeaderSlot };

void WriteSaveDat(SaveDat kind, const std::string& path)
{
    savefixture::Content content;
    switch (kind) {
    case SaveDat::None: return;
    case SaveDat::Whole: break;
    case SaveDat::Garbage: savefixture::WriteGarbage(path); return;
    case SaveDat::Truncated: savefixture::WriteTruncated(path, content); return;
    case SaveDat::NoCommon: content.common.reset(); break;
    case SaveDat::NoScene: content.scene.reset(); break;
    case SaveDat::NoAlbum:
        // With a COMMON value cut short as well: writing back what was read would change it.
        content.album.reset();
        content.common->resize(offsetof(CommonDataRecord, flags));
        break;
    case SaveDat::ShortHeaderSlot: content.entries.push_back(savefixture::ShortHeaderSlot(1)); break;
    }
    savefixture::Write(path, content);
}

// The demo game from a tree of its own, run in-process; the logo is passed by two clicks and
// the title's button is pressed once a session runs.
class SessionEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        QuitRequest = MenuRequest = 0;
        AppActive = 1;
        SetFramePump(&pump);
    }
    void TearDown() override
    {
        SetFramePump(nullptr);
        QuitRequest = MenuRequest = 0;
        while (SaveDatabase.OpenCount() > 0)
            SaveDatabase.Abandon();
    }

    int RunGame(Choose choose)
    {
        // A quit stays asked for after the program it ended.
        QuitRequest = MenuRequest = 0;
        AppActive = 1;
        int sessionFrame = 0;
        pump.onFrame = [&, choose](int frame) {
            if (frame == 5 || frame == 12)
                InputButtonEvent(0, true);
            if (frame == 6 || frame == 13)
                InputButtonEvent(0, false);
            if (!sessionFrame && CurrentScriptGroup)
                sessionFrame = frame;
            if (!sessionFrame || choose == Choose::Nothing)
                return;
            const int in = frame - sessionFrame;
            if (choose == Choose::Quit) {
                if (in == 40)
                    SetQuitRequest();
                return;
            }
            if (in == 40)
                MoveCursor(TitleMenuOrigin.x + 124, TitleMenuOrigin.y + 48 * int(choose) + 20);
            if (in == 42)
                InputButtonEvent(0, true);
            if (in == 43)
                InputButtonEvent(0, false);
        };
        const char* args[] = {"morun", "-w"};
        int code = -1;
        EXPECT_NO_THROW(code = MorunMain(2, args, tree.ProgramFile().c_str()));
        return code;
    }

    std::vector<ShownMessageBox> BoxesCaptioned(const std::u16string& caption) const
    {
        std::vector<ShownMessageBox> found;
        for (const ShownMessageBox& box : boxes.Shown())
            if (box.caption == caption)
                found.push_back(box);
        return found;
    }

    ProgramTree tree;
    ScopedHome home{tree};
    MessageBoxScript boxes;
    DebugCapture debug;
    FastPump pump;
};

struct FatalCase {
    const char* label;
    ScriptChanges changes;
    SaveDat saveDat;
    Choose choose;
    std::u16string source;
    std::u16string message;
    bool storyRan = false;  // the session read the system data and the story changed it
};

std::vector<FatalCase> FatalCases()
{
    const std::string bogusPng = std::string("\x89PNG\r\n\x1a\n", 8) + "no picture follows";
    return {
        {"a save.dat that is no database", {}, SaveDat::Garbage, Choose::Nothing, u"script/scr_gui",
         u"file is not a database"},
        {"a save.dat cut short", {}, SaveDat::Truncated, Choose::Nothing, u"script/scr_gui",
         u"database disk image is malformed"},
        {"no COMMON row", {}, SaveDat::NoCommon, Choose::Nothing, u"script/scr_gui", u"no more rows available"},
        {"no SCENE row", {}, SaveDat::NoScene, Choose::Nothing, u"script/scr_gui", u"no more rows available"},
        {"no ALBUM row, COMMON cut short", {}, SaveDat::NoAlbum, Choose::Nothing, u"script/scr_gui", u"no more rows available"},
        {"a compile error in the start script", {{"_start.txt", GameText("　はじめ。\n.NOSUCH\n")}}, SaveDat::Whole,
         Choose::Nothing, u"_start.txt", u"コマンド名が違います。"},
        {"a config.xml that does not parse", {{"config.xml", GameText("<config><system>\n")}}, SaveDat::Whole,
         Choose::Nothing, u"game/system_config", u"config.xml: the document does not parse"},
        {"a title picture that does not decode", {{"title/title.png", bogusPng}}, SaveDat::Whole, Choose::Nothing,
         u"dxdraw/dxdraw", u"LoadSurfaceArchive_Dx: decode error 'title/title.png'.\n"},
        {"a story picture that does not decode", {{"_start.txt", GameText(".GRP BAD0000\n　はじめ。\n")},
                                                   {"BAD0000.jpg", "no picture follows"}},
         SaveDat::Whole, Choose::NewGame, u"script/scr_gui", u"Script Error: JPEG decode error 'BAD0000'.", true},
        {"loading a slot whose header is short", {}, SaveDat::ShortHeaderSlot, Choose::Load, u"script/scr_gui",
         u"another row available"},
    };
}

TEST_F(SessionEnd, AFatalRecordInTheGameRunShowsTheErrorBoxAfterTheShutDownAndGivesOne)
{
    for (const FatalCase& c : FatalCases()) {
        SCOPED_TRACE(c.label);
        ResetGameGlobals();
        std::filesystem::remove_all(tree.dir.Path() / "data");
        std::filesystem::create_directories(tree.dir.Path() / "data");
        std::filesystem::remove_all(tree.UserFolder());
        std::filesystem::create_directories(tree.UserFolder());
        tree.WriteDemoData(c.changes);
        WriteSaveDat(c.saveDat, tree.SaveDat());
        const std::string fileBefore = savefixture::FileBytes(tree.SaveDat());
        const bool database = c.saveDat != SaveDat::Garbage && c.saveDat != SaveDat::Truncated;
        const Rows rowsBefore = database ? savefixture::AllRows(tree.SaveDat()) : Rows{};
        const size_t boxesBefore = boxes.Shown().size();
        debug.Clear();
        DialogScript dialogs;
        if (c.choose == Choose::Load)
            dialogs.Expect(SaveLoadDialogId).Select(IDC_SAVE_LIST, 0).Click(IDC_OK);

        EXPECT_EQ(RunGame(c.choose), 1) << Utf16ToUtf8(debug.Text());

        std::vector<ShownMessageBox> shown(boxes.Shown().begin() + std::ptrdiff_t(boxesBefore), boxes.Shown().end());
        ASSERT_FALSE(shown.empty());
        // The error box comes last, after the window has gone.
        const ShownMessageBox& box = shown.back();
        EXPECT_EQ(box.caption, ErrorCaption);
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_TRUE(box.text.starts_with(u"Type: 0\r\nSource: " + c.source + u"\r\nLine: ")) << Utf16ToUtf8(box.text);
        EXPECT_NE(box.text.find(u"\r\nPtr: "), std::u16string::npos);
        EXPECT_TRUE(box.text.ends_with(u"\r\nMessage: " + c.message)) << Utf16ToUtf8(box.text);
        size_t errorBoxes = 0;
        for (const ShownMessageBox& one : shown) {
            errorBoxes += one.caption == ErrorCaption ? 1 : 0;
            // Data that did not load is not written back, so no write of it can fail.
            EXPECT_FALSE(one.text.starts_with(u"システムデータ")) << Utf16ToUtf8(one.text);
        }
        EXPECT_EQ(errorBoxes, 1u);
        // The record's lines once, as before.
        const std::u16string log = debug.Text();
        const size_t first = log.find(u"Exception Error:\n");
        ASSERT_NE(first, std::u16string::npos) << Utf16ToUtf8(log);
        EXPECT_EQ(log.find(u"Exception Error:\n", first + 1), std::u16string::npos) << Utf16ToUtf8(log);
        EXPECT_NE(log.find(u" Message: " + c.message.substr(0, c.message.find(u'\n'))), std::u16string::npos);

        EXPECT_EQ(MainWindow, nullptr) << "the window goes before the box";
        EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
        EXPECT_EQ(SaveDatabase.OpenCount(), 0);
        // A run that failed to load save.dat changes nothing of it; nor does one that ended
        // before the story could change what it read.
        if (!database)
            EXPECT_EQ(savefixture::FileBytes(tree.SaveDat()), fileBefore);
        else if (!c.storyRan)
            EXPECT_EQ(savefixture::AllRows(tree.SaveDat()), rowsBefore);
        else
            EXPECT_NE(savefixture::AllRows(tree.SaveDat())[1][4]->find("BAD"), std::string::npos)
                << "the system data is saved after the story's error";
        EXPECT_EQ(dialogs.UnexpectedCount(), 0);
    }
}

// The end of a session writes the system data back; when that fails the player is told what
// was lost, and the failure ends the game as a fatal record does. A record that ended the
// session first stays the one shown.
TEST_F(SessionEnd, AFailedWriteOfTheSystemDataAtTheEndIsSaidInABoxAndEndsTheGame)
{
    const struct {
        const char* label;
        ScriptChanges changes;
        Choose choose;
        std::u16string message;
    } cases[] = {
        {"the exit button", {}, Choose::Exit, u"the disk is full"},
        {"a quit request", {}, Choose::Quit, u"the disk is full"},
        {"a story that ends by a fatal record",
         {{"_start.txt", GameText(".GRP BAD0000\n　はじめ。\n")}, {"BAD0000.jpg", "no picture follows"}},
         Choose::NewGame, u"Script Error: JPEG decode error 'BAD0000'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ResetGameGlobals();
        std::filesystem::remove_all(tree.dir.Path() / "data");
        std::filesystem::create_directories(tree.dir.Path() / "data");
        std::filesystem::remove_all(tree.UserFolder());
        tree.WriteDemoData(c.changes);
        savefixture::Write(tree.SaveDat());
        savefixture::AddFailingWriteTrigger(tree.SaveDat(), "the disk is full");
        const Rows before = savefixture::AllRows(tree.SaveDat());
        const size_t boxesBefore = boxes.Shown().size();

        EXPECT_EQ(RunGame(c.choose), 1);

        std::vector<ShownMessageBox> said;
        for (size_t i = boxesBefore; i < boxes.Shown().size(); ++i)
            if (boxes.Shown()[i].caption == u"エラー" || boxes.Shown()[i].caption == ErrorCaption)
                said.push_back(boxes.Shown()[i]);
        EXPECT_EQ(said.size(), 2u);
        if (said.size() != 2)
            continue;
        EXPECT_EQ(said[0].caption, u"エラー");
        EXPECT_EQ(said[0].text, u"システムデータをセーブできませんでした。\nthe disk is full");
        EXPECT_NE(said[0].owner, nullptr) << "over the game's window";
        EXPECT_EQ(said[1].caption, ErrorCaption);
        EXPECT_TRUE(said[1].text.ends_with(u"\r\nMessage: " + c.message)) << Utf16ToUtf8(said[1].text);
        EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos) << "the shut-down goes on";
        EXPECT_EQ(savefixture::AllRows(tree.SaveDat()), before);
        EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    }
}

// What a session that loaded its system data leaves in the file: the rows it read, changed only
// by what the session did.
TEST_F(SessionEnd, ASessionThatLoadedTheSystemDataWritesItBack)
{
    tree.WriteDemoData();
    savefixture::Write(tree.SaveDat());
    EXPECT_EQ(RunGame(Choose::Exit), 0);
    EXPECT_TRUE(boxes.Shown().empty());
    const Rows rows = Query(tree.SaveDat(), "SELECT name, value_bin FROM global ORDER BY id;");
    ASSERT_EQ(rows.size(), 3u);
    const savefixture::Content stored;
    EXPECT_EQ(rows[0][1], stored.scene);
    EXPECT_EQ(rows[1][1], stored.album);
    EXPECT_EQ(rows[2][1], stored.common);
}

// A quiet end (the quit request) stays quiet: no box, exit code 0.
TEST_F(SessionEnd, AQuitEndsWithZeroAndNoBox)
{
    tree.WriteDemoData();
    savefixture::Write(tree.SaveDat());
    int signalFrame = 0;
    pump.onFrame = [&](int frame) {
        if (!signalFrame && CurrentScriptGroup) {
            signalFrame = frame;
            SetQuitRequest();
        }
    };
    const char* args[] = {"morun", "-w"};
    EXPECT_EQ(MorunMain(2, args, tree.ProgramFile().c_str()), 0);
    EXPECT_NE(signalFrame, 0);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(debug.Text().find(u"Exception Error"), std::u16string::npos);
}

constexpr const char* ErrorCaptionUtf8 = "Tovelmarne 体験版 Exception Error";

// A box the program wrote to standard error as "caption: text", its text from at: the lines of
// the text are joined by CR LF, and the box ends at the first bare LF.
std::string BoxText(const std::string& errors, size_t at)
{
    size_t end = at;
    while ((end = errors.find('\n', end)) != std::string::npos && end > at && errors[end - 1] == '\r')
        ++end;
    return errors.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct ProcessCase {
    const char* name;
    ScriptChanges changes;
    SaveDat saveDat;
    std::string source;
    std::string message;
};

const ProcessCase ProcessCases[] = {
    {"GarbageSaveDat", {}, SaveDat::Garbage, "script/scr_gui", "file is not a database"},
    {"NoCommonRow", {}, SaveDat::NoCommon, "script/scr_gui", "no more rows available"},
    {"CompileError", {{"_start.txt", GameText("　はじめ。\n.NOSUCH\n")}}, SaveDat::Whole, "_start.txt",
     "コマンド名が違います。"},
    {"ConfigThatDoesNotParse", {{"config.xml", GameText("<config><system>\n")}}, SaveDat::Whole,
     "game/system_config", "config.xml: the document does not parse"},
};

void PrintTo(const ProcessCase& c, std::ostream* out) { *out << c.name; }

// The program itself as a process, its boxes read from standard error.
class SessionEndProcess : public testing::TestWithParam<ProcessCase> {
protected:
    ProgramTree tree;
};

TEST_P(SessionEndProcess, AFatalRecordGivesTheBoxAfterTheShutDownAndExitCodeOne)
{
    const ProcessCase& c = GetParam();
    const std::string program = tree.CopyProgram(MORUN_TEXT_BOXES_PATH);
    tree.WriteDemoData(c.changes);
    WriteSaveDat(c.saveDat, tree.SaveDat());

    const ProcessResult result = RunProgram(program, ProgramEnvironment(tree, true), std::chrono::seconds(120));

    EXPECT_EQ(result.exitCode, 1) << result.errors;
    const size_t at = result.errors.find(std::string(ErrorCaptionUtf8) + ": ");
    ASSERT_NE(at, std::string::npos) << result.errors;
    const std::string box = BoxText(result.errors, at + std::strlen(ErrorCaptionUtf8) + 2);
    EXPECT_TRUE(box.starts_with("Type: 0\r\nSource: " + c.source + "\r\nLine: ")) << box;
    EXPECT_TRUE(box.ends_with("\r\nMessage: " + c.message)) << box;
    const size_t lines = result.errors.find("Exception Error:\n");
    EXPECT_NE(lines, std::string::npos) << "stderr keeps the record's lines";
    EXPECT_LT(lines, at) << "the box comes after the shut-down";
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionEndProcess, testing::ValuesIn(ProcessCases),
                         [](const testing::TestParamInfo<ProcessCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace startuptest
