// Menu 110 as built and as the window shows it, and the window procedure's commands.
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/screen_fixture.h"
#include "game/app/app.h"
#include "game/frame/input_state.h"
#include "game/game_test_support.h"
#include "game/globals.h"
#include "game/settings.h"
#include "game/stage/sound_front.h"
#include "platform/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// item is an index when byPosition is true and a command id otherwise. An item that is not there
// gives "<missing>", so a failed comparison shows which one it was. Texts must fit 63 characters
// and the terminator.
std::u16string ItemText(HMENU menu, uint32_t item, bool byPosition)
{
    char16_t buffer[64];
    MENUITEMINFOW info{};
    info.fMask = MIIM_STRING;
    info.dwTypeData = buffer;
    info.cch = 64;
    if (!GetMenuItemInfoW(menu, item, byPosition, &info))
        return u"<missing>";
    return buffer;
}

// "text" for an item, "-" for a separator, "text>" for a popup, in order.
std::vector<std::u16string> Items(HMENU menu)
{
    // Only one level is listed. A popup ends in ">" and its own items are reached with GetSubMenu.
    std::vector<std::u16string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const uint32_t state = GetMenuState(menu, uint32_t(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR)
            out.push_back(u"-");
        else if (state & MF_POPUP)
            out.push_back(ItemText(menu, uint32_t(i), true) + u">");
        else
            out.push_back(ItemText(menu, uint32_t(i), true));
    }
    return out;
}

using Texts = std::vector<std::u16string>;

class MainMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        MainMenu = LoadMainMenu();
    }
    void TearDown() override
    {
        // The window is a member and outlives TearDown, so the menu is taken off it first.
        // Otherwise it would be left with a menu already destroyed.
        if (window)
            SetMenu(window->handle, nullptr);
        DestroyMenu(MainMenu);
        MainMenu = nullptr;
        MainWindow = nullptr;
    }
    // Called only by tests that look at the menu through a window. The plain listing works on the
    // handle alone.
    void Show()
    {
        window = std::make_unique<TestWindow>();
        SetMenu(window->handle, MainMenu);
        MainWindow = window->handle;
    }
    std::unique_ptr<TestWindow> window;
};

TEST_F(MainMenuTest, HoldsEveryItemWithItsTextAndId)
{
    EXPECT_EQ(Items(MainMenu), (Texts{u"システム>", u"シナリオ>", u"デバッグ>"}));
    HMENU system = GetSubMenu(MainMenu, 0);
    EXPECT_EQ(Items(system), (Texts{u"描画速度>", u"メッセージ>", u"サウンド設定", u"システム設定", u"名前変更",
                                    u"マニュアル", u"-", u"終了(&X)"}));
    EXPECT_EQ(Items(GetSubMenu(system, 0)), (Texts{u"通常", u"２倍速", u"４倍速", u"８倍速", u"１６倍速", u"自動"}));
    HMENU message = GetSubMenu(system, 1);
    EXPECT_EQ(Items(message), (Texts{u"表示>", u"オート速度>"}));
    EXPECT_EQ(Items(GetSubMenu(message, 0)), (Texts{u"遅い", u"普通", u"速い", u"最速"}));
    EXPECT_EQ(Items(GetSubMenu(message, 1)), (Texts{u"遅い", u"普通", u"速い", u"最速"}));
    EXPECT_EQ(Items(GetSubMenu(MainMenu, 1)), (Texts{u"タイトルに戻る(&X)", u"-", u"セーブする(&S)", u"ロードする(&L)"}));
    EXPECT_EQ(Items(GetSubMenu(MainMenu, 2)), (Texts{u"変数表示"}));

    // The same items by command id, asked of the top menu, so the lookup has to go down through
    // the nested popups.
    const struct {
        uint16_t id;
        const char16_t* text;
    } ids[] = {{40004, u"通常"}, {40008, u"１６倍速"}, {40009, u"自動"}, {40017, u"遅い"}, {40020, u"最速"},
               {40022, u"遅い"}, {40025, u"最速"}, {40027, u"サウンド設定"}, {40028, u"システム設定"},
               {40029, u"名前変更"}, {40030, u"マニュアル"}, {40000, u"終了(&X)"}, {40003, u"タイトルに戻る(&X)"},
               {40010, u"セーブする(&S)"}, {40011, u"ロードする(&L)"}, {40013, u"変数表示"}};
    for (const auto& c : ids)
        EXPECT_EQ(ItemText(MainMenu, c.id, false), c.text) << c.id;
    // No item carries these ids, yet the window procedure is sent each of them as a command in the
    // tests further down.
    for (uint16_t none : {40001, 40002, 40012, 40021})
        EXPECT_EQ(GetMenuState(MainMenu, none, MF_BYCOMMAND), MenuItemNotFound) << none;
}

