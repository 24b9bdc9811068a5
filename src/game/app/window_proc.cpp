/*
 * Builds the main menu bar and the shortcut table, runs the driver choice, and answers the main
 * window's messages. A menu pick or shortcut reaches WinApp::WindowProc as WM_COMMAND, where its
 * id opens a dialog, changes a setting or records a request in MenuRequest for the game to act on
 * later. The three Check functions work the other way and turn a setting's value into the radio
 * mark of its menu entry. Both directions address radio groups as ranges of consecutive ids, so
 * the menu, the tables and the ranges must change together.
 */
#include "game/app/app.h"

#include "dxdraw/device/device.h"
#include "dxdraw/screen/screen_surface.h"
#include "game/dialogs/save_load_dialog.h"
#include "game/dialogs/settings_dialogs.h"
#include "game/frame/input_state.h"
#include "game/save/save_slots.h"
#include "game/screens/manual.h"
#include "game/stage/boxes.h"
#include "game/stage/sound_front.h"
#include "game/app/session.h"
#include "game/globals.h"
#include "game/settings.h"
#include "platform/message_box.h"
#include "platform/qt/dialog.h"


namespace {

struct MenuEntry {
    // A null text makes the entry a separator; id and radio are then ignored.
    const char16_t* text;
    uint16_t id;
    bool radio;
};

HMENU Popup(std::initializer_list<MenuEntry> entries)
{
    HMENU menu = CreatePopupMenu();
    for (const MenuEntry& e : entries) {
        if (!e.text)
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING | (e.radio ? MFT_RADIOCHECK : 0), e.id, e.text);
    }
    return menu;
}

constexpr MenuEntry Separator{nullptr, 0, false};

// The skip commands' counter values and SkipFrame values, 40004..40009.
constexpr int32_t SkipCounters[6] = {0, 1, 3, 7, 15, 0};
// For the five fixed speeds the counter is one less than the SkipFrame value: 40007 has 7 and 8.
// The automatic entry has 0 for both, so SkipFrame alone tells it from normal speed, where the
// values are 0 and 1.
constexpr int32_t SkipFrames[6] = {1, 2, 4, 8, 16, 0};

}  // namespace

// Submenus are built from the inside out, because MF_POPUP takes the finished submenu's handle in
// the place of a command id.
HMENU LoadMainMenu()
{
    HMENU speed = Popup({{u"通常", 40004, true},
                         {u"２倍速", 40005, true},
                         {u"４倍速", 40006, true},
                         {u"８倍速", 40007, true},
                         {u"１６倍速", 40008, true},
                         {u"自動", 40009, true}});
    HMENU typing = Popup({{u"遅い", 40017, true}, {u"普通", 40018, true}, {u"速い", 40019, true}, {u"最速", 40020, true}});
    // The radio range of this group starts at 40021, which has no entry here; CheckAutoSpeedRadio
    // uses it for index 0.
    HMENU autoSpeed = Popup({{u"遅い", 40022, true}, {u"普通", 40023, true}, {u"速い", 40024, true}, {u"最速", 40025, true}});
    HMENU message = CreatePopupMenu();
    AppendMenuW(message, MF_POPUP, uintptr_t(typing), u"表示");
    AppendMenuW(message, MF_POPUP, uintptr_t(autoSpeed), u"オート速度");

    HMENU system = CreatePopupMenu();
    AppendMenuW(system, MF_POPUP, uintptr_t(speed), u"描画速度");
    AppendMenuW(system, MF_POPUP, uintptr_t(message), u"メッセージ");
    AppendMenuW(system, MF_STRING, CmdSoundSettings, u"サウンド設定");
    AppendMenuW(system, MF_STRING, CmdSystemSettings, u"システム設定");
    AppendMenuW(system, MF_STRING, CmdHeroName, u"名前変更");
    AppendMenuW(system, MF_STRING, CmdManual, u"マニュアル");
    AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(system, MF_STRING, CmdExit, u"終了(&X)");

    HMENU scenario = Popup({{u"タイトルに戻る(&X)", CmdBackToTitle, false},
                            Separator,
                            {u"セーブする(&S)", CmdSave, false},
                            {u"ロードする(&L)", CmdLoad, false}});
    HMENU debug = Popup({{u"変数表示", CmdShowVariables, false}});

    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, uintptr_t(system), u"システム");
    AppendMenuW(bar, MF_POPUP, uintptr_t(scenario), u"シナリオ");
    AppendMenuW(bar, MF_POPUP, uintptr_t(debug), u"デバッグ");
    return bar;
}

