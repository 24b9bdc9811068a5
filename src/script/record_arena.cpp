#include "script/record_arena.h"

#include "platform/sync.h"

#include <mutex>

#ifdef MORUN_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t FirstBlockSize = 8 << 10;
constexpr size_t LargestBlockSize = 1 << 20;
// A request above this gets a block of its own, so that the current block's room is not lost.
constexpr size_t OwnBlockSize = LargestBlockSize / 4;

#ifdef MORUN_ARENA_ASAN
// Records are kept apart by poisoned bytes, so that an overrun into the next record is caught
// as it is between heap blocks; starts stay on the sanitizer's 8-byte granules.
constexpr size_t RedZone = 16;
constexpr size_t LeastAlignment = 8;
void Poison(const void* p, size_t size) { ASAN_POISON_MEMORY_REGION(p, size); }
void Unpoison(const void* p, size_t size) { ASAN_UNPOISON_MEMORY_REGION(p, size); }
#else
constexpr size_t RedZone = 0;
constexpr size_t LeastAlignment = 1;
void Poison(const void*, size_t) {}
void Unpoison(const void*, size_t) {}
#endif

char* AlignUp(char* p, size_t alignment)
{
    auto address = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((address + alignment - 1) / alignment * alignment);
}

// Blocks of the largest size that released arenas leave for the next ones. A script's records
// take several times its own size, and the heap hands that much back to the system when it is
// freed at once, so the next compile would fault every page in again.
class BlockCache {
public:
    static constexpr size_t MostKept = 64;  // blocks of LargestBlockSize

    BlockCache() = default;
    ~BlockCache()
    {
        for (char* block : m_blocks)
            ::operator delete(block);
    }
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    char* Take()
    {
        std::lock_guard<CriticalSection> held(m_lock);
        if (m_blocks.empty())
            return nullptr;
        char* block = m_blocks.back();
        m_blocks.pop_back();
        return block;
    }

    // False when the cache is full (the caller frees the block).
    bool Keep(char* block)
    {
        std::lock_guard<CriticalSection> held(m_lock);
        if (m_blocks.size() >= MostKept)
            return false;
        m_blocks.push_back(block);
        return true;
    }

private:
    CriticalSection m_lock;
    std::vector<char*> m_blocks;
};

// Built before and destroyed after every ordinary static object, so that a group a static
// holds can still give its blocks back at exit.
BlockCache ReleasedBlocks __attribute__((init_priority(1000)));

}

void* ScriptRecordArena::CarveSlow(size_t size, size_t alignment) noexcept
{
    if (alignment < LeastAlignment)
        alignment = LeastAlignment;
    if (size > SIZE_MAX / 2)
        return nullptr;
    const size_t room = size + RedZone;
    char* start = m_next ? AlignUp(m_next, alignment) : nullptr;
    if (!start || start > m_end || size_t(m_end - start) < room) {
        if (room + alignment > OwnBlockSize) {
            // Kept ahead of the current block, which stays the one carved from.
            char* memory = static_cast<char*>(::operator new(room + alignment, std::nothrow));
            if (!memory)
                return nullptr;
            try {
                m_blocks.insert(m_blocks.empty() ? m_blocks.end() : m_blocks.end() - 1,
                                Block { memory, memory + room + alignment });
            } catch (...) {
                ::operator delete(memory);
                return nullptr;
            }
            Poison(memory, room + alignment);
            char* own = AlignUp(memory, alignment);
            Unpoison(own, size);
            m_used += size;
            return own;
        }
        if (!NewBlock(room + alignment))
            return nullptr;
        start = AlignUp(m_next, alignment);
    }
    m_next = start + room;
    m_used += size;
    Unpoison(start, size);
    return start;
}

bool ScriptRecordArena::NewBlock(size_t atLeast) noexcept
{
    size_t size = m_nextBlockSize ? m_nextBlockSize : FirstBlockSize;
    while (size < atLeast)
        size *= 2;
    char* memory = nullptr;
    if (size <= LargestBlockSize) {
        try {
            memory = ReleasedBlocks.Take();
        } catch (...) {
        }
        if (memory)
            size = LargestBlockSize;
    }
    if (!memory)
        memory = static_cast<char*>(::operator new(size, std::nothrow));
    if (!memory)
        return false;
    try {
        m_blocks.push_back(Block { memory, memory + size });
    } catch (...) {
        ::operator delete(memory);
        return false;
    }
    Poison(memory, size);
    m_next = memory;
    m_end = memory + size;
    m_nextBlockSize = size < LargestBlockSize ? size * 2 : LargestBlockSize;
    return true;
}

char16_t* ScriptRecordArena::CopyText(const char16_t* text, size_t length) noexcept
{
    char16_t* copy = BeginText(length);
    if (!copy)
        return nullptr;
    // Most texts are a few units long: a plain loop beats a block copy's start-up.
    for (size_t i = 0; i < length; ++i)
        copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

char16_t* ScriptRecordArena::BeginText(size_t capacity) noexcept
{
    if (capacity >= SIZE_MAX / sizeof(char16_t) / 4)
        return nullptr;
    auto* text = static_cast<char16_t*>(Allocate(Text, (capacity + 1) * sizeof(char16_t), alignof(char16_t)));
    m_openText = text;
    return text;
}

void ScriptRecordArena::EndText(char16_t* text, size_t length) noexcept
{
    text[length] = 0;
    // Only the room last carved from the current block can be given back.
    bool last = text == m_openText && m_next && reinterpret_cast<char*>(text) >= m_blocks.back().begin
        && reinterpret_cast<char*>(text) < m_next;
    m_openText = nullptr;
    if (!last)
        return;
    char* used = reinterpret_cast<char*>(text + length + 1);
    char* after = m_next - RedZone;
    char* next = AlignUp(used, LeastAlignment) + RedZone;
    if (next >= m_next)
        return;
    m_used -= size_t(after - used);
    Poison(used, size_t(m_next - used));
    Unpoison(text, size_t(used - reinterpret_cast<char*>(text)));
    m_next = next;
}

bool ScriptRecordArena::Holds(const void* pointer) const
{
    auto inside = [pointer](const Block& block) {
        auto address = reinterpret_cast<uintptr_t>(pointer);
        return address >= reinterpret_cast<uintptr_t>(block.begin) && address < reinterpret_cast<uintptr_t>(block.end);
    };
    if (m_lastHeld < m_blocks.size() && inside(m_blocks[m_lastHeld]))
        return true;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        if (inside(m_blocks[i])) {
            m_lastHeld = i;
            return true;
        }
    }
    return false;
}

void ScriptRecordArena::Release() noexcept
{
    for (const Block& block : m_blocks) {
        size_t size = size_t(block.end - block.begin);
        bool kept = false;
        if (size == LargestBlockSize) {
            // Stays poisoned while it waits, so a record used after its group is caught.
            Poison(block.begin, size);
            try {
                kept = ReleasedBlocks.Keep(block.begin);
            } catch (...) {
            }
        }
        if (!kept) {
            Unpoison(block.begin, size);
            ::operator delete(block.begin);
        }
    }
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_next = nullptr;
    m_end = nullptr;
    m_nextBlockSize = 0;
    m_used = 0;
    m_lastHeld = 0;
    m_openText = nullptr;
    for (size_t& count : m_counts)
        count = 0;
}

void ScriptRecordArena::Retire(void* record, size_t size) noexcept
{
    Poison(record, size);
}
