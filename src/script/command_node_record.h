// The record that NodePool's blocks are sized for: the command node. The game's node type adds no
// members to it, so blocks of its size and alignment serve the game's nodes.
#pragma once

#include "script/script_node.h"

using CommandNodeRecord = TextScript::ScriptStateNode;
