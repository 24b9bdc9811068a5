// Modal dialogs: the controls' state and what the player's actions tell the handler, the dialog
// script, exceptions out of handlers, and the Qt view that mirrors the controls.
#include "platform/message_box.h"
#include "platform/qt/dialog.h"
#include "platform/qt/modal.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QAbstractButton>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int List = 10, Edit = 11, Other = 12, Slider = 13, RadioA = 14, RadioB = 15, RadioC = 16, Check = 17,
              Combo = 18, Sorted = 19, Picture = 20;

// One template shared by the tests here. Scripts find the dialog by its number 900, and OpenView
// finds its window by the caption.
const DialogTemplate& TestTemplate()
{
    // ControlGroupStart on RadioA and RadioC splits the radios into a group of A and B and a group
    // of C alone. Other is the one edit limited to digits, which lets a test tell the two line
    // edits apart by their validator. The width of 200 is in dialog units and is converted to
    // pixels where the saved image is checked.
    static const DialogTemplate t{
        900, u"試験", 200, 150,
        {
            {List, ControlKind::ListBox, u"", 5, 5, 80, 60},
            {Sorted, ControlKind::ListBox, u"", 90, 5, 60, 40, ControlSorted},
            {Edit, ControlKind::Edit, u"", 5, 70, 60, 12},
            {Other, ControlKind::Edit, u"", 5, 85, 60, 12, ControlDigitsOnly},
            {Slider, ControlKind::TrackbarVertical, u"", 160, 5, 19, 78},
            {RadioA, ControlKind::Radio, u"A", 90, 50, 30, 10, ControlGroupStart},
            {RadioB, ControlKind::Radio, u"B", 90, 60, 30, 10},
            {RadioC, ControlKind::Radio, u"C", 90, 70, 30, 10, ControlGroupStart},
            {Check, ControlKind::CheckBox, u"check", 90, 80, 50, 10},
            {Combo, ControlKind::ComboBox, u"", 90, 95, 60, 50},
            {Picture, ControlKind::BitmapStatic, u"", 5, 100, 30, 30, ControlBorder, 40, 30},
            {IDC_OK, ControlKind::DefaultButton, u"OK", 100, 130, 40, 14},
            {IDC_CANCEL, ControlKind::Button, u"ｷｬﾝｾﾙ", 150, 130, 40, 14},
        }};
    return t;
}

// One notification as the handler received it. Commands have no position and store 0 there;
// scrolls store the position the handler was told. The defaulted comparison lets whole vectors of
// notes be compared.
struct Note {
    int id, code, position;
    bool operator==(const Note&) const = default;
};

// Records every notification; OK ends with 1, Cancel with -1.
class Recorder : public DialogHandler {
public:
    // Both callbacks are optional. The init callback runs while the dialog is being set up,
    // command after the notification has been noted.
    std::function<void(Dialog&)> init;
    std::vector<Note> notes;
    std::function<void(Dialog&, int, int)> command;

    void OnInitDialog(Dialog& d) override
    {
        if (init)
            init(d);
    }
    void OnCommand(Dialog& d, int id, int code) override
    {
        // The note is stored before the callback runs, so a notification whose callback throws is
        // still on record. The callback also comes before End, so a nested dialog opened from it
        // is over before this one closes.
        notes.push_back({id, code, 0});
        if (command)
            command(d, id, code);
        if (id == IDC_OK && code == BN_CLICKED)
            d.End(1);
        // OK ends the dialog just for a click, while Cancel ends it for whatever code comes with
        // its id.
        if (id == IDC_CANCEL)
            d.End(-1);
    }
    void OnScroll(Dialog&, int id, int code, int position) override { notes.push_back({id, code, position}); }
};

