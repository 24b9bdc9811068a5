// fuzz-link: morun_script
// Lexes arbitrary bytes to the end; the text is an exact-size copy, so any read past it shows.
#include "script/lexer.h"
#include "script/script_error.h"
#include "script/script_group.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    std::unique_ptr<char[]> text(new char[size]);
    if (size)
        memcpy(text.get(), data, size);
    TextScript::ScriptStateGroup group;
    group.LexStart(text.get(), size);
    // Every token consumes at least one byte, so the end comes within size + 1 tokens.
    for (size_t count = 0; count <= size + 1; ++count) {
        ScriptTokenValue value;
        int token;
        try {
            token = yylex(&value, &group);
        } catch (const TextScript::ScriptError2&) {
            continue;
        }
        if (token == ScriptToken::WORD || token == ScriptToken::TEXT)
            FreeTokenText(value.text);
        if (token == ScriptToken::End)
            return 0;
    }
    __builtin_trap(); // the lexer did not reach the end
}
