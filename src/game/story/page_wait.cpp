/*
 * Ends a page in two steps. PageWaitNeeded spends the pauses of skip and auto mode and answers
 * whether the player has to act; RunPageWait takes that answer, runs the input loop if it is true,
 * then clears the view and PageShown. SkipMode and AutoMode are shared state that the first step
 * may switch off and the side buttons may switch on, so LightModeButtons belongs between the two
 * calls.
 */
#include "game/story/page_wait.h"

#include "dxdraw/message/mess_window.h"
#include "dxdraw/sprite/sprite.h"
#include "dxdraw/view/menu_cursor.h"
#include "game/backlog.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/save/save_slots.h"
#include "game/settings.h"
#include "game/story/message_line.h"
#include "game/stage/boxes.h"
#include "game/stage/message_window.h"
#include "game/screens/backlog_screen.h"
#include "game/stage/run_state.h"
#include "script/interpreter.h"
#include "sound/sound.h"

#include <memory>
#include <optional>

std::function<void()> RunBacklogScreenHook = RunBacklogScreen;

namespace {

constexpr int VoiceChannel = 3;
constexpr uint32_t SkipPageMs = 100;
constexpr uint32_t BlinkMs = 200;
constexpr uint32_t DirtyShown = 16;
constexpr TEXANIM ClickIconFrame{24, 24, 0, 0, MessageClickIconSource, 0};

// Views are given up through Release instead of delete, so unique_ptr needs its own deleter.
struct ViewRelease {
    void operator()(ssView* view) const { view->Release(); }
};

bool VoicePlaying() { return SoundIsPlaying(SoundChannelId(VoiceChannel)) == 1; }

// With TextSkip1 off no page counts as unread, and skipping runs through all of them.
bool NextPageUnread(uint32_t nextPage) { return GameSettings.TextSkip1 && !TestPageReadFlag(nextPage); }

void SetLevel(DxDraw::DxSprite* button, int16_t level)
{
    if (!button)
        return;
    button->Params().level = level;
    button->SetDirty(DirtyShown);
}

void SetShown(DxDraw::DxSprite* button, bool shown)
{
    if (!button)
        return;
    if (shown)
        button->Show();
    else
        button->Hide();
}

void ShowSkipButton(MessageWindow* target, uint32_t nextPage)
{
    // Hiding the button also disables it, because PressButton refuses a click on a hidden skip
    // button.
    SetShown(target->buttons[MessageButtonSkip], !NextPageUnread(nextPage));
}

void RetypeNewestLine(MessageWindow* target)
{
    TextScript::DxMessView2* view = target->view;
    RemakeViewFont(view);
    SettingsChangeFlags &= ~SettingsChangedFontName;
    // The newest backlog entry is the line last typed, with the names already in it, so no script
    // node is needed to print it again.
    if (BacklogList && !BacklogList->empty())
        PrintLineAtOnce(view, nullptr, BacklogList->back()->text);
}

// The side button's click; true when it ends the wait.
bool PressButton(MessageWindow* target, int button)
{
    switch (button) {
    case MessageButtonBacklog:
        target->Hide();
        if (RunBacklogScreenHook)
            RunBacklogScreenHook();
        target->Show();
        return false;
    case MessageButtonSkip:
        // The hit rectangle still answers while the button is hidden, so visibility is checked
        // here.
        if (!target->buttons[MessageButtonSkip] || !target->buttons[MessageButtonSkip]->IsVisible())
            return false;
        SkipMode = SkipFromButton;
        return true;
    case MessageButtonAuto:
        AutoMode = 1;
        return true;
    case MessageButtonQuickSave:
        if (!SceneReplayMode && QuickSave())
            ShowNoticeBox(u"セーブしました", 2000);
        return false;
    case MessageButtonQuickLoad:
        if (ShowYesNoBox(u"ロードしてもよろしいですか？")) {
            // Only the slot and the request are recorded here and the wait goes on. A negative
            // slot means there is no quick save, and nothing is requested.
            const int slot = FindNewestQuickSave();
            if (slot >= 0) {
                SetPendingLoadSlot(slot);
                MenuRequest = MenuRequestLoad;
            }
        }
        return false;
    default:
        return false;
    }
}

// Each pass of the loop takes one frame: blink the icon, follow the mouse, then test side button,
// cancel, Shift, confirm and font change in that order. It returns when the page may go on; a
// ScriptException thrown inside is left to RunPageWait.
void WaitForPlayer(MessageWindow* target, uint32_t nextPage, DxDraw::DxSprite* icon)
{
    ShowSkipButton(target, nextPage);
    SetShown(target->buttons[MessageButtonQuickSave], !SceneReplayMode);
    MenuCursor cursor;
    cursor.Reset();
    int current = -1;
    Stopwatch blink;
    blink.Start();
    for (;;) {
        Yield();
        // The icon changes every 200 ms, so a full blink takes about 400 ms.
        if (blink.Elapsed(BlinkMs)) {
            SetShown(icon, !icon->IsVisible());
            blink.Start();
        }
        if (SettingsChangeFlags & SettingsChangedTextSkip1) {
            ShowSkipButton(target, nextPage);
            SettingsChangeFlags &= ~SettingsChangedTextSkip1;
        }
        const int hit = cursor.Update(target->hitRects, MessageButtonCount, InputState.mouseX, InputState.mouseY, nullptr);
        if (hit != current) {
            if (current >= 0)
                SetLevel(target->buttons[current], MessageButtonDim);
            if (hit >= 0)
                SetLevel(target->buttons[hit], MessageButtonLit);
            current = hit;
        }
        if (current >= 0 && (InputState.pressed & InputButtonLeft)) {
            if (PressButton(target, current))
                return;
            // A press on a side button that keeps the wait going must not be tested again below as
            // cancel or confirm.
            continue;
        }
        if (InputState.pressed & InputCancel) {
            // The window stays hidden until a click, with one frame passing before that click is
            // waited for.
            target->Hide();
            Yield();
            WaitClick();
            target->Show();
        }
        if (InputState.held & InputShift) {
            SkipMode = SkipWhileShift;
            return;
        }
        if (InputState.pressed & InputConfirm)
            return;
        // Tested last, so a page that is ending is not retyped. The flag then stays set and
        // TypeMessageLine takes it up at the next line.
        if (SettingsChangeFlags & SettingsChangedFontName)
            RetypeNewestLine(target);
    }
}

}  // namespace

