// A compiled script and the state it is compiled and run with. For now it holds the file
// name and the lexer: the reading primitives over a whole script text held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TextScript {

class ScriptStateGroup {
public:
    // Texts whose first byte is 0 begin with a header of this size that is never read.
    static constexpr size_t HeaderSize = 128;
    // Bytes of one number or identifier, NUL included; longer ones are cut.
    static constexpr size_t NarrowTokenCapacity = 1024;
    static constexpr int PushBackCapacity = 4;

    ScriptStateGroup() = default;
    virtual ~ScriptStateGroup() = default;

    ScriptStateGroup(const ScriptStateGroup&) = delete;
    ScriptStateGroup& operator=(const ScriptStateGroup&) = delete;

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
    // The same runs, converted from code page 932 into `buffer` (cut, terminated).
    void LexNumberToken(char16_t* buffer, size_t capacity);
    void LexIdentToken(char16_t* buffer, size_t capacity);
    // As LexGetc, but "//" up to the line end is skipped and the LF (or the end) returned.
    int LexGetcNoComment();

protected:
    std::u16string m_fileName;

    int32_t m_line { 1 };
    const unsigned char* m_cursor { nullptr };
    const unsigned char* m_textStart { nullptr };
    const unsigned char* m_textEnd { nullptr };
    unsigned char m_pushBack[PushBackCapacity] {};
    int32_t m_pushBackCount { 0 };

private:
    template <typename Accept>
    void LexReadRun(char* buffer, size_t capacity, Accept accept);
    int LexPeekRaw() const;
};

}
