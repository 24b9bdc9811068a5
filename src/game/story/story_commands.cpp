/*
 * Carries out the story's script nodes: Execute picks a function by the node's kind, and that
 * function returns the node to go on with. Picture commands just compose onto StageSurface and
 * raise StageComposed; the next message line calls ShowStage before it types. Commands that change
 * the picture, the music or the effects also write the stage records, which must agree with what
 * is seen and heard because a save stores them. A typed line sets PageShown, and that makes the
 * page break wait for the player. An ending leaves by exception instead of returning a node.
 */
#include "game/story/story_commands.h"

#include "dxdraw/message/mess_window.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/surface_sprite.h"
#include "dxdraw/view/dx_draw_group.h"
#include "game/common_data.h"
#include "game/frame/frame.h"
#include "game/globals.h"
#include "game/save/save_slots.h"
#include "game/screens/manual.h"
#include "game/settings.h"
#include "game/stage/message_window.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage.h"
#include "game/stage/stage_pictures.h"
#include "game/stage_state.h"
#include "game/story/message_line.h"
#include "game/story/message_text.h"
#include "game/story/page_wait.h"
#include "game/story/story_menus.h"
#include "lib/act.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/script_error.h"
#include "script/variables.h"
#include "sound/sound.h"

#include <memory>
#include <optional>

// The ending tests this before the call, so an emptied hook just skips the stills.
std::function<void()> ShowEndingStillsHook = ShowEndingStills;

namespace {

constexpr uint32_t DirtyShown = 16;
constexpr uint32_t LevelBlend = 2;
constexpr int AlbumKeyLength = 3;
constexpr uint32_t FlashMs = 100;
constexpr uint32_t EndingHoldMs = 3000;

// Lets a node without a parameter count as an empty name, since building a string from null or
// measuring it is not allowed.
const char16_t* Text(const char16_t* text) { return text ? text : u""; }

ScriptStateGroup_App* AppGroup(StoryNode* node) { return static_cast<ScriptStateGroup_App*>(node->Group()); }

// Steps a window act frame by frame until it is done. The acts end as they are made, so no
// frame passes.
void RunWindowAct(ACT* act)
{
    struct Free {
        void operator()(ACT* a) const { FreeACT(a); }
    };
    // Owns the act from here on, so it is freed also when an update or a frame throws.
    std::unique_ptr<ACT, Free> held(act);
    while (act->m_state != -1) {
        UpdateACT(act);
        Yield();
    }
}

// The node's kind hidden while a neighbouring voice node runs for it.
class KindHidden {
public:
    explicit KindHidden(StoryNode* node) : node_(node), kind_(node->m_kind) { node_->m_kind = 0xFF; }
    // Runs during an exception too, so a voice that fails can't leave the line with the kind 0xFF
    // for the next time the story reaches it.
    ~KindHidden() { node_->m_kind = kind_; }
    KindHidden(const KindHidden&) = delete;
    KindHidden& operator=(const KindHidden&) = delete;

private:
    StoryNode* node_;
    uint8_t kind_;
};

// In the order line, voice, line the first line leaves the voice alone and the second finds it as
// its previous node, so it is heard once, with the line it stands before.
void PlayLineVoice(StoryNode* line)
{
    StoryNode* before = line->Previous();
    StoryNode* after = line->Next();
    KindHidden hidden(line);
    if (before && before->m_kind == CommandVOI)
        ExecuteMusicOrVoice(before, true);
    // A voice between two lines is the later line's.
    if (after && after->m_kind == CommandVOI && !(after->Next() && after->Next()->m_kind == CommandMessage))
        ExecuteMusicOrVoice(after, true);
}

// The stage filled with a plain colour at once.
void BlankStage(uint32_t colour)
{
    // StageSurface is not in the draw tree, so the fill shows up only through the copy into
    // BackgroundSurface. The stage records are left alone; callers set them to match the colour.
    StageSurface->Fill(nullptr, colour, 255);
    BackgroundSprite->Params().flags = 0;
    BackgroundSurface->Blt(0, 0, StageSurface, nullptr, nullptr, nullptr);
    BackgroundSprite->SetDirty(DirtyShown);
    Yield();
    StageFlags |= StageBlank;
}

struct ViewRelease {
    // Views are reference counted, so a held one must be released, not deleted.
    void operator()(ssView* view) const { view->Release(); }
};

}  // namespace

