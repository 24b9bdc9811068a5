// Small helpers shared across the engine: UTF-16, code page 932 text, paths, whole files,
// a rectangle hit test and the one random generator.
#pragma once

#include "platform/file.h"
#include "platform/text.h"
#include "platform/window_types.h"

#include <cstddef>
#include <cstdint>

// A lead byte of a double-byte character in the ANSI code page (932).
inline bool isleadbyte(int c) { return IsLeadByte932(static_cast<unsigned char>(c)); }

// Writes one unit for a code point below 0x10000, else a surrogate pair; returns 1 or 2.
int EncodeUtf16(char16_t* out, uint32_t codePoint);

// Decodes one code point at text and returns the position after it, or null when length is 0.
// length counts units; a negative length means the text ends at its NUL. A high surrogate that
// is not followed by a low one (also at the end of the text) stands for itself, so the text is
// never read past its end.
const char16_t* Utf16NextCodePoint(const char16_t* text, int length, uint32_t* codePoint);

// Width of a NUL-terminated text in half-width cells: 1 below U+0100 and for the half-width
// forms U+FF61 to U+FF9F, 2 for everything else.
int Utf16DisplayWidth(const char16_t* text);

// Converts code page 932 bytes to UTF-16 like MultiByteToWideChar: a negative byteCount means up
// to and including the NUL; an outLength of 0 asks for the units needed. Returns the units
// written, or 0 when out is too small or there is nothing to convert.
int AnsiToWide(char16_t* out, int outLength, const char* bytes, int byteCount);

// Splits path into drive ("C:", 3 units), folder (up to and with the last separator), name and
// extension (from the last dot), of any length, and rebuilds it into out (capacity units, cut)
// from the given parts; a null part keeps the path's own, an empty one drops it.
void ReplacePathParts(char16_t* out, size_t capacity, const char16_t* path, const char16_t* drive,
                      const char16_t* folder, const char16_t* name, const char16_t* extension);

// Reads a whole file. With a buffer, the file must fit its capacity; without one, a new block
// of the file's size is allocated with malloc (the caller frees it). Stores the size and returns
// the data (not terminated), or null when the file cannot be opened, does not fit, or yields
// fewer bytes than its size.
void* LoadFile(const char16_t* path, void* buffer, size_t capacity, size_t* size);

// Seek origins, as the Win32 file pointer has them.
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

// Sets the file pointer; returns the new position, or -1 when that fails.
int64_t FileSeek64(PlatformFile& file, int64_t offset, uint32_t origin);

// The index of the first rectangle holding (x, y), right and bottom edges excluded; -1 when none.
int FindRectAt(const RECT* rectangles, int count, int x, int y);

// The next number of the shared generator, 0 to 32767. It starts from seed 1 and is never
// reseeded, so the sequence is the same on every run. Safe from any thread.
int Rand();

// Tests only: puts the generator back to its first state.
void ResetRandForTesting();
