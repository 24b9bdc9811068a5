#include "lib/fixheap.h"

#include "lib/check.h"

#include <bit>
#include <new>

namespace {

// Room the chunk layout keeps ahead of the bitmap's end, in bits: the counts are made for it.
constexpr uint64_t HeaderBits = 415;

uint32_t RoundUp(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }

// The alignment is at least 4 and a multiple of 4; the block size at least 4 and a multiple of it.
void NormaliseLayout(uint32_t& blockSize, uint32_t& alignment)
{
    alignment = RoundUp(alignment < 4 ? 4 : alignment, 4);
    blockSize = RoundUp(blockSize < 4 ? 4 : blockSize, alignment);
}

uintptr_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}

FixHeapChunk::~FixHeapChunk()
{
    ::operator delete(m_memory);
}

bool FixHeapChunk::Init(void* memory, uint32_t size, uint32_t blockSize, uint32_t alignment)
{
    NormaliseLayout(blockSize, alignment);
    void* mem_top = memory;
    uint64_t mem_size = size;

    uint64_t bits = mem_size * 8;
    if (!memory || bits <= HeaderBits)
        return false;
    uint64_t count = (bits - HeaderBits) / (uint64_t(blockSize) * 8 + 1);
    if (count == 0 || count > UINT32_MAX)
        return false;

    uint64_t bitmapBytes = (count + 7) / 8;
    uintptr_t first = Address(memory) + (bitmapBytes + 54) / 4 * 4;
    first = (first + alignment - 1) / alignment * alignment;
    // The alignment step can push the last block past the memory; give up blocks until it fits.
    while (first + count * blockSize > Address(memory) + mem_size) {
        if (count == 1)
            return false;
        --count;
    }
    char* end = reinterpret_cast<char*>(first + count * blockSize);
    if (!MORUN_CHECK(end <= static_cast<char*>(mem_top) + mem_size, "fixheap", 70))
        return false;

    m_memory = memory;
    m_totalSize = size;
    m_first = reinterpret_cast<char*>(first);
    m_end = end;
    m_blockSize = blockSize;
    m_reciprocal = UINT64_MAX / blockSize + 1;
    m_blockCount = static_cast<uint32_t>(count);
    m_freeCount = m_blockCount;
    m_bitmap = static_cast<uint8_t*>(memory);
    for (uint64_t i = 0; i < (count + 7) / 8; ++i)
        m_bitmap[i] = 0;
    m_searchFrom = 0;
    return true;
}

void* FixHeapChunk::Alloc(size_t size)
{
    if (size > m_blockSize || FreeCount() == 0)
        return nullptr;
    CriticalSectionGuard guard(m_lock);
    return TakeBlock();
}

void* FixHeapChunk::TakeBlock()
{
    uint32_t freeCount = m_freeCount.load(std::memory_order_relaxed);
    if (freeCount == 0)
        return nullptr;

    // The lowest free block is taken, as a scan from the start would find it; the scan only
    // skips the bytes known to be full.
    uint32_t byteCount = (m_blockCount + 7) / 8;
    for (uint32_t byte = m_searchFrom; byte < byteCount; ++byte) {
        if (m_bitmap[byte] == 0xFF) {
            m_searchFrom = byte + 1;
            continue;
        }
        // The most significant clear bit is the lowest free block of the byte.
        uint32_t bit = static_cast<uint32_t>(std::countl_one(m_bitmap[byte]));
        uint32_t index = byte * 8 + bit;
        if (index >= m_blockCount)
            break;
        m_bitmap[byte] |= static_cast<uint8_t>(0x80 >> bit);
        m_freeCount.store(freeCount - 1, std::memory_order_relaxed);
        return m_first + size_t(index) * m_blockSize;
    }
    MORUN_CHECK(0, "fixheap", 109);
    return nullptr;
}

bool FixHeapChunk::Free(void* pointer, bool* nowEmpty)
{
    if (!pointer)
        return true;
    if (!Holds(pointer))
        return false;
    CriticalSectionGuard guard(m_lock);
    return GiveBack(pointer, nowEmpty);
}

