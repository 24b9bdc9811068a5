/*
 * Builds exception records with a source name, line, type, pointer and formatted message, throws
 * them as copies, and prints them to the debugger output or shows text in a box. Formatting goes
 * into fixed buffers, so long text is cut rather than refused.
 */
#include "lib/exception.h"

#include "platform/debug.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <cstdarg>

ExceptionHandleT<char16_t>::ExceptionHandleT() : Source{}, Line(0), Ptr(nullptr), Message{}, Type(0) {}

ExceptionHandleT<char16_t>::ExceptionHandleT(const char16_t* source, int line)
    : Source{}, Line(line), Ptr(nullptr), Message{}, Type(0)
{
    StrCopy16(Source, 256, source);
}

// Fills this record and then copies it whole to out, which must not be null; returning out lets
// the call stand inside a larger expression.
ExceptionHandleT<char16_t>* ExceptionHandleT<char16_t>::Format(ExceptionHandleT* out, int type, void* ptr,
                                                               const char16_t* format, ...)
{
    Type = type;
    Ptr = ptr;
    va_list args;
    va_start(args, format);
    FormatV16(Message, 256, format, args);
    va_end(args);
    *out = *this;
    return out;
}

void RaiseException(const char16_t* source, int line, int type, const char16_t* format, ...)
{
    ExceptionHandle raiser(source, line);
    ExceptionHandle thrown;
    raiser.Type = type;
    va_list args;
    va_start(args, format);
    FormatV16(raiser.Message, 256, format, args);
    va_end(args);
    thrown = raiser;
    throw thrown;
}

void DebugPrintf(const char16_t* format, ...)
{
    char16_t buffer[128];
    va_list args;
    va_start(args, format);
    FormatV16(buffer, 128, format, args);
    va_end(args);
    OutputDebugStringW(buffer);
}

namespace {

// The units of text that fit in `limit`, without ending on the first half of a surrogate pair.
int CutAtCodePoint(const char16_t* text, int limit)
{
    int n = 0;
    while (n < limit && text[n])
        ++n;
    // Stopping at limit with more text to come may split a pair: if the last of 116 units is a
    // first half, 115 is returned. limit must be at least 1 because text[n - 1] is read.
    if (n == limit && text[n] && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    return n;
}

} // namespace

void ReportException(const ExceptionHandle& record)
{
    if (record.Type == 1)
        return;
    DebugPrintf(u"Exception Error:\n");
    DebugPrintf(u"    Type: %d\n", record.Type);
    // The labelled text is cut so that each line keeps its line end within the 127 units.
    constexpr int Room = 116;
    // The label takes 10 units and the line end 1, so 10 + 116 + 1 exactly fills the 127 that
    // DebugPrintf can hold.
    DebugPrintf(u"  Source: %.*s\n", CutAtCodePoint(record.Source, Room), record.Source);
    DebugPrintf(u"    Line: %d\n", record.Line);
    DebugPrintf(u"     Ptr: %p\n", record.Ptr);
    DebugPrintf(u" Message: %.*s\n", CutAtCodePoint(record.Message, Room), record.Message);
}

int ErrorBox(HWND owner, const char16_t* caption, const char16_t* format, ...)
{
    char16_t buffer[1024];
    va_list args;
    va_start(args, format);
    FormatV16(buffer, 1024, format, args);
    va_end(args);
    return MessageBoxW(owner, buffer, caption, MB_OK);
}
