/*
 * Checks that the fixed-size block pools behind parameters, variables and command nodes fit their
 * records and get every block back. The tests compare a chunk's free count before and after
 * objects are made with new and deleted, directly or through the list group that owns them. The
 * last test compiles scripts while a second thread allocates from one of the same pools, and then
 * checks that no lock is still held.
 */
#include "script/command_node_record.h"
#include "script/param.h"
#include "script/pools.h"
#include "script/variables.h"

#include "lib/exception.h"
#include "lib/list.h"
#include "platform/debug.h"
#include "script/script_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives the block size a pool should have: the alignment is raised to a multiple of 4, at least 4,
// and the size to a multiple of that. Size 13 with alignment 8 gives 16; size 6 with alignment 2
// gives 8.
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
        // Ends the test if there is no first chunk, as the next line goes through the pointer.
        ASSERT_NE(c.pool.ChunkAt(0), nullptr);
        EXPECT_GT(c.pool.ChunkAt(0)->BlockCount(), 4000u);
    }
}

TEST(ScriptPools, ParametersLiveInTheirPoolsAndChain)
{
    static_assert(offsetof(ParamCell, m_next) == 0);
    FixHeapChunk* cells = ParamCellPool.ChunkAt(0);
    FixHeapChunk* values = ParamNodePool.ChunkAt(0);
    // The counts are compared as differences, so blocks already in use do not matter.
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
    // Three cells were chained, so index 2 is the last one and index 3 lies past the end.
    EXPECT_EQ(ChainNth(first, 2)->m_next, nullptr);
    EXPECT_EQ(ChainNth(first, 3), nullptr);

    while (first) {
        // The link has to be read before its cell is deleted, and the value released while the
        // cell still points to it.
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
    // NodePool's blocks are sized for the record, so the derived node may not be larger.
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
    // The nodes are not deleted one by one: deleting the group must return all five blocks.
    delete group;
    EXPECT_EQ(chunk->FreeCount(), before);
}


// A compile holds the pools' locks for its run; another thread's records still come and go
// correctly, and neither a finished nor a failed compile leaves a lock held.
TEST(ScriptPools, CompilingBesideAnotherThreadsRecords)
{
    std::string script;
    for (int i = 0; i < 300; ++i)
        script += ".PST F" + std::to_string(i) + " = 1\n.PJP F" + std::to_string(i) + " = 1 L\n";
    // A parser error and a script error.
    const std::string broken[] = { ".GRP A\n.PST A < 1\n", ".GRP A\n.XYZ A\n" };

    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 };
    std::thread other([&] {
        // Keeps taking and returning cells for as long as the compiles run. A block handed out
        // twice would have its mark overwritten and be counted in wrong.
        while (!done) {
            std::vector<ParamCell*> cells;
            for (int i = 0; i < 500; ++i) {
                auto* cell = new ParamCell;
                if (!cell) {
                    ++wrong;
                    break;
                }
                cell->m_value = reinterpret_cast<ParamNode*>(cell);  // a mark of its own
                cells.push_back(cell);
            }
            for (ParamCell* cell : cells) {
                if (cell->m_value != reinterpret_cast<ParamNode*>(cell))
                    ++wrong;
                delete cell;
            }
        }
    });
    for (int round = 0; round < 20; ++round) {
        TextScript::ScriptStateGroup group;
        group.Compile(script.data(), script.size(), u"a.txt");
        // The script has 300 pairs of commands, 600 in all, and the group holds one node more.
        EXPECT_EQ(group.m_count, 601) << round;
        TextScript::ScriptStateGroup failing;
        DebugCapture quiet;
        // Alternates the two broken scripts, so both kinds of error are thrown while the other
        // thread is at work.
        const std::string& text = broken[round % 2];
        EXPECT_THROW(failing.Compile(text.data(), text.size(), u"b.txt"), ExceptionHandle);
    }
    done = true;
    // The thread uses done and wrong by reference, so it has to finish before wrong is judged and
    // before both go out of scope.
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    LiveVariables.Clear();
    // A lock that a thrown compile had kept would show up here as held by this thread.
    for (FixHeap* pool : { &ParamCellPool, &VariablePool, &ParamNodePool, &NodePool })
        EXPECT_FALSE(pool->Lock().HeldHere());
}

}
