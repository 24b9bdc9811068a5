/*
 * Defines the pools, taking each block size and alignment from the complete record type, so a
 * record that grows needs no change here.
 */
#include "script/pools.h"

#include "script/command_node_record.h"
#include "script/param.h"
#include "script/variables.h"

// Lower priorities are built earlier and destroyed later than every ordinary static object.
#define BUILT_BEFORE_OTHER_STATICS __attribute__((init_priority(1000)))

// Equal priorities are built in the order written here and destroyed in reverse.
FixHeap ParamCellPool BUILT_BEFORE_OTHER_STATICS(sizeof(ParamCell), PoolBlocksPerChunk, alignof(ParamCell));
FixHeap VariablePool BUILT_BEFORE_OTHER_STATICS(sizeof(ScriptVariable), PoolBlocksPerChunk, alignof(ScriptVariable));
FixHeap ParamNodePool BUILT_BEFORE_OTHER_STATICS(sizeof(ParamNode), PoolBlocksPerChunk, alignof(ParamNode));
FixHeap NodePool BUILT_BEFORE_OTHER_STATICS(sizeof(CommandNodeRecord), PoolBlocksPerChunk, alignof(CommandNodeRecord));
