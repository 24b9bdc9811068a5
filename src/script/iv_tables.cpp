/*
 * Reads the text of the two IV tables and later answers a value with a jump target. A fixed number
 * of jump lines comes first, then judge records that each start with '#', up to the end of the
 * text; both are appended to the group's lists in text order. The readers share the lexer's
 * position and ScriptTokenBuffer, so they work only in the order of the text, after LexStart. At
 * run time JudgeJump tries the judge records first and falls back on the jump table.
 */
#include "script/iv_tables.h"

#include "lib/exception.h"
#include "platform/format.h"
#include "platform/text.h"
#include "script/lexer.h"
#include "script/script_group.h"
#include "script/variables.h"

#include <memory>

namespace TextScript {

namespace {

constexpr char16_t FormatError[] = u"書式が違います";

// Returns a copy, which has to be taken before the next token is read into the shared buffer.
std::u16string UpperToken()
{
    std::u16string text(ScriptTokenBuffer);
    for (char16_t& c : text)
        c = AsciiUpper16(c);
    return text;
}

}

bool IVCondition::Holds() const
{
    // Operands are looked up at each call, so the outcome follows the variables as they stand at
    // the jump.
    int32_t left = ScriptValueOf(m_left.c_str(), 0);
    int32_t right = ScriptValueOf(m_right.c_str(), 0);
    switch (m_operator) {
    case IVEqual:
        return left == right;
    case IVNotEqual:
        return left != right;
    case IVLess:
        return left < right;
    case IVGreater:
        return left > right;
    case IVLessEqual:
        return left <= right;
    case IVGreaterEqual:
        return left >= right;
    default:
        return false;
    }
}

bool IVJUDGETABLENODE::Matches(int32_t value) const
{
    // The value is compared as unsigned, so -1 could only match the id 4294967295.
    if (m_id != static_cast<uint32_t>(value))
        return false;
    // All conditions must hold; a record without conditions matches on its id alone.
    for (int i = 0; i < m_count && i < MaxConditions; ++i) {
        if (!m_conditions[i].Holds())
            return false;
    }
    return true;
}

// A jump line: a label, then the rest of the line without its comment, one byte per unit.
void ScriptStateGroup::ReadJumpLine()
{
    auto entry = std::make_unique<IVJUMPTABLENODE>();
    LexSkipBlanks();
    LexIdentToken(ScriptTokenBuffer, ScriptTokenBufferSize);
    entry->m_label = UpperToken();
    LexSkipBlanks();
    for (;;) {
        int c = LexGetcNoComment();
        // The loop goes on to the line end even after the text is full, so the next read starts on
        // a new line.
        if (c == '\n' || c == 0)
            break;
        // Longer text is cut: no operation reads it.
        if (entry->m_text.size() + 1 < ScriptTokenBufferSize)
            entry->m_text.push_back(static_cast<char16_t>(c));
    }
    m_jumpTable.InsertBefore(nullptr, entry.release());
}

// left operand, blanks, a two-character operator, blanks, right operand; the rest of the line
// is ignored. An empty operand reads as 0. The operator never takes the line end, so that a
// short line cannot swallow the next one.
void ScriptStateGroup::ReadCondition(IVCondition& condition)
{
    LexIdentToken(ScriptTokenBuffer, ScriptTokenBufferSize);
    condition.m_left = UpperToken();
    LexSkipBlanks();

    auto operatorByte = [this]() {
        int c = LexGetc();
        if (c == '\n' || c == 0) {
            // The line end goes back so that LexSkipLine at the end of ReadCondition finds it; -1
            // matches no operator character.
            LexUngetc(c);
            return -1;
        }
        return c;
    };
    int first = operatorByte();
    uint8_t op = 0;
    if (first == '=') {
        // A leading '=' means equality whatever follows, but the second byte is still consumed, as
        // operators take two characters.
        operatorByte();
        op = IVEqual;
    } else if (first == '>' || first == '<') {
        int second = operatorByte();
        // A doubled sign is the strict comparison: ">>" is greater and ">=" greater or equal. "A
        // <> 3" reads '<', then '>', and becomes IVNotEqual.
        if (second == first)
            op = first == '>' ? IVGreater : IVLess;
        else if (second == '=')
            op = first == '>' ? IVGreaterEqual : IVLessEqual;
        else if (first == '<' && second == '>')
            op = IVNotEqual;
    }
    condition.m_operator = op;

    LexSkipBlanks();
    LexIdentToken(ScriptTokenBuffer, ScriptTokenBufferSize);
    condition.m_right = UpperToken();
    LexSkipLine();
}

// One judge record; false at the end of the text.
bool ScriptStateGroup::ReadJudgeRecord()
{
    // Blanks, empty lines and comment lines; gives the first other byte, which stays read.
    auto skipToContent = [this]() {
        int c;
        do
            c = LexGetcNoComment();
        while (c == ' ' || c == '\t' || c == '\n');
        return c;
    };
    int c = skipToContent();
    if (c == 0)
        return false;
    if (c != '#')
        throw ScriptError2(m_line, FormatError);

    // The record belongs to this pointer until it is complete, so an error in between frees it and
    // the list never holds a half-read one.
    auto record = std::make_unique<IVJUDGETABLENODE>();
    LexNumberToken(ScriptTokenBuffer, ScriptTokenBufferSize);
    record->m_id = ParseDecimalW(ScriptTokenBuffer);
    LexSkipLine();

    // The byte that ended the skipping is the first of the label, so it is put back before the
    // token is read.
    LexUngetc(skipToContent());
    LexIdentToken(ScriptTokenBuffer, ScriptTokenBufferSize);
    record->m_label = UpperToken();
    LexSkipLine();

    int count = 0;
    for (;;) {
        c = skipToContent();
        // Also put back when it is '#', because the next call must find that byte to recognise its
        // record.
        LexUngetc(c);
        if (c == 0 || c == '#')
            break;
        // Checked before the slot is written: a full record may still end here, and only one
        // condition more throws.
        if (count == IVJUDGETABLENODE::MaxConditions)
            throw ScriptError2(m_line, FormatError);
        ReadCondition(record->m_conditions[count++]);
    }
    record->m_count = count;
    m_judgeTable.InsertBefore(nullptr, record.release());
    return true;
}

void ScriptStateGroup::ParseIVTables()
{
    // The count alone separates the tables: with a line too few, the first judge line would be
    // read as a jump line.
    for (int i = 0; i < IVJumpTableSize; ++i)
        ReadJumpLine();
    while (ReadJudgeRecord()) {
    }
}

// Entries are added to what the lists already hold, and those read before an error stay there. The
// error is kept in m_lastCompileError and raised again with the given file name, or an empty one
// for null.
void ScriptStateGroup::LoadIVTables(const char* text, size_t size, const char16_t* fileName)
{
    LexStart(text, size);
    try {
        ParseIVTables();
    } catch (const ScriptError2& error) {
        m_lastCompileError = error;
        const char16_t* name = fileName ? fileName : u"";
        DebugPrintLine(u"%s(%d): Compile Error: %s\n", name, static_cast<int>(error.m_line), error.m_message);
        RaiseException(name, static_cast<int>(error.m_line), 0, u"%s", error.m_message);
    }
}

ScriptStateNode* ScriptStateGroup::JudgeJump(int32_t value)
{
    const std::u16string* label = nullptr;
    for (IVJUDGETABLENODE* record = m_judgeTable.Head(); record; record = record->Next()) {
        if (record->Matches(value)) {
            // The first match wins, so the order of records in the text decides between several
            // that fit.
            label = &record->m_label;
            break;
        }
    }
    if (!label) {
        IVJUMPTABLENODE* entry = m_jumpTable.GetAt(value);
        if (!entry) {
            // No line of the table answers the value: name the value itself.
            char16_t number[16];
            Format16(number, 16, u"%d", value);
            throw ScriptError2(0, u"ラベルが見つかりません。[%s]", number);
        }
        label = &entry->m_label;
    }
    // The tables hold upper-cased labels, which works because FindLabel ignores ASCII case. A
    // matched record whose label is missing from the script throws; the jump table is not tried.
    if (ScriptStateNode* target = FindLabel(label->c_str()))
        return target;
    throw ScriptError2(0, u"ラベルが見つかりません。[%s]", label->c_str());
}

}