// Puts the controls into a known state from the program's side, which must not notify the handler.
// Tests rely on these values: three items with index 1 selected, the slider at 100 in 0 to 255
// with a page of 16, and "text" in Edit. The focus goes to List, so neither edit starts with it.
void FillAll(Dialog& d)
{
    for (auto s : {u"one", u"two", u"three"})
        d.AddString(List, s);
    d.SetCurSel(List, 1);
    d.SetText(Edit, u"text");
    d.SetRange(Slider, 0, 255);
    d.SetPageSize(Slider, 16);
    d.SetPos(Slider, 100);
    d.Check(RadioA, true);
    d.AddString(Combo, u"ＭＳ ゴシック");
    d.AddString(Combo, u"ＭＳ 明朝");
    // The search is by prefix and starts at the top with -1, so it selects the second font, at
    // index 1.
    d.SelectString(Combo, -1, u"ＭＳ 明");
    // Two pixels wide and one high, so it takes two colour values.
    d.SetBitmap(Picture, DialogBitmap{2, 1, {0xFF0000, 0x00FF00}});
    d.SetFocus(List);
}

TEST(DialogScriptTest, RunsTheQueuedActionsAndRecordsTheResult)
{
    DialogScript script;
    // The script is not handed to DialogBoxParamW; a dialog opened while the script exists finds
    // its entry by number. FillAll selects index 1, so selecting 2 is a real change and sends
    // LBN_SELCHANGE.
    script.Expect(900).Select(List, 2).Click(IDC_OK);
    Recorder handler;
    handler.init = FillAll;
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, handler), 1);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].result, 1);
    EXPECT_EQ(script.UnexpectedCount(), 0);
    // Filling sent nothing; the player's selection and click did.
    EXPECT_EQ(handler.notes, (std::vector<Note>{{List, LBN_SELCHANGE, 0}, {IDC_OK, BN_CLICKED, 0}}));
}

TEST(DialogScriptTest, ADialogWithoutAnEntryOrLeftOpenIsClosedWithEscAndCounted)
{
    DialogScript script;
    script.Expect(901).Click(IDC_OK);  // another dialog's entry stays queued
    Recorder first;
    // The handler ends with -1 on Cancel, which is what Esc arrives as.
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, first), -1);
    EXPECT_EQ(script.PendingEntries(), 1u);
    EXPECT_EQ(script.UnexpectedCount(), 1);

    // Made while the first script still exists, and the next dialog takes its entry from this one.
    // The entry selects an item but never closes the dialog, so it counts as unexpected and its
    // record stays unfinished.
    DialogScript second;
    second.Expect(900).Select(List, 0);
    Recorder left;
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, left), -1);
    EXPECT_FALSE(second.Shown()[0].finished);
    EXPECT_EQ(second.UnexpectedCount(), 1);
}

TEST(DialogScriptTest, AnExceptionInAHandlerEndsTheDialogAndLeavesAfterIt)
{
    DialogScript script;
    script.Expect(900).Click(RadioB).Click(IDC_OK);
    Recorder handler;
    // Throws on the first of the two queued clicks. The dialog must end first, and then the
    // exception must come out of DialogBoxParamW to the caller.
    handler.command = [](Dialog&, int id, int) {
        if (id == RadioB)
            throw std::runtime_error("in the handler");
    };
    EXPECT_THROW(DialogBoxParamW(TestTemplate(), nullptr, handler), std::runtime_error);
    // The click on OK never came.
    EXPECT_EQ(handler.notes.size(), 1u);
    EXPECT_EQ(script.Shown()[0].result, -1);
}

TEST(DialogScriptTest, AnExceptionInANestedDialogEndsBoth)
{
    DialogScript script;
    // Entries with the same number are used in the order they were queued: the first drives the
    // outer dialog, the second the one that opens when Check is clicked.
    script.Expect(900).Click(Check).Click(IDC_OK);
    script.Expect(900).Click(IDC_OK);
    Recorder inner;
    Recorder outer;
    outer.command = [&](Dialog& d, int id, int) {
        if (id == Check)
            DialogBoxParamW(TestTemplate(), d, inner);
    };
    // The inner dialog throws before its first action. The exception leaves the inner
    // DialogBoxParamW, passes through the outer handler's command and ends the outer dialog as
    // well, so neither OK click takes place.
    inner.init = [](Dialog&) { throw std::logic_error("inner"); };
    EXPECT_THROW(DialogBoxParamW(TestTemplate(), nullptr, outer), std::logic_error);
    EXPECT_EQ(script.Shown().size(), 2u);
}

