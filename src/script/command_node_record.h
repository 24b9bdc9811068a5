// The record that NodePool's blocks are sized for: the command node. The game's node type adds no
// members to it, so blocks of its size and alignment serve the game's nodes.
//
// The command node class is not written yet; CommandNodeStandIn has its layout (the list links,
// then line, kind, operator, page and the first parameter cell). When the class exists, point
// CommandNodeRecord at it and drop the stand-in.
#pragma once

#include "lib/list.h"

#include <cstdint>

struct ParamCell;

class CommandNodeStandIn : public DoubleListNode {
public:
    uint16_t m_line { 0 };
    uint8_t m_kind { 0 };
    uint8_t m_operator { 0 };
    uint32_t m_page { 0 };
    ParamCell* m_parameters { nullptr };
};

using CommandNodeRecord = CommandNodeStandIn;
