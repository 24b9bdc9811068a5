// Shared by the archive fuzz targets: the input becomes an archive file, which is loaded,
// listed and read in every way the engine reads it.
#pragma once

#include "fuzz_support.h"
#include "lib/archive.h"
#include "platform/text.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace archive_fuzz {

using fuzz_support::Check;

inline void Exercise(IArchive* archive, int depth)
{
    std::vector<ArchiveFileInfo> files = archive->ListFiles();
    Check(files.size() <= 0xFFFF);
    int nestedTries = 0;
    for (const ArchiveFileInfo& info : files) {
        Check(info.path[ArchivePathUnits - 1] == 0);
        size_t size = 0;
        if (void* data = ReadArchiveFile(archive, info.path, nullptr, &size))
            std::free(data);
        if (char* text = ReadArchiveText(archive, info.path, nullptr, &size)) {
            Check(text[size] == 0);
            std::free(text);
        }
        if (IArchiveFile* entry = archive->OpenFile(info.path)) {
            char buffer[512];
            uint64_t total = 0;
            while (uint64_t n = entry->Read(buffer, sizeof buffer)) {
                Check(n <= sizeof buffer);
                total += n;
            }
            // An entry that runs past the end of the file reads only what the file holds.
            Check(total <= entry->GetSize());
            entry->Release();
        }
        if (IMappingFile* mapping = archive->OpenMapping(info.path)) {
            uint64_t size64 = mapping->GetSize();
            if (const void* view = mapping->MapView(0, 0)) {
                volatile uint8_t sum = 0;
                for (uint64_t i = 0; i < size64; ++i)
                    sum = uint8_t(sum + static_cast<const uint8_t*>(view)[i]);
            }
            mapping->Release();
        }
        // Nested archives may be the archive itself; a few levels of a few entries show enough.
        if (depth < 2 && nestedTries < 4) {
            ++nestedTries;
            if (IArchive* nested = archive->OpenArchive(info.path)) {
                Exercise(nested, depth + 1);
                nested->Release();
            }
        }
    }
    archive->Exists(u"a/b/c.txt");
    archive->Exists(u"BGM\\TITLE.OGG");
}

inline void Run(const uint8_t* data, size_t size, IArchive* (*load)(const char16_t*))
{
    const std::string& path = fuzz_support::TempFilePath("archive");
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    std::fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes before the loader opens the file by name.
    std::fclose(file);
    std::u16string wide = Utf8ToUtf16(path);
    if (IArchive* archive = load(wide.c_str())) {
        Exercise(archive, 0);
        archive->Release();
    }
}

} // namespace archive_fuzz
