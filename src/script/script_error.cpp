#include "script/script_error.h"

#include "platform/format.h"

#include <cstdarg>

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