bool FixHeapChunk::GiveBack(void* pointer, bool* nowEmpty)
{
    // offset / block size without a division: offset and block size are below 2^32, so their
    // product stays below 2^64 and the reciprocal's rounding never reaches the next integer.
    uint64_t offset = Address(pointer) - Address(m_first);
    auto index = static_cast<uint32_t>((static_cast<unsigned __int128>(offset) * m_reciprocal) >> 64);
    uint8_t mask = static_cast<uint8_t>(0x80 >> (index % 8));
    if (!(m_bitmap[index / 8] & mask))
        return false;
    m_bitmap[index / 8] &= static_cast<uint8_t>(~mask);
    uint32_t freeCount = m_freeCount.load(std::memory_order_relaxed) + 1;
    m_freeCount.store(freeCount, std::memory_order_relaxed);
    if (index / 8 < m_searchFrom)
        m_searchFrom = index / 8;
    if (nowEmpty)
        *nowEmpty = freeCount == m_blockCount;
    return true;
}

FixHeap::FixHeap(uint32_t blockSize, uint32_t blocksPerChunk, uint32_t alignment)
    : m_blockSize(blockSize)
    , m_alignment(alignment)
    , m_blocksPerChunk(blocksPerChunk)
{
    NormaliseLayout(m_blockSize, m_alignment);
    m_chunks.reserve(16);
    if (FixHeapChunk* chunk = NewChunk()) {
        m_chunks.push_back(chunk);
        m_current = chunk;
    }
}

FixHeap::~FixHeap()
{
    for (FixHeapChunk* chunk : m_chunks)
        delete chunk;
}

FixHeapChunk* FixHeap::NewChunk()
{
    uint64_t size = uint64_t(m_blockSize) * m_blocksPerChunk;
    if (size == 0 || size > UINT32_MAX)
        return nullptr;
    void* memory = ::operator new(size, std::nothrow);
    if (!memory)
        return nullptr;
    auto* chunk = new (std::nothrow) FixHeapChunk;
    if (!chunk || !chunk->Init(memory, static_cast<uint32_t>(size), m_blockSize, m_alignment)) {
        delete chunk;
        ::operator delete(memory);
        return nullptr;
    }
    return chunk;
}

void* FixHeap::Alloc(size_t size)
{
    if (size > m_blockSize)
        return nullptr;
    CriticalSectionGuard guard(m_lock);

    if (m_current) {
        if (void* block = m_current->TakeBlock())
            return block;
    }
    m_current = nullptr;
    for (FixHeapChunk* chunk : m_chunks) {
        if (void* block = chunk->TakeBlock()) {
            m_current = chunk;
            return block;
        }
    }

    FixHeapChunk* chunk = NewChunk();
    if (!chunk)
        return nullptr;
    try {
        m_chunks.push_back(chunk);
    } catch (const std::bad_alloc&) {
        delete chunk;
        return nullptr;
    }
    m_current = chunk;
    return chunk->TakeBlock();
}

size_t FixHeap::ChunkHolding(const void* pointer) const
{
    // Only one chunk can hold it, so asking the one that took the last free first finds the
    // same chunk as asking them all in order.
    if (m_lastFreed < m_chunks.size() && m_chunks[m_lastFreed]->Holds(pointer))
        return m_lastFreed;
    size_t index = 0;
    while (index < m_chunks.size() && !m_chunks[index]->Holds(pointer))
        ++index;
    return index;
}

bool FixHeap::Free(void* pointer)
{
    if (!pointer)
        return true;
    CriticalSectionGuard guard(m_lock);

    size_t index = ChunkHolding(pointer);
    bool empty = false;
    if (index == m_chunks.size() || !m_chunks[index]->GiveBack(pointer, &empty))
        return false;
    m_lastFreed = index;

    FixHeapChunk* chunk = m_chunks[index];
    if (chunk == m_current)
        m_current = nullptr;
    if (m_chunks.size() > 1 && empty) {
        delete chunk;
        m_chunks.erase(m_chunks.begin() + static_cast<ptrdiff_t>(index));
    }
    return true;
}

size_t FixHeap::ChunkCount()
{
    CriticalSectionGuard guard(m_lock);
    return m_chunks.size();
}

size_t FixHeap::BlocksInUse()
{
    CriticalSectionGuard guard(m_lock);
    size_t used = 0;
    for (FixHeapChunk* chunk : m_chunks)
        used += chunk->BlockCount() - chunk->FreeCount();
    return used;
}

FixHeapChunk* FixHeap::ChunkAt(size_t index)
{
    CriticalSectionGuard guard(m_lock);
    return index < m_chunks.size() ? m_chunks[index] : nullptr;
}
