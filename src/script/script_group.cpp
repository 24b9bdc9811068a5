#include "script/script_group.h"

#include "platform/text.h"

namespace TextScript {

namespace {

// Digit and identifier runs are ASCII, which code page 932 maps to the same code points, so the
// conversion is a plain widening.
void WidenAscii(char16_t* buffer, size_t capacity, const char* narrow)
{
    if (capacity == 0)
        return;
    size_t length = 0;
    for (; narrow[length] && length + 1 < capacity; ++length)
        buffer[length] = static_cast<unsigned char>(narrow[length]);
    buffer[length] = 0;
}

}

void ScriptStateGroup::LexStart(const char* text, size_t size)
{
    auto* start = reinterpret_cast<const unsigned char*>(text);
    if (!start)
        size = 0;
    m_textStart = start;
    m_textEnd = start + size;
    m_cursor = start;
    if (size > 0 && start[0] == 0)
        m_cursor = start + (size < HeaderSize ? size : HeaderSize);
    m_pushBackCount = 0;
    m_line = 1;
}

int ScriptStateGroup::LexPeekRaw() const
{
    if (m_cursor >= m_textEnd)
        return 0;
    return *m_cursor;
}

int ScriptStateGroup::LexGetc()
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

void ScriptStateGroup::LexReadLineBytes(std::string& out)
{
    while (m_pushBackCount > 0) {
        int c = m_pushBack[m_pushBackCount - 1];
        if (c == '\n' || c == 0)
            return;
        out.push_back(static_cast<char>(c));
        --m_pushBackCount;
    }
    const unsigned char* end = m_cursor;
    while (end < m_textEnd && *end != '\n' && *end != '\r' && *end != 0)
        ++end;
    out.append(reinterpret_cast<const char*>(m_cursor), size_t(end - m_cursor));
    m_cursor = end;
}

void ScriptStateGroup::LexUngetc(int c)
{
    // The lexer holds at most two; a fuller stack would only mean lost bytes, never an overrun.
    if (m_pushBackCount >= PushBackCapacity)
        return;
    m_pushBack[m_pushBackCount++] = static_cast<unsigned char>(c);
    if (c == '\n')
        --m_line;
}

void ScriptStateGroup::LexSkipSpace()
{
    int c;
    do
        c = LexGetc();
    while (c == ' ' || c == '\t' || c == '\n');
    LexUngetc(c);
}

void ScriptStateGroup::LexSkipBlanks()
{
    int c;
    do
        c = LexGetc();
    while (c == ' ' || c == '\t');
    LexUngetc(c);
}

int ScriptStateGroup::LexSkipLine()
{
    for (;;) {
        int c = LexGetc();
        if (c == '\n')
            return c;
        if (c == 0) {
            LexUngetc(0);
            return 0;
        }
    }
}

template <typename Accept>
void ScriptStateGroup::LexReadRun(char* buffer, size_t capacity, Accept accept)
{
    size_t length = 0;
    int c = LexGetc();
    for (; accept(c); c = LexGetc()) {
        if (length + 1 < capacity)
            buffer[length++] = static_cast<char>(c);
    }
    if (capacity > 0)
        buffer[length] = 0;
    LexUngetc(c);
}

void ScriptStateGroup::LexReadDigits(char* buffer, size_t capacity)
{
    LexReadRun(buffer, capacity, IsDigitByte);
}

void ScriptStateGroup::LexReadIdent(char* buffer, size_t capacity)
{
    LexReadRun(buffer, capacity, IsIdentByte);
}

void ScriptStateGroup::LexNumberToken(char16_t* buffer, size_t capacity)
{
    char narrow[NarrowTokenCapacity];
    LexReadDigits(narrow, sizeof narrow);
    WidenAscii(buffer, capacity, narrow);
}

void ScriptStateGroup::LexIdentToken(char16_t* buffer, size_t capacity)
{
    char narrow[NarrowTokenCapacity];
    LexReadIdent(narrow, sizeof narrow);
    WidenAscii(buffer, capacity, narrow);
}

int ScriptStateGroup::LexGetcNoComment()
{
    int c = LexGetc();
    if (c != '/')
        return c;
    int next = LexGetc();
    if (next != '/') {
        LexUngetc(next);
        return '/';
    }
    do
        c = LexGetc();
    while (c != '\n' && c != 0);
    return c;
}

}