TextScript::ScriptStateNode* ScriptStateNode_App::Execute()
{
    try {
        switch (m_kind) {
        case CommandMessage: return ExecuteMessageLine(this);
        case CommandPageBreak: return ExecutePageBreak(this);
        // In a scene replay this node waits like a page break and then ends the run with null; in
        // the normal story it is passed over.
        case CommandSED: return SceneReplayMode ? ExecutePageBreak(this) : Next();
        case CommandGRP:
        case CommandCHR:
        case CommandCHL: return ExecutePicture(this);
        case CommandWAV:
        case CommandVOI: return ExecuteMusicOrVoice(this, false);
        case CommandSEL: return ExecuteChoice(this);
        case CommandSFS: return ExecuteSceneFlag(this);
        case CommandTOF: return ExecuteCloseWindow(this);
        case CommandSSL: return ExecuteTurnSelection(this);
        case CommandEND:
        case CommandEND1:
        case CommandEND2: return ExecuteEnding(this);
        case CommandFLS: return ExecuteFlash(this);
        case CommandS1A:
        case CommandS1B:
        case CommandS1M:
        case CommandS2A:
        case CommandS2B:
        case CommandS2M: return ExecuteEffect(this);
        default: return ScriptStateNode::Execute();
        }
    } catch (TextScript::ScriptError2& error) {
        // A choice reports a missing label at the choice that names it.
        if (m_kind != CommandSEL || error.m_line == 0)
            error.m_line = m_line;
        // A bare throw passes on the same error object, with the line set above.
        throw;
    }
}

StoryNode* ExecuteMessageLine(StoryNode* node)
{
    // The composed picture goes up before the window opens over it, and the voice starts before
    // the typing.
    ShowStage();
    if (!GameMessageWindow->IsVisible())
        RunWindowAct(GameMessageWindow->BeginOpen());
    PlayLineVoice(node);

    TextScript::DxMessView2* view = GameMessageWindow->view;
    const uint32_t colour = BeginMessageLine(view, AutoWait);
    // The names go in once, so the backlog and the window get the same text.
    std::u16string line = ReplaceHeroNames(node->Param(0), CommonData.familyName, CommonData.givenName);
    AppendBacklogEntry(line, BacklogVoiceName(LineVoiceNode(node)));
    // Multiplying first keeps the integer division from losing everything: a base of 40 at speed
    // 50 gives 20 ms, while 50 / 100 alone would be 0.
    const int charWait = GameMessageWindow->TypingSpeedBase * MessageSpeed / 100;
    TypeMessageLine(view, node, line, colour, charWait, ThrowIfFontChanged);
    PageShown = 1;
    return node->Next();
}

StoryNode* ExecutePageBreak(StoryNode* node)
{
    const bool pageBreak = node->m_kind == CommandPageBreak;
    // CurrentPage is still the page just read; it moves on to the node's page only after the wait,
    // so the flag has to be set before that.
    if (pageBreak)
        SetPageReadFlag(CurrentPage);
    EnableSaveMenuItems(true);
    // Without a typed line since the window was last emptied or closed there is nothing to read,
    // and the break goes straight on.
    if (PageShown) {
        const bool wait = PageWaitNeeded(node->m_page, GameMessageWindow->view->m_nAutoWait);
        LightModeButtons(GameMessageWindow);
        RunPageWait(GameMessageWindow, node->m_page, wait);
    }
    EnableSaveMenuItems(false);
    SnapshotVariables();
    // The other node kind that comes here is SED in a scene replay; null ends the run.
    if (!pageBreak)
        return nullptr;
    CurrentPage = node->m_page;
    if (StoryNode* jump = TakePendingJump(node))
        return jump;
    return node->Next();
}

