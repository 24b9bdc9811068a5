// The save/load dialog on a prepared save.dat, driven by the dialog script.
#include "game/save/save_test_support.h"

#include "game/common_data.h"
#include "game/dialogs/save_load_dialog.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "lib/exception.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The third value is the weekday, so the day of the month is the 19 after it. This is the order of
// SYSTEMTIME.
const SYSTEMTIME SaveTime{2026, 12, 6, 19, 6, 30, 5, 0};

std::u16string Sjis(const char* bytes) { return Cp932ToUtf16(bytes); }

// Sixteen full-width characters: 32 bytes of CP932.
const std::u16string Wide16 = u"あいうえおかきくけこさしすせそた";

// Starts each test with slots 1 and 3 filled and slot 2 empty. Slot numbers count from 1, while
// the dialog's rows and lastSlot count from 0.
class SaveLoadDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
        // Row 2 is slot 3, the one saved as "third". It is set after the load so that nothing
        // loaded can replace it.
        CommonData.lastSlot = 2;
        Save(1, u"first");
        Save(3, u"third");
    }

    // The clock is fixed for this one save, which makes the time in the list line predictable. A
    // slot already filled is not touched by the later tests unless they say so.
    void Save(int number, const std::u16string& comment)
    {
        FixedLocalTime time(SaveTime);
        ASSERT_EQ(SaveToSlot(number, comment.c_str()), 1);
    }

    // The stored comment of slot number, read by the test's own SQL.
    std::string StoredComment(int number)
    {
        auto rows = Query(folder.DbPath(), "SELECT header FROM entry WHERE number=?;", {number});
        EXPECT_EQ(rows.size(), 1u);
        if (rows.empty())
            return {};
        // The comment is taken from its place in the raw record, with strnlen as the limit when no
        // NUL ends it.
        const char* comment = rows[0][0]->data() + offsetof(SAVEDATA2, comment);
        return std::string(comment, strnlen(comment, SaveCommentBytes));
    }

    // Replaces the whole header of a slot. The row must already exist, since an UPDATE without a
    // match changes nothing.
    void WriteHeader(int number, const SAVEDATA2& record)
    {
        ExecWithBlob(folder.DbPath(), "UPDATE entry SET header=? WHERE number=" + std::to_string(number) + ";", BytesOf(record));
    }

    // Fails the test if a dialog or a box came up that it had not asked for.
    void TearDown() override
    {
        EXPECT_EQ(script.UnexpectedCount(), 0);
        EXPECT_EQ(boxes.UnexpectedCount(), 0);
    }

    // Members are built before SetUp runs, so the system data is already loaded and saved in this
    // folder.
    SaveFolder folder;
    DialogScript script;
    MessageBoxScript boxes;
};

// Needs no database, as the line is made from a header in memory.
TEST(SaveSlotLineTest, FormatsLinesByteForByte)
{
    auto header = std::make_unique<SAVEDATA2>();
    std::memset(header.get(), 0, sizeof *header);
    header->time = SaveTime;
    auto line = [&](const std::string& comment, int index, int remembered) {
        // The field is cleared first so that a short comment keeps no tail of the one before. A
        // comment that fills the whole field is copied without a NUL.
        std::memset(header->comment, 0, SaveCommentBytes);
        std::memcpy(header->comment, comment.data(), std::min(comment.size(), SaveCommentBytes));
        return FormatSaveSlotLine(index, remembered, header.get());
    };
    const std::u16string time = u"2026/12/19 06:30:05 ";
    // Index 2 shows as 03, and the mark appears because the remembered index is the same. "abc"
    // takes 3 bytes and gets 27 spaces up to 30, then one more space closes the line.
    EXPECT_EQ(line("abc", 2, 2), u">03 " + time + u"abc" + std::u16string(27, u' ') + u" ");
    EXPECT_EQ(line("abc", 2, 5), u" 03 " + time + u"abc" + std::u16string(27, u' ') + u" ");
    // The padding counts CP932 bytes: three full-width characters take six.
    EXPECT_EQ(line(Utf16ToCp932(u"日本語"), 0, -1), u" 01 " + time + u"日本語" + std::u16string(24, u' ') + u" ");
    // Longer than 30 bytes: whole, not cut, not padded.
    EXPECT_EQ(line(Utf16ToCp932(Wide16), 98, 98), u">99 " + time + Wide16 + u" ");
    // A damaged comment without its NUL shows its 35 bytes and nothing after them.
    EXPECT_EQ(line(std::string(36, 'x'), 9, -1), u" 10 " + time + std::u16string(35, u'x') + u" ");
    // A null header stands for an empty slot: dashes take the place of the time and the comment,
    // but number and mark stay.
    EXPECT_EQ(FormatSaveSlotLine(4, 4, nullptr), u">05 ----/--/-- --:--:-- " + std::u16string(32, u'-'));
    EXPECT_EQ(FormatSaveSlotLine(98, -1, nullptr), u" 99 ----/--/-- --:--:-- " + std::u16string(32, u'-'));
}