TEST(DialogControlsTest, ListsSortBySortedFlagAndSearchByPrefixIgnoringCase)
{
    DialogScript script;
    script.Expect(900).Inspect([](Dialog& d) {
        // The order of adding is not the order expected below: the item with leading spaces comes
        // first, then "A", "a" and "b". The text keeps its spaces.
        for (auto s : {u"b", u"A", u"       B : 1", u"c", u"a"})
            d.AddString(Sorted, s);
        EXPECT_EQ(d.ItemText(Sorted, 0), u"       B : 1");
        EXPECT_EQ(d.ItemText(Sorted, 1), u"A");
        EXPECT_EQ(d.ItemText(Sorted, 2), u"a");
        EXPECT_EQ(d.ItemText(Sorted, 3), u"b");
        d.AddString(Combo, u"IPAGothic");
        d.AddString(Combo, u"ＭＳ 明朝");
        EXPECT_EQ(d.SelectString(Combo, -1, u"ipa"), 0);
        EXPECT_EQ(d.SelectString(Combo, -1, u"ｍｓ"), 1);  // full-width letters fold too
        EXPECT_EQ(d.SelectString(Combo, -1, u"none"), -1);
        // A search without a match leaves the earlier selection at 1, whereas SetCurSel with an
        // index past the end fails and also clears the selection to -1.
        EXPECT_EQ(d.CurSel(Combo), 1);
        EXPECT_FALSE(d.SetCurSel(Combo, 5));
        EXPECT_EQ(d.CurSel(Combo), -1);
    }).Escape();
    Recorder handler;
    DialogBoxParamW(TestTemplate(), nullptr, handler);
    EXPECT_EQ(script.UnexpectedCount(), 0);
}

TEST(DialogControlsTest, TrackbarsMoveThemselvesThenTell)
{
    // The thumb value matters for TB_THUMBTRACK alone; position is where the slider must stand
    // when the handler is told.
    struct Case {
        int start, code, thumb, position;
    };
    // The range is 0 to 255 with a page of 16, and moves stop at the ends: 250 + 16 = 266 becomes
    // 255, and 5 - 16 = -11 becomes 0. Up means towards the smaller number. The last case cannot
    // move at all and must still notify.
    const Case cases[] = {
        {100, TB_LINEUP, 0, 99}, {100, TB_LINEDOWN, 0, 101}, {250, TB_PAGEDOWN, 0, 255}, {5, TB_PAGEUP, 0, 0},
        {100, TB_TOP, 0, 0},     {100, TB_BOTTOM, 0, 255},   {100, TB_THUMBTRACK, 42, 42}, {0, TB_LINEUP, 0, 0},
    };
    for (const Case& c : cases) {
        DialogScript script;
        script.Expect(900)
            .Inspect([&](Dialog& d) {
                // Setting the range, page and position sends nothing, so the first note below is
                // the scroll itself.
                d.SetRange(Slider, 0, 255);
                d.SetPageSize(Slider, 16);
                d.SetPos(Slider, c.start);
            })
            .Scroll(Slider, c.code, c.thumb)
            .Escape();
        Recorder handler;
        DialogBoxParamW(TestTemplate(), nullptr, handler);
        ASSERT_GE(handler.notes.size(), 1u) << c.code;
        EXPECT_EQ(handler.notes[0], (Note{Slider, c.code, c.position})) << c.code;
        // The other codes are followed by TB_ENDTRACK at the same position. A thumb drag is still
        // going on, so its end is not expected.
        if (c.code != TB_THUMBTRACK) {
            EXPECT_EQ(handler.notes[1], (Note{Slider, TB_ENDTRACK, c.position})) << c.code;
        }
    }
}

