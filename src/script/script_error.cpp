/*
 * Formats script errors into a fixed buffer, and debug lines into a string cut to fit.
 */
#include "script/script_error.h"

#include "lib/exception.h"
#include "platform/format.h"

#include <cstdarg>
#include <string>

namespace TextScript {

ScriptError2::ScriptError2(uint32_t line, const char16_t* format, ...)
    : m_line(line)
{
    va_list args;
    va_start(args, format);
    FormatV16(m_message, MessageCapacity, format, args);
    va_end(args);
}

}

void DebugPrintLine(const char16_t* format, ...)
{
    // DebugPrintf keeps 127 units.
    constexpr size_t Longest = 127;
    va_list args;
    va_start(args, format);
    std::u16string line = FormatString16V(format, args);
    va_end(args);
    if (line.size() > Longest) {
        // A 200-unit line keeps 126 units plus the line end, or 125 when the 126th is a high
        // surrogate.
        size_t keep = Longest - 1;
        // Never leave half of a surrogate pair.
        if (line[keep - 1] >= 0xD800 && line[keep - 1] <= 0xDBFF)
            --keep;
        line.resize(keep);
        line.push_back(u'\n');
    }
    // The text goes through %s, so a percent sign in it is not formatted again.
    DebugPrintf(u"%s", line.c_str());
}
