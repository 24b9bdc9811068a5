// printf with the conventions of the Windows wide printf family:
//   %s a UTF-16 string (also %ls), %hs a narrow code page 932 string (its width and precision
//   count bytes), %c a UTF-16 unit,
//   %hc a narrow byte, %d %i %u %x %X with h/l/ll/I64/z sizes, %p (fixed width, upper case),
//   %%; flags '-', '0', '+', ' ', '#'; width and precision, '*' for either.
// It never writes past `capacity` units and always ends the buffer with a NUL (capacity > 0).
// Returns the units written, NUL excluded.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

size_t FormatV16(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);
size_t Format16(char16_t* buffer, size_t capacity, const char16_t* format, ...);

// The whole result without a length limit.
std::u16string FormatString16V(const char16_t* format, va_list args);
std::u16string FormatString16(const char16_t* format, ...);
