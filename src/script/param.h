// The parameters of a command node: a chain of cells, each holding a value.
#pragma once

#include "script/pools.h"
#include "script/record_arena.h"

#include <cstddef>
#include <cstdint>

struct ParamNode;

// Cells come from their pool or, for a compiled script, from its group's arena; deleting a cell
// of an arena leaves its memory to the arena.
struct ParamCell : PoolAllocated<ParamCellPool> {
    ParamCell* m_next { nullptr };  // first field: the cells form a chain (ChainNth, ChainAppend)
    ParamNode* m_value { nullptr };
    ParamNode* m_secondValue { nullptr };

    static void operator delete(void* cell, size_t size) noexcept
    {
        if (!ParamCellPool.Free(cell))
            ScriptRecordArena::Retire(cell, size);
    }
};

// A value that can form a tree. Types 1 to 4 own their heap data; 1 is a string. A value made in
// an arena keeps its text there as well.
struct ParamNode : PoolAllocated<ParamNodePool> {
    ParamNode* m_parent { nullptr };
    ParamNode* m_firstChild { nullptr };
    ParamNode* m_secondChild { nullptr };
    ParamNode* m_nextSibling { nullptr };
    uint32_t m_type { 0 };
    bool m_inArena { false };  // the value and its text belong to an arena, not to the pool and the heap
    char16_t* m_value { nullptr };

    static void operator delete(void* value, size_t size) noexcept
    {
        if (!ParamNodePool.Free(value))
            ScriptRecordArena::Retire(value, size);
    }

    // Detaches child from parent's child links or from the sibling chain that starts at parent,
    // and clears its parent.
    static void Unlink(ParamNode* parent, ParamNode* child);
    // Frees the owned value, the sibling chain and both children, then this node, all back to
    // their pool; values of an arena only end there, their memory goes with the arena.
    void Destroy();
};
