/*
 * Covers UTF-16 coding and measuring, code page 932 decoding, path rebuilding, whole-file loading,
 * rectangle hits and random numbers. Utf16DisplayWidth steps through its text with
 * Utf16NextCodePoint, while AnsiToWide and ReplacePathParts build their result in a local string
 * before copying it out. Failures the code detects come back as null, 0 or -1. The generator's
 * seed is the one value that outlasts a call, and a mutex guards it.
 */
#include "lib/helpers.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }


} // namespace

int EncodeUtf16(char16_t* out, uint32_t codePoint)
{
    if (codePoint < 0x10000) {
        out[0] = char16_t(codePoint);
        return 1;
    }
    // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 that a pair leaves out. U+1F600
    // gives 0x7D + 0xD7C0 = 0xD83D, then 0x200 + 0xDC00 = 0xDE00.
    out[0] = char16_t(((codePoint >> 10) + 0xD7C0) & 0xFFFF);
    out[1] = char16_t(((codePoint & 0x3FF) + 0xDC00) & 0xFFFF);
    return 2;
}

const char16_t* Utf16NextCodePoint(const char16_t* text, int length, uint32_t* codePoint)
{
    if (length == 0)
        return nullptr;
    uint32_t first = text[0];
    // With a negative length a NUL ends the text, and a NUL is no low surrogate.
    if (IsHighSurrogate(first) && length != 1 && IsLowSurrogate(text[1])) {
        *codePoint = ((first - 0xD7C0) << 10) | (uint32_t(text[1]) - 0xDC00);
        return text + 2;
    }
    *codePoint = first;
    return text + 1;
}

int Utf16DisplayWidth(const char16_t* text)
{
    int width = 0;
    for (;;) {
        uint32_t codePoint = 0;
        text = Utf16NextCodePoint(text, -1, &codePoint);
        if (codePoint == 0)
            return width;
        bool narrow = codePoint < 0x100 || (codePoint >= 0xFF61 && codePoint <= 0xFF9F);
        width += narrow ? 1 : 2;
    }
}

int AnsiToWide(char16_t* out, int outLength, const char* bytes, int byteCount)
{
    if (!bytes || byteCount == 0 || outLength < 0)
        return 0;
    // The + 1 takes the NUL along, so "AB" with a byteCount of -1 yields 3 units; with a count
    // given, out ends in a NUL only if the bytes do.
    size_t count = byteCount < 0 ? std::char_traits<char>::length(bytes) + 1 : size_t(byteCount);
    std::u16string wide = Cp932ToUtf16(std::string_view(bytes, count));
    if (outLength == 0)
        return int(wide.size());
    if (wide.size() > size_t(outLength))
        return 0;
    wide.copy(out, wide.size());
    return int(wide.size());
}

void ReplacePathParts(char16_t* out, size_t capacity, const char16_t* path, const char16_t* drive,
                      const char16_t* folder, const char16_t* name, const char16_t* extension)
{
    // The parts are as long as the path's own; only the output buffer limits the result.
    std::u16string ownDrive, ownFolder, ownName, ownExtension;

    const char16_t* p = path ? path : u"";
    const char16_t* end = p + StrLen16(p);
    if (end - p >= 2 && p[1] == u':') {
        ownDrive.assign(p, 2);
        p += 2;
    }
    const char16_t* nameStart = p;
    for (const char16_t* q = p; q < end; ++q)
        if (IsSeparator(*q))
            nameStart = q + 1;
    ownFolder.assign(p, nameStart);
    // The search starts after the last separator, so a dot in a folder name starts no extension:
    // "a.b/c" has the name "c", and dot stays at end.
    const char16_t* dot = end;
    for (const char16_t* q = nameStart; q < end; ++q)
        if (*q == u'.')
            dot = q;
    ownName.assign(nameStart, dot);
    ownExtension.assign(dot, end);

    drive = drive ? drive : ownDrive.c_str();
    folder = folder ? folder : ownFolder.c_str();
    name = name ? name : ownName.c_str();
    extension = extension ? extension : ownExtension.c_str();

    std::u16string result;
    if (drive[0] != 0) {
        result += drive[0];
        result += u':';
    }
    if (folder[0] != 0) {
        result += folder;
        if (!IsSeparator(result.back()))
            result += u'/';
    }
    result += name;
    if (extension[0] != 0) {
        if (extension[0] != u'.')
            result += u'.';
        result += extension;
    }
    // out is written last, so it may be the same buffer as path or one of the parts.
    StrCopy16(out, capacity, result);
}

void* LoadFile(const char16_t* path, void* buffer, size_t capacity, size_t* size)
{
    PlatformFile file;
    if (!path || !file.Open(path, FileAccess::Read))
        return nullptr;
    int64_t fileSize = file.Size();
    if (fileSize < 0 || uint64_t(fileSize) > SIZE_MAX)
        return nullptr;
    size_t bytes = size_t(fileSize);
    if (buffer && bytes > capacity)
        return nullptr;
    // malloc(0) may return null, which would make an empty file look like a failure.
    void* data = buffer ? buffer : std::malloc(bytes ? bytes : 1);
    if (!data)
        return nullptr;
    // A short read can leave a caller's buffer partly overwritten; only a block allocated here is
    // freed.
    if (file.Read(data, bytes) != int64_t(bytes)) {
        if (!buffer)
            std::free(data);
        return nullptr;
    }
    if (size)
        *size = bytes;
    return data;
}

int64_t FileSeek64(PlatformFile& file, int64_t offset, uint32_t origin)
{
    switch (origin) {
    case FILE_BEGIN: return file.Seek(offset, SeekFrom::Begin);
    case FILE_CURRENT: return file.Seek(offset, SeekFrom::Current);
    case FILE_END: return file.Seek(offset, SeekFrom::End);
    default: return -1;
    }
}

int FindRectAt(const RECT* rectangles, int count, int x, int y)
{
    for (int i = 0; i < count; ++i) {
        const RECT& r = rectangles[i];
        // With half-open edges, rectangles that merely share a border never both hold a point on
        // it, and one of zero width holds none.
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom)
            return i;
    }
    return -1;
}

namespace {

uint32_t randSeed = 1;

std::mutex& RandLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

int Rand()
{
    std::lock_guard guard(RandLock());
    // Unsigned arithmetic wraps at 2^32. From seed 1 the new seed is 2745024, and its upper half
    // gives 41 as the first number.
    randSeed = randSeed * 214013u + 2531011u;
    return int((randSeed >> 16) & 0x7FFF);
}

void ResetRandForTesting()
{
    std::lock_guard guard(RandLock());
    randSeed = 1;
}
