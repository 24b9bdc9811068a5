// The recursive lock behind a critical section, and interlocked counts.
#pragma once

#include <atomic>
#include <cstdint>

namespace sync_detail {
// Its address names the calling thread.
inline thread_local char threadTag;
}

// A recursive lock. Entering again from the owning thread only counts, with no atomic
// read-modify-write, so code that holds a lock around a run of calls that each take it again
// pays almost nothing for them. Waiters sleep on the lock word (a futex).
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter()
    {
        if (TryEnter())
            return;
        WaitForIt();
        owner_.store(&sync_detail::threadTag, std::memory_order_relaxed);
        depth_ = 1;
    }

    void Leave()
    {
        if (--depth_ > 0)
            return;
        owner_.store(nullptr, std::memory_order_relaxed);
        if (state_.exchange(Free, std::memory_order_release) == Contended)
            state_.notify_one();
    }

    bool TryEnter()
    {
        const void* self = &sync_detail::threadTag;
        // Only this thread ever stores its own tag, so a stale value can never match it.
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        int expected = Free;
        if (!state_.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }

    // Whether the calling thread holds the lock.
    bool HeldHere() const { return owner_.load(std::memory_order_relaxed) == &sync_detail::threadTag; }

    // For std::lock_guard and friends.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    enum : int { Free = 0, Held = 1, Contended = 2 };

    void WaitForIt()
    {
        // Marks the lock contended so that its holder wakes a waiter when it leaves.
        while (state_.exchange(Contended, std::memory_order_acquire) != Free)
            state_.wait(Contended, std::memory_order_relaxed);
    }

    std::atomic<int> state_ { Free };
    std::atomic<const void*> owner_ { nullptr };
    int depth_ { 0 };  // touched only by the owner
};

using InterlockedCount = std::atomic<int32_t>;

// Return the new value, like their Windows namesakes.
inline int32_t InterlockedIncrement(InterlockedCount& c) { return c.fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(InterlockedCount& c) { return c.fetch_sub(1) - 1; }
