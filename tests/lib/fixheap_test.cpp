#include "lib/fixheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

bool InChunk(FixHeapChunk* chunk, const void* p)
{
    return chunk && Address(p) >= Address(chunk->First()) && Address(p) < Address(chunk->End());
}

// Takes count blocks, writing each one whole.
std::vector<void*> TakeBlocks(FixHeap& heap, size_t count)
{
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i) {
        void* block = heap.Alloc(heap.BlockSize());
        EXPECT_NE(block, nullptr) << "allocation " << i;
        if (!block)
            break;
        std::memset(block, 0xA5, heap.BlockSize());
        blocks.push_back(block);
    }
    return blocks;
}

TEST(FixHeapLayout, UsableBlocksPerChunk)
{
    const struct {
        uint32_t blockSize;
        uint32_t usable;
    } cases[] = { { 12, 4049 }, { 16, 4061 }, { 24, 4072 }, { 32, 4078 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockSize);
        FixHeap heap(c.blockSize, 4096, 4);
        ASSERT_EQ(heap.ChunkCount(), 1u);
        FixHeapChunk* chunk = heap.ChunkAt(0);
        EXPECT_EQ(chunk->TotalSize(), c.blockSize * 4096);
        EXPECT_EQ(chunk->BlockCount(), c.usable);
        EXPECT_EQ(chunk->FreeCount(), c.usable);
        EXPECT_EQ(Address(chunk->End()) - Address(chunk->First()), size_t(c.usable) * c.blockSize);

        // Every block is handed out once, in address order, and can be written whole.
        std::vector<void*> blocks = TakeBlocks(heap, c.usable);
        ASSERT_EQ(blocks.size(), c.usable);
        for (size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(blocks[i], chunk->First() + i * c.blockSize);
        EXPECT_EQ(chunk->FreeCount(), 0u);
        EXPECT_EQ(heap.ChunkCount(), 1u);
        for (void* block : blocks)
            EXPECT_TRUE(heap.Free(block));
    }
}

TEST(FixHeapLayout, SizeAndAlignmentAreRounded)
{
    const struct {
        uint32_t size;
        uint32_t alignment;
        uint32_t blockSize;
        uint32_t alignmentUsed;
    } cases[] = {
        { 12, 4, 12, 4 }, { 13, 4, 16, 4 }, { 24, 8, 24, 8 }, { 20, 8, 24, 8 }, { 24, 16, 32, 16 },
        { 1, 1, 4, 4 }, { 12, 0, 12, 4 }, { 0, 4, 4, 4 }, { 10, 6, 16, 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " aligned " << c.alignment);
        FixHeap heap(c.size, 64, c.alignment);
        EXPECT_EQ(heap.BlockSize(), c.blockSize);
        EXPECT_EQ(heap.Alignment(), c.alignmentUsed);
        std::vector<void*> blocks = TakeBlocks(heap, 100);
        for (void* block : blocks)
            EXPECT_EQ(Address(block) % c.alignmentUsed, 0u);
        for (void* block : blocks)
            EXPECT_TRUE(heap.Free(block));
    }
}

TEST(FixHeapLayout, MemoryTooSmallForABlockFails)
{
    const struct {
        uint32_t size;
        bool fits;
    } cases[] = { { 0, false }, { 40, false }, { 52, false }, { 63, false }, { 64, true }, { 100, true }, { 4096, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        void* memory = ::operator new(c.size ? c.size : 1);
        FixHeapChunk chunk;
        bool fits = chunk.Init(memory, c.size, 12, 4);
        EXPECT_EQ(fits, c.fits);
        if (!fits) {
            ::operator delete(memory);
            continue;
        }
        EXPECT_LE(Address(chunk.End()), Address(memory) + c.size);
        EXPECT_GT(chunk.BlockCount(), 0u);
        // The chunk owns the memory now; write every block to let the sanitizer see overruns.
        while (void* block = chunk.Alloc(12))
            std::memset(block, 0, 12);
    }
}

TEST(FixHeapAlloc, ChunkAfterTheFullOneOpensOnDemand)
{
    FixHeap heap(12, 4096, 4);
    std::vector<void*> blocks = TakeBlocks(heap, 4049);
    EXPECT_EQ(heap.ChunkCount(), 1u);

    void* next = heap.Alloc(12);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(heap.ChunkCount(), 2u);
    EXPECT_TRUE(InChunk(heap.ChunkAt(1), next));
    EXPECT_EQ(next, heap.ChunkAt(1)->First());

    // The second chunk goes when its last block comes back; the first one always stays.
    EXPECT_TRUE(heap.Free(next));
    EXPECT_EQ(heap.ChunkCount(), 1u);
    for (void* block : blocks)
        EXPECT_TRUE(heap.Free(block));
    EXPECT_EQ(heap.ChunkCount(), 1u);
    EXPECT_EQ(heap.ChunkAt(0)->FreeCount(), 4049u);
    EXPECT_EQ(heap.Alloc(12), heap.ChunkAt(0)->First());
}

TEST(FixHeapAlloc, OversizedRequestGivesNull)
{
    FixHeap heap(12, 4096, 4);
    EXPECT_EQ(heap.Alloc(13), nullptr);
    EXPECT_EQ(heap.ChunkAt(0)->FreeCount(), 4049u);
    EXPECT_NE(heap.Alloc(0), nullptr);
    EXPECT_NE(heap.Alloc(12), nullptr);
}

TEST(FixHeapAlloc, PoolWithoutMemoryGivesNull)
{
    FixHeap none(12, 0, 4);
    EXPECT_EQ(none.ChunkCount(), 0u);
    EXPECT_EQ(none.Alloc(4), nullptr);
    FixHeap huge(0x100000, 0x10000, 4);  // chunk size beyond 32 bits
    EXPECT_EQ(huge.ChunkCount(), 0u);
    EXPECT_EQ(huge.Alloc(4), nullptr);
    EXPECT_FALSE(huge.Free(&none));
}

TEST(FixHeapAlloc, FreeingSteersTheNextAllocation)
{
    FixHeap heap(32, 4096, 4);
    std::vector<void*> blocks = TakeBlocks(heap, 4078 + 10);
    ASSERT_EQ(heap.ChunkCount(), 2u);
    FixHeapChunk* first = heap.ChunkAt(0);
    FixHeapChunk* second = heap.ChunkAt(1);

    // A free in another chunk keeps the current one (the second) first in line.
    EXPECT_TRUE(heap.Free(blocks[100]));
    void* taken = heap.Alloc(32);
    EXPECT_TRUE(InChunk(second, taken));
    EXPECT_EQ(taken, second->First() + 10 * 32);

    // A free in the current chunk sends the search back to the first chunk with a free block.
    EXPECT_TRUE(heap.Free(blocks[4078 + 3]));
    EXPECT_EQ(heap.Alloc(32), blocks[100]);
    EXPECT_TRUE(InChunk(first, blocks[100]));
    EXPECT_EQ(heap.Alloc(32), blocks[4078 + 3]);
}

TEST(FixHeapFree, WhatIsReportedFree)
{
    FixHeap heap(16, 4096, 4);
    char* a = static_cast<char*>(heap.Alloc(16));
    char* b = static_cast<char*>(heap.Alloc(16));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    int outside = 0;

    EXPECT_TRUE(heap.Free(a));            // in use
    EXPECT_FALSE(heap.Free(a));           // already free
    EXPECT_TRUE(heap.Free(b + 7));        // inside a block: frees that block
    EXPECT_FALSE(heap.Free(b));
    EXPECT_FALSE(heap.Free(&outside));    // no chunk of this pool
    EXPECT_FALSE(heap.Free(heap.ChunkAt(0)->End()));
    EXPECT_FALSE(heap.Free(heap.ChunkAt(0)->First() - 1));
    EXPECT_TRUE(heap.Free(nullptr));
    EXPECT_EQ(heap.ChunkAt(0)->FreeCount(), 4061u);
    EXPECT_EQ(heap.Alloc(16), a);
}

TEST(FixHeapFree, APointerAnywhereInABlockFreesThatBlock)
{
    // Block sizes that are and are not powers of two, up to chunks near their size limit.
    const struct {
        uint32_t blockSize;
        uint32_t blocksPerChunk;
    } cases[] = { { 4, 4096 }, { 12, 4096 }, { 20, 4096 }, { 24, 4096 }, { 36, 333 }, { 100, 77 },
        { 4100, 64 }, { 65532, 3000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockSize);
        FixHeap heap(c.blockSize, c.blocksPerChunk, 4);
        FixHeapChunk* chunk = heap.ChunkAt(0);
        ASSERT_NE(chunk, nullptr);
        std::vector<void*> blocks = TakeBlocks(heap, chunk->BlockCount());
        ASSERT_EQ(blocks.size(), chunk->BlockCount());
        // Free every block through its last byte, then its first: only the first free counts.
        for (size_t i = 0; i < blocks.size(); ++i) {
            char* block = static_cast<char*>(blocks[i]);
            ASSERT_TRUE(heap.Free(block + c.blockSize - 1)) << i;
            ASSERT_FALSE(heap.Free(block)) << i;
        }
        EXPECT_EQ(chunk->FreeCount(), chunk->BlockCount());
    }
}

TEST(FixHeapFree, FreesAcrossChunksFindTheirOwn)
{
    // Three chunks; frees jump between them and release the middle one on the way, so the
    // chunk found for a block can never be a stale guess.
    FixHeap heap(32, 4096, 4);
    EXPECT_EQ(heap.BlocksInUse(), 0u);
    std::vector<void*> blocks = TakeBlocks(heap, 4078 * 3);
    ASSERT_EQ(heap.ChunkCount(), 3u);
    EXPECT_EQ(heap.BlocksInUse(), 4078u * 3);
    for (size_t i = 0; i < 4078; ++i) {
        EXPECT_TRUE(heap.Free(blocks[4078 + i])) << i;           // the middle chunk
        if (i % 1000 == 0) {
            EXPECT_TRUE(heap.Free(blocks[i])) << i;              // the first
            EXPECT_FALSE(heap.Free(blocks[i])) << i;
            EXPECT_TRUE(heap.Free(blocks[2 * 4078 + i])) << i;   // the last
        }
    }
    EXPECT_EQ(heap.ChunkCount(), 2u);  // the middle one went wholly free
    for (size_t i = 0; i < 4078; i += 1000) {
        EXPECT_FALSE(heap.Free(blocks[4078 + i]));
        EXPECT_FALSE(heap.Free(blocks[2 * 4078 + i]));
    }
    EXPECT_EQ(heap.ChunkAt(0)->FreeCount(), 5u);
    EXPECT_EQ(heap.ChunkAt(1)->FreeCount(), 5u);
    EXPECT_EQ(heap.BlocksInUse(), 4078u * 2 - 10);
}

TEST(FixHeapThreads, HoldingThePoolLockKeepsOthersOut)
{
    FixHeap heap(16, 4096, 4);
    CriticalSectionGuard held(heap.Lock());
    // Operations of the holder only re-enter the lock.
    void* mine = heap.Alloc(16);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(heap.Free(mine));
    bool entered = true;
    std::thread([&] {
        entered = heap.Lock().TryEnter();
        if (entered)
            heap.Lock().Leave();
    }).join();
    EXPECT_FALSE(entered);
}

TEST(FixHeapThreads, ConcurrentUseKeepsBlocksApart)
{
    // Four threads together hold more than one chunk's worth, so chunks are made and released
    // while the others allocate and free.
    constexpr int threadCount = 4;
    constexpr size_t held = 1500;
    constexpr int rounds = 20;
    FixHeap heap(16, 4096, 4);
    std::vector<std::thread> threads;
    std::vector<int> failures(threadCount, 0);
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&heap, &failures, t] {
            std::vector<unsigned char*> mine;
            for (int round = 0; round < rounds; ++round) {
                unsigned char mark = static_cast<unsigned char>(t * rounds + round + 1);
                while (mine.size() < held) {
                    auto* block = static_cast<unsigned char*>(heap.Alloc(16));
                    if (!block) {
                        ++failures[t];
                        break;
                    }
                    std::memset(block, mark, 16);
                    mine.push_back(block);
                }
                // Release the oldest half; every block must still hold what this thread wrote.
                size_t release = mine.size() / 2 + static_cast<size_t>(round % 3);
                for (size_t i = 0; i < release && i < mine.size(); ++i) {
                    unsigned char* block = mine[i];
                    if (std::count(block, block + 16, block[0]) != 16 || !heap.Free(block))
                        ++failures[t];
                }
                mine.erase(mine.begin(), mine.begin() + static_cast<ptrdiff_t>(std::min(release, mine.size())));
                for (unsigned char* block : mine)
                    std::memset(block, mark, 16);
            }
            for (unsigned char* block : mine) {
                if (!heap.Free(block))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(heap.ChunkCount(), 1u);
    EXPECT_EQ(heap.ChunkAt(0)->FreeCount(), heap.ChunkAt(0)->BlockCount());
}

TEST(CriticalSectionGuard, LeavesOnException)
{
    CriticalSection section;
    try {
        CriticalSectionGuard guard(section);
        throw 1;
    } catch (int) {
    }
    std::thread other([&] {
        EXPECT_TRUE(section.TryEnter());
        section.Leave();
    });
    other.join();
}

}
