#include "script/script_group.h"

#include "platform/text.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace TextScript {

namespace {

// The byte classes as function objects, so that the run readers inline them.
constexpr auto DigitRun = [](int c) { return ScriptStateGroup::IsDigitByte(c); };
constexpr auto IdentRun = [](int c) { return ScriptStateGroup::IsIdentByte(c); };

// Identifier bytes by table: one load a byte in the loops that read most of a script's words.
struct IdentBytes {
    bool is[256] {};
    constexpr IdentBytes()
    {
        for (int c = 0; c < 256; ++c)
            is[c] = ScriptStateGroup::IsIdentByte(c);
    }
};
constexpr IdentBytes IdentByteTable;
constexpr auto IdentRunByTable = [](int c) { return IdentByteTable.is[static_cast<unsigned char>(c)]; };

constexpr auto Widen = [](int c) { return static_cast<char16_t>(c); };
constexpr auto WidenUpper = [](int c) { return static_cast<char16_t>(c - (unsigned(c - 'a') < 26u ? 32 : 0)); };

// The first line end ('\n' or '\r') or zero byte at or after p, or end. Message lines are most of a
// script's bytes, so they are searched eight bytes at a time.
const unsigned char* FindLineEnd(const unsigned char* p, const unsigned char* end)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    auto hasZero = [](uint64_t v) { return (v - ones) & ~v & highs; };
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            uint64_t found = hasZero(word) | hasZero(word ^ (ones * '\n')) | hasZero(word ^ (ones * '\r'));
            if (found)
                return p + std::countr_zero(found) / 8;  // the lowest flag is always a true match
            p += 8;
        }
    }
    while (p < end && *p != '\n' && *p != '\r' && *p != 0)
        ++p;
    return p;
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

void ScriptStateGroup::LexReadLineBytes(std::string& out)
{
    while (m_pushBackCount > 0) {
        int c = m_pushBack[m_pushBackCount - 1];
        if (c == '\n' || c == 0)
            return;
        out.push_back(static_cast<char>(c));
        --m_pushBackCount;
    }
    const unsigned char* end = FindLineEnd(m_cursor, m_textEnd);
    out.append(reinterpret_cast<const char*>(m_cursor), size_t(end - m_cursor));
    m_cursor = end;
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
    while (m_pushBackCount > 0) {
        int c = LexGetc();
        if (c != ' ' && c != '\t') {
            LexUngetc(c);
            return;
        }
    }
    // Blanks are never line ends, so they are skipped straight in the text.
    const unsigned char* p = m_cursor;
    while (p < m_textEnd && (*p == ' ' || *p == '\t'))
        ++p;
    m_cursor = p;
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

template <typename Unit, typename Accept>
size_t ScriptStateGroup::LexReadRun(Unit* buffer, size_t capacity, Accept accept)
{
    const size_t limit = capacity > 0 ? capacity - 1 : 0;
    size_t length = 0;
    bool ended = false;
    while (m_pushBackCount > 0 && !ended) {
        int c = LexGetc();
        if (accept(c)) {
            if (length < limit)
                buffer[length++] = static_cast<Unit>(c);
        } else {
            LexUngetc(c);
            ended = true;
        }
    }
    if (!ended) {
        // Run bytes are never line ends nor the end, so they are read straight from the text;
        // the byte that ends the run stays unread, as if pushed back.
        const unsigned char* p = m_cursor;
        for (; p < m_textEnd && accept(*p); ++p) {
            if (length < limit)
                buffer[length++] = static_cast<Unit>(*p);
        }
        m_cursor = p;
    }
    if (capacity > 0)
        buffer[length] = 0;
    return length;
}

template <typename Accept, typename Map>
size_t ScriptStateGroup::LexReadRunAfter(int first, char16_t* buffer, size_t capacity, Accept accept, Map map)
{
    if (capacity > NarrowTokenCapacity)
        capacity = NarrowTokenCapacity;
    if (capacity == 0)
        return 0;
    const size_t limit = capacity - 1;
    size_t length = 0;
    if (length < limit)
        buffer[length++] = map(first);
    if (m_pushBackCount > 0) {
        // Rare: the bytes after it were pushed back; read them the ordinary way.
        size_t rest = LexReadRun(buffer + length, capacity - length, [&](int c) { return accept(c); });
        for (size_t i = length; i < length + rest; ++i)
            buffer[i] = map(buffer[i]);
        return length + rest;
    }
    const unsigned char* p = m_cursor;
    for (; p < m_textEnd && accept(*p); ++p) {
        if (length < limit)
            buffer[length++] = map(*p);
    }
    m_cursor = p;
    buffer[length] = 0;
    return length;
}

size_t ScriptStateGroup::LexNumberTokenAfter(int first, char16_t* buffer, size_t capacity)
{
    return LexReadRunAfter(first, buffer, capacity, DigitRun, Widen);
}

size_t ScriptStateGroup::LexUpperIdentTokenAfter(int first, char16_t* buffer, size_t capacity)
{
    return LexReadRunAfter(first, buffer, capacity, IdentRunByTable, WidenUpper);
}

void ScriptStateGroup::LexReadDigits(char* buffer, size_t capacity)
{
    LexReadRun(buffer, capacity, DigitRun);
}

void ScriptStateGroup::LexReadIdent(char* buffer, size_t capacity)
{
    LexReadRun(buffer, capacity, IdentRun);
}

// Digit and identifier runs are ASCII, which code page 932 maps to the same code points, so the
// conversion is a plain widening, cut as the narrow buffer would cut it.
size_t ScriptStateGroup::LexNumberToken(char16_t* buffer, size_t capacity)
{
    return LexReadRun(buffer, capacity < NarrowTokenCapacity ? capacity : NarrowTokenCapacity, DigitRun);
}

size_t ScriptStateGroup::LexIdentToken(char16_t* buffer, size_t capacity)
{
    return LexReadRun(buffer, capacity < NarrowTokenCapacity ? capacity : NarrowTokenCapacity, IdentRun);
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
