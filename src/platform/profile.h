// The ini profile: a UTF-8 text (an optional byte-order mark is kept) of "[section]" headers and
// "key=value" lines. Sections and keys match without regard to ASCII case; the first of two
// equal keys wins. Lines starting with ";" are comments. CR LF and LF line ends are read.
#pragma once

#include <cstdint>

// Copies the value of key in section into buffer, or defaultText (trailing blanks removed; null
// is empty) when the file, the section or the key is missing. A value loses its surrounding blanks
// and then one pair of matching quotes. The result is cut to size - 1 units and NUL-terminated;
// gives the units copied without the NUL (0 when size is 0).
uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultText,
    char16_t* buffer, uint32_t size, const char16_t* path);

// Sets key in section to value: in place when the key exists, else appended to the section, else
// in a new section at the end; creates the file when missing. Every other line is kept byte for
// byte. The new text goes to a temporary file in the same folder that is renamed over the old,
// so a crash leaves either the old or the new file. False when nothing was written: null
// arguments, a line break in any of them, an empty key or one holding "=" or starting with "["
// or ";", a section holding "]", or a file that cannot be read or replaced.
bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
    const char16_t* path);
