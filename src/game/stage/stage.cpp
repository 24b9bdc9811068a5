/*
 * Builds the layered picture of a running story, brings new pictures into view with or without a
 * fade, and runs a script group between setting this up and taking it down. New pictures are
 * prepared in StageSurface, then copied to BackgroundSurface, which BackgroundSprite shows on
 * layer 0; a fade lays a temporary sprite of StageSurface over it first. StageFlags links the
 * steps: StageComposed says that a picture waits for ShowStage, and StageBlank selects the slow
 * fade. ScriptStateGroup_App::Run fixes the order of build, restore, script, teardown and the
 * stopping of sound.
 */
#include "game/stage/stage.h"

#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/sprite.h"
#include "dxdraw/view/dx_draw_group.h"
#include "game/frame/frame.h"
#include "game/globals.h"
#include "game/save/save_slots.h"
#include "game/save/thumbnail.h"
#include "game/settings.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage_pictures.h"
#include "game/stage_state.h"
#include "lib/archive.h"
#include "lib/exception.h"
#include "script/interpreter.h"
#include "script/pools.h"

#include <memory>
#include <new>
#include <optional>

int32_t SkipMode = 0;
int32_t AutoMode = 0;
int32_t PageShown = 0;

DxDraw::DxDrawGroup* StageRoot = nullptr;
DxDraw::DxDrawGroup* StageLayers[StageLayerCount] = {};
DxDraw::DxSurface32* BackgroundSurface = nullptr;
DxDraw::DxSprite* BackgroundSprite = nullptr;
DxDraw::DxSurface32* StageSurface = nullptr;
uint32_t StageFlags = 0;

namespace {

constexpr uint32_t LevelBlend = 2;
constexpr int32_t StageWidth = 800;
constexpr int32_t StageHeight = 600;

DxDraw::DxSurface32* NewStageSurface()
{
    auto* surface = static_cast<DxDraw::DxSurface32*>(CreateSurface(32));
    surface->CreateFilled(StageWidth, StageHeight, 0, 255);
    return surface;
}

void SetLevel(DxDraw::DxSprite* sprite, uint32_t flags, int level)
{
    sprite->Params().flags = flags;
    sprite->Params().level = int16_t(level);
    sprite->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
}

// The background receives what StageSurface holds and is drawn plainly again.
void CopyStageToBackground()
{
    BackgroundSurface->Blt(0, 0, StageSurface, nullptr, nullptr, nullptr);
    // FadeOutStage leaves the background blending at level 0; without this reset the copied
    // picture would stay invisible.
    BackgroundSprite->Params().flags = 0;
}

void FillStage(uint32_t colour)
{
    // Makes the next ShowStage use its slow fade, since the picture will rise out of a plain
    // colour.
    StageFlags |= StageBlank;
    StageSurface->Fill(nullptr, colour, 255);
    CopyStageToBackground();
    BackgroundSprite->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
}

// A cross-fade sprite over the background, released on every way out.
struct SpriteRelease {
    void operator()(DxDraw::DxSprite* sprite) const { sprite->Release(); }
};
using FadeSprite = std::unique_ptr<DxDraw::DxSprite, SpriteRelease>;

FadeSprite NewFadeSprite()
{
    FadeSprite sprite{new DxDraw::DxSprite(StageSurface, nullptr, 0)};
    StageLayers[0]->AddChild(sprite.get());
    return sprite;
}

// Raises the fade sprite's level by step a frame until the frame at 255; a menu request on the
// way is kept for the caller to throw once the sprite is gone.
std::optional<ScriptException> RunFade(DxDraw::DxSprite* sprite, int step)
{
    try {
        for (int level = 0;; level += step) {
            // The last step is cut to exactly 255, which ends the loop. A step of 2 shows 0, 2 and
            // so on to 254, then 255, in 129 frames; a step of 16 takes 17 frames.
            if (level > 255)
                level = 255;
            SetLevel(sprite, LevelBlend, level);
            Yield();
            if (level == 255)
                break;
        }
    } catch (const ScriptException& request) {
        // Only a ScriptException is held back. Anything else goes straight through, and the
        // caller's FadeSprite releases the sprite as it passes.
        return request;
    }
    return std::nullopt;
}

DxDraw::DxSurface* ShownStagePicture() { return StageSurface; }

DxDraw::DxSurface* LoadThumbnailPicture(const char16_t* baseName)
{
    return LoadScriptImage(ScriptArchive, baseName, 0);
}

// The StageState as the run found it: music, looping effects, the background, the characters over it.
void RestoreStageState()
{
    if (StageRecordKind(StageBgm) != 0)
        PlayBgmOrVoice(SoundChannelBgm, StageRecordName(StageBgm).c_str());
    // Effects of any other kind are not started again; those of kind 2 come back looping.
    if (StageRecordKind(StageSe1) == 2)
        PlaySe(SoundChannelSe1, StageRecordName(StageSe1).c_str(), 1);
    if (StageRecordKind(StageSe2) == 2)
        PlaySe(SoundChannelSe2, StageRecordName(StageSe2).c_str(), 1);
    switch (StageRecordKind(StageBackground)) {
    case StageBackgroundBlack:
        FillStage(0);
        break;
    case StageBackgroundWhite:
        FillStage(0xFFFFFF);
        break;
    case StageBackgroundGrp:
        // A composed picture only waits for ShowStage, whereas the plain black and white cases
        // above reach the background at once.
        StageFlags |= StageComposed;
        ComposeGrpImage(StageRecordName(StageBackground).c_str());
        break;
    case StageBackgroundChr:
        StageFlags |= StageComposed;
        DrawCharacterCode(StageRecordName(StageBackground).c_str(), 3);
        break;
    default:
        break;
    }
    for (const StageCharacter& character : StageChlCharacters()) {
        // Needed even over a black or white background: without the flag ShowStage would return
        // early and the characters would not appear.
        StageFlags |= StageComposed;
        DrawCharacterCode(character.code.c_str(), character.kind);
    }
}

}  // namespace

