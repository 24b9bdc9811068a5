#include "script/interpreter.h"

#include "lib/exception.h"
#include "lib/helpers.h"
#include "platform/text.h"
#include "script/script_group.h"
#include "script/variables.h"

uint32_t CurrentPage = 0;
bool SceneReplayMode = false;

namespace TextScript {

namespace {

// Only the first character decides: "3A" counts as a number, "-3" and an empty text do not.
bool BeginsWithDigit(const char16_t* text) { return text && *text >= u'0' && *text <= u'9'; }

const char16_t* OrEmpty(const char16_t* text) { return text ? text : u""; }

// The live integer variable of that name, made with 0 when missing. Null for an empty name.
ScriptVariable* LiveVariable(const char16_t* name)
{
    return LiveVariables.Declare(OrEmpty(name), 0);
}

// Replaces the live table by a copy of the snapshot.
void RestoreSnapshot()
{
    // Clones go in, not the snapshot's own entries, so later assignments leave the snapshot intact
    // for another step back.
    LiveVariables.Clear();
    for (auto& entry : VariableSnapshot.All())
        LiveVariables.Insert(CloneVariable(entry.second));
}

}

ScriptStateGroup::~ScriptStateGroup()
{
    // Nodes first: a node's destructor unlinks it, so the next one becomes the head. A node of
    // the arena only ends its life; the arena's memory goes as a whole after this. While no
    // parameter record of the pools is in use anywhere, every parameter is a record of an arena,
    // whose end needs nothing: the parameters of the arena's nodes are then not even visited.
    ScriptPoolsHeld held;
    const bool arenaParamsOnly = ParamCellPool.BlocksInUse() == 0 && ParamNodePool.BlocksInUse() == 0;
    while (m_count > 0 && m_head) {
        ScriptStateNode* node = Head();
        if (m_records.Holds(node)) {
            if (arenaParamsOnly)
                node->m_parameters = nullptr;
            else
                node->ClearParams(&m_records);
            node->~ScriptStateNode();
        } else {
            node->ClearParams(&m_records);
            delete node;
        }
    }
}

void ScriptStateGroup::DeclareJudgeVariables()
{
    for (IVJUDGETABLENODE* record = m_judgeTable.Head(); record; record = record->Next()) {
        for (const IVCondition& condition : record->m_conditions) {
            // Slots that no condition was read into have an empty left operand, so the first such
            // slot ends the scan of this record.
            if (condition.m_left.empty())
                break;
            for (const std::u16string* operand : { &condition.m_left, &condition.m_right }) {
                if (operand->empty() || BeginsWithDigit(operand->c_str()))
                    continue;
                LiveVariables.Declare(operand->c_str(), 0);
            }
        }
    }
}

void ScriptStateGroup::Prepare()
{
    CurrentPage = 0;
    DeclareJudgeVariables();
}

// Run calls this on the paths that return a result; a script error raised again as an exception
// leaves Run without reaching it.
void ScriptStateGroup::OnRunEnd()
{
}

ScriptStateNode* ScriptStateGroup::PageStart(uint32_t page)
{
    for (ScriptStateNode* node = Head(); node; node = node->Next()) {
        if (node->m_kind == CommandPageBreak && node->m_page == page) {
            // A page break with nothing after it has no node to resume at and ends in the same
            // error as an unknown page.
            if (!node->Next())
                break;
            return node->Next();
        }
    }
    // The page number goes in where other errors carry a line. Run calls this outside Execute, so
    // nothing replaces it and the report shows the page.
    throw ScriptError2(page, u"再開できるページが見つかりません");
}

int ScriptStateGroup::Run(uint32_t page)
{
    m_endRecord.reset();
    Prepare();
    int result = 0;
    try {
        ScriptStateNode* node = nullptr;
        // Page 0 is the part before the first page break: a save made there runs from the head.
        if (page == FromStart || page == 0) {
            node = Head();
        } else {
            node = PageStart(page);
            CurrentPage = page;
        }
        // A step back restores the snapshot; until the first page wait it must hold the
        // variables the run started with.
        SnapshotVariables();
        for (;;) {
            try {
                while (node) {
                    m_currentNode = node;
                    node = node->Execute();
                }
                break;
            } catch (const ScriptException& exception) {
                if (exception.m_code != ScriptException::StepBack)
                    throw;
                // Step back: the variables as they stood when the page began, and the page again.
                RestoreSnapshot();
                DeclareJudgeVariables();
                node = CurrentPage == 0 ? Head() : PageStart(CurrentPage);
            }
        }
    } catch (const ScriptError2& error) {
        DebugPrintLine(u"%s(%d): Runtime Error: %s\n", FileName(), static_cast<int>(error.m_line), error.m_message);
        RaiseException(FileName(), static_cast<int>(error.m_line), 0, u"%s", error.m_message);
    } catch (const ExceptionHandle& record) {
        // The run ends with 0; a fatal error leaves its trace here (a quit request writes
        // nothing) and the record for the caller to decide on.
        ReportException(record);
        m_endRecord = record;
    } catch (const ScriptException& exception) {
        if (exception.m_code == ScriptException::BackToTitle || exception.m_code == ScriptException::LoadSlot) {
            SnapshotVariables();
            result = exception.m_code + 1;
        }
    }
    OnRunEnd();
    return result;
}

// Returns the page break before the label, not the label itself, so a jump enters the page through
// its break. Case is ignored for ASCII letters, a null name is compared as empty, and the first of
// several equal labels wins. Null means no such label; a label without a page break directly
// before it throws.
ScriptStateNode* ScriptStateGroup::FindLabel(const char16_t* name)
{
    std::u16string_view wanted = OrEmpty(name);
    for (ScriptStateNode* node = Head(); node; node = node->Next()) {
        if (node->m_kind != CommandLAB)
            continue;
        const char16_t* label = node->Param(0);
        if (!label || !EqualsIgnoreCase16(label, wanted))
            continue;
        ScriptStateNode* before = node->Previous();
        if (!before || before->m_kind != CommandPageBreak)
            throw ScriptError2(node->m_line, u"ラベルの直前にページ区切りがありません");
        return before;
    }
    return nullptr;
}

ScriptStateNode* ScriptStateNode::Execute()
{
    try {
        return ExecuteBase();
    } catch (ScriptError2& error) {
        // Whoever raised it, the error is reported at the node that ran.
        error.m_line = m_line;
        // The error was caught by reference and is rethrown as the same object, so the changed
        // line travels with it.
        throw;
    }
}

// A case that breaks goes on with the following node; a case that returns picks the successor
// itself.
ScriptStateNode* ScriptStateNode::ExecuteBase()
{
    ScriptStateGroup* group = Group();
    switch (m_kind) {
    case CommandPST: {
        if (SceneReplayMode)
            break;
        ScriptVariable* variable = LiveVariable(Param(0));
        const char16_t* operand = Param(1);
        if (!BeginsWithDigit(operand))
            throw ScriptError2(m_line, u"数値を指定してください。");
        uint32_t value = ParseDecimalW(operand);
        if (!variable)
            break;
        // The sum is done unsigned so that it wraps instead of overflowing: 0 minus 1 becomes
        // 4294967295 and is stored as -1.
        uint32_t current = static_cast<uint32_t>(variable->m_value);
        if (m_operator == '+')
            current += value;
        else if (m_operator == '-')
            current -= value;
        else if (m_operator == '=')
            current = value;
        variable->m_value = static_cast<int32_t>(current);
        break;
    }
    case CommandCLM: {
        // A run of neighbouring CLM nodes is passed over as one step, ending at the first node of
        // another kind or at null.
        ScriptStateNode* node = Next();
        while (node && node->m_kind == CommandCLM)
            node = node->Next();
        return node;
    }
    case CommandJMP:
    case CommandRJP: {
        const char16_t* label = Param(0);
        if (m_kind == CommandRJP) {
            ScriptStateNode* run[3] = {};
            int count = 0;
            // Counting starts at this node and goes on past three, so a run of four is refused as
            // well as a run of two. Only the first three are kept, which is all the array holds.
            for (ScriptStateNode* node = this; node && node->m_kind == CommandRJP; node = node->Next()) {
                if (count < 3)
                    run[count] = node;
                ++count;
            }
            if (count != 3)
                throw ScriptError2(m_line, u"RJP: ジャンプ先を３つ指定してください。");
            // The remainder is the index of the chosen node: a random 7 gives 1, the second of the
            // three.
            label = run[Rand() % 3]->Param(0);
        }
        if (ScriptStateNode* target = group->FindLabel(label))
            return target;
        throw ScriptError2(m_line, u"ラベルが見つかりません。[%s]", OrEmpty(label));
    }
    case CommandPJP: {
        if (SceneReplayMode)
            break;
        int32_t a = ScriptValueOf(Param(0), 0);
        int32_t b = ScriptValueOf(Param(1), 0);
        bool holds = (m_operator == '<' && a < b) || (m_operator == '=' && a == b) || (m_operator == '>' && a > b);
        if (!holds)
            break;
        const char16_t* label = Param(2);
        if (ScriptStateNode* target = group->FindLabel(label))
            return target;
        throw ScriptError2(m_line, u"ラベルが見つかりません。[%s]", OrEmpty(label));
    }
    case CommandRSP:
        if (ScriptVariable* variable = LiveVariable(Param(0)))
            variable->m_value = 0;
        break;
    case CommandRST:
    case CommandRSX: {
        // An empty or null parameter gives the NUL character here, which the names compared below
        // do not begin with.
        char16_t letter = AsciiUpper16(OrEmpty(Param(0))[0]);
        bool same = m_kind == CommandRST;
        for (auto& entry : LiveVariables.All()) {
            ScriptVariable* variable = entry.second;
            if (variable->m_type != ScriptVariable::Integer || variable->m_name.empty())
                continue;
            // One test serves both commands. With letter A, RST clears A1 and leaves B1; for RSX
            // same is false, so B1 is cleared and A1 stays. Non-integer variables were skipped
            // above.
            if ((AsciiUpper16(variable->m_name[0]) == letter) == same)
                variable->m_value = 0;
        }
        break;
    }
    case CommandIVG:
        return group->JudgeJump(ScriptValueOf(Param(0), 0));
    default:
        break;
    }
    return Next();
}

}
