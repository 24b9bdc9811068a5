/*
 * Turns a tree of entries into an archive, on disk or in memory. A planning pass checks names and
 * sizes and gives each entry a record; then zeros are written where the index will go, and the
 * files are loaded, packed and appended one at a time. The index goes over the zeros last, because
 * sector numbers and packed sizes are known only by then. Walking a disk folder records only the
 * paths of its files, so they must still be readable when the archive is written. Failures pass up
 * the calls as false, with a message if the caller asked for one.
 */
#include "saf_writer.h"

#include "lib/archive.h"
#include "lib/archive_format.h"
#include "platform/text.h"

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace saf {

Entry Entry::File(std::string name, std::string data)
{
    Entry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    return entry;
}

Entry Entry::Folder(std::string name, std::vector<Entry> children)
{
    Entry entry;
    entry.name = std::move(name);
    entry.folder = true;
    entry.children = std::move(children);
    return entry;
}

bool IsAlwaysStored(std::string_view name)
{
    if (name.size() < 4)
        return false;
    std::u16string tail = Utf8ToUtf16(name.substr(name.size() - 4));
    return EqualsIgnoreCase16(tail, u".ogg");
}

namespace {

// Returns false in every case, so a caller can report and leave in one statement. A null error
// drops the message.
bool Fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

bool ReadSource(const std::string& path, std::string* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(error, "cannot read " + path);
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return Fail(error, "cannot read " + path);
    out->resize(size_t(size));
    in.read(out->data(), std::streamsize(size));
    // A file that shrinks between the size query and the read gives fewer bytes than asked for,
    // and is refused rather than packed with a tail of zeros.
    if (uintmax_t(in.gcount()) != size)
        return Fail(error, "cannot read " + path);
    return true;
}

// Where the bytes go: a file, or a string.
class Sink {
public:
    explicit Sink(std::FILE* file) : m_file(file) {}
    explicit Sink(std::string* memory) : m_memory(memory) {}

    bool Write(const void* data, size_t count)
    {
        m_position += count;
        if (m_memory) {
            m_memory->append(static_cast<const char*>(data), count);
            return true;
        }
        return std::fwrite(data, 1, count, m_file) == count;
    }
    // Overwrites bytes already written, so at least that many must have gone through Write first.
    // It leaves m_position alone and moves the file's own position, so no Write may follow it.
    bool WriteAtStart(const std::vector<uint8_t>& bytes)
    {
        if (m_memory) {
            std::copy(bytes.begin(), bytes.end(), m_memory->begin());
            return true;
        }
        return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
    }
    uint64_t Position() const { return m_position; }

private:
    std::FILE* m_file = nullptr;
    std::string* m_memory = nullptr;
    uint64_t m_position = 0;
};

// One index record in the making. Planning fills in the folders completely; a file gets its
// sector, size and unpacked size only when its data is written. The entry pointer leads into the
// caller's tree, which has to stay unchanged until the index is done.
struct Planned {
    const Entry* entry;
    std::string name;  // code page 932
    uint32_t first = 0;  // folder: first child; file: sector
    uint32_t size = 0;
    uint32_t count = 0;  // folder: children; file: unpacked size
    uint32_t nameOffset = 0;
    size_t pathUnits = 0;  // folder: UTF-16 units of its path with the closing '/'
};

constexpr uint64_t MaximumArchiveSize = 0xFFFFFFFFull;

// A size of 0 is valid, so failure is told through ok, which is only ever set to false here; the
// caller sets it to true beforehand.
uint64_t SourceSize(const Entry& entry, std::string* error, bool* ok)
{
    if (entry.source.empty())
        return entry.data.size();
    std::error_code ec;
    uintmax_t size = fs::file_size(entry.source, ec);
    if (ec) {
        *ok = Fail(error, "cannot read " + entry.source);
        return 0;
    }
    return size;
}

bool CheckName(const Entry& entry, const PackOptions& options, std::string* cp932, std::string* error)
{
    const std::string& name = entry.name;
    if (name.empty())
        return Fail(error, "an entry has an empty name");
    std::u16string wide = Utf8ToUtf16(name);
    *cp932 = Utf16ToCp932(wide);
    // Converting there and back catches both malformed UTF-8, which does not return as the same
    // bytes, and characters the code page lacks or maps to another one.
    if (Utf16ToUtf8(wide) != name || Cp932ToUtf16(*cp932) != wide)
        return Fail(error, "the name \"" + name + "\" cannot be written in code page 932");
    // Searched in UTF-16 rather than in the encoded bytes, because the second byte of a
    // double-byte character in code page 932 can be 0x5C, the code of a backslash.
    if (wide.find_first_of(u"/\\:") != std::u16string::npos || wide.find(u'\0') != std::u16string::npos)
        return Fail(error, "the name \"" + name + "\" holds a separator, a colon or a NUL, which a lookup cannot find");
    if (entry.folder && wide.size() > 31)
        return Fail(error, "the folder name \"" + name + "\" is longer than 31 characters, which a lookup cannot find");
    if (options.version == 5) {
        if (cp932->size() > SafName5Bytes)
            return Fail(error, "the name \"" + name + "\" is longer than 20 bytes, the most a version 5 archive holds");
        // A byte search is enough here: 0x20 is never the second byte of a character in code page
        // 932.
        if (cp932->find(' ') != std::string::npos)
            return Fail(error, "the name \"" + name + "\" holds a space, which ends a name in a version 5 archive");
        if (uint8_t((*cp932)[0]) >= 0x80)
            return Fail(error, "the name \"" + name + "\" begins with a byte that a version 5 archive keeps for its folder flag");
    }
    return true;
}

// Lists the tree breadth first, with the vector serving as its own queue: folders reached by the
// loop append their children at the end. The children of a folder therefore lie side by side, and
// first and count describe them all. For a root holding folder A and file b, where A holds c, the
// order is root, A, b, c; the root has first 1 and count 2, A has first 3 and count 1.
bool Plan(const Entry& root, const PackOptions& options, std::vector<Planned>* records, uint64_t* storedBound,
          std::string* error)
{
    if (options.version != 5 && options.version != 6)
        return Fail(error, "the version must be 5 or 6");
    if (options.version == 5 && options.compression == Compression::Lzss)
        return Fail(error, "a version 5 archive cannot hold LZSS entries (use zlib or none)");
    records->clear();
    records->push_back({ &root, "" });
    *storedBound = 0;
    bool ok = true;
    for (size_t next = 0; next < records->size(); ++next) {
        if (!(*records)[next].entry->folder)
            continue;
        // This reference is to the caller's entry, not to the record. References into records
        // would dangle once push_back below reallocates, which is why the records are indexed anew
        // each time.
        const Entry& folder = *(*records)[next].entry;
        (*records)[next].first = uint32_t(records->size());
        (*records)[next].count = uint32_t(folder.children.size());
        // Names seen in this folder by their upper-cased form, with the spelling first seen.
        std::unordered_map<std::u16string, std::u16string> seen;
        for (const Entry& child : folder.children) {
            Planned planned { &child, "" };
            if (!CheckName(child, options, &planned.name, error))
                return false;
            std::u16string wide = Utf8ToUtf16(child.name);
            // A listing keeps ArchivePathUnits - 1 units of a path: a longer one would come
            // out cut, and extracting it would read the wrong entry or none.
            size_t pathUnits = (*records)[next].pathUnits + wide.size();
            if (!child.folder && pathUnits > ArchivePathUnits - 1)
                return Fail(error, "the path of \"" + child.name + "\" is longer than " +
                                       std::to_string(ArchivePathUnits - 1) + " characters, the most a listing holds");
            planned.pathUnits = pathUnits + 1;
            std::u16string upper = wide;
            for (char16_t& c : upper)
                c = AsciiUpper16(c);
            auto [other, fresh] = seen.emplace(std::move(upper), wide);
            if (!fresh)
                return Fail(error, "the names \"" + child.name + "\" and \"" + Utf16ToUtf8(other->second) +
                                       "\" differ only in letter case, so only one could be found");
            if (!child.folder) {
                uint64_t size = SourceSize(child, error, &ok);
                if (!ok)
                    return false;
                if (size > 0xFFFFFFFFull)
                    return Fail(error, "the file \"" + child.name + "\" is larger than 4 GiB - 1, the most an entry holds");
                *storedBound += (size + SafSectorSize - 1) / SafSectorSize * SafSectorSize;
            }
            records->push_back(planned);
            // The root's record counts too, as the index keeps the number of records in 16 bits.
            if (records->size() > 0xFFFF)
                return Fail(error, "more than 65535 files and folders, the most an archive holds");
        }
    }
    return true;
}

// The bytes a file is stored as, and its unpacked size field (0 for stored).
bool StoredBytes(const Entry& entry, const PackOptions& options, std::string* stored, uint32_t* unpacked,
                 std::string* error)
{
    // Holds the bytes of a disk file for as long as data refers to them; an entry with its own
    // bytes is not copied at this point.
    std::string own;
    if (!entry.source.empty() && !ReadSource(entry.source, &own, error))
        return false;
    const std::string& data = entry.source.empty() ? entry.data : own;
    *unpacked = 0;
    // An empty file cannot be compressed: an unpacked size of 0 means stored.
    if (options.compression == Compression::None || data.empty() || IsAlwaysStored(entry.name)) {
        *stored = data;
        return true;
    }
    *stored = options.compression == Compression::Zlib ? ZlibEncode(data) : LzssEncode(data);
    *unpacked = uint32_t(data.size());
    return true;
}

// The steps depend on their order: the plan fixes the number of records and the names, these fix
// the size of the index, and that fixes where the data starts.
bool Write(const Entry& root, const PackOptions& options, Sink& sink, std::string* error)
{
    std::vector<Planned> records;
    uint64_t storedBound = 0;
    if (!Plan(root, options, &records, &storedBound, error))
        return false;

    std::string names;
    if (options.version == 6) {
        for (Planned& record : records) {
            // Each name ends in a NUL and the root's is empty, so with children "a.txt" and "bgm"
            // the offsets are 0, 1 and 7.
            record.nameOffset = uint32_t(names.size());
            names += record.name;
            names += '\0';
        }
        // A name offset shares its 32-bit field with the folder flag, so it must stay below that
        // bit.
        if (names.size() >= SafFolderFlag6)
            return Fail(error, "the names take more than 2 GiB");
    }
    size_t headerSize = options.version == 5 ? SafHeader5Size : SafHeader6Size;
    size_t recordSize = options.version == 5 ? SafRecord5Size : SafRecord6Size;
    uint64_t indexSize = headerSize + records.size() * recordSize + names.size();
    uint64_t dataStart = (indexSize + SafSectorSize - 1) / SafSectorSize * SafSectorSize;
    // Refuses a hopeless archive before anything is written. Packed sizes cannot be foreseen, so
    // compressed archives rely on the check made for each entry below. The bound rounds the last
    // file up to a whole sector although its padding is never written, hence the 1 added to the
    // limit.
    if (options.compression == Compression::None && dataStart + storedBound > MaximumArchiveSize + 1)
        return Fail(error, "the archive would be larger than 4 GiB, the most its 32-bit offsets reach");

    std::vector<uint8_t> zeros(SafSectorSize, 0);
    std::vector<uint8_t> placeholder(size_t(dataStart), 0);
    if (!sink.Write(placeholder.data(), placeholder.size()))
        return Fail(error, "cannot write the archive");
    for (Planned& record : records) {
        if (record.entry->folder)
            continue;
        std::string stored;
        if (!StoredBytes(*record.entry, options, &stored, &record.count, error))
            return false;
        // Each entry starts a sector; the file ends with the last entry's bytes.
        size_t pad = size_t((SafSectorSize - sink.Position() % SafSectorSize) % SafSectorSize);
        uint64_t start = sink.Position() + pad;
        if (stored.size() > 0xFFFFFFFFull || start + stored.size() > MaximumArchiveSize)
            return Fail(error, "the archive would be larger than 4 GiB, the most its 32-bit offsets reach");
        record.first = uint32_t(start / SafSectorSize);
        record.size = uint32_t(stored.size());
        if (!sink.Write(zeros.data(), pad) || !sink.Write(stored.data(), stored.size()))
            return Fail(error, "cannot write the archive");
    }

    std::vector<uint8_t> index(size_t(indexSize), 0);
    // The flags describe the whole archive. Zlib sets none, and entries stored raw are told apart
    // by their unpacked size of 0.
    uint8_t flags = options.scramble ? SafFlagScrambled : 0;
    if (options.version == 6 && options.compression == Compression::Lzss)
        flags |= SafFlagLzss;
    index[0] = flags;
    index[1] = uint8_t(options.version);
    WriteLe16(index.data() + 2, uint16_t(records.size()));
    uint8_t* recordBytes = index.data() + headerSize;
    for (size_t i = 0; i < records.size(); ++i) {
        const Planned& record = records[i];
        uint8_t* out = recordBytes + i * recordSize;
        if (options.version == 5) {
            // Spaces fill the field up to its fixed width, which is why a version 5 name may not
            // contain one.
            std::fill(out, out + SafName5Bytes, uint8_t(' '));
            std::copy(record.name.begin(), record.name.end(), out);
            if (record.entry->folder)
                out[0] |= SafFolderFlag5;
            out += SafName5Bytes;
        } else {
            WriteLe32(out, record.nameOffset | (record.entry->folder ? SafFolderFlag6 : 0));
            out += 4;
        }
        WriteLe32(out, record.first);
        WriteLe32(out + 4, record.size);
        WriteLe32(out + 8, record.count);
    }
    size_t recordsLength = records.size() * recordSize;
    if (options.version == 6) {
        WriteLe32(index.data() + 4, uint32_t(names.size()));
        std::copy(names.begin(), names.end(), recordBytes + recordsLength);
    }
    // Scrambling runs the descrambling functions over the plain bytes, which requires each to be
    // its own inverse. It has to come after the records and names are complete. The header stays
    // readable, with the flag, the version and the sizes needed to find the two blocks.
    if (options.scramble) {
        if (options.version == 5) {
            DescrambleSafRecords5(recordBytes, recordsLength);
        } else {
            DescrambleSafRecords6(recordBytes, recordsLength);
            DescrambleSafNames6(recordBytes + recordsLength, names.size());
        }
    }
    if (!sink.WriteAtStart(index))
        return Fail(error, "cannot write the archive");
    return true;
}

} // namespace

// Opening the file empties an archive already at outPath, so a later failure loses the old one as
// well.
bool WriteArchive(const Entry& root, const PackOptions& options, const std::string& outPath, std::string* error)
{
    std::FILE* file = std::fopen(outPath.c_str(), "wb");
    if (!file)
        return Fail(error, "cannot create " + outPath);
    Sink sink(file);
    bool ok = Write(root, options, sink, error);
    // Closing flushes buffered bytes, so a full disk may show up only here. The file is closed
    // whatever ok says, but an earlier error keeps its message.
    if (std::fclose(file) != 0 && ok)
        ok = Fail(error, "cannot write " + outPath);
    if (!ok)
        std::remove(outPath.c_str());
    return ok;
}

// On failure bytes may be left holding part of an archive.
bool BuildArchive(const Entry& root, const PackOptions& options, std::string* bytes, std::string* error)
{
    bytes->clear();
    Sink sink(bytes);
    return Write(root, options, sink, error);
}

namespace {

// Device and inode together identify a folder whatever path or link led to it; an inode number
// alone can recur on another device.
struct FolderId {
    dev_t device;
    ino_t inode;
};

// ancestors: the folders being walked, outermost first, so that a link back to one of them
// (which would lead on without end) is caught.
bool WalkFolder(const std::string& folder, std::vector<FolderId>& ancestors, Entry* root, std::string* error)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Fail(error, folder + " is not a folder");
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0)
        return Fail(error, "cannot read the folder " + folder);
    // Only folders on the current path are compared, so two links to the same folder in different
    // branches are accepted and packed twice.
    for (const FolderId& id : ancestors)
        if (id.device == info.st_dev && id.inode == info.st_ino)
            return Fail(error, folder + " leads back into a folder that contains it (a link loop)");
    ancestors.push_back({ info.st_dev, info.st_ino });
    *root = Entry::Folder("", {});
    std::vector<fs::path> paths;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        paths.push_back(it->path());
    if (ec)
        return Fail(error, "cannot read the folder " + folder);
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::string name = path.filename().string();
        if (fs::is_directory(path, ec)) {
            Entry child;
            if (!WalkFolder(path.string(), ancestors, &child, error))
                return false;
            // A walked folder comes back with an empty name, as the root needs; the caller one
            // level up names it.
            child.name = name;
            root->children.push_back(std::move(child));
        } else if (fs::is_regular_file(path, ec)) {
            Entry child;
            child.name = name;
            child.source = path.string();
            root->children.push_back(std::move(child));
        } else {
            return Fail(error, path.string() + " is neither a file nor a folder");
        }
    }
    // The early returns above skip this, which does no harm because a failure ends the whole walk.
    ancestors.pop_back();
    return true;
}

} // namespace