StoryNode* TakePendingJump(StoryNode* node)
{
    ScriptStateGroup_App* group = AppGroup(node);
    if (DebugLevel == 0 || group->pendingJump != 1)
        return nullptr;
    // The request is used up before the label is looked for, so an unknown label is reported once
    // and not again at each later page break.
    group->pendingJump = 0;
    BlankStage(0);
    // The jump leaves the stage black; a save made after it must not bring the old picture back.
    StageBackground.bytes[0] = char(StageBackgroundBlack);
    StageChl.bytes[0] = 0;
    if (StoryNode* target = group->FindLabel(group->pendingJumpLabel))
        return target;
    throw TextScript::ScriptError2(node->m_line, u"ラベルが見つかりません。[%s]", group->pendingJumpLabel);
}

StoryNode* ExecutePicture(StoryNode* node)
{
    const char16_t* code = Text(node->Param(0));
    if (node->m_kind == CommandGRP) {
        const bool black = EqualsIgnoreCase16(code, u"BLACK");
        if (black || EqualsIgnoreCase16(code, u"WHITE")) {
            // Skipping, or a display speed of 1, swaps the fade for an immediate fill; the records
            // below are the same either way.
            if (GameSettings.DisplaySpeed == 1 || SkipMode != 0)
                BlankStage(black ? 0 : 0xFFFFFF);
            else if (black)
                FadeOutStage();
            else
                FadeToWhite();
            StageBackground.bytes[0] = char(black ? StageBackgroundBlack : StageBackgroundWhite);
            StageChl.bytes[0] = 0;
            return node->Next();
        }
        RecordGrpCode(code);
        // Pictures that differ only in their overlays share one album entry: "E010200" and
        // "E010003" both give "E01". A shorter code is its own key.
        std::u16string key(code, std::min<size_t>(StrLen16(code), AlbumKeyLength));
        if (!HasAlbumEntry(key.c_str())) {
            if (!AlbumList)
                AlbumList = std::make_unique<std::vector<std::u16string>>();
            AlbumList->push_back(key);
        }
        ComposeGrpImage(code);
    } else {
        // The record and the drawing get the same code and kind, so that loading a save can repeat
        // the same drawing.
        RecordCharacterCode(code, node->m_kind);
        DrawCharacterCode(code, node->m_kind);
    }
    // Marks the picture as waiting to be shown. Several picture commands in a row pile up on
    // StageSurface and appear together.
    StageFlags |= StageComposed;
    return node->Next();
}

StoryNode* ExecuteMusicOrVoice(StoryNode* node, bool fromLine)
{
    const bool voice = node->m_kind == CommandVOI;
    // A voice next to a message line is played by PlayLineVoice, which passes fromLine; when the
    // story reaches the voice node itself it does nothing, or the voice would start twice.
    if (voice && !fromLine) {
        const StoryNode* after = node->Next();
        const StoryNode* before = node->Previous();
        if ((after && after->m_kind == CommandMessage) || (before && before->m_kind == CommandMessage))
            return node->Next();
    }
    const int channel = voice ? SoundChannelVoice : SoundChannelBgm;
    const char16_t* name = Text(node->Param(0));
    if (EqualsIgnoreCase16(name, u"00")) {
        SoundStop(SoundChannelId(channel));
        // Only the music has a record; a voice belongs to its moment and is not put back by a
        // load.
        if (!voice)
            StageBgm.bytes[0] = 0;
    } else {
        PlayBgmOrVoice(channel, name);
        if (!voice)
            SetStageRecord(StageBgm, 1, name);
    }
    return node->Next();
}

StoryNode* ExecuteEffect(StoryNode* node)
{
    // This test and the remainder below need the six effect kinds to have consecutive values in
    // the order S1A, S1B, S1M, S2A, S2B, S2M. S2B is 4 after S1A, and 4 % 3 = 1 means loop on the
    // second channel.
    const bool first = node->m_kind <= CommandS1M;
    const int channel = first ? SoundChannelSe1 : SoundChannelSe2;
    StageRecord& record = first ? StageSe1 : StageSe2;
    const int action = (node->m_kind - CommandS1A) % 3;  // once, loop, stop
    if (action == 2) {
        SoundStop(SoundChannelId(channel));
        record.bytes[0] = 0;
    } else {
        const char16_t* name = Text(node->Param(0));
        // The stored kind is one more than the action, giving 1 for once and 2 for looping,
        // because 0 means no sound.
        SetStageRecord(record, uint8_t(action + 1), name);
        PlaySe(channel, name, action);
    }
    return node->Next();
}

