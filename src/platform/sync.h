// The recursive lock behind a critical section, and interlocked counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    // For std::lock_guard and friends.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex mutex_;
};

using InterlockedCount = std::atomic<int32_t>;

// Return the new value, like their Windows namesakes.
inline int32_t InterlockedIncrement(InterlockedCount& c) { return c.fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(InterlockedCount& c) { return c.fetch_sub(1) - 1; }