TEST_F(MainMenuTest, TheDebugPopupGoesByPosition)
{
    Show();
    ASSERT_TRUE(GetShownMenuItem(window->handle, 40013).found);
    // Index 2 is the debug popup, after system and scenario. Removing it takes its item 40013
    // along, leaves two entries and must show in the window at once.
    ASSERT_TRUE(DeleteMenu(MainMenu, 2, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(MainMenu), 2);
    EXPECT_FALSE(GetShownMenuItem(window->handle, 40013).found);
    EXPECT_TRUE(GetShownMenuItem(window->handle, 40003).found);
}

TEST_F(MainMenuTest, RadioChecksFollowTheIniIndexes)
{
    Show();
    // Each row gives a value, the group's first and last id, and the item to be checked. Frame
    // skip 8 checks 40007, 0 checks 40009, and 3, which has no item, falls back to 40004. The
    // speeds run backwards: typing speed v checks 40020 - v, auto speed v checks 40026 - v.
    const struct {
        void (*check)(int32_t);
        int32_t value;
        uint16_t first, last, checked;
    } cases[] = {
        {CheckSkipFrameRadio, 0, 40004, 40009, 40009},  {CheckSkipFrameRadio, 1, 40004, 40009, 40004},
        {CheckSkipFrameRadio, 8, 40004, 40009, 40007},  {CheckSkipFrameRadio, 16, 40004, 40009, 40008},
        {CheckSkipFrameRadio, 3, 40004, 40009, 40004},  {CheckTypingSpeedRadio, 0, 40017, 40020, 40020},
        {CheckTypingSpeedRadio, 3, 40017, 40020, 40017}, {CheckAutoSpeedRadio, 1, 40022, 40025, 40025},
        {CheckAutoSpeedRadio, 4, 40022, 40025, 40022},
    };
    for (const auto& c : cases) {
        c.check(c.value);
        // The whole group is gone through, so a check left on the previous item fails too. The
        // window's view and the menu's state must agree.
        for (uint16_t id = c.first; id <= c.last; ++id) {
            const ShownMenuItem shown = GetShownMenuItem(window->handle, id);
            EXPECT_TRUE(shown.exclusive) << id;
            EXPECT_EQ(shown.checked, id == c.checked) << "value " << c.value << " item " << id;
            EXPECT_EQ((GetMenuState(MainMenu, id, MF_BYCOMMAND) & MF_CHECKED) != 0, id == c.checked);
        }
    }
}

TEST_F(MainMenuTest, AClickLeavesTheChecksToTheProgram)
{
    Show();
    CheckSkipFrameRadio(1);
    // The click only posts WM_COMMAND. The check moves when the window procedure handles it, which
    // does not happen here, so 40004 stays checked and the message is still in the queue.
    ASSERT_TRUE(ChooseMenuCommand(window->handle, 40006));
    EXPECT_TRUE(GetShownMenuItem(window->handle, 40004).checked);
    EXPECT_FALSE(GetShownMenuItem(window->handle, 40006).checked);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window->handle, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(LOWORD(msg.wParam), 40006);
}

TEST_F(MainMenuTest, GreyedItemsCannotBeChosenAndTextsChange)
{
    Show();
    EnableCommands({40003, 40011}, false);
    EXPECT_FALSE(GetShownMenuItem(window->handle, 40003).enabled);
    EXPECT_FALSE(ChooseMenuCommand(window->handle, 40011));
    EXPECT_EQ(GetMenuState(MainMenu, 40003, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // EnableMenuItem returns the state before the call, here greyed by EnableCommands above, not
    // the new one.
    EXPECT_EQ(EnableMenuItem(MainMenu, 40003, MF_ENABLED), int(MF_GRAYED));
    EXPECT_TRUE(GetShownMenuItem(window->handle, 40003).enabled);
    // An item nobody greyed stays enabled, so EnableCommands touched the listed ids alone.
    EXPECT_TRUE(GetShownMenuItem(window->handle, 40030).enabled);

    // An array and not a pointer to a literal, because dwTypeData points to writable characters.
    char16_t text[] = u"回想を終わる";
    MENUITEMINFOW info{};
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    ASSERT_TRUE(SetMenuItemInfoW(MainMenu, 40003, false, &info));
    EXPECT_EQ(GetShownMenuItem(window->handle, 40003).text, u"回想を終わる");
    EXPECT_EQ(ItemText(MainMenu, 40003, false), u"回想を終わる");
}

// Messages go straight into app.WindowProc without a window, and the effects are read from the
// globals. The boxes member answers the message boxes, so none waits for a user.
class WindowProcTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        MainMenu = LoadMainMenu();
        // These globals outlive a test, so they are cleared before and after each one. A request
        // left set would pass for the next test's result.
        MenuRequest = QuitRequest = CharPending = 0;
        InputState = {};
    }
    void TearDown() override
    {
        // A test may have pointed this at a screen on its own stack, which is gone by now.
        ScreenSurface = nullptr;
        CurrentScriptGroup = nullptr;
        DestroyMenu(MainMenu);
        MainMenu = nullptr;
        MenuRequest = QuitRequest = CharPending = 0;
        MSG msg;
        // Empties the thread's queue for any window, so a message posted by one test is not found
        // by the next.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // The id fills the low word of wParam. With a high word and an lParam of zero this is what a
    // menu choice sends.
    LRESULT Command(uint16_t id) { return app.WindowProc(WM_COMMAND, id, 0); }
    static bool Checked(uint16_t id) { return GetMenuState(MainMenu, id, MF_BYCOMMAND) & MF_CHECKED; }

    WinApp app;
    MessageBoxScript boxes;
};

TEST_F(WindowProcTest, SkipCommandsSetTheCounterOnlyWithAScreen)
{
    DxDraw::DxScreenSurface32 screen;
    // Counters are one less than the frames, since one picture in n is drawn: 40008 means every
    // 16th frame and a counter of 15. Automatic, 40009, has 0 for both.
    const int32_t counters[6] = {0, 1, 3, 7, 15, 0};
    const int32_t frames[6] = {1, 2, 4, 8, 16, 0};
    for (int i = 0; i < 6; ++i) {
        ScreenSurface = nullptr;
        // None of the six commands sets 5, so finding it again proves that nothing was written.
        SkipFrame = 5;
        Command(uint16_t(40004 + i));
        EXPECT_TRUE(Checked(uint16_t(40004 + i)));
        EXPECT_EQ(SkipFrame, 5) << "no screen: only the radio check";

        ScreenSurface = &screen;
        // 9 is no expected counter either. Without it, the rows expecting 0 could pass on a screen
        // the command never touched.
        screen.SetFrameSkip(9, 9);
        Command(uint16_t(40004 + i));
        EXPECT_EQ(screen.SkipCounter(), counters[i]) << i;
        EXPECT_EQ(screen.SkipReload(), counters[i]) << i;
        EXPECT_EQ(SkipFrame, frames[i]) << i;
    }
}

TEST_F(WindowProcTest, SpeedCommandsCheckTheirItemAndSetTheSpeed)
{
    // typing chooses which index is read back. Both groups count down as the id goes up: 40017
    // gives 3 and 40020 gives 0, while 40021 to 40025 run from 0 over 4 down to 1.
    const struct {
        uint16_t id;
        bool typing;
        int index;
    } cases[] = {{40017, true, 3}, {40018, true, 2}, {40019, true, 1}, {40020, true, 0}, {40021, false, 0},
                 {40022, false, 4}, {40023, false, 3}, {40024, false, 2}, {40025, false, 1}};
    for (const auto& c : cases) {
        Command(c.id);
        EXPECT_TRUE(Checked(c.id)) << c.id;
        EXPECT_EQ(c.typing ? GetMessageSpeedIndex() : GetAutoWaitIndex(), c.index) << c.id;
    }
    // The typing check has moved on to 40020, and each speed keeps the value of its group's last
    // command, 0 and 1. So the auto commands did not disturb the typing speed.
    EXPECT_FALSE(Checked(40017));
    EXPECT_EQ(MessageSpeed, 0);
    EXPECT_EQ(AutoWait, 1);
}

TEST_F(WindowProcTest, CloseAsksWithNoAsDefault)
{
    // The answer must be given before the call, because WindowProc returns only after the question
    // is settled. WM_CLOSE and command 40000 lead to the same box; No leaves QuitRequest at 0 and
    // Yes sets it.
    boxes.Answer(IDNO);
    app.WindowProc(WM_CLOSE, 0, 0);
    EXPECT_EQ(QuitRequest, 0);
    boxes.Answer(IDYES);
    Command(40000);
    EXPECT_EQ(QuitRequest, 1);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    for (const ShownMessageBox& box : boxes.Shown()) {
        EXPECT_EQ(box.text, u"終了してもよろしいですか？");
        EXPECT_EQ(box.caption, u"終了");
        EXPECT_EQ(box.type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    }
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

TEST_F(WindowProcTest, StepBackAsksOnlyWhileASessionRuns)
{
    Command(40012);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(MenuRequest, 0);

    // Stands for a running session. There is no object at address 16, so the command may only test
    // the pointer against null; reading through it would crash.
    CurrentScriptGroup = reinterpret_cast<ScriptStateGroup_App*>(uintptr_t(16));
    boxes.Answer(IDNO);
    Command(40012);
    EXPECT_EQ(MenuRequest, 0);
    boxes.Answer(IDYES);
    Command(40012);
    EXPECT_EQ(MenuRequest, MenuRequestStepBack);
    // Two boxes for three commands: the first command, sent without a session, asked nothing.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, u"シナリオを少し戻ります。よろしいですか？");
    EXPECT_EQ(boxes.Shown()[0].caption, u"確認");
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

TEST_F(WindowProcTest, TitleRequestAndCharacters)
{
    Command(40003);
    EXPECT_EQ(MenuRequest, MenuRequestTitle);
    // The character, U+3042, goes to InputState with its whole lParam, and CharPending marks it as
    // waiting.
    EXPECT_EQ(app.WindowProc(WM_CHAR, 0x3042, 0x1F0001), 0);
    EXPECT_EQ(InputState.character, 0x3042);
    EXPECT_EQ(InputState.characterParam, 0x1F0001u);
    EXPECT_EQ(CharPending, 1);
    // F10 and Alt+Enter without a device change nothing.
    Command(40002);
    Command(40001);
    // Still the request from the first command, so a change by either of the two would show.
    EXPECT_EQ(MenuRequest, MenuRequestTitle);
    EXPECT_TRUE(boxes.Shown().empty());
}

// The real box, as the player sees it: the buttons in Japanese, No the default.
TEST(QuitQuestion, AsksWithJapaneseButtonsAndNoAsTheDefault)
{
    ResetGameGlobals();
    QuitRequest = 0;
    EnsureGuiApplication();
    WinApp app;
    QStringList buttons;
    QString defaultButton, text;
    // WindowProc does not return while the box is open, so the test has to act from inside the
    // box's own event loop. The timer is started beforehand and looks every 5 ms until the box is
    // there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the click, so no later tick can work on the box again.
        poll.stop();
        text = box->text();
        for (const QAbstractButton* button : box->buttons())
            buttons << button->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // Closes the box and so lets WindowProc return. The texts are copied before this, while
        // the box still exists.
        box->button(QMessageBox::No)->click();
    });
    poll.start(5);
    EXPECT_EQ(app.WindowProc(WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(QuitRequest, 0);
    EXPECT_EQ(text, QString::fromUtf8("終了してもよろしいですか？"));
    // The order of the buttons depends on the platform's style, so it is sorted away. By code unit
    // い (U+3044) comes before は (U+306F), which puts No first.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"いいえ(&N)", "はい(&Y)"})) << buttons.join(u' ').toStdString();
    EXPECT_EQ(defaultButton, QString::fromUtf8("いいえ(&N)"));
}

}  // namespace
