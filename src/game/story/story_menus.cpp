/*
 * Runs the two menus a script can open: a list of text choices and the turn selection with its
 * picture buttons. Both build their sprites, ask MenuCursor once a frame which item the mouse is
 * on until a click lands on one, and take the sprites down again. Only then do they look for a
 * pending debug jump, which goes before the player's pick. Sprites and pictures sit in smart
 * pointers, so an exception that ends a menu releases them as well.
 */
#include "game/story/story_menus.h"

#include "dxdraw/message/mess_view.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/surface_sprite.h"
#include "dxdraw/view/dx_draw_group.h"
#include "dxdraw/view/menu_cursor.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/settings.h"
#include "game/stage/message_window.h"
#include "game/stage/stage.h"
#include "game/stage/stage_pictures.h"
#include "game/stage_state.h"
#include "game/story/menu_layouts.h"
#include "game/story/story_commands.h"
#include "lib/helpers.h"
#include "platform/format.h"
#include "platform/qt/window.h"
#include "script/interpreter.h"
#include "script/script_error.h"
#include "script/variables.h"

#include <memory>
#include <optional>

namespace {

constexpr uint32_t MenuSave = 40010;
constexpr uint32_t MenuVariables = 40013;
constexpr uint32_t DirtyShown = 16;
constexpr uint32_t LevelBlendAlpha = 0x10002;
constexpr uint32_t StyleRender4x = 0x8000;
constexpr uint32_t ChoiceColour = 0xFFFFFF;
constexpr uint32_t ChoiceLitColour = 0xFF0000;
constexpr int ChoiceFontHeight = 32;

struct ViewRelease {
    void operator()(ssView* view) const { view->Release(); }
};
template <class T>
using Held = std::unique_ptr<T, ViewRelease>;

struct SurfaceRelease {
    void operator()(DxDraw::DxSurface32* surface) const { surface->Release(); }
};
using Picture = std::unique_ptr<DxDraw::DxSurface32, SurfaceRelease>;

// The returned pointer owns the surface and must outlive the sprites that show it.
Picture LoadPicture(const char16_t* name) { return Picture(LoadScriptImage(ScriptArchive, name, 0)); }

// With TextSkip2 a menu stops skipping or, failing that, auto mode.
void StopModesAtMenu()
{
    if (!GameSettings.TextSkip2)
        return;
    int button = -1;
    if (SkipMode != 0) {
        SkipMode = 0;
        button = MessageButtonSkip;
    } else if (AutoMode) {
        AutoMode = 0;
        button = MessageButtonAuto;
    }
    // The light is put out here because ExecutePageBreak, which lights the buttons by mode, may be
    // some way off.
    if (button >= 0 && GameMessageWindow) {
        GameMessageWindow->buttons[button]->Params().level = MessageButtonDim;
        GameMessageWindow->buttons[button]->SetDirty(DirtyShown);
    }
}

void PrintChoice(TextScript::DxMessView2* view, const ChoiceItem& item, uint32_t colour, bool clear)
{
    // The item's strip, 32 pixels high, is wiped first so that the new colour does not lie over
    // the old glyphs. The first print goes to an empty view and needs no wiping.
    if (clear) {
        const RECT area{item.x, item.y, item.x + item.width, item.y + ChoiceFontHeight};
        view->Fill(&area, 0, 0);
    }
    view->SetCursor(item.x, item.y);
    view->PrintText(nullptr, colour, 0, item.text.c_str(), nullptr, nullptr);
}

// The chosen item's index; the menu's pieces are the caller's.
int RunChoiceLoop(TextScript::DxMessView2* view, const std::vector<ChoiceItem>& items, bool* fontChanged)
{
    // The rectangles keep the order of the items, so an index from the cursor is also the index of
    // the item.
    std::vector<RECT> hits;
    for (const ChoiceItem& item : items)
        hits.push_back(item.hit);
    MenuCursor cursor;
    cursor.Reset();
    int current = -1;
    for (;;) {
        Yield();
        // The flag is used up here for the choice view. The message window needs it too, so
        // fontChanged tells the caller to raise it again.
        if (SettingsChangeFlags & SettingsChangedFontName) {
            view->SetFont(ChoiceFontHeight, 0, GameSettings.FontName);
            SettingsChangeFlags &= ~SettingsChangedFontName;
            view->Clear(0);
            for (const ChoiceItem& item : items)
                PrintChoice(view, item, ChoiceColour, false);
            // All items have just been printed unlit. Forgetting the current one makes the test
            // below light the item under the mouse again in this same pass.
            current = -1;
            *fontChanged = true;
        }
        const int hit = cursor.Update(hits.data(), int(hits.size()), InputState.mouseX, InputState.mouseY, nullptr);
        if (hit != current) {
            if (current >= 0)
                PrintChoice(view, items[size_t(current)], ChoiceColour, true);
            if (hit >= 0)
                PrintChoice(view, items[size_t(hit)], ChoiceLitColour, true);
            current = hit;
        }
        // A click beside the items leaves the menu open.
        if (current >= 0 && (InputState.pressed & InputButtonLeft))
            return current;
    }
}

// Raises the sprites' level by step a frame from `from` to `to`, a frame at each.
void StepLevels(std::initializer_list<DxDraw::DxSprite*> sprites, int from, int to, int step)
{
    // The loop ends only on an exact match, so the distance must be a multiple of the step: 0 to
    // 255 by 15 takes 18 frames, while a step of 20 would go from 240 to 260 and miss the end.
    for (int level = from;; level += step) {
        for (DxDraw::DxSprite* sprite : sprites) {
            sprite->Params().level = int16_t(level);
            sprite->SetDirty(DirtyShown);
        }
        Yield();
        if (level == to)
            break;
    }
}

// The turn caption over "turnbg", faded in and out.
void ShowTurnCaption()
{
    const int32_t turn = ScriptValueOf(u"TURN", 0);
    // TURN counts from 0 and the string from 1, so a TURN of 0 is formatted as " 1", padded to two
    // places.
    const std::u16string caption = FormatString16(u"ターン%2d", turn + 1);
    // Declared before the sprite that uses it: locals are destroyed in reverse order, so the
    // sprite goes first.
    Picture background = LoadPicture(u"turnbg");
    Held<DxDraw::DxSprite> backdrop(new DxDraw::DxSprite(background.get(), nullptr, LevelBlendAlpha));
    const int width = 16 * Utf16DisplayWidth(caption.c_str());
    Held<DxDraw::DxSurfaceSprite32> text(new DxDraw::DxSurfaceSprite32(width, 32));
    text->Fill(nullptr, 0, 0);
    text->SetPosInt((800 - width) / 2, 284);
    text->Params().flags = LevelBlendAlpha;
    // Both levels are 0 before the sprites join the screen, so neither appears at full strength
    // ahead of the fade.
    backdrop->Params().level = text->Params().level = 0;
    ScreenSurface->AddChild(backdrop.get());
    ScreenSurface->AddChild(text.get());
    StepLevels({backdrop.get(), text.get()}, 0, 255, 15);
    // A click or a skip may cut this pause short, and the fade out still runs.
    WaitTime(2000, WaitOnClick | WaitOnSkip);
    StepLevels({backdrop.get(), text.get()}, 255, 0, -15);
    WaitTime(500, WaitOnClick | WaitOnSkip);
}

// The order of the members matters: they are destroyed from last to first, so the sprite is gone
// before the two pictures it may be showing.
struct TurnButtonSprite {
    Picture normal;
    Picture hover;
    Held<DxDraw::DxSprite> sprite;
};

// The chosen button's result.
int RunTurnButtons()
{
    // layout, buttons and hits are filled in the same order, so one index from the cursor serves
    // all three.
    const std::vector<TurnButton> layout = TurnButtonLayout();
    Picture selection = LoadPicture(u"select/selbg");
    Held<DxDraw::DxSprite> backdrop(new DxDraw::DxSprite(selection.get(), nullptr, 0));
    ScreenSurface->AddChild(backdrop.get());
    std::vector<TurnButtonSprite> buttons;
    std::vector<RECT> hits;
    for (const TurnButton& button : layout) {
        TurnButtonSprite made;
        made.normal = LoadPicture(button.normalPicture);
        made.hover = LoadPicture(button.hoverPicture);
        made.sprite.reset(new DxDraw::DxSprite(made.normal.get(), nullptr, 0x10000));
        made.sprite->SetPosInt(button.x, TurnButtonY);
        ScreenSurface->AddChild(made.sprite.get());
        buttons.push_back(std::move(made));
        hits.push_back(button.hit);
    }
    MenuCursor cursor;
    cursor.Reset();
    int current = -1;
    for (;;) {
        Yield();
        const int hit = cursor.Update(hits.data(), int(hits.size()), InputState.mouseX, InputState.mouseY, nullptr);
        if (hit != current) {
            // Hovering swaps the sprite's picture. Both pictures stay loaded for as long as the
            // menu runs.
            if (current >= 0)
                buttons[size_t(current)].sprite->SetSurface(buttons[size_t(current)].normal.get());
            if (hit >= 0)
                buttons[size_t(hit)].sprite->SetSurface(buttons[size_t(hit)].hover.get());
            current = hit;
        }
        if (current >= 0 && (InputState.pressed & InputButtonLeft))
            break;
    }
    // The loop is left only with a button under the mouse, so current is a valid index here.
    const int result = layout[size_t(current)].result;
    // Sprites go before the pictures they show.
    for (TurnButtonSprite& button : buttons)
        button.sprite.reset();
    return result;
}

}  // namespace

