// The parameters of a command node: a chain of cells, each holding a value.
#pragma once

#include "script/pools.h"

#include <cstdint>

struct ParamNode;

struct ParamCell : PoolAllocated<ParamCellPool> {
    ParamCell* m_next { nullptr };  // first field: the cells form a chain (ChainNth, ChainAppend)
    ParamNode* m_value { nullptr };
    ParamNode* m_secondValue { nullptr };
};

// A value that can form a tree. Types 1 to 4 own their heap data; 1 is a string.
struct ParamNode : PoolAllocated<ParamNodePool> {
    ParamNode* m_parent { nullptr };
    ParamNode* m_firstChild { nullptr };
    ParamNode* m_secondChild { nullptr };
    ParamNode* m_nextSibling { nullptr };
    uint32_t m_type { 0 };
    char16_t* m_value { nullptr };

    // Detaches child from parent's child links or from the sibling chain that starts at parent,
    // and clears its parent.
    static void Unlink(ParamNode* parent, ParamNode* child);
    // Frees the owned value, the sibling chain and both children, then this node, all back to
    // their pool.
    void Destroy();
};
