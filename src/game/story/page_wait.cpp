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
#include "game/story/reading_state.h"
#include "script/interpreter.h"
#include "sound/sound.h"

#include <memory>
#include <optional>

PageWaitScreens PageWaitHooks;

namespace {

constexpr int VoiceChannel = 3;
constexpr uint32_t SkipPageMs = 100;
constexpr uint32_t BlinkMs = 200;
constexpr uint32_t DirtyShown = 16;
constexpr TEXANIM ClickIconFrame{24, 24, 0, 0, {752, 408, 776, 432}, 0};
constexpr POINT ClickIconPosition{752, 160};

struct ViewRelease {
    void operator()(ssView* view) const { view->Release(); }
};

bool VoicePlaying() { return SoundIsPlaying(SoundChannelId(VoiceChannel)) == 1; }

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

void ShowSkipButton(PageWaitWindow& target, uint32_t nextPage)
{
    SetShown(target.buttons[SideSkip], !NextPageUnread(nextPage));
}

void RetypeNewestLine(PageWaitWindow& target)
{
    TextScript::DxMessView2* view = target.window->view;
    RemakeViewFont(view);
    SettingsChangeFlags &= ~SettingsChangedFontName;
    if (BacklogList && !BacklogList->empty())
        PrintLineAtOnce(view, nullptr, BacklogList->back()->text);
}

// The side button's click; true when it ends the wait.
bool PressButton(PageWaitWindow& target, int button)
{
    switch (button) {
    case SideBacklog:
        target.window->Hide();
        if (PageWaitHooks.backlog)
            PageWaitHooks.backlog();
        target.window->Show();
        return false;
    case SideSkip:
        if (!target.buttons[SideSkip] || !target.buttons[SideSkip]->IsVisible())
            return false;
        SkipMode = SkipFromButton;
        return true;
    case SideAuto:
        AutoMode = 1;
        return true;
    case SideQuickSave:
        if (!SceneReplayMode && QuickSave() && PageWaitHooks.notice)
            PageWaitHooks.notice(u"セーブしました", 2000);
        return false;
    case SideQuickLoad:
        if (PageWaitHooks.yesNo && PageWaitHooks.yesNo(u"ロードしてもよろしいですか？")) {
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

void WaitForPlayer(PageWaitWindow& target, uint32_t nextPage, DxDraw::DxSprite* icon)
{
    ShowSkipButton(target, nextPage);
    SetShown(target.buttons[SideQuickSave], !SceneReplayMode);
    MenuCursor cursor;
    cursor.Reset();
    int current = -1;
    Stopwatch blink;
    blink.Start();
    for (;;) {
        Yield();
        if (blink.Elapsed(BlinkMs)) {
            SetShown(icon, !icon->IsVisible());
            blink.Start();
        }
        if (SettingsChangeFlags & SettingsChangedTextSkip1) {
            ShowSkipButton(target, nextPage);
            SettingsChangeFlags &= ~SettingsChangedTextSkip1;
        }
        const int hit = cursor.Update(target.hits, SideButtonCount, InputState.mouseX, InputState.mouseY, nullptr);
        if (hit != current) {
            if (current >= 0)
                SetLevel(target.buttons[current], ButtonDim);
            if (hit >= 0)
                SetLevel(target.buttons[hit], ButtonLit);
            current = hit;
        }
        if (current >= 0 && (InputState.pressed & InputButtonLeft)) {
            if (PressButton(target, current))
                return;
            continue;
        }
        if (InputState.pressed & InputCancel) {
            target.window->Hide();
            Yield();
            WaitClick();
            target.window->Show();
        }
        if (InputState.held & InputShift) {
            SkipMode = SkipWhileShift;
            return;
        }
        if (InputState.pressed & InputConfirm)
            return;
        if (SettingsChangeFlags & SettingsChangedFontName)
            RetypeNewestLine(target);
    }
}

}  // namespace

bool PageWaitNeeded(uint32_t nextPage, int autoWait)
{
    if (SkipMode != SkipOff) {
        if (NextPageUnread(nextPage)) {
            SkipMode = SkipOff;
            return true;
        }
        if (SkipMode == SkipFromButton) {
            if (WaitTime(SkipPageMs, WaitOnClick | WaitOnSkip) != 0) {
                SkipMode = SkipOff;
                return true;
            }
            return false;
        }
        Yield();
        if (InputState.held & InputShift) {
            WaitTime(SkipPageMs, 0);
            return false;
        }
        SkipMode = SkipOff;
        return true;
    }
    if (AutoMode) {
        while (VoicePlaying()) {
            Yield();
            if (InputState.pressed & InputButtonLeft) {
                AutoMode = 0;
                break;
            }
        }
        const uint32_t ms = autoWait != 0 ? uint32_t(2 * autoWait) : SkipPageMs;
        if (WaitTime(ms, WaitOnClick | WaitOnSkip) & InputButtonLeft) {
            AutoMode = 0;
            return true;
        }
        return false;
    }
    return true;
}

void LightModeButtons(PageWaitWindow& target)
{
    SetLevel(target.buttons[SideSkip], SkipMode != SkipOff ? ButtonLit : ButtonDim);
    SetLevel(target.buttons[SideAuto], AutoMode ? ButtonLit : ButtonDim);
}

void RunPageWait(PageWaitWindow& target, uint32_t nextPage, bool wait)
{
    if (wait) {
        std::unique_ptr<DxDraw::DxSprite, ViewRelease> icon(new DxDraw::DxSprite(SystemImage, &ClickIconFrame, 0x10000));
        icon->SetPosInt(ClickIconPosition.x, ClickIconPosition.y);
        target.window->AddChild(icon.get());
        std::optional<ScriptException> passing;
        try {
            WaitForPlayer(target, nextPage, icon.get());
        } catch (const ScriptException& exception) {
            passing = exception;
        }
        SoundStop(SoundChannelId(VoiceChannel));
        Yield();
        icon.reset();
        if (passing)
            throw *passing;
    }
    target.window->view->Clear(0);
    Yield();
    PageShown = 0;
}