void EnableSaveMenuItems(bool enabled)
{
    if (!MainMenu)
        return;
    EnableMenuItem(MainMenu, MenuVariables, enabled ? MF_ENABLED : MF_GRAYED);
    // Saving stays grey during a scene replay even when enabled is true; the variables item
    // follows the argument alone.
    EnableMenuItem(MainMenu, MenuSave, enabled && !SceneReplayMode ? MF_ENABLED : MF_GRAYED);
}

StoryNode* ExecuteChoice(StoryNode* node)
{
    StopModesAtMenu();
    GameMessageWindow->Show();
    ShowStage();
    EnableSaveMenuItems(true);

    const std::vector<ChoiceItem> items = CollectChoices(node);
    // The cell cut from the system image for the frame depends on how many choices there are.
    const TEXANIM frameCell = ChoiceFrame(int(items.size()));
    bool fontChanged = false;
    int chosen = -1;
    {
        // The frame and the view live in this block, so both are released before any jump is taken
        // or error raised below.
        Held<DxDraw::DxSprite> frame(new DxDraw::DxSprite(SystemImage, &frameCell, LevelBlendAlpha));
        frame->Params().level = 128;
        frame->SetPosInt(ChoiceFramePosition.x, ChoiceFramePosition.y);
        StageLayers[StageWindowLayer]->AddChild(frame.get());
        Held<TextScript::DxMessView2> view(new TextScript::DxMessView2(ChoiceViewWidth, ChoiceViewHeight));
        view->SetPosInt(ChoiceViewPosition.x, ChoiceViewPosition.y);
        view->SetFont(ChoiceFontHeight, 0, GameSettings.FontName);
        view->SetStyle(view->GetStyle() | StyleRender4x);
        StageLayers[StageWindowLayer]->AddChild(view.get());
        for (const ChoiceItem& item : items)
            PrintChoice(view.get(), item, ChoiceColour, false);
        try {
            chosen = RunChoiceLoop(view.get(), items, &fontChanged);
        } catch (...) {
            // The loop has used the flag up, so it is raised again before the exception passes;
            // otherwise the message window would keep the old font.
            if (fontChanged)
                SettingsChangeFlags |= SettingsChangedFontName;
            throw;
        }
    }
    // The message window retypes in the new font at its next line.
    if (fontChanged)
        SettingsChangeFlags |= SettingsChangedFontName;
    EnableSaveMenuItems(false);
    // A debug jump goes before the player's choice, whose label is then not looked up at all.
    if (StoryNode* jump = TakePendingJump(node))
        return jump;
    const ChoiceItem& item = items[size_t(chosen)];
    if (StoryNode* target = node->Group()->FindLabel(item.label.c_str()))
        return target;
    // The error carries the line of the chosen item, which Execute keeps for a SEL node unless it
    // is 0.
    throw TextScript::ScriptError2(item.line, u"ラベルが見つかりません。[%s]", item.label.c_str());
}

