#include "script/command_node_record.h"
#include "script/param.h"
#include "script/pools.h"
#include "script/variables.h"

#include "lib/list.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

uint32_t Rounded(size_t size, size_t alignment)
{
    size_t a = alignment < 4 ? 4 : (alignment + 3) / 4 * 4;
    return static_cast<uint32_t>((size + a - 1) / a * a);
}

TEST(ScriptPools, BlocksFitTheRecordsTheyServe)
{
    const struct {
        const char* name;
        FixHeap& pool;
        size_t size;
        size_t alignment;
    } cases[] = {
        { "ParamCellPool", ParamCellPool, sizeof(ParamCell), alignof(ParamCell) },
        { "VariablePool", VariablePool, sizeof(ScriptVariable), alignof(ScriptVariable) },
        { "ParamNodePool", ParamNodePool, sizeof(ParamNode), alignof(ParamNode) },
        { "NodePool", NodePool, sizeof(CommandNodeRecord), alignof(CommandNodeRecord) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pool.BlockSize(), Rounded(c.size, c.alignment));
        EXPECT_EQ(c.pool.Alignment() % c.alignment, 0u);
        EXPECT_EQ(c.pool.BlocksPerChunk(), 4096u);
        ASSERT_NE(c.pool.ChunkAt(0), nullptr);
        EXPECT_GT(c.pool.ChunkAt(0)->BlockCount(), 4000u);
    }
}

TEST(ScriptPools, ParametersLiveInTheirPoolsAndChain)
{
    static_assert(offsetof(ParamCell, m_next) == 0);
    FixHeapChunk* cells = ParamCellPool.ChunkAt(0);
    FixHeapChunk* values = ParamNodePool.ChunkAt(0);
    uint32_t freeCells = cells->FreeCount();
    uint32_t freeValues = values->FreeCount();

    ParamCell* first = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* cell = new ParamCell;
        ASSERT_NE(cell, nullptr);
        cell->m_value = new ParamNode;
        cell->m_value->m_type = 1;
        first = ChainAppend(first, cell);
    }
    EXPECT_EQ(cells->FreeCount(), freeCells - 3);
    EXPECT_EQ(values->FreeCount(), freeValues - 3);
    EXPECT_EQ(ChainNth(first, 2)->m_next, nullptr);
    EXPECT_EQ(ChainNth(first, 3), nullptr);

    while (first) {
        ParamCell* next = first->m_next;
        delete first->m_value;
        delete first;
        first = next;
    }
    EXPECT_EQ(cells->FreeCount(), freeCells);
    EXPECT_EQ(values->FreeCount(), freeValues);
}

// Stands in for the game's command node: no members of its own, blocks from NodePool.
class PooledNode : public CommandNodeRecord, public PoolAllocated<NodePool> {
public:
    using PoolAllocated<NodePool>::operator new;
    using PoolAllocated<NodePool>::operator delete;
};

TEST(ScriptPools, CommandNodesGoBackToTheirPoolWithTheirGroup)
{
    static_assert(sizeof(PooledNode) == sizeof(CommandNodeRecord));
    FixHeapChunk* chunk = NodePool.ChunkAt(0);
    uint32_t before = chunk->FreeCount();
    auto* group = new DoubleListGroup;
    for (int i = 0; i < 5; ++i) {
        auto* node = new PooledNode;
        ASSERT_NE(node, nullptr);
        node->m_line = static_cast<uint16_t>(i);
        group->InsertBefore(nullptr, node);
    }
    EXPECT_EQ(chunk->FreeCount(), before - 5);
    delete group;
    EXPECT_EQ(chunk->FreeCount(), before);
}

}
