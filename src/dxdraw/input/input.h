// Keyboard and mouse: per key held, pressed, released and repeat, rebuilt once a frame from
// the devices. Keys 0 to 255 are keyboard scan codes, 256 to 258 the left, right and middle
// mouse buttons; 259 to 263 exist and are never set.
#pragma once

#include "platform/qt/window.h"

#include <cstdint>

constexpr int InputKeyCount = 264;
constexpr int InputMouseLeft = 256;
constexpr int InputMouseRight = 257;
constexpr int InputMouseMiddle = 258;

constexpr int32_t DIERR_OLDDIRECTINPUTVERSION = int32_t(0x8007047E);
constexpr int32_t DIERR_BETADIRECTINPUTVERSION = int32_t(0x80070481);
constexpr int32_t DIERR_OUTOFMEMORY = int32_t(0x8007000E);
constexpr int32_t DIERR_INVALIDPARAM = int32_t(0x80070057);

struct InputConfig {
    HINSTANCE instance;
    HWND window;
    float pollInterval;  // seconds between repeat updates
    InputConfig();
};

// 264 bits; key k is bit 0x80 >> (k & 7) of byte k >> 3.
struct InputKeySet {
    uint8_t bytes[33];
};

struct InputDeviceState {
    bool keyboard;
    bool mouse;
    uint8_t raw[256];
    InputKeySet current, pressed, released, repeat;
    uint8_t repeatCounters[InputKeyCount][2];  // {delay, period}
    int32_t mouseDelta[3];                     // x, y, wheel of the last read
    int64_t frequency;
    int64_t lastRepeatUpdate;
    float pollInterval;
};

// 1 on success; 0 after the error box when the input object cannot be made.
int InputInit(const InputConfig* config);
void InputReset();
// Once a frame. Returns 0.
int InputPoll();
// 1 or 0; keys outside 0 to 263 read 0.
int InputIsDown(int key);
int InputIsPressed(int key);
int InputIsReleased(int key);
int InputIsRepeat(int key);
void InputGetMouseDelta(int32_t* x, int32_t* y, int32_t* wheel);
void InputAcquire();
