/*
 * Holds the shared input record and request words, and fills the record once a frame from the key
 * map, the cursor and the pending character flag. UpdateInput starts the four bit words from zero
 * on each call, so a press not read before the next call is lost unless the caller gathers it.
 */
#include "game/frame/input_state.h"

#include "dxdraw/input/input.h"
#include "game/globals.h"

InputRecord InputState{};

int32_t MenuRequest = MenuRequestNone;
int32_t QuitRequest = 0;
int32_t AppActive = 1;
int32_t CharPending = 0;

const InputKeyMapRow InputKeyMap[InputKeyMapRows] = {
    {0x100, InputButtonLeft},   {0x101, InputButtonRight}, {0x102, InputButtonMiddle},
    {0xC8, InputUp},            {0xD0, InputDown},         {0xCB, InputLeft},
    {0xCD, InputRight},         {0x48, InputUp},           {0x50, InputDown},
    {0x4B, InputLeft},          {0x4D, InputRight},        {0x9C, InputEnter},
    {0x1C, InputEnter},         {0x01, InputEsc},          {0x52, InputEsc},
    {0x4F, InputPad1},          {0x51, InputPad3},         {0x47, InputShiftLeft},
    {0x2A, InputShiftLeft},     {0x49, InputShiftRight},   {0x36, InputShiftRight},
    {0x58, InputF12},           {0x1D, InputCtrlLeft},     {0x9D, InputCtrlRight},
};

namespace {
constexpr uint32_t NoOpMessage = 0x0000;
}

void SetQuitRequest()
{
    QuitRequest = 1;
    PostMessageW(MainWindow, NoOpMessage, 0, 0);
}

void UpdateInput(InputRecord* state)
{
    InputPoll();
    state->held = state->pressed = state->released = state->repeat = 0;
    // Several keys may share a bit, so the bits are joined with OR: 0xC8 and 0x48 both give
    // InputUp, which stays held until both are up.
    for (const InputKeyMapRow& row : InputKeyMap) {
        const int key = int(row.key);
        if (InputIsDown(key))
            state->held |= row.bit;
        if (InputIsPressed(key))
            state->pressed |= row.bit;
        if (InputIsReleased(key))
            state->released |= row.bit;
        if (InputIsRepeat(key))
            state->repeat |= row.bit;
    }

    POINT cursor{-1, -1};
    // A cursor that cannot be mapped into the picture counts as outside it.
    const bool mapped = GetCursorPos(&cursor) && ScreenToClient(MainWindow, &cursor);
    const bool inside = mapped && cursor.x >= 0 && cursor.x < ScreenWidth && cursor.y >= 0 && cursor.y < ScreenHeight;
    // Outside the picture the last inside position is kept.
    if (inside) {
        state->mouseX = cursor.x;
        state->mouseY = cursor.y;
    }

    int32_t dx, dy, dz;
    InputGetMouseDelta(&dx, &dy, &dz);
    state->wheel = dz;

    // A click outside the picture must not reach the game. The released bits stay, so letting go
    // of a button out there is still reported.
    if (!inside) {
        state->held &= ~InputMouseButtons;
        state->pressed &= ~InputMouseButtons;
        state->repeat &= ~InputMouseButtons;
    }

    // The flag is cleared as it is used, which limits InputCharacter to one frame.
    if (CharPending) {
        state->held |= InputCharacter;
        CharPending = 0;
    }
}