// FVIRTKEY makes each row name a key rather than a character, so 'Z' means the Z key held with
// Ctrl.
HACCEL LoadMainAccelerators()
{
    const ACCEL table[] = {
        {FVIRTKEY, VK_F10, CmdF10},
        {FVIRTKEY | FALT, VK_RETURN, CmdToggleFullScreen},
        {FVIRTKEY | FCONTROL, 'Z', CmdStepBack},
    };
    // The count is written by hand, so a new row in the table needs it raised as well.
    return CreateAcceleratorTableW(table, 3);
}

// Reverses the SkipFrames table: 8 marks 40007 and 0 marks 40009. The value 1, like any value
// without a case, marks 40004.
void CheckSkipFrameRadio(int32_t skipFrame)
{
    uint32_t item = 40004;
    switch (skipFrame) {
    case 0: item = 40009; break;
    case 2: item = 40005; break;
    case 4: item = 40006; break;
    case 8: item = 40007; break;
    case 16: item = 40008; break;
    default: break;
    }
    CheckMenuRadioItem(MainMenu, 40004, 40009, item, MF_BYCOMMAND);
}

// Indexes run against the menu order: 0 marks 40020, the fastest entry, and 3 marks 40017, the
// slowest. WindowProc undoes this with CmdTypingFastest - id. An index out of range leaves the
// mark as it is.
void CheckTypingSpeedRadio(int32_t index)
{
    if (index >= 0 && index <= MaxMessageWait)
        CheckMenuRadioItem(MainMenu, 40017, 40020, uint32_t(40020 - index), MF_BYCOMMAND);
}

void CheckAutoSpeedRadio(int32_t index)
{
    // Indexes 1 to 4 run from fastest to slowest, so 1 marks 40025 and 4 marks 40022.
    static constexpr uint32_t items[5] = {40021, 40025, 40024, 40023, 40022};
    if (index >= 0 && index <= MaxMessageSkip)
        CheckMenuRadioItem(MainMenu, 40021, 40025, items[index], MF_BYCOMMAND);
}

