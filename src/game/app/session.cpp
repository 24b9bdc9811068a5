#include "game/app/session.h"

#include "game/app/app.h"
#include "game/app/read_ahead.h"

#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/sprite.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/view/menu_cursor.h"
#include "game/backlog.h"
#include "game/dialogs/debug_window.h"
#include "game/dialogs/save_load_dialog.h"
#include "game/dialogs/settings_menu.h"
#include "game/settings.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "game/screens/cg_album.h"
#include "game/screens/manual.h"
#include "game/screens/scene_replay.h"
#include "game/stage/boxes.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage.h"
#include "game/stage/stage_pictures.h"
#include "game/stage_state.h"
#include "game/system_config.h"
#include "lib/exception.h"
#include "script/interpreter.h"
#include "script/script_error.h"
#include "script/variables.h"
#include "sound/sound.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

// RunGameSession clears it before the title and again when it uses it, so one answer affects one
// start only.
int32_t PrologueSkipAnswer = 0;

namespace {

// Also the size of ButtonMenu::rects_; a menu with more buttons needs a larger array there.
constexpr int TitleButtons = 6;
constexpr int ExtrasButtons = 3;
constexpr int ButtonWidth = 248;
constexpr int ButtonHeight = 40;
// 40 rows of button and 8 of gap. The same step spaces the buttons on the screen and their cells
// in the title picture.
constexpr int ButtonStep = 48;

// The right and bottom edges are exclusive: Cell(0, 608, 248, 40) takes the source rectangle 0,
// 608, 248, 648.
TEXANIM Cell(int x, int y, int width, int height)
{
    TEXANIM cell{};
    cell.width = uint16_t(width);
    cell.height = uint16_t(height);
    cell.source = RECT{x, y, x + width, y + height};
    return cell;
}

// Used both to place a button's sprite and to test the mouse against it, so the two cannot drift
// apart. Button 2 lies 96 below the menu's origin.
RECT ButtonRect(int i)
{
    const int x = TitleMenuOrigin.x;
    const int y = TitleMenuOrigin.y + ButtonStep * i;
    return RECT{x, y, x + ButtonWidth, y + ButtonHeight};
}

// Sprites and pictures released on every way out.
struct Views {
    std::vector<DxDraw::DxSprite*> sprites;
    std::vector<DxDraw::DxSurface32*> pictures;
    ~Views()
    {
        // Sprites go first, while the pictures they were made from are still held here.
        for (DxDraw::DxSprite* sprite : sprites)
            sprite->Release();
        for (DxDraw::DxSurface32* picture : pictures)
            picture->Release();
    }
    // The picture is not entered in `pictures`; whoever loaded it keeps that duty. The extras menu
    // relies on this, since it borrows the title's picture.
    DxDraw::DxSprite* Add(DxDraw::DxSurface32* picture, const TEXANIM& cell, int x, int y)
    {
        auto* sprite = new DxDraw::DxSprite(picture, &cell, 0);
        // Entered before the calls below, so that the destructor releases the sprite even if one
        // of them throws.
        sprites.push_back(sprite);
        sprite->SetPosInt(x, y);
        ScreenSurface->AddChild(sprite);
        return sprite;
    }
};

// The level is narrowed to 16 bits; the fades here pass 0 to 255. SetDirty follows each change
// because the parameters are written directly, past the sprite's own methods.
void SetBlend(DxDraw::DxSprite* const* sprites, int count, uint32_t flags, int level)
{
    for (int i = 0; i < count; ++i) {
        sprites[i]->Params().flags = flags;
        sprites[i]->Params().level = int16_t(level);
        sprites[i]->SetDirty(16);
    }
}

void ShowAll(DxDraw::DxSprite* const* sprites, int count, bool shown)
{
    for (int i = 0; i < count; ++i) {
        if (shown)
            sprites[i]->Show();
        else
            sprites[i]->Hide();
        sprites[i]->SetDirty(16);
    }
}

// A menu of buttons with a normal and a mouse-over cell each: the item chosen by a left press,
// or `back` on a right press when back is not -1.
class ButtonMenu {
public:
    // Only the pointers are kept, so the caller's arrays must outlive the menu, and count may not
    // exceed TitleButtons. The rectangles are worked out here from the button's index alone.
    ButtonMenu(DxDraw::DxSprite* const* buttons, const TEXANIM* normal, const TEXANIM* over, int count, int back)
        : buttons_(buttons), normal_(normal), over_(over), count_(count), back_(back)
    {
        for (int i = 0; i < count; ++i)
            rects_[i] = ButtonRect(i);
    }
    // Needed before each new Choose: the last choice leaves its button in the mouse-over cell, and
    // selection_ would still name it.
    void Reset()
    {
        for (int i = 0; i < count_; ++i)
            buttons_[i]->SetFrame(&normal_[i]);
        cursor_.Reset();
        selection_ = -1;
    }
    int Choose()
    {
        for (;;) {
            // A request raised during this wait leaves Choose as an exception; the menu itself
            // does not catch it.
            Yield();
            const int item = cursor_.Update(rects_, count_, InputState.mouseX, InputState.mouseY, nullptr);
            // Cells are changed only when the item changes. Going from button 1 to 3 restores 1
            // and lights 3; leaving the buttons gives -1, which only restores.
            if (item != selection_) {
                if (selection_ >= 0)
                    buttons_[selection_]->SetFrame(&normal_[selection_]);
                if (item >= 0)
                    buttons_[item]->SetFrame(&over_[item]);
                selection_ = item;
            }
            // Tested before the left button, so going back wins when both are pressed in the same
            // frame.
            if (back_ >= 0 && (InputState.pressed & InputButtonRight))
                return back_;
            if (item >= 0 && (InputState.pressed & InputButtonLeft))
                return item;
        }
    }

private:
    DxDraw::DxSprite* const* buttons_;
    const TEXANIM* normal_;
    const TEXANIM* over_;
    int count_;
    int back_;
    RECT rects_[TitleButtons]{};
    MenuCursor cursor_;
    int selection_ = -1;
};

// What a request caught on the title screen makes of its result.
int TitleResultFor(const ScriptException& request)
{
    // Shifts a slot index past the results 0 and 1: index 3 becomes 5. Any other request gives -1,
    // which shows the title again.
    if (request.m_code == ScriptException::LoadSlot)
        return PendingLoadSlot + 2;
    return -1;
}

// The session's lists and script source, freed on every way out; the group pointer is
// cleared with them.
struct SessionState {
    std::unique_ptr<ScriptStateGroup_App> group = std::make_unique<ScriptStateGroup_App>();
    char* source = nullptr;