// Opens the dialog for loading, where an empty slot offers nothing to do. The empty row is tried
// with OK and with a double click before the filled one is chosen.
TEST_F(SaveLoadDialogTest, LoadModeOpensOnTheLastSlotWithItsComment)
{
    script.Expect(SaveLoadDialogId).Inspect([](Dialog& d) {
        EXPECT_EQ(d.Caption(), u"ロード");
        EXPECT_EQ(d.Text(IDC_OK), u"&OK");
        EXPECT_TRUE(d.Exists(IDC_SAVE_MODIFY));
        ASSERT_EQ(d.Count(IDC_SAVE_LIST), 99);
        EXPECT_EQ(d.CurSel(IDC_SAVE_LIST), 2);
        EXPECT_EQ(d.ItemText(IDC_SAVE_LIST, 2).substr(0, 4), u">03 ");
        EXPECT_EQ(d.ItemText(IDC_SAVE_LIST, 0).substr(0, 4), u" 01 ");
        EXPECT_EQ(d.Text(IDC_SAVE_COMMENT), u"third");
        EXPECT_TRUE(d.IsEnabled(IDC_OK));
        EXPECT_EQ(d.Focus(), IDC_SAVE_LIST);
        EXPECT_EQ(d.Bitmap(IDC_SAVE_PREVIEW).width, ThumbnailWidth);
    })
        .Select(IDC_SAVE_LIST, 1)
        .Inspect([](Dialog& d) {
            // Row 1 is the empty slot 2, so loading, renaming and deleting are switched off and
            // the comment is cleared.
            EXPECT_FALSE(d.IsEnabled(IDC_OK));
            EXPECT_FALSE(d.IsEnabled(IDC_SAVE_MODIFY));
            EXPECT_FALSE(d.IsEnabled(IDC_SAVE_DELETE));
            EXPECT_EQ(d.Text(IDC_SAVE_COMMENT), u"");
            // The mark stays where the dialog opened.
            EXPECT_EQ(d.ItemText(IDC_SAVE_LIST, 2)[0], u'>');
        })
        .Click(IDC_OK)       // disabled: nothing
        .DoubleClick(IDC_SAVE_LIST, 1)  // empty: nothing
        .DoubleClick(IDC_SAVE_LIST, 0);
    // The result is the zero-based row. A 0 also proves that the two attempts on row 1 did not end
    // the dialog.
    EXPECT_EQ(ShowSaveLoadDialog(1), 0);
    EXPECT_EQ(CommonData.lastSlot, 2);  // only a save moves it
}

TEST_F(SaveLoadDialogTest, SaveModeSavesIntoAnEmptySlotWithoutAsking)
{
    // For saving, an empty slot is a proper target, so OK stays enabled on it. Here OK is the save
    // button, and the rename button is missing.
    script.Expect(SaveLoadDialogId)
        .Inspect([](Dialog& d) {
            EXPECT_EQ(d.Caption(), u"セーブ");
            EXPECT_EQ(d.Text(IDC_OK), u"セーブ");
            EXPECT_FALSE(d.Exists(IDC_SAVE_MODIFY));
        })
        .Select(IDC_SAVE_LIST, 4)
        .Inspect([](Dialog& d) { EXPECT_TRUE(d.IsEnabled(IDC_OK)); })  // save mode leaves the buttons
        .Type(IDC_SAVE_COMMENT, u"new one")
        .Click(IDC_OK);
    EXPECT_EQ(ShowSaveLoadDialog(0), 4);
    EXPECT_EQ(CommonData.lastSlot, 4);
    EXPECT_TRUE(boxes.Shown().empty());
    // Row 4 was returned and remembered, while the data lies under number 5.
    EXPECT_EQ(StoredComment(5), "new one");
}

