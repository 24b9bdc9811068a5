// The stage: the part of the draw tree a story run takes place on, the game's script group and
// node that build it and run the story, and the transitions the commands use.
#pragma once

#include "game/stage/message_window.h"
#include "game/stage/run_state.h"
#include "script/command_node_record.h"
#include "script/script_group.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DxDraw {
class DxDrawGroup;
class DxSprite;
class DxSurface32;
}

constexpr int StageLayerCount = 24;
constexpr int StageWindowLayer = 23;

// StageFlags bits.
constexpr uint32_t StageBlank = 1;     // last filled with a plain colour
constexpr uint32_t StageComposed = 2;  // a picture was composed onto StageSurface, not yet shown

// Null outside a story run.
extern DxDraw::DxDrawGroup* StageRoot;  // child of ScreenSurface
extern DxDraw::DxDrawGroup* StageLayers[StageLayerCount];  // layer 0 lowest
extern DxDraw::DxSurface32* BackgroundSurface;  // what BackgroundSprite shows
extern DxDraw::DxSprite* BackgroundSprite;      // in layer 0
extern DxDraw::DxSurface32* StageSurface;       // pictures are composed here; not in the tree
extern uint32_t StageFlags;

class ScriptStateNode_App : public TextScript::ScriptStateNode {
public:
    // Nodes made with new are NodePool blocks and go back there; the group makes its nodes in
    // its arena, and deleting one of those only ends its life.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    ~ScriptStateNode_App() override = default;
    ScriptStateNode* Execute() override;
};
// The node adds no members: its blocks are the pool's.
static_assert(sizeof(ScriptStateNode_App) == sizeof(CommandNodeRecord));

class ScriptStateGroup_App : public TextScript::ScriptStateGroup {
public:
    ScriptStateGroup_App() = default;
    ~ScriptStateGroup_App() override = default;

    TextScript::ScriptStateNode* NewNode() override;
    // Builds the stage, puts the StageState back, runs the story and tears the stage down. 0 the
    // game ends, 1 back to the title, 2 + PendingLoadSlot a slot load.
    int Run(uint32_t page) override;

    std::vector<std::u16string> sceneList;  // upper case, unique without regard to case
    char16_t pendingJumpLabel[32] = {};
    int32_t pendingJump = 0;
};

// The whole text of a script entry, NUL-terminated, in a malloc block the caller frees; a
// missing entry is the "file not found" error.
char* LoadScriptFile(const char16_t* name);

// Fade to black, fade to white, and presenting what was composed.
void FadeOutStage();
void FadeToWhite();
void ShowStage();

// Builds and tears down the stage alone, for the run and its tests.
void BuildStage();
void TearDownStage();
