// fuzz-link: morun_script
// Compiles arbitrary bytes; the text is an exact-size copy, so any read past it shows.
#include "lib/exception.h"
#include "script/script_group.h"
#include "script/variables.h"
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
    {
        TextScript::ScriptStateGroup group;
        try {
            group.Compile(text.get(), size, u"fuzz.txt");
        } catch (const ExceptionHandle&) {
        }
    }
    LiveVariables.Clear();
    return 0;
}
