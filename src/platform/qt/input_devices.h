// The keyboard and mouse as the input module reads them: key state by DirectInput scan code,
// three buttons, motion and wheel since the last read. The windows feed it from Qt's events;
// tests feed it through the same calls. Reads fail while no window of the program is in the
// foreground, as foreground devices do.
#pragma once

#include "platform/window_types.h"

#include <cstdint>

constexpr int32_t INPUT_OK = 0;

// What creating the devices gives; tests change it to run the failure paths.
struct InputDevicesSetup {
    int32_t createResult = INPUT_OK;  // non-zero: creating the input object fails with it
    bool keyboard = true;             // false: the keyboard device cannot be made
    bool mouse = true;
};
void SetInputDevicesSetup(const InputDevicesSetup& setup);

// The input object and its devices; 0 or the failing result.
int32_t CreateInputObject();
bool CreateKeyboardDevice();
bool CreateMouseDevice();
bool HasKeyboardDevice();
bool HasMouseDevice();

// Succeeds while the program is in the foreground.
bool AcquireKeyboard();
bool AcquireMouse();

// 256 bytes, bit 7 set while the key is held. A key pressed and released since the last read
// reads held once, so a tap between two reads is never lost.
bool ReadKeyboardState(uint8_t state[256]);
struct MouseState {
    int32_t x, y, wheel;  // motion since the last read; the wheel in 120 a notch, up positive
    uint8_t buttons[4];   // bit 7 while held: left, right, middle
};
bool ReadMouseState(MouseState* state);

// Feeding.
void InputKeyEvent(uint8_t scanCode, bool down);
// An accelerator took the key's press: it reads up, and its presses (auto-repeat ones too)
// are ignored until it is released.
void InputKeyTaken(uint8_t scanCode);
void InputButtonEvent(int button, bool down);
void InputMotion(int32_t dx, int32_t dy);
void InputWheel(int32_t delta);
// Losing the foreground lets every key and button go.
void InputSetForeground(bool foreground);
bool InputIsForeground();
bool InputKeyHeld(uint8_t scanCode);
// Everything up, nothing pending, foreground; the setup back to its defaults.
void InputDevicesReset();

// Scan codes from the native scan code of an X11 or Wayland key event (evdev + 8); 0 for
// none.
uint8_t ScanCodeFromNative(uint32_t nativeScanCode);
// When a key event has no native scan code: by Qt's key number and whether it came from the
// keypad; 0 for none.
uint8_t ScanCodeFromQtKey(int qtKey, bool keypad);
