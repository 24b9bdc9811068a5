// Pools of fixed-size blocks. A pool serves one block size from chunks carved into equal blocks,
// with one bit per block marking it in use. Each pool and each chunk has its own lock. A chunk's
// lock guards calls made on the chunk itself; the pool reaches its chunks only under its own lock,
// which already keeps every other pool operation out, so it does not take theirs again (two lock
// round trips per block were most of the cost of compiling a script).
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Holds a critical section for its scope, so an exception leaves no lock held.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section)
        : m_section(section)
    {
        m_section.Enter();
    }
    ~CriticalSectionGuard() { m_section.Leave(); }

    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& m_section;
};

// One chunk: its memory holds the bitmap followed by the blocks. The layout keeps room for a
// header of 48 bytes ahead of the blocks (that is what the block counts are made for), but the
// bookkeeping and the lock live in this object, so no block ever overlaps them.
class FixHeapChunk {
public:
    FixHeapChunk() = default;
    ~FixHeapChunk();

    FixHeapChunk(const FixHeapChunk&) = delete;
    FixHeapChunk& operator=(const FixHeapChunk&) = delete;

    // Lays out the chunk in memory of size bytes, which it then owns (freed with ::operator
    // delete). False, owning nothing, when no block fits.
    bool Init(void* memory, uint32_t size, uint32_t blockSize, uint32_t alignment);

    void* Alloc(size_t size);
    // True when the pointer lay in a block of this chunk that was in use (a pointer inside a
    // block frees that block) or was null. *nowEmpty, when given, tells whether no block of
    // the chunk is left in use.
    bool Free(void* pointer, bool* nowEmpty = nullptr);

    // Whether the pointer lies in one of the chunk's blocks.
    bool Holds(const void* pointer) const
    {
        auto address = reinterpret_cast<uintptr_t>(pointer);
        return address >= reinterpret_cast<uintptr_t>(m_first) && address < reinterpret_cast<uintptr_t>(m_end);
    }

    uint32_t TotalSize() const { return m_totalSize; }
    char* First() const { return m_first; }
    char* End() const { return m_end; }
    uint32_t BlockSize() const { return m_blockSize; }
    uint32_t BlockCount() const { return m_blockCount; }
    uint32_t FreeCount() const { return m_freeCount.load(std::memory_order_relaxed); }

private:
    friend class FixHeap;
    // The work of Alloc and Free, for a caller that keeps other users of the chunk out.
    void* TakeBlock();
    bool GiveBack(void* pointer, bool* nowEmpty);

    void* m_memory { nullptr };
    uint32_t m_totalSize { 0 };
    CriticalSection m_lock;
    char* m_first { nullptr };
    char* m_end { nullptr };
    uint32_t m_blockSize { 0 };
    uint64_t m_reciprocal { 0 };  // 2^64 / block size, rounded up
    uint32_t m_blockCount { 0 };
    std::atomic<uint32_t> m_freeCount { 0 };  // read without the lock by FreeCount
    uint8_t* m_bitmap { nullptr };  // block i is bit (0x80 >> i % 8) of byte i / 8
    uint32_t m_searchFrom { 0 };    // no bitmap byte before this one has a free block
};

class FixHeap {
public:
    FixHeap(uint32_t blockSize, uint32_t blocksPerChunk, uint32_t alignment);
    ~FixHeap();

    FixHeap(const FixHeap&) = delete;
    FixHeap& operator=(const FixHeap&) = delete;

    // A block of at least size bytes, or null (too large, or out of memory).
    void* Alloc(size_t size);
    // True when a chunk of this pool held the block and it was in use. A chunk left wholly free
    // is released unless it is the pool's only one.
    bool Free(void* pointer);

    uint32_t BlockSize() const { return m_blockSize; }
    uint32_t Alignment() const { return m_alignment; }
    uint32_t BlocksPerChunk() const { return m_blocksPerChunk; }
    size_t ChunkCount();
    // Blocks handed out and not yet given back, over all chunks.
    size_t BlocksInUse();
    // The chunk at index in the order made (for diagnostics and tests); null past the end.
    FixHeapChunk* ChunkAt(size_t index);

    // Holding the pool's lock around many operations makes each of them cheap (the lock is
    // recursive and re-entry only counts).
    CriticalSection& Lock() { return m_lock; }

private:
    FixHeapChunk* NewChunk();
    // The index of the chunk whose blocks hold the pointer, or the chunk count.
    size_t ChunkHolding(const void* pointer) const;

    std::vector<FixHeapChunk*> m_chunks;
    uint32_t m_blockSize { 0 };
    uint32_t m_alignment { 0 };
    uint32_t m_blocksPerChunk { 0 };
    FixHeapChunk* m_current { nullptr };
    size_t m_lastFreed { 0 };  // where the last freed block lay: frees come in runs
    CriticalSection m_lock;
};

// For a record type served by a pool: its operator new takes a block from the pool (null when
// the pool has none; no constructor runs then) and its operator delete gives the block back.
template <FixHeap& Pool>
struct PoolAllocated {
    static void* operator new(size_t size) noexcept { return Pool.Alloc(size); }
    static void operator delete(void* pointer) noexcept { Pool.Free(pointer); }
};