void* ScriptStateNode_App::operator new(size_t size)
{
    // A pool that gives no block is reported by an exception, so a new expression for this type
    // does not yield null.
    if (void* block = NodePool.Alloc(size))
        return block;
    throw std::bad_alloc();
}

// The size is taken because Retire needs it for arena nodes. The result of NodePool.Free tells the
// two origins apart, so it has to be asked first.
void ScriptStateNode_App::operator delete(void* block, size_t size)
{
    // A node of a group's arena is no pool block: its memory goes with the group.
    if (block && !NodePool.Free(block))
        ScriptRecordArena::Retire(block, size);
}

TextScript::ScriptStateNode* ScriptStateGroup_App::NewNode()
{
    // The node is placed in the group's arena and not in NodePool. Null is passed on when the
    // arena gives none, so callers have to test for it.
    auto* node = m_records.Make<ScriptStateNode_App>(ScriptRecordArena::Node);
    if (!node)
        return nullptr;
    node->m_owner = this;
    node->m_line = static_cast<uint16_t>(m_line);
    node->m_page = 0;
    return node;
}

void BuildStage()
{
    StageRoot = new DxDraw::DxDrawGroup;
    // Without a screen surface the tree simply stands alone, and TearDownStage still releases it
    // through StageRoot.
    if (ScreenSurface)
        ScreenSurface->AddChild(StageRoot);
    for (auto*& layer : StageLayers) {
        layer = new DxDraw::DxDrawGroup;
        StageRoot->AddChild(layer);
    }
    BackgroundSurface = NewStageSurface();
    BackgroundSprite = new DxDraw::DxSprite(BackgroundSurface, nullptr, 0);
    StageLayers[0]->AddChild(BackgroundSprite);
    StageSurface = NewStageSurface();
    // Both surfaces start out filled with black, so the first composed picture gets the slow fade.
    StageFlags = StageBlank;

    GameMessageWindow = new MessageWindow(800, 200, 8, 24, 44, 16);
    // The 200-high window fills the bottom of the 600-high stage. The hit rectangles in
    // MessageButtonTable are screen positions for exactly this place, so both must be changed
    // together.
    GameMessageWindow->SetPosInt(0, 400);
    GameMessageWindow->view->SetFont(32, 3, GameSettings.FontName);
    GameMessageWindow->view->SetStyle(GameMessageWindow->view->GetStyle() | TextFlagMeasure);
    GameMessageWindow->Hide();
    GameMessageWindow->TypingSpeedBase = 10;
    StageLayers[StageWindowLayer]->AddChild(GameMessageWindow);
    // Has to come after the window is created, as it does nothing without one.
    SetMessageWindowColour(&GameSettings);

    SaveThumbnailSources sources;
    // A function is handed over instead of the surface, so the picture is looked up when it is
    // asked for.
    sources.stagePicture = ShownStagePicture;
    sources.loadPicture = LoadThumbnailPicture;
    SetSaveThumbnailSources(sources);
}

void TearDownStage()
{
    // ShownStagePicture hands out StageSurface, so the callbacks are withdrawn before the surfaces
    // are released.
    SetSaveThumbnailSources({});
    if (GameMessageWindow)
        GameMessageWindow->Release();
    GameMessageWindow = nullptr;
    if (StageSurface)
        StageSurface->Release();
    if (BackgroundSurface)
        BackgroundSurface->Release();
    if (BackgroundSprite) {
        BackgroundSprite->SetSurface(nullptr);
        BackgroundSprite->Release();
    }
    // Takes the layers and whatever an interrupted command left in them.
    if (StageRoot)
        StageRoot->Release();
    // With the pointers null again, a repeated call finds nothing to release and the next
    // BuildStage starts afresh.
    StageRoot = nullptr;
    for (auto*& layer : StageLayers)
        layer = nullptr;
    BackgroundSurface = nullptr;
    BackgroundSprite = nullptr;
    StageSurface = nullptr;
    StageFlags = 0;
}

