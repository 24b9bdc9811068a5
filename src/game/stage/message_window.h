// The story's message window: the text window with the game's five side buttons, its frame
// tinted with the player's colour setting, and the callback that restarts a line when the
// player changes the font.
#pragma once

#include "dxdraw/message/mess_window.h"
#include "dxdraw/sprite/sprite.h"

struct GameSettingsRecord;

// The side buttons, in this order.
enum : int {
    MessageButtonBacklog = 0,
    MessageButtonSkip = 1,
    MessageButtonAuto = 2,
    MessageButtonQuickSave = 3,
    MessageButtonQuickLoad = 4,
    MessageButtonCount = 5,
};

// Levels of a button: dim, and lit while the mouse is over it or its mode is on.
constexpr int16_t MessageButtonDim = 128;
constexpr int16_t MessageButtonLit = 255;

struct MessageButtonLayout {
    RECT source;  // the cell in the SYSTEM picture
    POINT position;  // in the window
    RECT hit;     // on the screen, for the window at (0, 400)
};
extern const MessageButtonLayout MessageButtonTable[MessageButtonCount];

// The click-wait icon's cell and its place in the window.
constexpr RECT MessageClickIconSource{752, 408, 776, 432};
constexpr POINT MessageClickIconPosition{752, 160};

class MessageWindow : public TextScript::DxMessWindow {
public:
    // The text window of that size and those margins, without supersampling, and the buttons.
    MessageWindow(int width, int height, int left, int right, int top, int bottom);
    ~MessageWindow() override;

    // Children of the window, released with it.
    DxDraw::DxSprite* buttons[MessageButtonCount];
    RECT hitRects[MessageButtonCount];
};

extern MessageWindow* GameMessageWindow;

// Redraws the frame from the SYSTEM picture through the settings' colour, at their opacity.
// Nothing without a window.
void SetMessageWindowColour(const GameSettingsRecord* settings);
// The per-character callback of a typed line: a font change restarts the line (code 3).
void ThrowIfFontChanged(void* argument = nullptr);