void EnableCommands(std::initializer_list<uint16_t> commands, bool enabled)
{
    for (uint16_t id : commands)
        EnableMenuItem(MainMenu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    // The bar is redrawn so that the change shows; before the window exists only the menu's state
    // changes.
    if (MainWindow)
        DrawMenuBar(MainWindow);
}

namespace {

constexpr int IDC_DRIVER_LIST = 1000;

// Fills the list with the drivers' descriptions, the first chosen; OK ends with the chosen
// index, Cancel (and Esc) with -1.
class DriverDialog : public DialogHandler {
public:
    DriverDialog(int count, const DisplayDriverEntry* table) : m_count(count), m_table(table) {}

    void OnInitDialog(Dialog& d) override
    {
        // Rows are added in table order, so the chosen row number is also the index into the table
        // that the dialog returns.
        for (int i = 0; i < m_count; ++i)
            d.AddString(IDC_DRIVER_LIST, m_table[i].description);
        d.SetCurSel(IDC_DRIVER_LIST, 0);
        d.CentreOnParent();
    }

    void OnCommand(Dialog& d, int id, int) override
    {
        if (id == IDC_OK)
            d.End(d.CurSel(IDC_DRIVER_LIST));
        else if (id == IDC_CANCEL)
            d.End(-1);
    }

private:
    int m_count;
    // Borrowed, not copied: the table must stay valid until the dialog ends.
    const DisplayDriverEntry* m_table;
};

} // namespace

// The template is built on the first call and kept for the rest of the program, so the reference
// may be held.
const DialogTemplate& DriverDialogTemplate()
{
    using K = ControlKind;
    static const DialogTemplate t{
        DriverDialogId, u"ドライバの選択", 222, 70,
        {
            {IDC_STATIC, K::Label, u"このゲームで使用する DirectDraw のドライバを選択して下さい。", 7, 7, 0, 0},
            {IDC_DRIVER_LIST, K::ComboBox, u"", 7, 22, 208, 60},
            {IDC_OK, K::DefaultButton, u"OK", 111, 48, 50, 14},
            {IDC_CANCEL, K::Button, u"ｷｬﾝｾﾙ", 165, 48, 50, 14},
        }};
    return t;
}

int SelectDriver(int count, const DisplayDriverEntry* table)
{
    // A negative count or a null table becomes a count of 0, so the dialog does not read the
    // table.
    DriverDialog handler(count < 0 || !table ? 0 : count, table);
    return DialogBoxParamW(DriverDialogTemplate(), nullptr, handler);
}

LRESULT WinApp::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATEAPP:
        // The base class handles the message first, so AppActive copies m_bActive as it stands
        // afterwards.
        DxFrame::WindowProc(message, wParam, lParam);
        AppActive = m_bActive;
        return 0;
    case WM_CLOSE:
        // No is the default button, so a stray Enter does not end the game. Yes only records the
        // request, and returning 0 keeps the message from the default handling, which would
        // destroy the window.
        if (MessageBoxW(m_hWnd, u"終了してもよろしいですか？", u"終了", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
            SetQuitRequest();
        return 0;
    case WM_SETCURSOR:
        // Goes to TWindow directly, so DxFrame's handler does not see it.
        return TWindow::WindowProc(message, wParam, lParam);
    case WM_CHAR:
        InputState.character = LOWORD(wParam);
        InputState.characterParam = uint32_t(lParam);
        CharPending = 1;
        return 0;
    case WM_COMMAND:
        break;
    default:
        return DxFrame::WindowProc(message, wParam, lParam);
    }

    // Only WM_COMMAND gets this far; the low word is the command id for menu picks and shortcuts
    // alike.
    const uint16_t id = LOWORD(wParam);
    switch (id) {
    case CmdExit:
        // As the close button: the same question.
        return WindowProc(WM_CLOSE, 0, 0);
    case CmdToggleFullScreen:
        ToggleFullScreen();
        return 0;
    case CmdBackToTitle:
        MenuRequest = MenuRequestTitle;
        return 0;
    case CmdSave:
        // The notice appears only when the dialog returned a slot; -1 skips it.
        if (ShowSaveLoadDialog(0) != -1)
            ShowNoticeBox(u"セーブしました", 2000);
        return 0;
    case CmdLoad: {
        const int slot = ShowSaveLoadDialog(1);
        if (slot != -1) {
            // The slot is stored before the request is raised, so it is in place when the request
            // is acted on.
            SetPendingLoadSlot(slot);
            MenuRequest = MenuRequestLoad;
        }
        return 0;
    }
    case CmdShowVariables:
        ShowSessionVariables();
        return 0;
    case CmdSoundSettings:
        ShowSoundSettings();
        return 0;
    case CmdSystemSettings:
        ShowSystemSettingsDialog();
        return 0;
    case CmdHeroName:
        ShowHeroNameDialog();
        return 0;
    case CmdManual:
        ShowManual();
        return 0;
    case CmdStepBack:
        // Before the first session nothing could take the request back.
        if (!CurrentScriptGroup)
            return 0;
        if (MessageBoxW(m_hWnd, u"シナリオを少し戻ります。よろしいですか？", u"確認", MB_YESNO) == IDYES)
            MenuRequest = MenuRequestStepBack;
        return 0;
    default:
        break;
    }
    if (id >= CmdSkipNormal && id <= CmdSkipAuto) {
        CheckMenuRadioItem(MainMenu, CmdSkipNormal, CmdSkipAuto, id, MF_BYCOMMAND);
        if (ScreenSurface) {
            // The distance from the first id picks the row: the fourth entry gives 3, hence
            // counters of 7 and a SkipFrame of 8.
            const int i = id - CmdSkipNormal;
            ScreenSurface->SetFrameSkip(SkipCounters[i], SkipCounters[i]);
            SkipFrame = SkipFrames[i];
        }
        return 0;
    }
    if (id >= CmdTypingSlow && id <= CmdTypingFastest) {
        CheckMenuRadioItem(MainMenu, CmdTypingSlow, CmdTypingFastest, id, MF_BYCOMMAND);
        SetMessageSpeed(CmdTypingFastest - id);
        return 0;
    }
    if (id >= CmdAutoNone && id <= CmdAutoFastest) {
        // Undoes the items table of CheckAutoSpeedRadio: the first id gives 0, the slow entry
        // after it 4, and the fastest, last in the range, 1.
        static constexpr int32_t indexes[5] = {0, 4, 3, 2, 1};
        CheckMenuRadioItem(MainMenu, CmdAutoNone, CmdAutoFastest, id, MF_BYCOMMAND);
        SetAutoWait(indexes[id - CmdAutoNone]);
        return 0;
    }
    // Commands that no case or range claims go on to the base class with their arguments
    // unchanged.
    return DxFrame::WindowProc(message, wParam, lParam);
}