    // Published at once, so code that knows only the global finds the group while the script is
    // still being compiled.
    SessionState() { CurrentScriptGroup = group.get(); }
    ~SessionState()
    {
        // The vector holds raw pointers, and reset alone would not delete what they point at, so
        // the list is cleared while it still exists. The global is nulled in this body, before the
        // group member itself is destroyed.
        ClearBacklogList();
        BacklogList.reset();
        AlbumList.reset();
        std::free(source);
        CurrentScriptGroup = nullptr;
    }
};

// The page of the label "PRSK"; without one (or without a page break before it) the script
// error is logged and the game ends in order.
uint32_t PrologueSkipPage(ScriptStateGroup_App& group)
{
    // A missing label and an error raised by the search both end up in this variable, so one piece
    // of code below reports either.
    TextScript::ScriptError2 error;
    try {
        if (const TextScript::ScriptStateNode* node = group.FindLabel(u"PRSK"))
            return node->m_page;
        error = TextScript::ScriptError2(0, u"ラベルが見つかりません。[%s]", u"PRSK");
    } catch (const TextScript::ScriptError2& raised) {
        error = raised;
    }
    DebugPrintLine(u"%s(%d): Runtime Error: %s\n", group.FileName(), int(error.m_line), error.m_message);
    // Must not return, as no page number follows it.
    RaiseException(u"main", __LINE__, 0, u"%s", error.m_message);
}

// Whether the running session read its system data whole.
bool systemDataLoaded = false;

// The system data goes back only when it was read whole: defaults written over a file that
// failed to load would erase what it holds. A write that fails is said in a box and given back,
// to end the game as any fatal record does.
std::optional<SaveDbError> CleanUpSession(ScriptStateGroup_App& group)
{
    std::optional<SaveDbError> failed;
    if (std::exchange(systemDataLoaded, false)) {
        try {
            SaveSystemData(group.sceneList);
        } catch (const SaveDbError& record) {
            ErrorBox(MainWindow, u"エラー", u"システムデータをセーブできませんでした。\n%s", record.Message);
            failed = record;
        }
    }
    ClearSceneList(group.sceneList);
    ClearStageState();
    return failed;
}

}  // namespace

