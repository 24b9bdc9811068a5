// A compiled script and the state it is compiled and run with: the list of command nodes, the
// lexer's reading primitives over a whole text held in memory, and the computed-jump tables.
#pragma once

#include "lib/exception.h"
#include "lib/list.h"
#include "script/iv_tables.h"
#include "script/record_arena.h"
#include "script/script_error.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace TextScript {

class ScriptStateGroup : public CDoubleListGroup<ScriptStateGroup, ScriptStateNode> {
public:
    // Run's page for "from the first node".
    static constexpr uint32_t FromStart = 0xFFFFFFFFu;

    // Texts whose first byte is 0 begin with a header of this size that is never read.
    static constexpr size_t HeaderSize = 128;
    // Bytes of one number or identifier, NUL included; longer ones are cut.
    static constexpr size_t NarrowTokenCapacity = 1024;
    static constexpr int PushBackCapacity = 4;

    ScriptStateGroup() = default;
    // Deletes every node, then the tables; the records of the arena go with it at once.
    ~ScriptStateGroup() override;

    ScriptStateGroup(const ScriptStateGroup&) = delete;
    ScriptStateGroup& operator=(const ScriptStateGroup&) = delete;

    // A node owned by this group but not yet in its list, at the lexer's line; null when no
    // room is left. The game makes its own node type here. The base makes its nodes in the
    // group's arena: deleting one only ends its life.
    virtual ScriptStateNode* NewNode();
    // Called first by every Run: no page yet, and every variable the judge table names exists.
    virtual void Prepare();
    // Called when a run ends without a script error.
    virtual void OnRunEnd();
    // Runs from the first node (FromStart, or page 0) or from the node after the page break
    // numbered page. Returns 0 at the end, 1 for back-to-title, 2 for a slot load. A script error
    // leaves as an ExceptionHandle.
    virtual int Run(uint32_t page);
    // The record that ended the last run (which then gave 0); empty when it ended otherwise.
    const std::optional<ExceptionHandle>& EndRecord() const { return m_endRecord; }

    // Compiles size bytes of Shift-JIS text (it ends earlier at a NUL) into the node list. Every
    // error is thrown as an ExceptionHandle; the nodes made up to it stay in the list.
    int Compile(const char* source, size_t size, const char16_t* fileName);
    // Reads "iv.txt" into the two tables, appending to what they hold.
    void LoadIVTables(const char* text, size_t size, const char16_t* fileName);
    // The node to go on at for a computed jump by value.
    ScriptStateNode* JudgeJump(int32_t value);
    // The page break before the label, so that running it starts the label's page; null when no
    // label of that name (ASCII case ignored) exists.
    ScriptStateNode* FindLabel(const char16_t* name);
    // The node after the page break numbered page; throws the missing-page script error.
    ScriptStateNode* PageStart(uint32_t page);

    const ScriptError2& LastCompileError() const { return m_lastCompileError; }
    IVJUMPTABLEGROUP& JumpTable() { return m_jumpTable; }
    IVJUDGETABLEGROUP& JudgeTable() { return m_judgeTable; }
    ScriptStateNode* CurrentNode() const { return m_currentNode; }
    // Where the compiled nodes, their parameters and their texts are made.
    ScriptRecordArena& RecordArena() { return m_records; }

