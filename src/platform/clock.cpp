/*
 * Serves elapsed time from one microsecond count, which is either the steady clock or a virtual
 * value that moves only when told to. The millisecond clock, the performance counter and Sleep all
 * follow the same switch, so they agree with each other. Calendar time is separate: it comes from
 * the system's real-time clock unless a fixed value is set, and the virtual clock does not move
 * it.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

namespace {
std::atomic<bool> virtualActive{false};
// Microseconds, so the performance counter has a finer step than timeGetTime.
std::atomic<uint64_t> virtualMicros{0};

uint64_t RealMicros()
{
    using namespace std::chrono;
    // Set on the first call, so real time counts from about zero there.
    static const auto start = steady_clock::now();
    return uint64_t(duration_cast<microseconds>(steady_clock::now() - start).count());
}

uint64_t NowMicros() { return virtualActive ? virtualMicros.load() : RealMicros(); }
} // namespace

// The cast drops the high bits, which gives the wrap at 2^32 ms. At 2500 microseconds this reads 2
// while the performance counter reads 2500.
uint32_t timeGetTime() { return uint32_t(NowMicros() / 1000); }

int64_t QueryPerformanceCounter() { return int64_t(NowMicros()); }

int64_t QueryPerformanceFrequency() { return 1000000; }

void Sleep(uint32_t milliseconds)
{
    if (virtualActive) {
        virtualMicros += uint64_t(milliseconds) * 1000;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

VirtualClock::VirtualClock(uint32_t startMilliseconds)
{
    // Set before the switch, so a thread that sees the virtual clock active does not read a stale
    // time.
    virtualMicros = uint64_t(startMilliseconds) * 1000;
    virtualActive = true;
}

VirtualClock::~VirtualClock() { virtualActive = false; }

void VirtualClock::Advance(uint32_t milliseconds) { virtualMicros += uint64_t(milliseconds) * 1000; }

void VirtualClock::Set(uint32_t milliseconds) { virtualMicros = uint64_t(milliseconds) * 1000; }

namespace {
std::optional<SYSTEMTIME> fixedLocalTime;
}

void GetLocalTime(SYSTEMTIME* out)
{
    if (!out)
        return;
    if (fixedLocalTime) {
        *out = *fixedLocalTime;
        return;
    }
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0.
    out->wYear = uint16_t(local.tm_year + 1900);
    out->wMonth = uint16_t(local.tm_mon + 1);
    out->wDayOfWeek = uint16_t(local.tm_wday);
    out->wDay = uint16_t(local.tm_mday);
    out->wHour = uint16_t(local.tm_hour);
    out->wMinute = uint16_t(local.tm_min);
    // A leap second reads as the last ordinary one.
    out->wSecond = uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec);
    out->wMilliseconds = uint16_t(now.tv_nsec / 1000000);
}

FixedLocalTime::FixedLocalTime(const SYSTEMTIME& time) { fixedLocalTime = time; }

FixedLocalTime::~FixedLocalTime() { fixedLocalTime.reset(); }
