#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<bool> virtualActive{false};
// Microseconds, so the performance counter has a finer step than timeGetTime.
std::atomic<uint64_t> virtualMicros{0};

uint64_t RealMicros()
{
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return uint64_t(duration_cast<microseconds>(steady_clock::now() - start).count());
}

uint64_t NowMicros() { return virtualActive ? virtualMicros.load() : RealMicros(); }
} // namespace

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
    virtualMicros = uint64_t(startMilliseconds) * 1000;
    virtualActive = true;
}

VirtualClock::~VirtualClock() { virtualActive = false; }

void VirtualClock::Advance(uint32_t milliseconds) { virtualMicros += uint64_t(milliseconds) * 1000; }

void VirtualClock::Set(uint32_t milliseconds) { virtualMicros = uint64_t(milliseconds) * 1000; }