int ScriptStateGroup_App::Run(uint32_t page)
{
    // These globals outlive a run, so skip or auto mode left on by one story would otherwise carry
    // over into the next.
    SkipMode = AutoMode = PageShown = 0;
    pendingJump = 0;
    BuildStage();
    // A script error leaves the run and ends the game; the stage still goes.
    struct Guard {
        ~Guard()
        {
            if (armed)
                TearDownStage();
        }
        bool armed = true;
    } guard;
    RestoreStageState();
    int base = TextScript::ScriptStateGroup::Run(page);
    // Disarmed first, so the guard does not repeat the teardown when the function returns.
    guard.armed = false;
    TearDownStage();
    StopSoundChannels();
    // A fatal record that ended the story (a replayed scene too) ends the game once the stage
    // is gone; only the quit request ends the run quietly.
    const std::optional<ExceptionHandle> ended = EndRecord();
    // Type 1 is the quit request; any other recorded type is thrown again after the last frame.
    const bool fatal = ended && ended->Type != 1;
    try {
        // Draws one frame with the stage gone. A menu request arriving here replaces base, with
        // its code plus one matching the values switched on below, unless a record has already
        // ended the story.
        Yield();
    } catch (const ScriptException& request) {
        // A menu request in this last frame is taken as the run takes one.
        if (!ended && (request.m_code == ScriptException::BackToTitle || request.m_code == ScriptException::LoadSlot))
            base = request.m_code + 1;
    } catch (const ExceptionHandle&) {
        // With a fatal record waiting, this exception is dropped so that the recorded one is
        // thrown below.
        if (!fatal)
            throw;
    }
    if (fatal)
        throw ReportedExceptionHandle(*ended);
    switch (base) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        // Results from 2 upwards carry the slot to load: a PendingLoadSlot of 7 gives 9.
        return 2 + PendingLoadSlot;
    default:
        return 0;
    }
}

char* LoadScriptFile(const char16_t* name)
{
    // A name missing from the archive and a read that gives null end in the same error.
    char* text = ResourceExists(ScriptArchive, name) ? ReadArchiveText(ScriptArchive, name) : nullptr;
    if (!text)
        RaiseException(u"script/scr_gui", __LINE__, 0, u"Script: file not found '%s'", name);
    return text;
}

void FadeOutStage()
{
    StageFlags |= StageBlank;
    int level = 255;
    SetLevel(BackgroundSprite, LevelBlend, level);
    Yield();
    do {
        // Stops at 0 instead of going below it: 255, 253 and so on to 3, 1, 0.
        level = level > 2 ? level - 2 : 0;
        SetLevel(BackgroundSprite, LevelBlend, level);
        Yield();
    } while (level > 0);
    // Black is filled in only once the old picture has faded away; the copy then makes the
    // background opaque again without a visible jump.
    StageSurface->Fill(nullptr, 0, 255);
    CopyStageToBackground();
    BackgroundSprite->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
    Yield();
}

void FadeToWhite()
{
    StageFlags |= StageBlank;
    // Replaces whatever was prepared in StageSurface, because the fade sprite draws from that
    // surface.
    StageSurface->Fill(nullptr, 0xFFFFFF, 255);
    {
        FadeSprite fade = NewFadeSprite();
        const std::optional<ScriptException> request = RunFade(fade.get(), 2);
        // Released by hand so that the sprite is gone before the request is thrown. An interrupted
        // fade skips the copy below, so the background keeps its old picture.
        fade.reset();
        if (request)
            throw *request;
    }
    CopyStageToBackground();
    BackgroundSprite->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
    Yield();
}

void ShowStage()
{
    // Without a newly composed picture not even a frame passes; StageBlank alone is not enough.
    if (!(StageFlags & StageComposed))
        return;
    // While skipping, or with cross-fades turned off, the picture changes within a single frame.
    if (GameSettings.DisplaySpeed == 1 || SkipMode != 0) {
        CopyStageToBackground();
        BackgroundSprite->Show();
        BackgroundSprite->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
        Yield();
        StageFlags = 0;
        return;
    }
    FadeSprite fade = NewFadeSprite();
    // From a blank stage the fade takes 129 frames, from one picture to another 17.
    const std::optional<ScriptException> request = RunFade(fade.get(), (StageFlags & StageBlank) ? 2 : 16);
    // Done before any request is thrown, so unlike in FadeToWhite an interrupted fade still leaves
    // the new picture in the background.
    CopyStageToBackground();
    BackgroundSprite->Show();
    BackgroundSprite->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
    fade.reset();
    if (request)
        throw *request;
    Yield();
    // Clears StageBlank along with StageComposed, so the next picture gets the quick fade unless
    // the stage is blanked again.
    StageFlags = 0;
}