StoryNode* ExecuteTurnSelection(StoryNode* node)
{
    EnableSaveMenuItems(true);
    StopModesAtMenu();
    GameMessageWindow->Hide();
    PageShown = 0;
    FadeOutStage();
    {
        // The block releases the picture as soon as it has been copied to the background.
        Picture selection = LoadPicture(u"select/selbg");
        BackgroundSurface->Blt(0, 0, selection.get(), nullptr, nullptr, nullptr);
    }
    // Hidden while the caption and the buttons run, since RunTurnButtons puts up a backdrop of its
    // own.
    BackgroundSprite->Hide();

    // A ScriptException is held back until the background is black and shown again and the records
    // are emptied, then thrown on. Exceptions of other types skip these steps.
    std::optional<ScriptException> passing;
    int result = 0;
    try {
        ShowTurnCaption();
        result = RunTurnButtons();
    } catch (const ScriptException& exception) {
        passing = exception;
    }
    BackgroundSurface->Fill(nullptr, 0, 255);
    BackgroundSprite->Show();
    BackgroundSprite->SetDirty(DirtyShown);
    // The stage is black now; a save made from here must not bring the old picture back.
    StageBackground.bytes[0] = 0;
    StageChl.bytes[0] = 0;
    if (passing)
        throw *passing;
    EnableSaveMenuItems(false);
    if (StoryNode* jump = TakePendingJump(node))
        return jump;
    // JudgeJump turns the button's result into the node where the story goes on.
    return node->Group()->JudgeJump(result);
}
