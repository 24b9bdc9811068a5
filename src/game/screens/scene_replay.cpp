/*
 * Shows the replay list through ThumbnailPages and runs the script group for a clicked entry,
 * starting from the node found by the entry's flag. A ReplayScope brackets the run with the menu
 * changes and the replay flag. A result of 2 or more leaves the screen by an exception; a smaller
 * one builds the same page again, which restarts the title music and tests the unlocks afresh.
 */
#include "game/screens/scene_replay.h"

#include "game/frame/frame.h"
#include "game/globals.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage_pictures.h"
#include "sound/sound.h"
#include "game/screens/thumbnail_pages.h"
#include "game/stage/stage.h"
#include "game/stage_state.h"
#include "game/system_config.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/qt/window.h"
#include "script/interpreter.h"
#include "script/script_group.h"

#include <iterator>

namespace {

// Item 40003 carries the replay's text and the replay flag is up only while a scene runs,
// whichever way the run is left.
class ReplayScope {
public:
    ReplayScope()
    {
        EnableMenuItem(MainMenu, MenuBackToTitle, MF_BYCOMMAND | MF_ENABLED);
        EnableMenuItem(MainMenu, MenuLoad, MF_BYCOMMAND | MF_ENABLED);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE;
        info.fType = MFT_STRING;
        info.dwTypeData = savedText_;
        info.cch = uint32_t(std::size(savedText_));
        // Read before SetText replaces it, since the destructor writes this text back. If the read
        // fails, saved_ is false and the destructor does not put the empty buffer into the menu.
        saved_ = GetMenuItemInfoW(MainMenu, MenuBackToTitle, false, &info);
        SetText(u"再生メニューに戻る(&X)");
        SceneReplayMode = true;
        ClearStageState();
    }
    ~ReplayScope()
    {
        SceneReplayMode = false;
        if (saved_)
            SetText(savedText_);
    }

private:
    static void SetText(const char16_t* text)
    {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE;
        info.fType = MFT_STRING;
        // The field is not const because the same struct also serves for reading; setting the item
        // only reads the text.
        info.dwTypeData = const_cast<char16_t*>(text);
        SetMenuItemInfoW(MainMenu, MenuBackToTitle, false, &info);
    }

    char16_t savedText_[128] = {};
    bool saved_ = false;
};

// The page break before the scene's label; a missing label, or one without a page break before
// it, is reported in a box and the list stays.
TextScript::ScriptStateNode* FindSceneStart(TextScript::ScriptStateGroup* group, const std::u16string& name)
{
    // A null result and a raised ScriptError2 both end up in this one record, so a single path
    // reports them.
    TextScript::ScriptError2 error;
    try {
        if (TextScript::ScriptStateNode* node = group->FindLabel(name.c_str()))
            return node;
        error = TextScript::ScriptError2(0, u"ラベルが見つかりません。[%s]", name.c_str());
    } catch (const TextScript::ScriptError2& raised) {
        error = raised;
    }
    DebugPrintLine(u"%s(%d): Runtime Error: %s\n", group->FileName(), static_cast<int>(error.m_line), error.m_message);
    MessageBoxW(MainWindow, error.m_message, u"エラー", MB_OK);
    return nullptr;
}

} // namespace

void RunSceneReplayOn(TextScript::ScriptStateGroup* group, const std::vector<std::u16string>& sceneList)
{
    const ThumbnailLayout layout = ReadThumbnailLayout(u"sceneplay");
    ThumbnailPages pages(layout, u"title/s_p%d", u"title/s_thumb1", [&sceneList](const ThumbnailEntry& entry) {
        return ListHoldsName(sceneList, entry.flag.c_str());
    });
    // Set before the first Build, which is what calls it. It therefore runs at the first show, at
    // a page turn and after a scene.
    pages.beforeBuild = [] { PlayBgmOrVoice(0, TitleBgm.c_str()); };
    pages.Build(0);
    for (;;) {
        Yield();
        const int action = pages.Frame();
        if (action == ThumbnailPages::Leave)
            return;
        if (action < 0)
            continue;
        const std::u16string& flag = layout.pages[size_t(pages.Page())][size_t(action)].flag;
        TextScript::ScriptStateNode* node = FindSceneStart(group, flag);
        if (!node)
            continue;
        pages.SetVisible(false);
        int result = 0;
        {
            // The inner block ends the scope before result is examined, so the flag is down and
            // the menu text restored ahead of the throw or the rebuild.
            ReplayScope scope;
            result = group->Run(node->m_page);
        }
        if (result >= 2) {
            // Takes the views down ahead of the throw; the destructor's own Release then finds
            // nothing left.
            pages.Release();
            throw ScriptException{ScriptException::LoadSlot};
        }
        pages.SetVisible(true);
        pages.Build(pages.Page());
    }
}

void RunSceneReplay()
{
    if (ScriptStateGroup_App* group = CurrentScriptGroup)
        RunSceneReplayOn(group, group->sceneList);
}
