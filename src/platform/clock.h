// Millisecond and high-resolution clocks. Tests may switch to a virtual clock they advance.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start; wraps around at 2^32 like timeGetTime.
uint32_t timeGetTime();
// Ticks of the performance counter and their frequency per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();
void Sleep(uint32_t milliseconds);

// While a virtual clock lives, both clocks read it; Sleep advances it instead of sleeping.
class VirtualClock {
public:
    explicit VirtualClock(uint32_t startMilliseconds = 0);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void Advance(uint32_t milliseconds);
    void Set(uint32_t milliseconds);
};
