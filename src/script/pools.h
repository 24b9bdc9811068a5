// The script engine's four pools of small records. They are built before any other static
// object of the program and destroyed after all of them, so records held by static tables can
// still go back to their pools at exit.
#pragma once

#include "lib/fixheap.h"

#include <array>

inline constexpr uint32_t PoolBlocksPerChunk = 4096;

extern FixHeap ParamCellPool;  // ParamCell
extern FixHeap VariablePool;   // ScriptVariable
extern FixHeap ParamNodePool;  // ParamNode
extern FixHeap NodePool;       // the command nodes the game makes (CommandNodeRecord)

// Holds the four pools' locks for its scope, so that the many pool operations of a compile or a
// teardown each only count a re-entry. Taken in one fixed order; no pool operation takes a second
// pool's lock, so this cannot deadlock with them.
class ScriptPoolsHeld {
public:
    ScriptPoolsHeld()
    {
        for (FixHeap* pool : Pools())
            pool->Lock().Enter();
    }
    ~ScriptPoolsHeld()
    {
        for (FixHeap* pool : Pools())
            pool->Lock().Leave();
    }
    ScriptPoolsHeld(const ScriptPoolsHeld&) = delete;
    ScriptPoolsHeld& operator=(const ScriptPoolsHeld&) = delete;

private:
    static std::array<FixHeap*, 4> Pools() { return { &ParamCellPool, &VariablePool, &ParamNodePool, &NodePool }; }
};