StoryNode* ExecuteFlash(StoryNode* node)
{
    const int32_t count = ScriptValueOf(node->Param(0), 0);
    {
        // The sprite is held to the end of this block, so the stage below has turned white before
        // the white sprite goes and the old picture does not flicker through.
        std::unique_ptr<DxDraw::DxSurfaceSprite32, ViewRelease> flash(new DxDraw::DxSurfaceSprite32(800, 600));
        flash->Hide();
        flash->Fill(nullptr, 0xFFFFFF, 255);
        ScreenSurface->AddChild(flash.get());
        for (int32_t i = 0; i < count; ++i) {
            flash->Show();
            WaitTime(FlashMs, 0);
            // The last flash stays visible. A count of 2 gives white, picture, white at 100 ms
            // each, then the white stage. A count of 0 or less flashes nothing but still turns the
            // stage white.
            if (i == count - 1)
                break;
            flash->Hide();
            WaitTime(FlashMs, 0);
        }
        StageFlags |= StageBlank;
        StageSurface->Fill(nullptr, 0xFFFFFF, 255);
        BackgroundSurface->Blt(0, 0, StageSurface, nullptr, nullptr, nullptr);
        BackgroundSprite->Params().flags = 0;
        BackgroundSprite->SetDirty(DirtyShown);
    }
    // The stage is white now; a save made from here must not bring the old picture back.
    StageBackground.bytes[0] = char(StageBackgroundWhite);
    StageChl.bytes[0] = 0;
    Yield();
    return node->Next();
}

StoryNode* ExecuteCloseWindow(StoryNode* node)
{
    if (GameMessageWindow->IsVisible())
        RunWindowAct(GameMessageWindow->BeginClose());
    // A page break that follows has no text to wait for.
    PageShown = 0;
    return node->Next();
}

void AddSceneName(std::vector<std::u16string>& sceneList, const char16_t* name)
{
    std::u16string upper = Text(name);
    // The search ignores case, so "abc" after "ABC" adds nothing, and the first occurrence keeps
    // its place in the list.
    for (const std::u16string& scene : sceneList)
        if (EqualsIgnoreCase16(scene, upper))
            return;
    for (char16_t& c : upper)
        c = AsciiUpper16(c);
    sceneList.push_back(std::move(upper));
}

StoryNode* ExecuteSceneFlag(StoryNode* node)
{
    AddSceneName(AppGroup(node)->sceneList, node->Param(0));
    return node->Next();
}

bool HasAlbumEntry(const char16_t* key)
{
    // The list is made when the first picture is added, so a null one just means an empty album.
    if (!AlbumList)
        return false;
    for (const std::u16string& entry : *AlbumList)
        if (EqualsIgnoreCase16(entry, Text(key)))
            return true;
    return false;
}

StoryNode* ExecuteEnding(StoryNode* node)
{
    auto* black = new DxDraw::DxSurfaceSprite32(800, 600);
    black->Fill(nullptr, 0, 255);
    // The sprite stays until the stage is torn down.
    StageLayers[StageWindowLayer]->AddChild(black);
    // Takes 52 frames, from level 0 to exactly 255, so the last one is fully opaque.
    for (int level = 0; level <= 255; level += 5) {
        black->Params().flags = LevelBlend;
        black->Params().level = int16_t(level);
        black->SetDirty(DirtyShown);
        Yield();
    }
    // Hidden at once, without the closing act, as the fade to black is complete by now.
    GameMessageWindow->Hide();
    PageShown = 0;
    Yield();
    WaitTime(EndingHoldMs, 0);
    // END and END2 show the stills, END1 goes without them.
    if (node->m_kind != CommandEND1 && ShowEndingStillsHook)
        ShowEndingStillsHook();
    // No next node is returned: the exception ends the run from inside the command and asks for
    // the title.
    throw ScriptException{ScriptException::BackToTitle};
}
