// Where the choice menu and the turn selection put their pieces: the frame cut for the number
// of choices, each choice's place in the text view and its hit rectangle on screen, and the
// turn buttons that the route variables offer.
#pragma once

#include "dxdraw/surface/texanim.h"
#include "platform/window_types.h"

#include <string>
#include <vector>

namespace TextScript {
class ScriptStateNode;
}

constexpr int MaxChoices = 3;
constexpr int ChoiceViewWidth = 720;
constexpr int ChoiceViewHeight = 126;
constexpr int ChoiceRowHeight = 42;
constexpr POINT ChoiceFramePosition{108, 148};
constexpr POINT ChoiceViewPosition{40, 152};

struct ChoiceItem {
    int16_t x;  // in the view
    int16_t y;
    int16_t width;
    std::u16string text;
    std::u16string label;
    RECT hit;  // on screen
    uint16_t line;  // of its node
};

// The SEL nodes of the run that starts at first (the nodes of kind SEL that follow it
// directly), one item each. More than MaxChoices is a script error at the first node's line.
std::vector<ChoiceItem> CollectChoices(TextScript::ScriptStateNode* first);
// The SYSTEM frame behind count choices (1 to MaxChoices).
TEXANIM ChoiceFrame(int count);

struct TurnButton {
    const char16_t* normalPicture;
    const char16_t* hoverPicture;
    int x;
    RECT hit;
    int result;  // what the computed jump is given
};
constexpr int TurnButtonY = 197;

// The buttons offered, left to right: A and B apart while "A010" and "B010" are both 0, else
// AB; C and D the same with "C010", "D010" and CD.
std::vector<TurnButton> TurnButtonLayout();
