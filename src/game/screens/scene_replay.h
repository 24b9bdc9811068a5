// The scene replay screen: pages of thumbnails laid out like the CG album; an unlocked entry
// runs the story again from the label of its name, then the list comes back.
#pragma once

#include <string>
#include <vector>

namespace TextScript {
class ScriptStateGroup;
}

// The window menu's items that stay usable while a scene is replayed.
constexpr unsigned MenuBackToTitle = 40003;
constexpr unsigned MenuLoad = 40011;

// The screen over the session's script group (CurrentScriptGroup) and its sceneList; nothing
// outside a session.
void RunSceneReplay();

// Modal until the player leaves, over a script group and its recorded scene
// names (read again at every page build, so scenes recorded during a replay show). Throws a
// ScriptException with code 1 when a slot was loaded during a scene; a ScriptException from a
// frame of the list is thrown on after the tear-down.
void RunSceneReplayOn(TextScript::ScriptStateGroup* group, const std::vector<std::u16string>& sceneList);
