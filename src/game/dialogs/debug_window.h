// The debug window for script authors: shows and changes live variables, lists them and the
// recorded scene names, sets a label to jump to and shows where the story stands.
#pragma once

#include "platform/qt/dialog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TextScript {
class ScriptStateGroup;
}

constexpr int DebugWindowDialogId = 117;
constexpr int VariableListDialogId = 118;

constexpr int IDC_DEBUG_NAME = 1063;
constexpr int IDC_DEBUG_VALUE = 1064;
constexpr int IDC_DEBUG_SHOW = 1065;
constexpr int IDC_DEBUG_CHANGE = 1066;
constexpr int IDC_DEBUG_LABEL = 1067;
constexpr int IDC_DEBUG_JUMP = 1068;
constexpr int IDC_DEBUG_CHR = 1069;
constexpr int IDC_DEBUG_GRP = 1070;
constexpr int IDC_DEBUG_WAV = 1071;
constexpr int IDC_DEBUG_S1 = 1072;
constexpr int IDC_DEBUG_S2 = 1073;
constexpr int IDC_DEBUG_VARIABLES = 1074;
constexpr int IDC_DEBUG_CHL = 1075;
constexpr int IDC_DEBUG_SCENES = 1076;
constexpr int IDC_DEBUG_LINE = 1077;
constexpr int IDC_LIST_LINES = 1071;

// Longest text the window reads from an edit.
constexpr size_t DebugInputUnits = 29;

// The running story as the window sees it.
struct DebugWindowTarget {
    TextScript::ScriptStateGroup* group = nullptr;
    int32_t* pendingJump = nullptr;             // set to 1 with the label by a jump
    std::u16string* pendingJumpLabel = nullptr;
    const std::vector<std::u16string>* sceneList = nullptr;
};

const DialogTemplate& DebugWindowTemplate();
const DialogTemplate& VariableListTemplate();

// Runs the window over the main window; does nothing without a group.
void ShowDebugWindow(const DebugWindowTarget& target);

// The lines of the two lists, in the order they are added.
std::vector<std::u16string> VariableListLines();
std::vector<std::u16string> SceneListLines(const std::vector<std::u16string>& scenes);
