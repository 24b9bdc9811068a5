// The fatal-error record, thrown by value, and the two small reporting outlets.
#pragma once

#include "platform/window_types.h"

#include <cstdint>

template <class CharT>
struct ExceptionHandleT;

template <>
struct ExceptionHandleT<char16_t> {
    char16_t Source[256];
    int32_t Line;
    void* Ptr;
    char16_t Message[256];
    int32_t Type;  // 0 an error, 1 a quiet end that is never reported

    // Zeroes everything, so a record filled in a catch block holds no stale fields.
    ExceptionHandleT();
    ExceptionHandleT(const char16_t* source, int line);

    ExceptionHandleT* Format(ExceptionHandleT* out, int type, void* ptr, const char16_t* format, ...);
};

using ExceptionHandle = ExceptionHandleT<char16_t>;

// A record whose "Exception Error:" lines were written where it was first caught, thrown on so
// that it still ends the program; catchers that report records leave this one out.
struct ReportedExceptionHandle : ExceptionHandle {
    explicit ReportedExceptionHandle(const ExceptionHandle& record) : ExceptionHandle(record) {}
};

// Builds the record from source and line, formats it and throws it.
[[noreturn]] void RaiseException(const char16_t* source, int line, int type, const char16_t* format, ...);

// Formats into at most 127 units (cut, never overrun) and writes it to the debugger output.
void DebugPrintf(const char16_t* format, ...);

// The six "Exception Error:" lines; a record of type 1 writes nothing.
void ReportException(const ExceptionHandle& record);

// Formats into at most 1023 units and shows it in a message box with an OK button.
int ErrorBox(HWND owner, const char16_t* caption, const char16_t* format, ...);