TEST_F(SaveLoadDialogTest, SavingOverAnOccupiedSlotAsksFirst)
{
    // No comes first and must leave the dialog open with the slot as it was. The second click then
    // gets Yes and saves.
    boxes.Answer(IDNO);
    boxes.Answer(IDYES);
    script.Expect(SaveLoadDialogId)
        .Select(IDC_SAVE_LIST, 2)
        .Type(IDC_SAVE_COMMENT, u"over")
        .Click(IDC_OK)
        .Inspect([](Dialog& d) { EXPECT_FALSE(d.Ended()); })
        .Click(IDC_OK);
    EXPECT_EQ(ShowSaveLoadDialog(0), 2);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    // The question names the slot by its number, 3, for the row 2 that was chosen.
    EXPECT_EQ(boxes.Shown()[0].text, u"3番のデータに上書きしてもよろしいですか？");
    EXPECT_EQ(boxes.Shown()[0].caption, u"上書き");
    EXPECT_EQ(boxes.Shown()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(StoredComment(3), "over");
}

TEST_F(SaveLoadDialogTest, WithoutALastSlotNothingIsMarkedOrSavedByOk)
{
    // No slot at all, one far outside, and 99, the first value past the last row: 99 rows run from
    // 0 to 98.
    for (int lastSlot : {-1, 500, 99}) {
        CommonData.lastSlot = lastSlot;
        // The focus on the list does not select a line: OK does nothing.
        script.Expect(SaveLoadDialogId)
            .Inspect([](Dialog& d) {
                EXPECT_EQ(d.CurSel(IDC_SAVE_LIST), -1);
                for (int i = 0; i < d.Count(IDC_SAVE_LIST); ++i)
                    EXPECT_NE(d.ItemText(IDC_SAVE_LIST, i)[0], u'>') << i;
            })
            .Focus(IDC_SAVE_LIST)
            .Click(IDC_OK)
            .Escape();
        EXPECT_EQ(ShowSaveLoadDialog(0), -1) << lastSlot;
        // An unusable value is left alone and not corrected by opening the dialog.
        EXPECT_EQ(CommonData.lastSlot, lastSlot);
    }
    EXPECT_FALSE(SaveSlotExists(1 + 0) && StoredComment(1) != "first");
}

// Qt makes a row current when the list takes the focus; only a selection names a slot.
TEST_F(SaveLoadDialogTest, TheFocusOnTheQtListSelectsNothing)
{
    // Without a last slot nothing is selected at the start, so a selection found later can only
    // come from the focus.
    CommonData.lastSlot = -1;
    script.Expect(SaveLoadDialogId)
        .WithView()
        .Inspect([](Dialog& d) {
            QWidget* view = nullptr;
            // The real window is looked up by its title among the visible top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == QStringLiteral("セーブ"))
                    view = w;
            ASSERT_NE(view, nullptr);
            // A widget gets the keyboard focus only in the active window. The events are then
            // processed so that the focus change has arrived before it is checked.
            view->activateWindow();
            QApplication::setActiveWindow(view);
            auto* list = view->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            list->setFocus();
            QApplication::processEvents();
            EXPECT_EQ(d.Focus(), IDC_SAVE_LIST);
            EXPECT_EQ(list->selectedItems().size(), 0);
            EXPECT_EQ(d.CurSel(IDC_SAVE_LIST), -1);
            // Enter on the list presses the default button: a save with nothing selected.
            QTest::keyClick(list, Qt::Key_Return);
            EXPECT_FALSE(d.Ended());
        })
        .Escape();
    EXPECT_EQ(ShowSaveLoadDialog(0), -1);
    // Slot 2 was empty from the start and must still be.
    EXPECT_FALSE(SaveSlotExists(2));
}

TEST_F(SaveLoadDialogTest, CommentsAreStoredAsAtMost32BytesOfWholeCharacters)
{
    // The first text is 17 wide characters, 34 bytes, and is cut to 16 of them, exactly 32. The
    // second is 1 + 32 = 33 bytes. A cut at 32 would split its last character, so 1 + 15 * 2 = 31
    // bytes remain.
    script.Expect(SaveLoadDialogId).Select(IDC_SAVE_LIST, 6).Type(IDC_SAVE_COMMENT, Wide16 + u"ち").Click(IDC_OK);
    script.Expect(SaveLoadDialogId).Select(IDC_SAVE_LIST, 7).Type(IDC_SAVE_COMMENT, u"a" + Wide16).Click(IDC_OK);
    EXPECT_EQ(ShowSaveLoadDialog(0), 6);
    EXPECT_EQ(ShowSaveLoadDialog(0), 7);
    EXPECT_EQ(StoredComment(7), Utf16ToCp932(Wide16));
    // 31 bytes, never a lone lead byte.
    EXPECT_EQ(StoredComment(8), Utf16ToCp932(u"a" + Wide16.substr(0, 15)));
}

TEST_F(SaveLoadDialogTest, EnterInTheCommentStoresItAndStaysOpen)
{
    // Enter depends on the focus. In the comment field it renames the selected slot and moves the
    // focus to the list, and there the second Enter loads the slot.
    script.Expect(SaveLoadDialogId)
        .Focus(IDC_SAVE_COMMENT)
        .Type(IDC_SAVE_COMMENT, u"renamed")
        .Enter()
        .Inspect([](Dialog& d) {
            EXPECT_FALSE(d.Ended());
            EXPECT_EQ(d.Focus(), IDC_SAVE_LIST);
            EXPECT_EQ(d.CurSel(IDC_SAVE_LIST), 2);
            // The mark, two digits and a space make 4 characters and the time with its space 20,
            // so the comment starts at 24. The line in the list is thus renewed without reopening
            // the dialog.
            EXPECT_EQ(d.ItemText(IDC_SAVE_LIST, 2).substr(24, 8), u"renamed ");
        })
        .Enter();  // the list has the focus now: load
    EXPECT_EQ(ShowSaveLoadDialog(1), 2);
    EXPECT_EQ(StoredComment(3), "renamed");
}

TEST_F(SaveLoadDialogTest, DeleteAsksAndLeavesNoSelection)
{
    // No must keep the selection on row 2, and Yes removes the slot.
    boxes.Answer(IDNO);
    boxes.Answer(IDYES);
    script.Expect(SaveLoadDialogId)
        .Click(IDC_SAVE_DELETE)
        .Inspect([](Dialog& d) { EXPECT_EQ(d.CurSel(IDC_SAVE_LIST), 2); })
        .Click(IDC_SAVE_DELETE)
        .Inspect([](Dialog& d) {
            EXPECT_EQ(d.CurSel(IDC_SAVE_LIST), -1);
            // The row stays in the list as an empty slot and keeps its mark, because the mark
            // belongs to the remembered row and not to the data.
            EXPECT_EQ(d.ItemText(IDC_SAVE_LIST, 2), u">03 ----/--/-- --:--:-- " + std::u16string(32, u'-'));
            EXPECT_EQ(d.Text(IDC_SAVE_COMMENT), u"third");  // keeps what it showed
        })
        .Escape();
    // A delete does not close the dialog or count as a choice. The Escape after it gives -1.
    EXPECT_EQ(ShowSaveLoadDialog(1), -1);
    EXPECT_EQ(boxes.Shown()[0].text, u"3番のデータを削除してもよろしいですか？");
    EXPECT_EQ(boxes.Shown()[0].caption, u"削除");
    EXPECT_FALSE(SaveSlotExists(3));
}

TEST_F(SaveLoadDialogTest, AFailedSaveIsNoSuccess)
{
    // The trigger makes SQLite refuse a new row with the text of a full disk. It is added after
    // SetUp, whose own saves have to succeed.
    Exec(folder.DbPath(), "CREATE TRIGGER fail BEFORE INSERT ON entry BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    boxes.Answer(IDOK);  // the saver's own "nothing was saved"
    script.Expect(SaveLoadDialogId).Select(IDC_SAVE_LIST, 9).Click(IDC_OK);
    EXPECT_EQ(ShowSaveLoadDialog(0), -1);
    // The remembered slot moves after a successful save, so here it is still the old one.
    EXPECT_EQ(CommonData.lastSlot, 2);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"エラー");
    EXPECT_FALSE(SaveSlotExists(10));
}

// A database error inside the dialog ends it and goes on as the fatal record it is.
TEST_F(SaveLoadDialogTest, ADatabaseErrorEndsTheDialogAndIsThrownAfterIt)
{
    // Renaming goes through an UPDATE, so this trigger fails it and leaves reading alone.
    Exec(folder.DbPath(), "CREATE TRIGGER fail BEFORE UPDATE ON entry BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
    // The inspection is a tripwire: it fails the test if the dialog still takes steps after the
    // error.
    script.Expect(SaveLoadDialogId).Type(IDC_SAVE_COMMENT, u"x").Click(IDC_SAVE_MODIFY).Inspect([](Dialog&) { ADD_FAILURE() << "still open"; });
    // The exception reaches the caller once the dialog has ended with -1, and is not lost in the
    // dialog's event handling.
    EXPECT_THROW(ShowSaveLoadDialog(1), ExceptionHandle);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].result, -1);
    // The pointer to the open dialog must be cleared on this way out too, or it would be left
    // pointing at a closed one.
    EXPECT_EQ(OpenSaveLoadDialog, nullptr);
    Exec(folder.DbPath(), "DROP TRIGGER fail;");
    EXPECT_EQ(StoredComment(3), "third");
}

