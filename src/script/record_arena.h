// The memory of one compiled script: its command nodes, their parameter records and their texts
// are carved one after another from large blocks and released all at once with the script, so a
// compile costs no heap call per record and a teardown none per node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define MORUN_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORUN_ARENA_ASAN 1
#endif
#endif

class ScriptRecordArena {
public:
    // What a record is made for. Each kind is counted, and a count may be given a limit, so
    // that running out of records happens where a pool would run dry.
    enum Kind : int { Cell, Value, Node, Text, KindCount };
    static constexpr size_t NoLimit = SIZE_MAX;

    ScriptRecordArena() = default;
    ~ScriptRecordArena() { Release(); }

    ScriptRecordArena(const ScriptRecordArena&) = delete;
    ScriptRecordArena& operator=(const ScriptRecordArena&) = delete;

    // Room for one record of the kind, or null when the memory or the kind's limit is out.
    void* Allocate(Kind kind, size_t size, size_t alignment) noexcept
    {
        if (m_counts[kind] >= m_limits[kind])
            return nullptr;
        m_openText = nullptr;
        void* memory = Carve(size, alignment);
        if (memory)
            ++m_counts[kind];
        return memory;
    }

    // A record made in the arena; null when no room is left. Its destructor is the caller's to
    // run, never its delete.
    template <class Record, class... Args>
    Record* Make(Kind kind, Args&&... args)
    {
        void* memory = Allocate(kind, sizeof(Record), alignof(Record));
        return memory ? ::new (memory) Record(std::forward<Args>(args)...) : nullptr;
    }

    // A NUL-terminated copy of length units; null when no room is left.
    char16_t* CopyText(const char16_t* text, size_t length) noexcept;
    // Room for capacity units and a NUL, to be written in place and then ended with EndText,
    // before anything else is taken from the arena.
    char16_t* BeginText(size_t capacity) noexcept;
    // Ends the text at length units (at most the capacity) and gives the rest of its room back.
    void EndText(char16_t* text, size_t length) noexcept;

    // Whether the pointer lies in memory this arena handed out.
    bool Holds(const void* pointer) const;

    // Frees every block: every record made here is gone.
    void Release() noexcept;

    size_t Count(Kind kind) const { return m_counts[kind]; }
    void SetLimit(Kind kind, size_t count) { m_limits[kind] = count; }
    size_t BlockCount() const { return m_blocks.size(); }
    size_t BytesUsed() const { return m_used; }

    // Marks a record whose life has ended as unusable in sanitizer builds, so that a use of a
    // record deleted one by one is caught as it was on the heap; does nothing otherwise.
    static void Retire(void* record, size_t size) noexcept;

#ifdef MORUN_ARENA_ASAN
    // Records are kept apart and checked by the address sanitizer.
    static constexpr bool Sanitized = true;
#else
    static constexpr bool Sanitized = false;
#endif

private:

    struct Block {
        char* begin;
        char* end;
    };

    // Takes size bytes at the alignment from the current block, or from a new one.
    void* Carve(size_t size, size_t alignment) noexcept
    {
        if (!Sanitized && m_next) {
            auto address = reinterpret_cast<uintptr_t>(m_next);
            char* start = m_next + ((alignment - address % alignment) % alignment);
            if (start <= m_end && size_t(m_end - start) >= size) {
                m_next = start + size;
                m_used += size;
                return start;
            }
        }
        return CarveSlow(size, alignment);
    }
    void* CarveSlow(size_t size, size_t alignment) noexcept;
    bool NewBlock(size_t atLeast) noexcept;

    std::vector<Block> m_blocks;  // in the order made; the last one is carved from
    char* m_next { nullptr };     // the first free byte of the last block
    char* m_end { nullptr };
    size_t m_nextBlockSize { 0 };
    size_t m_used { 0 };
    char16_t* m_openText { nullptr };  // the text BeginText gave last, until anything else is taken
    mutable size_t m_lastHeld { 0 };  // the block Holds found last: records are asked in order
    size_t m_counts[KindCount] {};
    size_t m_limits[KindCount] { NoLimit, NoLimit, NoLimit, NoLimit };
};
