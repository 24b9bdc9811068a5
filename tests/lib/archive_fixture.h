// Helpers for the archive tests: archives written byte by byte (without the writer), and
// reading entries back.
#pragma once

#include "lib/archive.h"
#include "sample_data.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace archive_test {

inline void PutLe16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

inline void PutLe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Writes bytes at offset, growing the file with zeros.
inline void PutAt(std::string& file, size_t offset, const std::string& bytes)
{
    if (file.size() < offset + bytes.size())
        file.resize(offset + bytes.size(), '\0');
    file.replace(offset, bytes.size(), bytes);
}

struct Raw5 {
    std::string name;  // code page 932 bytes, padded with spaces to 20
    bool folder;
    uint32_t first;  // sector or first child
    uint32_t size;
    uint32_t count;  // unpacked size or child count
};

// Header and records of a version 5 archive; scrambled here, not by the library.
inline std::string BuildIndex5(uint8_t flags, const std::vector<Raw5>& records, int countField = -1)
{
    std::string out(4 + records.size() * 32, '\0');
    out[0] = char(flags);
    out[1] = 5;
    PutLe16(out, 2, uint16_t(countField < 0 ? records.size() : size_t(countField)));
    for (size_t i = 0; i < records.size(); ++i) {
        size_t at = 4 + i * 32;
        std::string name = records[i].name;
        name.resize(20, ' ');
        if (records[i].folder)
            name[0] = char(uint8_t(name[0]) | 0x80);
        out.replace(at, 20, name);
        PutLe32(out, at + 20, records[i].first);
        PutLe32(out, at + 24, records[i].size);
        PutLe32(out, at + 28, records[i].count);
    }
    if (flags & 1)
        for (size_t i = 0; i + 4 < out.size(); ++i)
            out[4 + i] = char(uint8_t(out[4 + i]) ^ uint8_t(SafScrambleStart5 + i % 60));
    return out;
}

struct Raw6 {
    uint32_t nameWord;  // offset in the name block, bit 31 folder
    uint32_t first;
    uint32_t size;
    uint32_t count;
};

inline std::string BuildIndex6(uint8_t flags, const std::vector<Raw6>& records, const std::string& names,
                               int countField = -1, int64_t nameSizeField = -1)
{
    std::string out(8 + records.size() * 16, '\0');
    out[0] = char(flags);
    out[1] = 6;
    PutLe16(out, 2, uint16_t(countField < 0 ? records.size() : size_t(countField)));
    PutLe32(out, 4, uint32_t(nameSizeField < 0 ? names.size() : size_t(nameSizeField)));
    for (size_t i = 0; i < records.size(); ++i) {
        size_t at = 8 + i * 16;
        PutLe32(out, at, records[i].nameWord);
        PutLe32(out, at + 4, records[i].first);
        PutLe32(out, at + 8, records[i].size);
        PutLe32(out, at + 12, records[i].count);
    }
    std::string block = names;
    if (flags & 1) {
        for (size_t i = 0; i + 8 < out.size(); ++i)
            out[8 + i] = char(uint8_t(out[8 + i]) ^ uint8_t(SafScrambleStart6 + i % 16));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(uint8_t(block[i]) ^ uint8_t(SafScrambleStartNames6 - i));
    }
    return out + block;
}

// The whole unpacked entry, or nothing when it cannot be read.
inline std::optional<std::string> ReadEntry(IArchive* archive, const char16_t* path)
{
    size_t size = 0;
    void* data = ReadArchiveFile(archive, path, nullptr, &size);
    if (!data)
        return std::nullopt;
    std::string bytes(static_cast<const char*>(data), size);
    std::free(data);
    return bytes;
}

using saf::WordText;

inline std::string NoiseBytes(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    uint32_t x = seed | 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xFF);
    }
    return out;
}

} // namespace archive_test
