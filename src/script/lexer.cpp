#include "script/lexer.h"

#include "platform/text.h"
#include "script/record_arena.h"
#include "script/script_error.h"
#include "script/script_group.h"

#include <cstdint>
#include <string>

using TextScript::ScriptStateGroup;

const ScriptKeyword ScriptKeywordTable[ScriptKeywordCount] = {
    { u"GRP", ScriptToken::GRP },
    { u"CHR", ScriptToken::CHR },
    { u"CHL", ScriptToken::CHL },
    { u"LAB", ScriptToken::LAB },
    { u"WAV", ScriptToken::WAV },
    { u"PST", ScriptToken::PST },
    { u"SEL", ScriptToken::SEL },
    { u"RMS", ScriptToken::RMS },
    { u"CLM", ScriptToken::CLM },
    { u"LGR", ScriptToken::LGR },
    { u"VOI", ScriptToken::VOI },
    { u"FLS", ScriptToken::FLS },
    { u"JMP", ScriptToken::JMP },
    { u"RJP", ScriptToken::RJP },
    { u"PJP", ScriptToken::PJP },
    { u"RSP", ScriptToken::RSP },
    { u"RST", ScriptToken::RST },
    { u"RSX", ScriptToken::RSX },
    { u"SFS", ScriptToken::SFS },
    { u"DON", ScriptToken::DON },
    { u"DOF", ScriptToken::DOF },
    { u"TOF", ScriptToken::TOF },
    { u"IVG", ScriptToken::IVG },
    { u"SSL", ScriptToken::SSL },
    { u"END", ScriptToken::END },
    { u"END1", ScriptToken::END1 },
    { u"END2", ScriptToken::END2 },
    { u"SED", ScriptToken::SED },
    { u"DGR", ScriptToken::DGR },
    { u"S1A", ScriptToken::S1A },
    { u"S1B", ScriptToken::S1B },
    { u"S1M", ScriptToken::S1M },
    { u"S2A", ScriptToken::S2A },
    { u"S2B", ScriptToken::S2B },
    { u"S2M", ScriptToken::S2M },
};

char16_t ScriptTokenBuffer[ScriptTokenBufferSize];

char16_t* NewTokenText(const char16_t* text)
{
    return NewTokenText(text, StrLen16(text));
}

char16_t* NewTokenText(const char16_t* text, size_t length)
{
    auto* copy = new char16_t[length + 1];
    // Most tokens are a few units long: a plain loop beats a block copy's start-up.
    for (size_t i = 0; i < length; ++i)
        copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

void FreeTokenText(char16_t* text)
{
    delete[] text;
}

namespace {

constexpr unsigned char SharpLead = 0x81;
constexpr unsigned char SharpTrail = 0x94;


// Keywords are three or four ASCII letters and digits: packed into one number each (units are
// never 0, so lengths cannot collide), a keyword is found in a small hash table of the numbers.
constexpr size_t KeywordMaxLength = 4;

uint64_t PackKeyword(const char16_t* text, size_t length)
{
    uint64_t key = 0;
    for (size_t i = 0; i < length; ++i)
        key = key << 16 | text[i];
    return key;
}

class PackedKeywords {
public:
    PackedKeywords()
    {
        for (int& row : m_rows)
            row = -1;
        // In table order, so that of two equal rows the first would be the one found.
        for (int i = 0; i < ScriptKeywordCount; ++i) {
            uint64_t key = PackKeyword(ScriptKeywordTable[i].name, StrLen16(ScriptKeywordTable[i].name));
            size_t slot = Slot(key);
            while (m_rows[slot] >= 0 && m_keys[slot] != key)
                slot = (slot + 1) % SlotCount;
            if (m_rows[slot] < 0) {
                m_keys[slot] = key;
                m_rows[slot] = i;
            }
        }
    }

    // The row of the keyword, or -1.
    int Find(uint64_t key) const
    {
        for (size_t slot = Slot(key); m_rows[slot] >= 0; slot = (slot + 1) % SlotCount) {
            if (m_keys[slot] == key)
                return m_rows[slot];
        }
        return -1;
    }

private:
    static constexpr size_t SlotCount = 128;
    static size_t Slot(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 57); }

    uint64_t m_keys[SlotCount] {};
    int m_rows[SlotCount];  // -1: an empty slot
};

// Skips a comment to its line end and leaves the line end to be read as NL (or the end).
void SkipComment(ScriptStateGroup& group)
{
    if (group.LexSkipLine() == '\n')
        group.LexUngetc('\n');
}

// The rest of the line, converted from code page 932 into the token buffer and cut to it.
// The line end is left for the next token.
void ReadSharpLine(ScriptStateGroup& group)
{
    std::string bytes;
    int c;
    while ((c = group.LexGetc()) != '\n' && c != 0)
        bytes.push_back(static_cast<char>(c));
    group.LexUngetc(c);
    StrCopy16(ScriptTokenBuffer, ScriptTokenBufferSize, Cp932ToUtf16(bytes));
}

// The rest of the line, one byte per unit, into the token buffer (cut when too long).
void ReadSlashLine(ScriptStateGroup& group)
{
    size_t length = 0;
    int c;
    while ((c = group.LexGetc()) != '\n' && c != 0) {
        if (length + 1 < ScriptTokenBufferSize)
            ScriptTokenBuffer[length++] = static_cast<char16_t>(c);
    }
    ScriptTokenBuffer[length] = 0;
    group.LexUngetc(c);
}

// Where the texts of WORD and TEXT go: the heap (new[]), or an arena.
class TextMaker {
public:
    explicit TextMaker(ScriptRecordArena* arena)
        : m_arena(arena)
    {
    }

    char16_t* Copy(const char16_t* text, size_t length) const
    {
        if (!m_arena)
            return NewTokenText(text, length);
        char16_t* copy = m_arena->CopyText(text, length);
        if (!copy)
            throw std::bad_alloc();
        return copy;
    }

    // The bytes converted from code page 932, which never gives more units than bytes.
    char16_t* Convert(const std::string& bytes) const
    {
        if (!m_arena) {
            thread_local std::u16string units;
            units.resize(bytes.size());
            size_t length = Cp932ToUtf16(bytes.data(), bytes.size(), units.data());
            return NewTokenText(units.data(), length);
        }
        char16_t* text = m_arena->BeginText(bytes.size());
        if (!text)
            throw std::bad_alloc();
        m_arena->EndText(text, Cp932ToUtf16(bytes.data(), bytes.size(), text));
        return text;
    }

private:
    ScriptRecordArena* m_arena;
};

// A message: its line and every following line that begins with a lead byte, joined by LF.
// The line end after the last line is pushed back so that NL follows and the line count stands
// at the message's last line.
char16_t* ReadMessage(ScriptStateGroup& group, int first, const TextMaker& make)
{
    thread_local std::string bytes;  // kept between messages, so that it rarely grows
    bytes.clear();
    int c = first;
    for (;;) {
        if (c != '\n' && c != 0) {
            bytes.push_back(static_cast<char>(c));
            group.LexReadLineBytes(bytes);
            c = group.LexGetc();
        }
        int next = group.LexGetc();
        if (!IsLeadByte932(static_cast<unsigned char>(next))) {
            group.LexUngetc(next);
            group.LexUngetc('\n');
            break;
        }
        bytes.push_back('\n');
        c = next;
    }
    return make.Convert(bytes);
}

// The keyword whose first byte, first, was just read.
int Keyword(ScriptStateGroup& group, int first)
{
    static const PackedKeywords packed;
    // The buffer is upper-cased and holds no other letters, so an exact match is a match that
    // ignores case.
    size_t length = group.LexUpperIdentTokenAfter(first, ScriptTokenBuffer, ScriptTokenBufferSize);
    if (length <= KeywordMaxLength) {
        int row = packed.Find(PackKeyword(ScriptTokenBuffer, length));
        if (row >= 0)
            return ScriptKeywordTable[row].token;
    }
    throw TextScript::ScriptError2(group.LexLine(), u"コマンド名が違います。");
}

}

