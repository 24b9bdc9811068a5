// The frame step: every wait of the game loops on Yield, and each Yield runs one frame (the
// window messages, the input record, the actor levels, the draw tree). A frame may throw: a
// menu request as a ScriptException, a quit as the quiet fatal record.
#pragma once

#include <cstdint>

void Yield();
// One frame; called only by Yield.
void DoFrame();
// Drains the window messages; returns only while the application is active.
void PumpMessages();

// What the pump waits on. The window's own paces frames to 60 a second and blocks on events
// while the application is inactive; tests install one that drives a virtual clock instead.
class FramePump {
public:
    virtual ~FramePump() = default;
    // Before the queue is drained on each frame.
    virtual void BeginFrame() = 0;
    // The queue is empty and the application inactive: until more events may have come.
    virtual void WaitForEvents() = 0;
};
// Null puts the window's pump back.
void SetFramePump(FramePump* pump);
FramePump* GetFramePump();

// Flags of the waits.
constexpr uint32_t WaitOnClick = 0x1;  // a press of an InputAnyClick bit ends the wait
constexpr uint32_t WaitOnSkip = 0x2;   // an InputSkipHeld bit held ends it

// The result of a wait is the input word that ended it: pressed for a click, held for the skip
// keys, 0 when the time ran out. Every press seen during the wait is left in InputState.pressed.
// ms milliseconds, at least one frame; 0 means WaitInput.
uint32_t WaitTime(uint32_t ms, uint32_t flags);
// Without a time limit; with WaitOnClick, after the click also until it is released.
uint32_t WaitInput(uint32_t flags);
// A click, its release, then every key and button up; the click's pressed word.
uint32_t WaitClick();

class Stopwatch {
public:
    void Start();
    // Correct across the wrap of the millisecond clock.
    bool Elapsed(uint32_t ms) const;

    uint32_t start = 0;
};
