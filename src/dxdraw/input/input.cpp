/*
 * Reads the keyboard and mouse at each poll into one set of key bits, finds presses and releases
 * by comparing it with the set before, and derives auto-repeat from a timed update. Everything
 * lives in one shared state with no locking. InputInit must come before the first InputPoll, as it
 * sets the interval, the clock values and the repeat counters. The query functions only look up
 * what the last poll left.
 */
#include "dxdraw/input/input.h"

#include "lib/exception.h"
#include "platform/clock.h"
#include "platform/qt/input_devices.h"

#include <cstring>

namespace {

InputDeviceState state{};

// Polls come from a 60 a second pacer whose ticks jitter; a strict test would skip every other
// repeat update.
constexpr double RepeatTolerance = 0.001;

// Bits run from the high end: key 10 is mask 0x20 in byte 1. The key is not range-checked here;
// Query does that for outside callers.
bool Bit(const InputKeySet& set, int key) { return (set.bytes[key >> 3] & (0x80 >> (key & 7))) != 0; }

void SetBit(InputKeySet& set, int key, bool on)
{
    const uint8_t mask = uint8_t(0x80 >> (key & 7));
    if (on)
        set.bytes[key >> 3] |= mask;
    else
        set.bytes[key >> 3] &= uint8_t(~mask);
}

int Query(const InputKeySet& set, int key) { return key >= 0 && key < InputKeyCount && Bit(set, key) ? 1 : 0; }

void ReadDevices()
{
    // Starts empty, so a device that is absent or cannot be read counts as all keys up, and keys
    // held until then show as released once.
    InputKeySet next{};
    if (state.keyboard && AcquireKeyboard() && ReadKeyboardState(state.raw)) {
        for (int k = 0; k < 256; ++k)
            SetBit(next, k, (state.raw[k] & 0x80) != 0);
    }
    MouseState mouse{};
    if (state.mouse && AcquireMouse() && ReadMouseState(&mouse)) {
        for (int b = 0; b < 3; ++b)
            SetBit(next, 256 + b, (mouse.buttons[b] & 0x80) != 0);
        state.mouseDelta[0] = mouse.x;
        state.mouseDelta[1] = mouse.y;
        state.mouseDelta[2] = mouse.wheel;
    } else {
        // A stale wheel value read again every frame would keep lists scrolling.
        state.mouseDelta[0] = state.mouseDelta[1] = state.mouseDelta[2] = 0;
    }
    // 33 bytes cover the 264 keys. With current 0x80 and next 0x40 the change is 0xC0, giving
    // pressed 0x40 and released 0x80. current is overwritten last because released needs its old
    // value.
    for (int i = 0; i < 33; ++i) {
        const uint8_t change = state.current.bytes[i] ^ next.bytes[i];
        state.pressed.bytes[i] = change & next.bytes[i];
        state.released.bytes[i] = change & state.current.bytes[i];
        state.current.bytes[i] = next.bytes[i];
    }
}

// A delay of 16 marks a key that is up. A held key fires on its first update, then counts delay
// down from 15 to 0, then fires each time period has run from 3 to 0: on updates 1, 17, 21, 25 and
// so on. At 60 updates a second that is about 267 ms before the first repeat and 67 ms between
// later ones.
void UpdateRepeat()
{
    for (int k = 0; k < InputKeyCount; ++k) {
        uint8_t& delay = state.repeatCounters[k][0];
        uint8_t& period = state.repeatCounters[k][1];
        bool on = false;
        if (!Bit(state.current, k)) {
            delay = 16;
            period = 0;
        } else if (delay == 16) {
            on = true;
            delay = 15;
        } else if (delay > 0) {
            --delay;
        } else if (period == 0) {
            on = true;
            period = 3;
        } else {
            --period;
        }
        SetBit(state.repeat, k, on);
    }
}

} // namespace

InputConfig::InputConfig() : instance(nullptr), window(nullptr), pollInterval(1.0f / 60.0f) {}

int InputInit(const InputConfig* config)
{
    state.pollInterval = config->pollInterval;
    const int32_t result = CreateInputObject();
    if (result != INPUT_OK) {
        switch (result) {
        case DIERR_OLDDIRECTINPUTVERSION:
            ErrorBox(nullptr, u"DirectInput Initialize", u"DirectInput のバージョンが古い可能性があります。");
            break;
        case DIERR_BETADIRECTINPUTVERSION:
            ErrorBox(nullptr, u"DirectInput Initialize", u"DirectInput はベータバージョンです。");
            break;
        case DIERR_OUTOFMEMORY: ErrorBox(nullptr, u"DirectInput Initialize", u"メモリ不足です。"); break;
        case DIERR_INVALIDPARAM: ErrorBox(nullptr, u"DirectInput Initialize", u"パラメータが不正です。"); break;
        default: ErrorBox(nullptr, u"DirectInput Initialize", u"エラーコード：%X", uint32_t(result)); break;
        }
        return 0;
    }
    // A device that cannot be made reads as all keys up.
    state.keyboard = CreateKeyboardDevice();
    if (state.keyboard)
        AcquireKeyboard();
    state.mouse = CreateMouseDevice();
    if (state.mouse)
        AcquireMouse();
    // Sets the counters to their key-up value and starts the repeat clock only once the devices
    // exist.
    InputReset();
    return 1;
}

// Forgets held keys without touching the devices, so a key still down reads as newly pressed at
// the next poll.
void InputReset()
{
    std::memset(state.raw, 0, sizeof state.raw);
    state.current = state.pressed = state.released = state.repeat = InputKeySet{};
    for (auto& counter : state.repeatCounters) {
        counter[0] = 16;
        counter[1] = 0;
    }
    state.frequency = QueryPerformanceFrequency();
    state.lastRepeatUpdate = QueryPerformanceCounter();
}

int InputPoll()
{
    ReadDevices();
    const int64_t now = QueryPerformanceCounter();
    const double elapsed = state.frequency > 0 ? double(now - state.lastRepeatUpdate) / double(state.frequency) : 0.0;
    // With an interval of 1/60 s, 15.7 ms is already enough. The clock restarts from now, so a
    // late poll is not followed by extra updates to catch up.
    if (elapsed >= double(state.pollInterval) - RepeatTolerance) {
        UpdateRepeat();
        state.lastRepeatUpdate = now;
    } else {
        // Cleared between updates, so that one repeat is not seen by two polls.
        state.repeat = InputKeySet{};
    }
    return 0;
}

int InputIsDown(int key) { return Query(state.current, key); }
int InputIsPressed(int key) { return Query(state.pressed, key); }
int InputIsReleased(int key) { return Query(state.released, key); }
int InputIsRepeat(int key) { return Query(state.repeat, key); }

void InputGetMouseDelta(int32_t* x, int32_t* y, int32_t* wheel)
{
    *x = state.mouseDelta[0];
    *y = state.mouseDelta[1];
    *wheel = state.mouseDelta[2];
}

// The results can be ignored, since ReadDevices acquires each device again at every poll.
void InputAcquire()
{
    if (state.keyboard)
        AcquireKeyboard();
    if (state.mouse)
        AcquireMouse();
}