void ShowBrandLogo()
{
    Views views;
    try {
        DxDraw::DxSurface32* picture = TakeReadAheadPicture(ScriptArchive, u"brand");
        if (!picture)
            picture = LoadScriptImage(ScriptArchive, u"brand", 0);
        views.pictures.push_back(picture);
        auto* sprite = new DxDraw::DxSprite(picture, nullptr, 0);
        views.sprites.push_back(sprite);
        ScreenSurface->AddChild(sprite);
        DxDraw::DxSprite* const one[1] = {sprite};

        for (int level = 0;;) {
            SetBlend(one, 1, 2, level);
            Yield();
            if (level == 255)
                break;
            level = (InputState.pressed & InputButtonLeft) ? 255 : level == 252 ? 255 : level + 4;
        }
        WaitTime(5000, WaitOnClick);
        for (int level = 255;;) {
            SetBlend(one, 1, 2, level);
            Yield();
            if (level == 0)
                break;
            level = (InputState.pressed & InputButtonLeft) ? 0 : level == 3 ? 0 : level - 4;
        }
    } catch (const ScriptException&) {
        // Before the first session no story could take the request: it is dropped.
    }
}

void RunExtrasMenu(DxDraw::DxSurface32* titlePicture, DxDraw::DxSprite* background)
{
    // The mouse-over cells lie 288 below the normal ones, six steps of 48. The third button takes
    // the sixth row of the picture, not the third.
    static constexpr POINT normalAt[ExtrasButtons] = {{512, 608}, {512, 656}, {512, 848}};
    static constexpr POINT overAt[ExtrasButtons] = {{512, 896}, {512, 944}, {512, 1136}};
    TEXANIM normal[ExtrasButtons];
    TEXANIM over[ExtrasButtons];
    Views views;
    DxDraw::DxSprite* buttons[ExtrasButtons];
    for (int j = 0; j < ExtrasButtons; ++j) {
        normal[j] = Cell(normalAt[j].x, normalAt[j].y, ButtonWidth, ButtonHeight);
        over[j] = Cell(overAt[j].x, overAt[j].y, ButtonWidth, ButtonHeight);
        const RECT at = ButtonRect(j);
        buttons[j] = views.Add(titlePicture, normal[j], at.left, at.top);
    }
    // The back value is the index of the third button, so a right press and that button leave the
    // same way.
    ButtonMenu menu(buttons, normal, over, ExtrasButtons, 2);
    for (;;) {
        menu.Reset();
        const int item = menu.Choose();
        if (item == 2)
            return;
        // The title has already hidden its own buttons; hiding these and the background clears the
        // screen for the album or the replay.
        ShowAll(buttons, ExtrasButtons, false);
        background->Hide();
        background->SetDirty(16);
        if (item == 0) {
            RunCgAlbum();
            PlayBgmOrVoice(0, TitleBgm.c_str());
        } else if (CurrentScriptGroup) {
            RunSceneReplayOn(CurrentScriptGroup, CurrentScriptGroup->sceneList);
        }
        background->Show();
        background->SetDirty(16);
        ShowAll(buttons, ExtrasButtons, true);
    }
}

int RunTitleScreen()
{
    PlayBgmOrVoice(0, TitleBgm.c_str());
    Views views;
    DxDraw::DxSurface32* picture = LoadScriptImage(ScriptArchive, u"title/title", 0);
    views.pictures.push_back(picture);

    TEXANIM backgroundCell = Cell(0, 0, 800, 600);
    TEXANIM normal[TitleButtons];
    TEXANIM over[TitleButtons];
    // The background is entry 0 and the buttons follow, so the fades can treat all seven as one
    // array while the menu gets only the part from entry 1.
    DxDraw::DxSprite* all[1 + TitleButtons];
    all[0] = views.Add(picture, backgroundCell, 0, 0);
    for (int i = 0; i < TitleButtons; ++i) {
        normal[i] = Cell(0, 608 + ButtonStep * i, ButtonWidth, ButtonHeight);
        over[i] = Cell(0, 896 + ButtonStep * i, ButtonWidth, ButtonHeight);
        const RECT at = ButtonRect(i);
        all[1 + i] = views.Add(picture, normal[i], at.left, at.top);
    }
    DxDraw::DxSprite* const* buttons = all + 1;

    // A request during the fades is taken like one in the menu, so the session always ends
    // in order.
    int result = -1;
    try {
        // 255 is 15 times 17, so the loop hits the top exactly, after 16 frames.
        for (int level = 0; level <= 255; level += 17) {
            SetBlend(all, 1 + TitleButtons, 1, level);
            Yield();
        }
        SetBlend(all, 1 + TitleButtons, 0, 0);

        // With -1 as the back value a right press does nothing here.
        ButtonMenu menu(buttons, normal, over, TitleButtons, -1);
        // The manual, the settings, the extras and a cancelled load dialog leave the result at -1,
        // which brings the menu back.
        while (result == -1) {
            menu.Reset();
            switch (menu.Choose()) {
            case 0:
                ShowAll(buttons, TitleButtons, false);
                ShowManual();
                ShowAll(buttons, TitleButtons, true);
                break;
            case 1:
                // The question is asked only once PrologueFlag is set, which RunGameSession does
                // after a story run; before that the answer is 0.
                PrologueSkipAnswer = TestGlobalFlag(PrologueFlag) ? ShowYesNoBox(u"プロローグをスキップしますか？") : 0;
                result = 1;
                break;
            case 2: {
                const int slot = RunLoadDialogForTitle();
                // A negative slot means nothing was chosen. Slot index 0 becomes result 2.
                if (slot >= 0)
                    result = slot + 2;
                break;
            }
            case 3:
                ShowAll(buttons, TitleButtons, false);
                RunSystemSettingsMenu(picture);
                ShowAll(buttons, TitleButtons, true);
                break;
            case 4:
                ShowAll(buttons, TitleButtons, false);
                RunExtrasMenu(picture, all[0]);
                ShowAll(buttons, TitleButtons, true);
                break;
            case 5:
                result = 0;
                break;
            default:
                break;
            }
        }
    } catch (const ScriptException& request) {
        result = TitleResultFor(request);
    }

    // The catch sits inside the loop so that a request cannot cut the fade short: the steps go on
    // down to 0, and the latest request decides the result.
    for (int level = 255;; level -= 17) {
        try {
            SetBlend(all, 1 + TitleButtons, 1, level);
            Yield();
        } catch (const ScriptException& request) {
            result = TitleResultFor(request);
        }
        if (level == 0)
            break;
    }
    SoundStopChannel(0);
    return result;
}