namespace {

int Lex(ScriptTokenValue* value, ScriptStateGroup* group, const TextMaker& make)
{
    value->text = nullptr;
    for (;;) {
        group->LexSkipBlanks();
        int c = group->LexGetc();
        if (c == 0)
            return ScriptToken::End;

        if (c == SharpLead) {
            int next = group->LexGetc();
            if (next == SharpTrail) {
                ReadSharpLine(*group);
                value->text = ScriptTokenBuffer;
                return ScriptToken::SHARPLINE;
            }
            group->LexUngetc(next);
        }
        if (IsLeadByte932(static_cast<unsigned char>(c))) {
            value->text = ReadMessage(*group, c, make);
            return ScriptToken::TEXT;
        }
        if (c == '\n')
            return ScriptToken::NL;
        if (c == '@')
            return ScriptToken::AT;

        if (c == '/') {
            int second = group->LexGetc();
            if (second != '/') {
                group->LexUngetc(second);
                return '/';
            }
            int third = group->LexGetc();
            if (third != '/') {
                group->LexUngetc(third);
                SkipComment(*group);
                continue;
            }
            int fourth = group->LexGetc();
            if (fourth != '/') {
                group->LexUngetc(fourth);
                SkipComment(*group);
                continue;
            }
            ReadSlashLine(*group);
            value->text = ScriptTokenBuffer;
            return ScriptToken::SLASHLINE;
        }

        if (c == '.') {
            int next = group->LexGetc();
            if (ScriptStateGroup::IsLetterByte(next) || next == '_')
                return Keyword(*group, next);
            // Not a command: the dot is dropped.
            c = next;
        }

        if (ScriptStateGroup::IsDigitByte(c)) {
            size_t length = group->LexNumberTokenAfter(c, ScriptTokenBuffer, ScriptTokenBufferSize);
            value->text = make.Copy(ScriptTokenBuffer, length);
            return ScriptToken::WORD;
        }
        if (ScriptStateGroup::IsLetterByte(c)) {
            size_t length = group->LexUpperIdentTokenAfter(c, ScriptTokenBuffer, ScriptTokenBufferSize);
            value->text = make.Copy(ScriptTokenBuffer, length);
            return ScriptToken::WORD;
        }
        return c;
    }
}

}

int yylex(ScriptTokenValue* value, ScriptStateGroup* group)
{
    return Lex(value, group, TextMaker(nullptr));
}

int ScriptLex(ScriptTokenValue* value, ScriptStateGroup* group, ScriptRecordArena& arena)
{
    return Lex(value, group, TextMaker(&arena));
}