TEST(DialogControlsTest, RadiosOfAGroupExcludeEachOtherAndFocusTellsEdits)
{
    DialogScript script;
    // RadioC is checked before the clicks in the other group, to show that they leave it alone.
    // Typing "12a3" into Other drops the letter because that edit takes digits only.
    script.Expect(900)
        .Inspect([](Dialog& d) { d.Check(RadioC, true); })
        .Click(RadioA)
        .Click(RadioB)
        .Inspect([](Dialog& d) {
            EXPECT_FALSE(d.IsChecked(RadioA));
            EXPECT_TRUE(d.IsChecked(RadioB));
            EXPECT_TRUE(d.IsChecked(RadioC));  // another group
        })
        .Type(Other, u"12a3")
        .Inspect([](Dialog& d) { EXPECT_EQ(d.Text(Other), u"123"); })
        .Focus(Edit)
        .Focus(List)
        .Escape();
    Recorder handler;
    DialogBoxParamW(TestTemplate(), nullptr, handler);
    // Typing gives Other the focus by itself, which is why the list starts with it. On a change,
    // the edit that loses the focus is told before the one that gains it.
    std::vector<Note> focus;
    for (const Note& n : handler.notes)
        if (n.code == EN_SETFOCUS || n.code == EN_KILLFOCUS)
            focus.push_back(n);
    EXPECT_EQ(focus, (std::vector<Note>{{Other, EN_SETFOCUS, 0}, {Other, EN_KILLFOCUS, 0}, {Edit, EN_SETFOCUS, 0}, {Edit, EN_KILLFOCUS, 0}}));
}

TEST(DialogControlsTest, EnterGoesToTheFocusedButtonElseToTheDefaultOne)
{
    DialogScript script;
    // With Cancel focused, Enter presses Cancel and gives -1. With an edit focused it falls
    // through to the default button, OK, and gives 1.
    script.Expect(900).Focus(IDC_CANCEL).Enter();
    script.Expect(900).Focus(Edit).Enter();
    Recorder a, b;
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, a), -1);
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, b), 1);
    EXPECT_EQ(script.UnexpectedCount(), 0);
}

TEST(DialogControlsTest, CentresOnTheParentWithTruncatingDivision)
{
    DialogScript script;
    RECT outer{}, inner{};
    script.Expect(900).Inspect([&](Dialog& d) {
        // Odd coordinates leave a remainder when halved, so rounding would show. The rectangle is
        // read after the move and kept for the comparison at the end, when both dialogs are gone.
        d.MoveTo(101, 51);
        outer = d.Rect();
    }).Click(Check).Click(IDC_OK);
    script.Expect(900).Inspect([&](Dialog& d) {
        d.CentreOnParent();
        inner = d.Rect();
    }).Escape();
    Recorder parent, child;
    // Clicking Check opens the child inside the parent's handler. The child is centred, measured
    // and closed by Esc, and then the parent's script goes on to its OK click.
    parent.command = [&](Dialog& d, int id, int) {
        if (id == Check)
            DialogBoxParamW(TestTemplate(), d, child);
    };
    DialogBoxParamW(TestTemplate(), nullptr, parent);
    // The same size centred over itself lands on the same place.
    EXPECT_EQ(inner.left, outer.left);
    EXPECT_EQ(inner.top, outer.top);
}

// Looks through Qt's top-level widgets for a visible dialog with this caption. It returns nullptr
// if there is none, which callers check before use and which one test uses to show that the window
// is gone.
QWidget* OpenView(const std::u16string& caption)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()
            && dialog->windowTitle() == QString::fromUtf16(caption.data(), qsizetype(caption.size())))
            return dialog;
    return nullptr;
}