TEST_F(SaveLoadDialogTest, PreviewShowsTheThumbnailOrGrey)
{
    {
        // The picture exists within this block only, so slot 5 gets a thumbnail while the slots
        // saved in SetUp have none.
        StagePicture picture(0x336699);
        Save(5, u"picture");
    }
    // A thumbnail header that claims more rows than the area holds.
    auto damaged = std::make_unique<SAVEDATA2>();
    std::memset(damaged.get(), 0, sizeof *damaged);
    damaged->time = SaveTime;
    // 140 pixels of 4 bytes over 100000 rows would be 56000000 bytes. The preview has to notice
    // this from the header and show grey without reading that far.
    damaged->thumbnailHeader = BITMAPINFOHEADER{40, 140, 100000, 1, 32, 0, 0, 0, 0, 0, 0};
    WriteHeader(1, *damaged);

    // The pixels lie row by row: with a width of 140 the point (70, 50) is element 50 * 140 + 70 =
    // 7070.
    auto pixel = [](const Dialog& d, int x, int y) {
        const DialogBitmap& b = d.Bitmap(IDC_SAVE_PREVIEW);
        return b.pixels[size_t(y) * size_t(b.width) + size_t(x)];
    };
    // Goes through a good thumbnail, a damaged one and none. Row 4 is chosen again before the
    // empty row 10, to show that an empty slot replaces the picture and does not leave the old one
    // standing.
    script.Expect(SaveLoadDialogId)
        .Select(IDC_SAVE_LIST, 4)
        .Inspect([&](Dialog& d) {
            EXPECT_EQ(pixel(d, 0, 0), 0x336699u);
            EXPECT_EQ(pixel(d, 139, 104), 0x336699u);
        })
        .Select(IDC_SAVE_LIST, 0)
        .Inspect([&](Dialog& d) { EXPECT_EQ(pixel(d, 0, 0), SavePreviewGrey); })
        .Select(IDC_SAVE_LIST, 2)  // saved without a picture: the first word is 0
        .Inspect([&](Dialog& d) { EXPECT_EQ(pixel(d, 70, 50), SavePreviewGrey); })
        .Select(IDC_SAVE_LIST, 4)
        .Select(IDC_SAVE_LIST, 10)
        .Inspect([&](Dialog& d) { EXPECT_EQ(pixel(d, 0, 0), SavePreviewGrey); })
        .Escape();
    EXPECT_EQ(ShowSaveLoadDialog(1), -1);
}

TEST_F(SaveLoadDialogTest, LooksRightOnScreen)
{
    {
        // Gives slot 2 a thumbnail in one colour, so the saved image shows a filled preview.
        StagePicture picture(0x4080C0);
        Save(2, Sjis("\x83\x65\x83\x58\x83\x67"));  // "テスト"
    }
    const char* out = std::getenv("MORUN_DIALOG_PNG_DIR");
    std::string dir = out ? out : folder.Dir().Path().string();
    script.Expect(SaveLoadDialogId).Select(IDC_SAVE_LIST, 1).SavePng(dir + "/save_load.png").Escape();
    // Escape gives -1. Beyond that the test asks just that the dialog can be drawn and written to
    // a file.
    EXPECT_EQ(ShowSaveLoadDialog(1), -1);
}

} // namespace
