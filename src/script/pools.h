// The script engine's four pools of small records. They are built before any other static
// object of the program and destroyed after all of them, so records held by static tables can
// still go back to their pools at exit.
#pragma once

#include "lib/fixheap.h"

inline constexpr uint32_t PoolBlocksPerChunk = 4096;

extern FixHeap ParamCellPool;  // ParamCell
extern FixHeap VariablePool;   // ScriptVariable
extern FixHeap ParamNodePool;  // ParamNode
extern FixHeap NodePool;       // the command nodes the game makes (CommandNodeRecord)
