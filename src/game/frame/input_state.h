// The input record the frame step rebuilds on every frame, its bits and groups, the key map
// that fills it, and the request words through which window commands reach the running story.
#pragma once

#include <cstdint>

struct InputRecord {
    uint32_t held;      // down on this frame
    uint32_t pressed;   // went down on this frame
    uint32_t released;  // went up on this frame
    uint32_t repeat;    // key repeat fired on this frame
    uint16_t character;  // the last character message's unit
    uint32_t characterParam;
    int32_t mouseX;  // the last position seen inside the 800 x 600 picture
    int32_t mouseY;
    int32_t wheel;  // this frame's wheel motion, 120 a notch
};

extern InputRecord InputState;

// Input bits; the same bit means the same in held, pressed, released and repeat.
constexpr uint32_t InputUp = 0x1;
constexpr uint32_t InputDown = 0x2;
constexpr uint32_t InputLeft = 0x4;
constexpr uint32_t InputRight = 0x8;
constexpr uint32_t InputEnter = 0x10;
constexpr uint32_t InputEsc = 0x20;
constexpr uint32_t InputPad1 = 0x40;
constexpr uint32_t InputPad3 = 0x80;
constexpr uint32_t InputButtonLeft = 0x1000;
constexpr uint32_t InputButtonRight = 0x2000;
constexpr uint32_t InputButtonMiddle = 0x4000;
constexpr uint32_t InputMouseButtons = 0x7000;
constexpr uint32_t InputShiftLeft = 0x10000;
constexpr uint32_t InputShiftRight = 0x20000;
constexpr uint32_t InputCtrlLeft = 0x40000;
constexpr uint32_t InputCtrlRight = 0x80000;
constexpr uint32_t InputF12 = 0x10000000;
constexpr uint32_t InputCharacter = 0x40000000;  // held only, on one frame

// Groups the game tests.
constexpr uint32_t InputConfirm = 0x1010;
constexpr uint32_t InputCancel = 0x2020;
constexpr uint32_t InputAnyClick = 0x3030;
constexpr uint32_t InputSkipHeld = 0x32000;  // tested in held
constexpr uint32_t InputShift = 0x30000;
constexpr uint32_t InputCtrl = 0xC0000;

// Key codes are those of the input module: scan codes, and 0x100-0x102 the mouse buttons.
struct InputKeyMapRow {
    uint32_t key;
    uint32_t bit;
};
constexpr int InputKeyMapRows = 24;
extern const InputKeyMapRow InputKeyMap[InputKeyMapRows];

// Request words; main thread only.
enum : int32_t {
    MenuRequestNone = 0,
    MenuRequestTitle = 1,
    MenuRequestLoad = 2,     // the slot stored by SetPendingLoadSlot
    MenuRequestStepBack = 3,
};
extern int32_t MenuRequest;
extern int32_t QuitRequest;  // 1 once the player confirmed closing; never cleared
extern int32_t AppActive;    // 1 while the application is active
extern int32_t CharPending;  // a character message was stored since the last frame

// Sets QuitRequest and posts a message that does nothing, so that the next pump dispatches one
// and throws at once even when the request came from a box outside the pump.
void SetQuitRequest();

constexpr int32_t ScreenWidth = 800;
constexpr int32_t ScreenHeight = 600;

// Polls the devices and rebuilds the record.
void UpdateInput(InputRecord* state);
