// UTF-16 text, the Windows code page 932 and fixed ASCII case rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The UTF-16 code unit used wherever the Windows program had wchar_t.
using WChar = char16_t;

size_t StrLen16(const char16_t* s);
// Copies src into dst (capacity units, NUL included), cutting it; always terminates when capacity > 0.
void StrCopy16(char16_t* dst, size_t capacity, const char16_t* src);
void StrCopy16(char16_t* dst, size_t capacity, std::u16string_view src);

// ASCII-only case rules; the process locale never takes part.
inline char16_t AsciiUpper16(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
inline char16_t AsciiLower16(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
int StrICmp16(const char16_t* a, const char16_t* b);
bool EqualsIgnoreCase16(std::u16string_view a, std::u16string_view b);

// A lead byte of a double-byte character in code page 932.
inline bool IsLeadByte932(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Code page 932 <-> UTF-16 through iconv's CP932. Invalid or cut-off input never fails:
// each bad byte (or unmappable character) becomes U+30FB (to UTF-16) or '?' (to CP932).
std::u16string Cp932ToUtf16(std::string_view bytes);
std::string Utf16ToCp932(std::u16string_view text);
// The same into out, which holds at least size units; returns the units written.
size_t Cp932ToUtf16(const char* bytes, size_t size, char16_t* out);

// UTF-8 for the outside world (file names, standard error, Qt). Bad sequences become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
