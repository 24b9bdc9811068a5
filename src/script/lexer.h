// The script lexer: turns the text read by a ScriptStateGroup into tokens for the parser.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TextScript {
class ScriptStateGroup;
}
class ScriptRecordArena;

// Token numbers. Numbers below 256 are single bytes returned as themselves.
namespace ScriptToken {
enum : int {
    End = 0,
    WORD = 258,
    TEXT = 259,
    NL = 260,
    Unused = 261, // never returned
    SEL = 262,
    RMS = 263,
    CLM = 264,
    GRP = 265,
    CHR = 266,
    CHL = 267,
    LGR = 268,
    WAV = 269,
    VOI = 270,
    JMP = 271,
    RJP = 272,
    PJP = 273,
    PST = 274,
    RSP = 275,
    RST = 276,
    RSX = 277,
    SFS = 278,
    DON = 279,
    DOF = 280,
    TOF = 281,
    IVG = 282,
    SSL = 283,
    END = 284,
    END1 = 285,
    END2 = 286,
    SED = 287,
    DGR = 288,
    LAB = 289,
    SHARPLINE = 290,
    SLASHLINE = 291,
    AT = 292,
    FLS = 293,
    S1A = 294,
    S1B = 295,
    S1M = 296,
    S2A = 297,
    S2B = 298,
    S2M = 299,
};
}

struct ScriptKeyword {
    const char16_t* name;
    int token;
};

// Searched in this order; the first match wins.
constexpr int ScriptKeywordCount = 35;
extern const ScriptKeyword ScriptKeywordTable[ScriptKeywordCount];

// The text of the token last read by the number, identifier and line readers; shared with
// the loader of the jump tables.
constexpr size_t ScriptTokenBufferSize = 1024;
extern char16_t ScriptTokenBuffer[ScriptTokenBufferSize];

// One parser value: a pointer.
//   WORD, TEXT: a new heap string, owned by the receiver, who frees it with FreeTokenText.
//   SHARPLINE, SLASHLINE: points into ScriptTokenBuffer; never freed.
//   every other token: null.
union ScriptTokenValue {
    char16_t* text;
    void* pointer;
};
static_assert(sizeof(ScriptTokenValue) == sizeof(void*));

char16_t* NewTokenText(const char16_t* text);
char16_t* NewTokenText(const char16_t* text, size_t length);
void FreeTokenText(char16_t* text);

// The next token of the group's text; stores the token's value. An unknown keyword after a
// dot throws TextScript::ScriptError2.
int yylex(ScriptTokenValue* value, TextScript::ScriptStateGroup* group);
// The same, with the texts of WORD and TEXT made in arena: they go with it and are never freed
// one by one. Throws std::bad_alloc when the arena has no room left.
int ScriptLex(ScriptTokenValue* value, TextScript::ScriptStateGroup* group, ScriptRecordArena& arena);