TEST(DialogViewTest, MirrorsTheControlsWithoutNotificationsAndTurnsKeysIntoCodes)
{
    TempDir dir;
    std::string png = (dir.Path() / "dialog.png").string();
    DialogScript script;
    script.Expect(900)
        .WithView()
        .Inspect([](Dialog&) {
            QWidget* view = OpenView(u"試験");
            // An ASSERT in a callback returns from the callback alone, so the script still goes on
            // to its next action.
            ASSERT_NE(view, nullptr);
            auto* list = view->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            // The template has two list boxes. Three items show that this is List, since FillAll
            // leaves Sorted empty.
            EXPECT_EQ(list->count(), 3);
            EXPECT_EQ(list->selectedItems().size(), 1);
            auto* slider = view->findChild<QSlider*>();
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->value(), 100);
            slider->setFocus();
            // Home moves the slider from 100 to 0 and Page Down then adds one page, which is the
            // 16 read back from the dialog in the next step. Each key also sends TB_ENDTRACK, so
            // two keys make four notes.
            QTest::keyClick(slider, Qt::Key_Home);
            QTest::keyClick(slider, Qt::Key_PageDown);
        })
        .Inspect([](Dialog& d) { EXPECT_EQ(d.Pos(Slider), 16); })
        .SavePng(png)
        .Click(IDC_OK);
    Recorder handler;
    handler.init = FillAll;
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, handler), 1);
    std::vector<Note> scrolls;
    for (const Note& n : handler.notes)
        if (n.id == Slider)
            scrolls.push_back(n);
    EXPECT_EQ(scrolls, (std::vector<Note>{{Slider, TB_TOP, 0}, {Slider, TB_ENDTRACK, 0}, {Slider, TB_PAGEDOWN, 16}, {Slider, TB_ENDTRACK, 16}}));
    // Nothing but the keys and OK reached the handler: filling the widgets sent nothing.
    for (const Note& n : handler.notes)
        EXPECT_TRUE(n.id == Slider || n.id == IDC_OK) << n.id << " " << n.code;
    QImage image(QString::fromStdString(png));
    EXPECT_EQ(image.width(), DialogUnitsToPixelsX(200));
}

} // namespace

namespace {

// Without a script the dialog runs Qt's modal loop; the player is played by a timer here.
TEST(DialogModalTest, RunsTheModalLoopAndRethrowsAHandlersException)
{
    Recorder handler;
    handler.init = FillAll;
    // DialogBoxParamW blocks until the dialog ends, so the key press is queued beforehand and runs
    // once the modal loop handles events.
    QTimer::singleShot(0, [] {
        QWidget* view = OpenView(u"試験");
        ASSERT_NE(view, nullptr);
        QTest::keyClick(view, Qt::Key_Escape);
    });
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, handler), -1);

    Recorder throwing;
    throwing.command = [](Dialog&, int id, int) {
        if (id == Check)
            throw std::runtime_error("from a click");
    };
    // The click runs the handler from inside Qt's event handling, and Qt does not support
    // exceptions passing through its event loop. The exception has to be held until the loop has
    // ended and thrown again from DialogBoxParamW, with the window already closed.
    QTimer::singleShot(0, [] {
        QWidget* view = OpenView(u"試験");
        ASSERT_NE(view, nullptr);
        for (auto* box : view->findChildren<QAbstractButton*>())
            if (box->text() == QStringLiteral("check"))
                box->click();
    });
    EXPECT_THROW(DialogBoxParamW(TestTemplate(), nullptr, throwing), std::runtime_error);
    EXPECT_EQ(OpenView(u"試験"), nullptr);
}

// A line edit passes Enter on to the dialog, and focus changes reach the handler.
TEST(DialogViewTest, EnterInAnEditReachesTheDialogWithTheEditFocused)
{
    DialogScript script;
    script.Expect(900)
        .WithView()
        .Inspect([](Dialog& d) {
            QWidget* view = OpenView(u"試験");
            ASSERT_NE(view, nullptr);
            // A widget gets the keyboard focus only while its window is active, so the window is
            // activated before setFocus.
            view->activateWindow();
            QApplication::setActiveWindow(view);
            QLineEdit* edit = nullptr;
            // Other carries a validator for its digits, so the edit without one is Edit.
            for (auto* e : view->findChildren<QLineEdit*>())
                if (!e->validator())
                    edit = e;
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            // Lets waiting activation and focus events arrive before the dialog is asked who has
            // the focus.
            QApplication::processEvents();
            EXPECT_EQ(d.Focus(), Edit);
            QTest::keyClicks(edit, QStringLiteral("abc"));
            EXPECT_EQ(d.Text(Edit), u"textabc");
            // This ends the dialog through the default button, so the script needs no click on OK
            // and the dialog still does not count as unexpected.
            QTest::keyClick(edit, Qt::Key_Return);
        });
    Recorder handler;
    handler.init = FillAll;
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, handler), 1);
    EXPECT_EQ(script.UnexpectedCount(), 0);
    EXPECT_NE(std::find(handler.notes.begin(), handler.notes.end(), Note{Edit, EN_SETFOCUS, 0}), handler.notes.end());
    EXPECT_EQ(handler.notes.back(), (Note{IDC_OK, BN_CLICKED, 0}));
}

