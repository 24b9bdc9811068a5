/*
 * Keeps one process-wide record of keys, buttons, motion and wheel, which the event calls fill and
 * the two read calls drain. A press is noted twice, as held until its release and as tapped until
 * the next read, so a program that polls more slowly than events arrive still sees it. The feeding
 * calls do nothing in the background, and going there clears what was gathered. The two lookups at
 * the end turn native and Qt key numbers into the scan codes that index the record. There is no
 * locking, so feeding and reading belong on one thread.
 */
#include "platform/qt/input_devices.h"

#include <Qt>

#include <array>
#include <cstring>

namespace {

struct DeviceState {
    InputDevicesSetup setup;
    bool keyboardMade = false;
    bool mouseMade = false;
    bool foreground = true;
    std::array<bool, 256> held{};
    std::array<bool, 256> tapped{};  // went down since the last read
    std::array<bool, 256> taken{};   // pressed for an accelerator, until released
    std::array<bool, 3> buttonHeld{};
    std::array<bool, 3> buttonTapped{};
    int32_t dx = 0, dy = 0, wheel = 0;
};

DeviceState& State()
{
    static DeviceState state;
    return state;
}

// Shared by the loss of the foreground and the full reset. The setup, the made flags and the
// foreground flag stay as they are; the callers deal with those.
void LetAllGo(DeviceState& s)
{
    s.held.fill(false);
    s.tapped.fill(false);
    s.taken.fill(false);
    s.buttonHeld.fill(false);
    s.buttonTapped.fill(false);
    s.dx = s.dy = s.wheel = 0;
}

} // namespace

void SetInputDevicesSetup(const InputDevicesSetup& setup) { State().setup = setup; }

int32_t CreateInputObject() { return State().setup.createResult; }

bool CreateKeyboardDevice()
{
    // The flag copies the setup at this moment. Changing the setup afterwards does not touch a
    // device until its creation is tried again.
    State().keyboardMade = State().setup.keyboard;
    return State().keyboardMade;
}

bool CreateMouseDevice()
{
    State().mouseMade = State().setup.mouse;
    return State().mouseMade;
}

bool HasKeyboardDevice() { return State().keyboardMade; }
bool HasMouseDevice() { return State().mouseMade; }

// Nothing is remembered by acquiring: the answer is worked out afresh from two flags, and the read
// calls use it as their gate.
bool AcquireKeyboard() { return State().keyboardMade && State().foreground; }
bool AcquireMouse() { return State().mouseMade && State().foreground; }

bool ReadKeyboardState(uint8_t state[256])
{
    DeviceState& s = State();
    // On failure the caller's 256 bytes are left unwritten, so the result must be checked before
    // they are used.
    if (!AcquireKeyboard())
        return false;
    for (int k = 0; k < 256; ++k) {
        // A key pressed and released between two reads has held false and tapped true: this read
        // gives 0x80 and the next gives 0.
        state[k] = (s.held[k] || s.tapped[k]) ? 0x80 : 0;
        s.tapped[k] = false;
    }
    return true;
}

bool ReadMouseState(MouseState* state)
{
    DeviceState& s = State();
    if (!AcquireMouse()) {
        // Motion seen while the read fails is not handed out later.
        s.dx = s.dy = s.wheel = 0;
        return false;
    }
    state->x = s.dx;
    state->y = s.dy;
    state->wheel = s.wheel;
    s.dx = s.dy = s.wheel = 0;
    for (int b = 0; b < 3; ++b) {
        state->buttons[b] = (s.buttonHeld[b] || s.buttonTapped[b]) ? 0x80 : 0;
        s.buttonTapped[b] = false;
    }
    // Three buttons are tracked, but the fourth byte is written too, so the caller gets no
    // leftover value in it.
    state->buttons[3] = 0;
    return true;
}

void InputKeyEvent(uint8_t scanCode, bool down)
{
    DeviceState& s = State();
    if (scanCode == 0 || !s.foreground)
        return;
    // While a key is taken, a repeated press keeps the mark and the release clears it. Both are
    // swallowed, so the next press after the release is the first to count.
    if (s.taken[scanCode]) {
        s.taken[scanCode] = down;
        return;
    }
    // Only the change from up to down is a tap. If repeats counted, one arriving after a read
    // would make the key read held once more after its release.
    if (down && !s.held[scanCode])
        s.tapped[scanCode] = true;
    s.held[scanCode] = down;
}

void InputKeyTaken(uint8_t scanCode)
{
    DeviceState& s = State();
    if (scanCode == 0 || !s.foreground)
        return;
    // The press has already been through InputKeyEvent, so both marks must go, or the next read
    // would still report the key.
    s.held[scanCode] = s.tapped[scanCode] = false;
    s.taken[scanCode] = true;
}

void InputButtonEvent(int button, bool down)
{
    DeviceState& s = State();
    // The -1 that the view's ButtonIndex gives for other buttons is dropped here.
    if (button < 0 || button > 2 || !s.foreground)
        return;
    if (down && !s.buttonHeld[button])
        s.buttonTapped[button] = true;
    s.buttonHeld[button] = down;
}

// Motion in the background is never handed out.
void InputMotion(int32_t dx, int32_t dy)
{
    if (!State().foreground)
        return;
    State().dx += dx;
    State().dy += dy;
}

