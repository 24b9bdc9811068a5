// The story's commands as the game carries them out: one function per kind of command node,
// each returning the node to run next (null ends the run). ScriptStateNode_App::Execute
// chooses among them by the node's kind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace TextScript {
class ScriptStateNode;
}

using StoryNode = TextScript::ScriptStateNode;

StoryNode* ExecuteMessageLine(StoryNode* node);
// A page break, or SED while a scene is replayed (which ends the run after its wait).
StoryNode* ExecutePageBreak(StoryNode* node);
StoryNode* ExecutePicture(StoryNode* node);
// WAV and VOI; a VOI next to a message line is played by that line (fromLine).
StoryNode* ExecuteMusicOrVoice(StoryNode* node, bool fromLine);
StoryNode* ExecuteEffect(StoryNode* node);
StoryNode* ExecuteFlash(StoryNode* node);
StoryNode* ExecuteCloseWindow(StoryNode* node);
StoryNode* ExecuteSceneFlag(StoryNode* node);
StoryNode* ExecuteChoice(StoryNode* node);
StoryNode* ExecuteTurnSelection(StoryNode* node);
StoryNode* ExecuteEnding(StoryNode* node);

// The debug window's jump, taken at the end of a page break, a choice or the turn selection
// when a debug level is on: the stage blanked and the label's page. Null when none waits.
StoryNode* TakePendingJump(StoryNode* node);

// Appends the scene name upper-cased unless the list has it in any case.
void AddSceneName(std::vector<std::u16string>& sceneList, const char16_t* name);
// Whether AlbumList holds the key, compared without regard to case.
bool HasAlbumEntry(const char16_t* key);

// The ending stills after END and END2; nothing while none is installed.
extern std::function<void()> ShowEndingStillsHook;
