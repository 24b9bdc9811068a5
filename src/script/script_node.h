// The compiled form of a script: one command node per command line, with its operands as a chain
// of parameter cells.
#pragma once

#include "lib/list.h"
#include "script/param.h"

#include <cstdint>

namespace TextScript {

class ScriptStateGroup;

}

// What a node does. The numbers are fixed: the game layer and its tools know them.
enum ScriptCommandKind : uint8_t {
    CommandReturn = 0,
    CommandMessage = 1,
    CommandGRP = 2,
    CommandCHR = 3,
    CommandCHL = 4,
    CommandLAB = 5,
    CommandWAV = 8,
    CommandPST = 9,
    CommandSEL = 10,
    CommandRMS = 11,
    CommandCLM = 12,
    CommandLGR = 13,
    CommandVOI = 14,
    CommandJMP = 15,
    CommandRJP = 16,
    CommandPJP = 17,
    CommandRSP = 18,
    CommandRST = 19,
    CommandRSX = 20,
    CommandSFS = 21,
    CommandDON = 22,
    CommandDOF = 23,
    CommandTOF = 24,
    CommandIVG = 25,
    CommandSSL = 26,
    CommandEND = 27,
    CommandEND1 = 28,
    CommandEND2 = 29,
    CommandSED = 30,
    CommandDGR = 31,
    CommandPageBreak = 34,
    CommandFLS = 35,
    CommandS1A = 36,
    CommandS1B = 37,
    CommandS1M = 38,
    CommandS2A = 39,
    CommandS2B = 40,
    CommandS2M = 41,
};

// A string value (type 1) holding a heap copy of text; given children get it as their parent.
// Null when the pool has no block left.
ParamNode* NewParamNode(uint32_t type, const char16_t* text, ParamNode* firstChild, ParamNode* secondChild);
// A value without children made in arena over a text that lives there too; null when the
// arena has no room left.
ParamNode* ArenaParamNode(ScriptRecordArena& arena, uint32_t type, char16_t* text);

namespace TextScript {

class ScriptStateNode : public CDoubleListNode<ScriptStateNode, ScriptStateGroup> {
public:
    ScriptStateNode() = default;
    // Frees the parameters and leaves the group's list.
    ~ScriptStateNode() override;

    // Runs the node and gives the one to run next; null ends the run. The base runs the commands
    // that need nothing but the script; every other kind just moves on.
    virtual ScriptStateNode* Execute();

    // Appends a cell holding value (which the node then owns) to the parameter chain; the cell
    // comes from the pool, or from arena when given (throws bad_alloc when neither has room).
    void AddParam(ParamNode* value);
    void AddParam(ParamNode* value, ScriptRecordArena& arena);
    // Frees the parameters. The cells of an arena are left to it; naming the arena saves asking
    // the pool about each of them.
    void ClearParams(const ScriptRecordArena* arena = nullptr);

    // The text of parameter n (from 0), or null when the node has fewer.
    const char16_t* Param(int n) const;

    ScriptStateGroup* Group() const;

    uint16_t m_line { 0 };
    uint8_t m_kind { CommandReturn };
    uint8_t m_operator { 0 };
    uint32_t m_page { 0 };
    ParamCell* m_parameters { nullptr };

private:
    ScriptStateNode* ExecuteBase();
};

}