    // The byte classes of script text: digits, ASCII letters, and identifier bytes.
    static constexpr bool IsDigitByte(int c) { return c >= '0' && c <= '9'; }
    static constexpr bool IsLetterByte(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static constexpr bool IsIdentByte(int c) { return IsLetterByte(c) || IsDigitByte(c) || c == '_' || c == '@'; }

    const char16_t* FileName() const { return m_fileName.c_str(); }
    void SetFileName(const char16_t* name) { m_fileName = name ? name : u""; }

    // Starts reading `size` bytes of text at line 1. The text ends at its first NUL or after
    // `size` bytes, whichever comes first; the text must outlive the reading.
    void LexStart(const char* text, size_t size);
    int32_t LexLine() const { return m_line; }

    // The next byte, 0 at the end of the text (again and again). CR LF and a lone CR are read
    // as LF; every LF read counts a line, every LF pushed back uncounts it.
    int LexGetc();
    void LexUngetc(int c);
    // Skip blanks, tabs and line ends / blanks and tabs; the first other byte is pushed back.
    void LexSkipSpace();
    void LexSkipBlanks();
    // Consumes up to and including the next LF; at the end the 0 is pushed back.
    // Returns the byte it stopped at: LF, or 0 at the end.
    int LexSkipLine();
    // Copy a run of digits / identifier bytes (letters, digits, "_", "@") into `buffer`,
    // cut to capacity - 1 bytes and terminated; the whole run is consumed either way and the
    // first other byte is pushed back.
    void LexReadDigits(char* buffer, size_t capacity);
    void LexReadIdent(char* buffer, size_t capacity);
    // The same runs, converted from code page 932 into `buffer` (cut, terminated); return the
    // units written.
    size_t LexNumberToken(char16_t* buffer, size_t capacity);
    size_t LexIdentToken(char16_t* buffer, size_t capacity);
    // The same for a run whose first byte, a digit or an identifier's first byte, was just read
    // and not pushed back; an identifier's letters are upper-cased on the way.
    size_t LexNumberTokenAfter(int first, char16_t* buffer, size_t capacity);
    size_t LexUpperIdentTokenAfter(int first, char16_t* buffer, size_t capacity);
    // As LexGetc, but "//" up to the line end is skipped and the LF (or the end) returned.
    int LexGetcNoComment();
    // Appends the bytes LexGetc would give up to the line end or the end of the text, which
    // are left unread.
    void LexReadLineBytes(std::string& out);

protected:
    // First, so that it goes last: every record of the group lives in it.
    ScriptRecordArena m_records;
    std::u16string m_fileName;

    int32_t m_line { 1 };
    const unsigned char* m_cursor { nullptr };
    const unsigned char* m_textStart { nullptr };
    const unsigned char* m_textEnd { nullptr };
    unsigned char m_pushBack[PushBackCapacity] {};
    int32_t m_pushBackCount { 0 };

    ScriptError2 m_lastCompileError;
    IVJUMPTABLEGROUP m_jumpTable;
    IVJUDGETABLEGROUP m_judgeTable;
    ScriptStateNode* m_currentNode { nullptr };
    std::optional<ExceptionHandle> m_endRecord;

private:
    void DeclareJudgeVariables();
    void ParseIVTables();
    void ReadJumpLine();
    bool ReadJudgeRecord();
    void ReadCondition(IVCondition& condition);

    template <typename Unit, typename Accept>
    size_t LexReadRun(Unit* buffer, size_t capacity, Accept accept);
    template <typename Accept, typename Map>
    size_t LexReadRunAfter(int first, char16_t* buffer, size_t capacity, Accept accept, Map map);
    int LexPeekRaw() const { return m_cursor < m_textEnd ? *m_cursor : 0; }
};

inline int ScriptStateGroup::LexGetc()
{
    if (m_pushBackCount > 0) {
        int c = m_pushBack[--m_pushBackCount];
        if (c == '\n')
            ++m_line;
        return c;
    }
    int c = LexPeekRaw();
    // The cursor stays on the end, so every later read sees it again.
    if (c == 0)
        return 0;
    ++m_cursor;
    if (c == '\r') {
        if (LexPeekRaw() == '\n')
            ++m_cursor;
        c = '\n';
    }
    if (c == '\n')
        ++m_line;
    return c;
}

inline void ScriptStateGroup::LexUngetc(int c)
{
    // The lexer holds at most two; a fuller stack would only mean lost bytes, never an overrun.
    if (m_pushBackCount >= PushBackCapacity)
        return;
    m_pushBack[m_pushBackCount++] = static_cast<unsigned char>(c);
    if (c == '\n')
        --m_line;
}

}