void InputWheel(int32_t delta)
{
    if (State().foreground)
        State().wheel += delta;
}

void InputSetForeground(bool foreground)
{
    DeviceState& s = State();
    // Releases in the background are ignored, so a key let go there would stay held for good
    // without this clearing.
    if (!foreground)
        LetAllGo(s);
    s.foreground = foreground;
}

bool InputIsForeground() { return State().foreground; }

bool InputKeyHeld(uint8_t scanCode) { return State().held[scanCode]; }

void InputDevicesReset()
{
    // The made flags are not reset: a device created earlier goes on reading.
    DeviceState& s = State();
    LetAllGo(s);
    s.setup = InputDevicesSetup{};
    s.foreground = true;
}

uint8_t ScanCodeFromNative(uint32_t nativeScanCode)
{
    if (nativeScanCode < 8)
        return 0;
    // Native code 38 becomes evdev 30, which is 0x1E, the scan code of the letter A.
    uint32_t evdev = nativeScanCode - 8;
    // The first 88 evdev codes are the PC keyboard's own scan codes.
    if (evdev >= 1 && evdev <= 88)
        return uint8_t(evdev);
    struct Row {
        uint16_t evdev;
        uint8_t scan;
    };
    // Keys outside the first block. Several are a main key's code with bit 7 set: Enter is 0x1C
    // and keypad Enter 0x9C.
    static constexpr Row extended[] = {
        {96, 0x9C},  // keypad Enter
        {97, 0x9D},  // right Ctrl
        {98, 0xB5},  // keypad /
        {99, 0xB7},  // SysRq
        {100, 0xB8}, // right Alt
        {102, 0xC7}, {103, 0xC8}, {104, 0xC9}, {105, 0xCB}, {106, 0xCD}, {107, 0xCF},
        {108, 0xD0}, {109, 0xD1}, {110, 0xD2}, {111, 0xD3},  // Home .. Delete
        {119, 0xC5},  // Pause
        {125, 0xDB}, {126, 0xDC}, {127, 0xDD},  // Windows keys and the menu key
    };
    for (const Row& row : extended)
        if (row.evdev == evdev)
            return row.scan;
    return 0;
}

// Works from the key's meaning, not its place, so left and right Shift both give 0x2A.
uint8_t ScanCodeFromQtKey(int qtKey, bool keypad)
{
    struct Row {
        int key;
        uint8_t scan;
        uint8_t keypadScan;
    };
    static constexpr Row rows[] = {
        {Qt::Key_Escape, 0x01, 0x01}, {Qt::Key_Tab, 0x0F, 0x0F}, {Qt::Key_Backspace, 0x0E, 0x0E},
        {Qt::Key_Return, 0x1C, 0x9C}, {Qt::Key_Enter, 0x9C, 0x9C}, {Qt::Key_Space, 0x39, 0x39},
        {Qt::Key_Shift, 0x2A, 0x2A}, {Qt::Key_Control, 0x1D, 0x1D}, {Qt::Key_Alt, 0x38, 0x38},
        {Qt::Key_Insert, 0xD2, 0x52}, {Qt::Key_Delete, 0xD3, 0x53}, {Qt::Key_Home, 0xC7, 0x47},
        {Qt::Key_End, 0xCF, 0x4F}, {Qt::Key_PageUp, 0xC9, 0x49}, {Qt::Key_PageDown, 0xD1, 0x51},
        {Qt::Key_Up, 0xC8, 0x48}, {Qt::Key_Down, 0xD0, 0x50}, {Qt::Key_Left, 0xCB, 0x4B},
        {Qt::Key_Right, 0xCD, 0x4D}, {Qt::Key_Clear, 0x4C, 0x4C}, {Qt::Key_F11, 0x57, 0x57},
        {Qt::Key_F12, 0x58, 0x58}, {Qt::Key_Plus, 0x0D, 0x4E}, {Qt::Key_Minus, 0x0C, 0x4A},
        {Qt::Key_Asterisk, 0x28, 0x37}, {Qt::Key_Slash, 0x35, 0xB5}, {Qt::Key_Period, 0x34, 0x53},
        {Qt::Key_Comma, 0x33, 0x33}, {Qt::Key_Semicolon, 0x27, 0x27},
    };
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F10)
        return uint8_t(0x3B + (qtKey - Qt::Key_F1));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        if (keypad) {
            // Indexed by digit. The codes follow the pad's rows, with 7, 8 and 9 first, so they
            // cannot be computed from the digit.
            static constexpr uint8_t pad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
            return pad[qtKey - Qt::Key_0];
        }
        // On the main row 0 comes after 9, though Qt numbers it before 1: 1 gives 0x02, 9 gives
        // 0x0A and 0 gives 0x0B.
        return qtKey == Qt::Key_0 ? 0x0B : uint8_t(0x02 + (qtKey - Qt::Key_1));
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        // Indexed by the alphabet, while the codes run along the keyboard's rows.
        static constexpr uint8_t letters[26] = {
            0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
            0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return letters[qtKey - Qt::Key_A];
    }
    for (const Row& row : rows)
        if (row.key == qtKey)
            return keypad ? row.keypadScan : row.scan;
    return 0;
}
