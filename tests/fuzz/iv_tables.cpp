// fuzz-link: morun_script
// Loads arbitrary bytes as "iv.txt" and judges a few values against an empty script.
#include "lib/exception.h"
#include "script/script_group.h"
#include "script/variables.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <memory>

// The bytes are loaded as tables, prepared, and judged with the 45 values from -22 to 22. A
// ScriptError2 from one value lets the next be tried, while an ExceptionHandle from loading or
// preparing ends the judging.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    std::unique_ptr<char[]> text(new char[size]);
    if (size)
        memcpy(text.get(), data, size);
    {
        TextScript::ScriptStateGroup group;
        try {
            group.LoadIVTables(text.get(), size, u"iv.txt");
            group.Prepare();
            for (int32_t value = -22; value <= 22; ++value) {
                try {
                    group.JudgeJump(value);
                } catch (const TextScript::ScriptError2&) {
                }
            }
        } catch (const ExceptionHandle&) {
        }
    }
    // This global outlives the group, so clearing it keeps one input's variables from reaching the
    // next.
    LiveVariables.Clear();
    return 0;
}
