/*
 * Builds the game's waits as loops that yield a frame and then look at the input that frame left.
 * Each frame overwrites InputState.pressed, so the waits gather the presses in a local word and
 * store them back after their main loop. An exception thrown by a frame passes straight through a
 * wait.
 */
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "platform/clock.h"

namespace {

// A wait's end: the result word, or none yet.
bool EndsWait(uint32_t flags, uint32_t* result)
{
    // The click is tested first, so a frame with both a click and a skip key reports the pressed
    // word.
    if ((flags & WaitOnClick) && (InputState.pressed & InputAnyClick)) {
        *result = InputState.pressed;
        return true;
    }
    if ((flags & WaitOnSkip) && (InputState.held & InputSkipHeld)) {
        *result = InputState.held;
        return true;
    }
    return false;
}

// Yields until no click bit is held, gathering the presses.
void UntilClickReleased(uint32_t* accumulated)
{
    do {
        Yield();
        *accumulated |= InputState.pressed;
    } while (InputState.held & InputAnyClick);
}

}  // namespace

uint32_t WaitTime(uint32_t ms, uint32_t flags)
{
    if (ms == 0)
        return WaitInput(flags);
    const uint32_t t0 = timeGetTime();
    uint32_t accumulated = 0;
    uint32_t result = 0;
    for (;;) {
        Yield();
        accumulated |= InputState.pressed;
        if (EndsWait(flags, &result))
            break;
        // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (timeGetTime() - t0 >= ms) {
            result = 0;
            break;
        }
    }
    InputState.pressed = accumulated;
    return result;
}

uint32_t WaitInput(uint32_t flags)
{
    // Without flags a click ends it, as with WaitOnClick, but its release is not awaited.
    const uint32_t ending = flags == 0 ? WaitOnClick : flags;
    uint32_t accumulated = 0;
    uint32_t result = 0;
    do {
        Yield();
        accumulated |= InputState.pressed;
    } while (!EndsWait(ending, &result));
    // Tests flags and not ending, so the default click of a call without flags skips this step.
    if (flags & WaitOnClick)
        UntilClickReleased(&accumulated);
    InputState.pressed = accumulated;
    return result;
}

uint32_t WaitClick()
{
    uint32_t accumulated = 0;
    do {
        Yield();
        accumulated |= InputState.pressed;
    } while (!(InputState.pressed & InputAnyClick));
    // Saved now, because the frames run while waiting for the release rebuild InputState.
    const uint32_t result = InputState.pressed;
    UntilClickReleased(&accumulated);
    InputState.pressed = accumulated;
    while (InputState.held != 0)
        Yield();
    return result;
}

void Stopwatch::Start() { start = timeGetTime(); }

bool Stopwatch::Elapsed(uint32_t ms) const { return timeGetTime() - start >= ms; }