bool EntryFromFolder(const std::string& folder, Entry* root, std::string* error)
{
    std::vector<FolderId> ancestors;
    return WalkFolder(folder, ancestors, root, error);
}

std::string ZlibEncode(std::string_view data)
{
    // The length goes in as the room available, zlib's worst case for this input, and comes back
    // as the bytes used, to which the string is then cut.
    uLongf length = compressBound(uLong(data.size()));
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), Z_DEFAULT_COMPRESSION);
    out.resize(length);
    return out;
}

// Greedy: at each position it takes the longest match found, or else one literal byte. For
// "aaaaaa" it writes 01 61 EE F2: a flag byte with bit 0 set for the literal, the "a", then a
// reference to ring position 4078 (0xFEE) with length 5. That match overlaps the bytes it
// produces.
std::string LzssEncode(std::string_view data)
{
    constexpr uint32_t RingSize = 4096;
    constexpr uint32_t MaxMatch = 18;
    constexpr uint32_t MinMatch = 3;
    constexpr uint32_t RingStart = RingSize - MaxMatch;
    constexpr uint64_t Window = RingSize - MaxMatch;  // never reach bytes the ring has lost
    constexpr uint32_t HashBits = 15;
    constexpr int ChainLimit = 48;

    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const uint64_t n = data.size();
    // head holds the newest position for each hash, and previous links each position to the one
    // before it with the same hash. previous is reused every 4096 positions, which is enough
    // because matches reach back no further than Window.
    std::vector<int64_t> head(size_t(1) << HashBits, -1);
    std::vector<int64_t> previous(RingSize, -1);
    // Reads three bytes, so i + 2 must lie inside the data. Different triples can share a hash, so
    // the search compares bytes from the start.
    auto hashAt = [bytes](uint64_t i) {
        return ((uint32_t(bytes[i]) << 10) ^ (uint32_t(bytes[i + 1]) << 5) ^ bytes[i + 2]) & ((1u << HashBits) - 1);
    };
    auto insert = [&](uint64_t i) {
        if (i + MinMatch > n)
            return;
        uint32_t h = hashAt(i);
        previous[i % RingSize] = head[h];
        head[h] = int64_t(i);
    };

    std::string out;
    out.reserve(size_t(n + n / 8 + 16));
    size_t flagAt = 0;
    // Starting at 8 makes the first item open a flag byte, while empty input gives empty output.
    int itemCount = 8;
    uint64_t i = 0;
    while (i < n) {
        if (itemCount == 8) {
            flagAt = out.size();
            out.push_back(0);
            itemCount = 0;
        }
        uint32_t bestLength = 0;
        uint64_t bestAt = 0;
        if (i + MinMatch <= n) {
            uint32_t limit = uint32_t(std::min<uint64_t>(MaxMatch, n - i));
            int64_t candidate = head[hashAt(i)];
            for (int tries = 0; candidate >= 0 && tries < ChainLimit; ++tries) {
                uint64_t at = uint64_t(candidate);
                // Chains run from newest to oldest, so once one candidate is too far back the rest
                // are too.
                if (at >= i || i - at > Window)
                    break;
                uint32_t length = 0;
                while (length < limit && bytes[at + length] == bytes[i + length])
                    ++length;
                // The strict comparison keeps the nearest of equally long matches.
                if (length > bestLength) {
                    bestLength = length;
                    bestAt = at;
                    if (length == limit)
                        break;
                }
                int64_t next = previous[at % RingSize];
                // Each step must lead to an older position, or the walk could circle.
                if (next >= candidate)
                    break;
                candidate = next;
            }
        }
        if (bestLength >= MinMatch) {
            uint32_t position = uint32_t((RingStart + bestAt) % RingSize);
            out.push_back(char(position & 0xFF));
            // The upper half holds bits 8 to 11 of the position, the lower half the length less 3;
            // the longest match, 18, gives 15 and just fits.
            out.push_back(char(((position >> 4) & 0xF0) | (bestLength - MinMatch)));
            // Every position covered by the match is entered, so later matches can start in the
            // middle of it.
            for (uint32_t k = 0; k < bestLength; ++k)
                insert(i + k);
            i += bestLength;
        } else {
            out[flagAt] = char(uint8_t(out[flagAt]) | (1u << itemCount));
            out.push_back(char(bytes[i]));
            insert(i);
            ++i;
        }
        ++itemCount;
    }
    return out;
}

} // namespace saf
