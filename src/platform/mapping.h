// Read-only file mappings with Windows' rules: a mapping object made from an open file, views
// that start at a multiple of the allocation granularity and never reach past the mapping.
#pragma once

#include "platform/file.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t PAGE_READONLY = 0x02;
constexpr uint32_t FILE_MAP_READ = 0x04;

// The alignment of a view's file offset: 64 KiB, or the page size where that is larger.
uint32_t AllocationGranularity();

// A mapping of one file; holds its own descriptor, so the file it came from may be closed.
class FileMapping {
public:
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    uint64_t Size() const { return m_size; }

private:
    friend FileMapping* CreateFileMapping(PlatformFile&, uint32_t, uint64_t);
    friend const void* MapViewOfFile(FileMapping*, uint32_t, uint64_t, size_t);
    FileMapping(int descriptor, uint64_t size) : m_descriptor(descriptor), m_size(size) {}

    int m_descriptor;
    uint64_t m_size;
};

// A read-only mapping of the file; maximumSize 0 means the file's size, a larger one than the
// file is refused (the file is never grown). Null on failure.
FileMapping* CreateFileMapping(PlatformFile& file, uint32_t protection, uint64_t maximumSize);
void CloseFileMapping(FileMapping* mapping);

// A view of count bytes at offset (a multiple of AllocationGranularity()); null when the view
// would reach past the mapping, is empty, or the access is not FILE_MAP_READ.
const void* MapViewOfFile(FileMapping* mapping, uint32_t access, uint64_t offset, size_t count);
// false when view is not the start of a live view.
bool UnmapViewOfFile(const void* view);
