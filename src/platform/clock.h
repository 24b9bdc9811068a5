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

// A calendar time as the save records keep it: 16 bits a field, day of week 0 = Sunday.
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// The local wall-clock time, or the fixed time while a FixedLocalTime lives.
void GetLocalTime(SYSTEMTIME* out);

class FixedLocalTime {
public:
    explicit FixedLocalTime(const SYSTEMTIME& time);
    ~FixedLocalTime();
    FixedLocalTime(const FixedLocalTime&) = delete;
    FixedLocalTime& operator=(const FixedLocalTime&) = delete;
};