int RunGameSession(const char16_t* scriptPath, int mode)
{
    SessionState state;
    ScriptStateGroup_App& group = *state.group;
    {
        char* iv = LoadScriptFile(u"iv.txt");
        std::unique_ptr<char, decltype(&std::free)> owned(iv, &std::free);
        group.LoadIVTables(iv, std::char_traits<char>::length(iv), u"iv.txt");
    }
    state.source = LoadScriptFile(scriptPath);
    group.Compile(state.source, std::char_traits<char>::length(state.source), scriptPath);
    ClearSceneList(group.sceneList);
    LiveVariables.Clear();
    ClearStageState();
    BacklogList = std::make_unique<std::vector<BacklogEntry*>>();
    AlbumList = std::make_unique<std::vector<std::u16string>>();

    int result = 0;
    systemDataLoaded = false;
    try {
        LoadSystemData(group.sceneList);
        systemDataLoaded = true;
        EnableCommands({CmdBackToTitle}, true);
        PrologueSkipAnswer = 0;
        bool run = true;
        if (mode < 2) {
            const int title = RunTitleScreen();
            if (title == -1) {
                result = 1;
                run = false;
            } else if (title == 0) {
                result = 0;
                run = false;
            } else {
                mode = title == 1 ? 0 : title;
            }
        }
        if (run) {
            ClearStageState();
            EnableCommands({CmdBackToTitle, CmdLoad}, true);
            if (mode >= 2) {
                LoadFromSlot(mode - 1);
            } else {
                StartPage = -1;
                if (PrologueSkipAnswer) {
                    PrologueSkipAnswer = 0;
                    StartPage = int32_t(PrologueSkipPage(group));
                }
            }
            SceneReplayMode = false;
            result = group.Run(uint32_t(StartPage));
            if (ScriptValueOf(u"REPR", 0) != 0)
                SetGlobalFlag(PrologueFlag);
        }
    } catch (const ExceptionHandle& record) {
        // The record that ended the session goes on; a quiet end becomes the failed write.
        const std::optional<SaveDbError> failed = CleanUpSession(group);
        if (record.Type != 1)
            throw;
        if (failed)
            throw *failed;
        return 0;
    } catch (...) {
        CleanUpSession(group);
        throw;
    }
    if (const std::optional<SaveDbError> failed = CleanUpSession(group))
        throw *failed;
    return result;
}

void EndSessionAtOnce()
{
    if (CurrentScriptGroup)
        CleanUpSession(*CurrentScriptGroup);
}

// The debug window over the running session; a label it asks for is jumped to at the story's
// next wait.
void ShowSessionVariables()
{
    if (!CurrentScriptGroup)
        return;
    ScriptStateGroup_App& group = *CurrentScriptGroup;
    // The group keeps the label in a fixed array, so the window edits this copy and it is written
    // back afterwards. The jump mark is edited in place through its pointer.
    std::u16string label = group.pendingJumpLabel;
    DebugWindowTarget target;
    target.group = &group;
    target.pendingJump = &group.pendingJump;
    target.pendingJumpLabel = &label;
    target.sceneList = &group.sceneList;
    ShowDebugWindow(target);
    CopyToField(group.pendingJumpLabel, std::size(group.pendingJumpLabel), label);
}

