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
};