// A quit signal ends what is open as cancelled, the box over the dialog first, and nothing
// opens after it.
TEST(DialogModalTest, CancellingEndsTheOpenLoopsInnermostFirstAndRefusesLaterOnes)
{
    std::vector<std::string> order;
    int boxAnswer = 0;
    Recorder handler;
    handler.command = [&](Dialog& d, int id, int) {
        if (id != Check)
            return;
        // The box runs its own loop inside the dialog's handler, so this line does not return
        // until the box is answered. "box" is therefore noted when the inner loop has ended and
        // before the outer one does.
        boxAnswer = MessageBoxW(d.Handle(), u"よろしいですか？", u"確認", MB_YESNO);
        order.push_back("box");
    };
    // Once the box is open over the dialog.
    std::function<void()> cancel = [&cancel] {
        // Tries again every 5 ms until the box is the active modal window; cancelling sooner would
        // end the dialog alone. The function refers to itself by reference, so the variable has to
        // outlive the timers that call it.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->windowTitle() != QString::fromUtf8("確認")) {
            QTimer::singleShot(5, cancel);
            return;
        }
        CancelModalLoops();
    };
    QTimer::singleShot(0, [&cancel] {
        QWidget* view = OpenView(u"試験");
        ASSERT_NE(view, nullptr);
        // The click is put off to a timer of its own because it blocks while the box is open. Made
        // directly, it would keep this callback from reaching the line that starts the cancelling,
        // and the box would never close.
        for (auto* box : view->findChildren<QAbstractButton*>())
            if (box->text() == QStringLiteral("check"))
                QTimer::singleShot(0, box, [box] { box->click(); });
        QTimer::singleShot(0, cancel);
    });
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, handler), -1);
    order.push_back("dialog");
    EXPECT_EQ(order, (std::vector<std::string>{"box", "dialog"}));
    // A box with Yes and No has no Cancel button, so cancelling it answers No.
    EXPECT_EQ(boxAnswer, IDNO);
    EXPECT_EQ(handler.notes.back(), (Note{IDC_CANCEL, BN_CLICKED, 0})) << "cancelled as Esc would";

    // Later ones are answered at once, the boxes on standard error.
    testing::internal::CaptureStderr();
    // Refusal stays on after the cancelling, so these calls return without a window. The answer
    // depends on the buttons: OK for a lone OK, Cancel where there is one, and Ignore for Abort,
    // Retry and Ignore.
    EXPECT_EQ(MessageBoxW(nullptr, u"保存できません", u"エラー", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"続けますか？", u"確認", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"中止", u"確認", MB_ABORTRETRYIGNORE), IDIGNORE);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("エラー: 保存できません"), std::string::npos) << written;
    Recorder later;
    bool opened = false;
    // A refused dialog returns -1 without ever calling its handler, so this flag must stay false.
    later.init = [&](Dialog&) { opened = true; };
    EXPECT_EQ(DialogBoxParamW(TestTemplate(), nullptr, later), -1);
    EXPECT_FALSE(opened);
    // The refusal outlasts this test's dialogs, so it is lifted here; otherwise later tests in the
    // same process could not open any.
    SetModalLoopsRefused(false);
    EXPECT_EQ(InnermostModal(), nullptr);
}

} // namespace