bool PageWaitNeeded(uint32_t nextPage, int autoWait)
{
    if (SkipMode != 0) {
        // Tested before any pause, so an unread page stops both kinds of skipping at once.
        if (NextPageUnread(nextPage)) {
            SkipMode = 0;
            return true;
        }
        if (SkipMode == SkipFromButton) {
            // Zero means the 100 ms ran out undisturbed; any other result ends skipping and hands
            // the page to the player.
            if (WaitTime(SkipPageMs, WaitOnClick | WaitOnSkip) != 0) {
                SkipMode = 0;
                return true;
            }
            return false;
        }
        // Shift is read after a fresh frame. While it is held, the page goes after a pause that no
        // input is asked to cut short; once released, skipping ends.
        Yield();
        if (InputState.held & InputShift) {
            WaitTime(SkipPageMs, 0);
            return false;
        }
        SkipMode = 0;
        return true;
    }
    if (AutoMode) {
        // Auto mode holds the page until its voice has finished.
        while (VoicePlaying()) {
            Yield();
            if (InputState.pressed & InputButtonLeft) {
                AutoMode = 0;
                break;
            }
        }
        // An auto wait of 1500 gives 3000 ms, and 0 falls back to 100 ms.
        const uint32_t ms = autoWait != 0 ? uint32_t(2 * autoWait) : SkipPageMs;
        if (WaitTime(ms, WaitOnClick | WaitOnSkip) & InputButtonLeft) {
            AutoMode = 0;
            return true;
        }
        return false;
    }
    return true;
}

void LightModeButtons(MessageWindow* target)
{
    SetLevel(target->buttons[MessageButtonSkip], SkipMode != 0 ? MessageButtonLit : MessageButtonDim);
    SetLevel(target->buttons[MessageButtonAuto], AutoMode ? MessageButtonLit : MessageButtonDim);
}

void RunPageWait(MessageWindow* target, uint32_t nextPage, bool wait)
{
    if (wait) {
        std::unique_ptr<DxDraw::DxSprite, ViewRelease> icon(new DxDraw::DxSprite(SystemImage, &ClickIconFrame, 0x10000));
        icon->SetPosInt(MessageClickIconPosition.x, MessageClickIconPosition.y);
        target->AddChild(icon.get());
        // The exception is kept aside so that the voice and the icon are dealt with on both ways
        // out. When it is thrown again, the view and PageShown are left as they stand.
        std::optional<ScriptException> passing;
        try {
            WaitForPlayer(target, nextPage, icon.get());
        } catch (const ScriptException& exception) {
            passing = exception;
        }
        // Without a wait this is not reached, so a voice may sound on into the next page.
        SoundStop(SoundChannelId(VoiceChannel));
        Yield();
        icon.reset();
        if (passing)
            throw *passing;
    }
    target->view->Clear(0);
    Yield();
    // ExecutePageBreak tests this flag, so a further break without new text does not wait.
    PageShown = 0;
}
