/*
 * Builds the story window's side buttons from the system picture, tints its frame with the
 * player's colour and interrupts a line being typed when the font changes. The constructor takes
 * each button's picture cell, place and hit area from one table. The colour function works on the
 * global window and can be called again whenever the settings change.
 */
#include "game/stage/message_window.h"

#include "dxdraw/surface/texanim.h"
#include "game/globals.h"
#include "game/settings.h"
#include "script/interpreter.h"

MessageWindow* GameMessageWindow = nullptr;

// The rows follow the order of the button enum and lie 24 apart. Each hit area is the position
// moved down by the window's 400: the first button's y of 40 becomes 440. Both columns must change
// together.
const MessageButtonLayout MessageButtonTable[MessageButtonCount] = {
    {{752, 288, 800, 312}, {752, 40}, {752, 440, 800, 464}},
    {{752, 312, 800, 336}, {752, 64}, {752, 464, 800, 488}},
    {{752, 336, 800, 360}, {752, 88}, {752, 488, 800, 512}},
    {{752, 360, 800, 384}, {752, 112}, {752, 512, 800, 536}},
    {{752, 384, 800, 408}, {752, 136}, {752, 536, 800, 560}},
};

namespace {

constexpr uint32_t LevelWithSourceAlpha = 0x10002;
constexpr RECT FrameSource{0, 40, 800, 240};

TEXANIM CellFrame(const RECT& source)
{
    return TEXANIM{uint16_t(source.right - source.left), uint16_t(source.bottom - source.top), 0, 0, source, 0};
}

}  // namespace

MessageWindow::MessageWindow(int width, int height, int left, int right, int top, int bottom)
    : DxMessWindow(width, height, left, right, top, bottom, 0)
{
    for (int i = 0; i < MessageButtonCount; ++i) {
        const MessageButtonLayout& layout = MessageButtonTable[i];
        const TEXANIM frame = CellFrame(layout.source);
        auto* button = new DxDraw::DxSprite(SystemImage, &frame, LevelWithSourceAlpha);
        button->SetPosInt(layout.position.x, layout.position.y);
        button->Params().level = MessageButtonDim;
        button->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
        AddChild(button);
        buttons[i] = button;
        hitRects[i] = layout.hit;
    }
}

MessageWindow::~MessageWindow() = default;

void SetMessageWindowColour(const GameSettingsRecord* settings)
{
    if (!GameMessageWindow)
        return;
    DxDraw::DxSurfaceSprite32* frame = GameMessageWindow->frame;
    // The opaque black fill comes first, so without a system picture the frame is plain black
    // instead of keeping its old look.
    frame->Fill(nullptr, 0, 255);
    if (SystemImage) {
        BlitParams params;
        params.flags = BlitFlagColourMask;
        // The parts are packed as alpha, red, green, blue: 64, 64, 240 gives 0xFF4040F0. The
        // fourth setting is left out here and becomes the sprite's level below.
        params.colourMask = 0xFF000000u | uint32_t(settings->BaseColor[0]) << 16 |
                            uint32_t(settings->BaseColor[1]) << 8 | settings->BaseColor[2];
        frame->Blt(0, 0, SystemImage, &FrameSource, nullptr, &params);
    }
    frame->Params().flags = LevelWithSourceAlpha;
    frame->Params().level = settings->BaseColor[3];
    frame->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
}

void ThrowIfFontChanged(void*)
{
    // The bit is only tested, not cleared, so every further call throws again until other code
    // clears it.
    if (SettingsChangeFlags & SettingsChangedFontName)
        throw ScriptException{ScriptException::RetypeLine};
}
