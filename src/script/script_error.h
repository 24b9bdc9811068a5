// The script error: a line of the script and a formatted message, thrown by value.
#pragma once

#include <cstdint>

namespace TextScript {

struct ScriptError2 {
    static constexpr int MessageCapacity = 1024;

    uint32_t m_line { 0 };
    char16_t m_message[MessageCapacity] {};

    ScriptError2() = default;
    // Formats with the wide printf conventions of platform/format.h; a long message is cut.
    ScriptError2(uint32_t line, const char16_t* format, ...);
};

}

// Writes one formatted line to the debugger output. A line longer than DebugPrintf takes is cut
// so that it still ends with its line end.
void DebugPrintLine(const char16_t* format, ...);
