// Builds ".saf" archives (versions 5 and 6) from a tree of files, for the saf tool, the tests'
// fixtures and the benchmarks. Everything the format cannot hold is refused with a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace saf {

enum class Compression { None, Zlib, Lzss };

struct PackOptions {
    int version = 6;
    bool scramble = false;
    Compression compression = Compression::None;
};

// One file or folder. Names are UTF-8 and are stored in code page 932, spelt as given.
struct Entry {
    std::string name;
    bool folder = false;
    std::string data;    // a file's bytes, unless source is set
    std::string source;  // a disk file to take the bytes from
    std::vector<Entry> children;

    static Entry File(std::string name, std::string data);
    static Entry Folder(std::string name, std::vector<Entry> children);
};

// The tree of a folder on disk (names sorted, so archives come out the same every time).
bool EntryFromFolder(const std::string& folder, Entry* root, std::string* error);

// Writes the archive of root's children. On failure nothing is left at outPath and error says why.
bool WriteArchive(const Entry& root, const PackOptions& options, const std::string& outPath, std::string* error);
// The same into memory.
bool BuildArchive(const Entry& root, const PackOptions& options, std::string* bytes, std::string* error);

// Ogg files are always stored: sound is streamed from the raw bytes.
bool IsAlwaysStored(std::string_view name);

// The LZSS stream that LzssDecode reads back (4096-byte ring starting at 4078, 3 to 18 byte
// references, eight flags to a flag byte, least significant first).
std::string LzssEncode(std::string_view data);
// A zlib stream with its header and checksum.
std::string ZlibEncode(std::string_view data);

} // namespace saf
