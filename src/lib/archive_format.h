// The ".saf" archive format, shared by the readers and the tool that writes archives.
//
// Little-endian throughout. An archive starts at a base offset in its file (0, or inside the
// parent's entry for a nested archive); entry data lies in 2048-byte sectors from that base.
// The index is a tree: record 0 is the root folder, a folder's children are the records
// first .. first + count - 1.
#pragma once

#include "lib/combase.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t SafSectorSize = 2048;

constexpr uint8_t SafFlagScrambled = 0x01;  // the index is scrambled
constexpr uint8_t SafFlagLzss = 0x02;       // version 6: compressed entries are LZSS, else zlib

constexpr size_t SafHeader5Size = 4;   // flags, version, u16 record count
constexpr size_t SafHeader6Size = 8;   // the same, then u32 size of the name block
constexpr size_t SafRecord5Size = 32;  // char[20] name, u32 sector/first, u32 size, u32 unpacked/count
constexpr size_t SafRecord6Size = 16;  // u32 name word, u32 sector/first, u32 size, u32 unpacked/count
constexpr size_t SafName5Bytes = 20;

constexpr uint8_t SafFolderFlag5 = 0x80;       // in name byte 0
constexpr uint32_t SafFolderFlag6 = 0x80000000u;  // in the name word

// Start values of the three index scramblers. Fixed by the format: archives already made
// depend on them.
constexpr uint8_t SafScrambleStart5 = 0x6B;
constexpr uint8_t SafScrambleStart6 = 0xC5;
constexpr uint8_t SafScrambleStartNames6 = 0x39;

// Each combines the bytes by XOR with its key run, so one call scrambles and the next unscrambles.
// Version 5 records: the key rises from its start by one per byte and starts again every 60 bytes.
void DescrambleSafRecords5(uint8_t* bytes, size_t count);
// Version 6 records: the key rises by one per byte and starts again at every 16-byte record.
void DescrambleSafRecords6(uint8_t* bytes, size_t count);
// Version 6 name block: the key falls by one per byte over the whole block.
void DescrambleSafNames6(uint8_t* bytes, size_t count);

// Interface identifiers of the archive objects.
constexpr IID IID_IArchive = { 0x5E0A6C21, 0x9B47, 0x4F1D, { 0x8A, 0x3E, 0x21, 0x7C, 0x55, 0x90, 0x0B, 0xD4 } };
constexpr IID IID_IArchiveFile = { 0x5E0A6C22, 0x9B47, 0x4F1D, { 0x8A, 0x3E, 0x21, 0x7C, 0x55, 0x90, 0x0B, 0xD4 } };
constexpr IID IID_ICompressedFile = { 0x5E0A6C23, 0x9B47, 0x4F1D, { 0x8A, 0x3E, 0x21, 0x7C, 0x55, 0x90, 0x0B, 0xD4 } };
constexpr IID IID_IMappingFile = { 0x5E0A6C24, 0x9B47, 0x4F1D, { 0x8A, 0x3E, 0x21, 0x7C, 0x55, 0x90, 0x0B, 0xD4 } };

inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void WriteLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
