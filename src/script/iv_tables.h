// The computed-jump tables read from "iv.txt": a plain table of 20 labels indexed by a number, and
// judge records that answer a number with another label when conditions on variables hold.
#pragma once

#include "lib/list.h"

#include <cstdint>
#include <string>

namespace TextScript {

class IVJUMPTABLEGROUP;
class IVJUDGETABLEGROUP;

class IVJUMPTABLENODE : public CListNode<IVJUMPTABLENODE, IVJUMPTABLEGROUP> {
public:
    std::u16string m_label; // upper case
    std::u16string m_text;  // the rest of the line; kept, never used
};

class IVJUMPTABLEGROUP : public CListGroup<IVJUMPTABLEGROUP, IVJUMPTABLENODE> {
};

// The operator bytes a condition stores; any other (0 included) never holds.
enum IVOperator : uint8_t {
    IVEqual = '=',
    IVNotEqual = '!',
    IVLess = '<',
    IVGreater = '>',
    IVLessEqual = '[',
    IVGreaterEqual = ']',
};

struct IVCondition {
    std::u16string m_left;
    std::u16string m_right;
    uint8_t m_operator { 0 };

    // Operands are numbers when they begin with a digit, else live variables (0 when missing).
    bool Holds() const;
};

class IVJUDGETABLENODE : public CListNode<IVJUDGETABLENODE, IVJUDGETABLEGROUP> {
public:
    static constexpr int MaxConditions = 8;

    uint32_t m_id { 0 };
    std::u16string m_label; // upper case
    int32_t m_count { 0 };
    IVCondition m_conditions[MaxConditions];

    bool Matches(int32_t value) const;
};

class IVJUDGETABLEGROUP : public CListGroup<IVJUDGETABLEGROUP, IVJUDGETABLENODE> {
};

// The table has this many lines; values -20 to 19 index it.
constexpr int IVJumpTableSize = 20;

}
