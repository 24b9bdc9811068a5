/*
 * Reads SAF archives of formats 5 and 6 and opens the entries in them. A load checks the header
 * and sizes against the file, reads and descrambles the index, proves that its folders form a tree
 * and then builds a hash table of names. After that, path lookups turn a path into a record
 * number, and the open calls turn the record into a byte range read through a newly opened handle.
 * The walking code is shared by both formats and reads records through accessors: one pair of
 * fields holds the first child and child count for a folder, but the sector and unpacked size for
 * a file.
 */
#include "lib/archive_impl.h"

#include "lib/check.h"
#include "lib/helpers.h"
#include "platform/text.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace {

// Applies to the folder parts of a path; the last name is compared whole.
constexpr size_t LookupComponentUnits = 31;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Adds text to path, cut so that the path keeps within ArchivePathUnits - 1 units.
void AppendCut(std::u16string& path, std::u16string_view text)
{
    // Gives 0 once the path is full; without the test the unsigned subtraction would wrap and
    // nothing would be cut.
    size_t room = ArchivePathUnits - 1 > path.size() ? ArchivePathUnits - 1 - path.size() : 0;
    path.append(text.substr(0, room));
}

// A new archive over the bytes [base, limit) of the file, or null when they hold none.
template <class Archive>
IArchive* LoadArchive(const char16_t* path, uint64_t base, uint64_t limit)
{
    // The caller gets the reference made here; a failed load gives it back at once, so null leaves
    // nothing to release.
    Archive* archive = new Archive;
    if (!archive->Load(path, base, limit)) {
        archive->Release();
        return nullptr;
    }
    return archive;
}

} // namespace

bool OpenArchiveFileForReading(PlatformFile& file, std::u16string_view path)
{
    if (!file.Open(path, FileAccess::Read))
        return false;
    // Entries are read from scattered places, so read-ahead is turned off. The result is ignored
    // because this is only a hint.
    posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_RANDOM);
    return true;
}

// FNV-1a over the upper-cased units, seeded with the folder's first child so that the same name in
// two folders gets different keys. The closing shifts and multiply carry the high bits down, since
// the slot is taken from the low bits alone.
template <class Derived>
uint32_t SafArchiveT<Derived>::ChildKey(uint32_t first, std::u16string_view name)
{
    uint32_t hash = 2166136261u ^ first;
    for (char16_t c : name)
        hash = (hash ^ AsciiUpper16(c)) * 16777619u;
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return hash;
}

// Fills an open-addressed table with linear probing. Run it only after IndexIsTree has passed: the
// walk has no guard of its own against cycles or ranges outside the records.
template <class Derived>
void SafArchiveT<Derived>::IndexChildren()
{
    const uint32_t records = Self().RecordCount();
    size_t size = 64;
    // A power of two lets a mask replace the modulo, and at least half the slots stay empty, which
    // is what ends every probe. 100 records give 256 slots: 64 and 128 are both below 200.
    while (size < size_t(records) * 2)
        size *= 2;
    m_children.assign(size, ChildSlot { 0, NoRecord });
    const size_t mask = size - 1;
    std::vector<uint32_t> folders { 0 };
    while (!folders.empty()) {
        uint32_t folder = folders.back();
        folders.pop_back();
        const uint32_t first = Self().FirstOrSector(folder);
        const uint32_t count = Self().UnpackedOrCount(folder);
        // In index order, so that of equal names the first is the one entered.
        for (uint32_t i = first; i < first + count; ++i) {
            if (Self().IsFolder(i))
                folders.push_back(i);
            std::u16string_view name = Self().NameOf(i);
            const uint32_t key = ChildKey(first, name);
            size_t slot = key & mask;
            for (; m_children[slot].record != NoRecord; slot = (slot + 1) & mask) {
                const ChildSlot& held = m_children[slot];
                // Keys of different folders can collide, so the held record must also lie among
                // the siblings already entered, from first up to i.
                if (held.key == key && held.record >= first && held.record < i
                    && EqualsIgnoreCase16(Self().NameOf(held.record), name))
                    break;
            }
            // A probe that stopped at an equal name leaves the later duplicate out of the table.
            if (m_children[slot].record == NoRecord)
                m_children[slot] = { key, i };
        }
    }
}

// Finds a name among the records first to first + count - 1 and returns its record number, or -1.
// An empty or out-of-range stretch finds nothing.
template <class Derived>
int64_t SafArchiveT<Derived>::FindChild(uint32_t first, uint32_t count, std::u16string_view name) const
{
    uint32_t records = Self().RecordCount();
    if (count < 1 || first >= records || count > records - first)
        return -1;
    // Without a table the records are scanned in order, which gives the same answer: the first of
    // equal names.
    if (m_children.empty()) {
        for (uint32_t i = first; i < first + count; ++i)
            if (EqualsIgnoreCase16(Self().NameOf(i), name))
                return i;
        return -1;
    }
    const uint32_t key = ChildKey(first, name);
    const size_t mask = m_children.size() - 1;
    for (size_t slot = key & mask; m_children[slot].record != NoRecord; slot = (slot + 1) & mask) {
        const ChildSlot& held = m_children[slot];
        // The subtraction is unsigned and relies on the test before it; together they keep the
        // match inside this folder.
        if (held.key == key && held.record >= first && held.record - first < count
            && EqualsIgnoreCase16(Self().NameOf(held.record), name))
            return held.record;
    }
    return -1;
}

// Walks down from record 0, the root, and returns a record number or -1. For "C:data/bg/a.png" the
// drive is dropped, "data" and "bg" must be folders, and "a.png" is sought among the children of
// "bg". A leading or doubled separator makes an empty component, which matches only a folder with
// an empty name.
template <class Derived>
int64_t SafArchiveT<Derived>::Lookup(const char16_t* path) const
{
    if (!path || Self().RecordCount() == 0)
        return -1;
    std::u16string_view p(path);
    if (p.size() >= 2 && p[1] == u':')
        p.remove_prefix(2);
    // Ends up just past the last separator, so 0 means the name is sought in the root itself.
    size_t nameStart = 0;
    for (size_t i = 0; i < p.size(); ++i)
        if (IsSeparator(p[i]))
            nameStart = i + 1;

    uint32_t first = Self().FirstOrSector(0);
    uint32_t count = Self().UnpackedOrCount(0);
    size_t componentStart = 0;
    for (size_t i = 0; i < nameStart; ++i) {
        if (!IsSeparator(p[i]))
            continue;
        std::u16string_view component = p.substr(componentStart, i - componentStart);
        componentStart = i + 1;
        // Longer components never match: the lookup keeps 31 units of a folder name.
        if (component.size() > LookupComponentUnits)
            return -1;
        int64_t found = FindChild(first, count, component);
        // A file in the middle of a path ends the search, because its fields hold a sector and a
        // size, not a range of children.
        if (found < 0 || !Self().IsFolder(uint32_t(found)))
            return -1;
        first = Self().FirstOrSector(uint32_t(found));
        count = Self().UnpackedOrCount(uint32_t(found));
    }
    return FindChild(first, count, p.substr(nameStart));
}

// Checks what the other walks rely on: child ranges lie within the index and no record is reached
// twice. Records that no folder reaches are accepted.
template <class Derived>
bool SafArchiveT<Derived>::IndexIsTree() const
{
    uint32_t records = Self().RecordCount();
    if (records == 0)
        return false;
    // Written as a subtraction so that first + count cannot overflow. With 10 records, first 8 and
    // count 3 fail because only 2 remain; an empty folder passes whatever its first is.
    auto rangeFits = [records](uint32_t first, uint32_t count) {
        return count == 0 || (first < records && count <= records - first);
    };
    std::vector<uint8_t> seen(records, 0);
    std::vector<uint32_t> folders { 0 };
    // Marking the root as seen makes a folder that lists record 0 among its children fail.
    seen[0] = 1;
    while (!folders.empty()) {
        uint32_t folder = folders.back();
        folders.pop_back();
        uint32_t first = Self().FirstOrSector(folder);
        uint32_t count = Self().UnpackedOrCount(folder);
        if (!rangeFits(first, count))
            return false;
        for (uint32_t i = first; i < first + count; ++i) {
            if (seen[i])
                return false;  // a cycle, or two folders sharing children
            seen[i] = 1;
            if (Self().IsFolder(i))
                folders.push_back(i);
        }
    }
    return true;
}

// Opens the file and sets the byte range [m_base, m_limit) that the index checks depend on, so it
// must come before any of them.
template <class Derived>
bool SafArchiveT<Derived>::BeginLoad(const char16_t* path, uint64_t base, uint64_t limit, PlatformFile& file)
{
    if (!path)
        return false;
    m_path = path;
    if (GetFileAttributesW(m_path) == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!OpenArchiveFileForReading(file, m_path))
        return false;
    int64_t fileSize = file.Size();
    if (fileSize < 0)
        return false;
    m_base = base;
    // A limit beyond the file is cut to its size; this is how callers can pass the largest
    // uint64_t to mean the whole file.
    m_limit = std::min<uint64_t>(limit, uint64_t(fileSize));
    return m_base <= m_limit;
}

// Neither test can wrap, given that m_base <= m_limit. With base 1000 and limit 5000, 3984 bytes
// at offset 16 fit and 3985 do not.
template <class Derived>
bool SafArchiveT<Derived>::IndexFits(uint64_t offset, uint64_t count) const
{
    return offset <= m_limit - m_base && count <= m_limit - m_base - offset;
}

// The offset counts from the archive's base, not from the start of the file. A short read is a
// failure.
template <class Derived>
bool SafArchiveT<Derived>::ReadIndexBytes(PlatformFile& file, uint64_t offset, void* out, size_t count) const
{
    if (!IndexFits(offset, count))
        return false;
    if (FileSeek64(file, int64_t(m_base + offset), FILE_BEGIN) < 0)
        return false;
    return file.Read(out, count) == int64_t(count);
}

// A new handle per entry gives each its own file position, so reading one does not move another.
template <class Derived>
bool SafArchiveT<Derived>::OpenOwnHandle(PlatformFile& file) const
{
    return OpenArchiveFileForReading(file, m_path);
}

// Sector numbers count from the archive's base, while the start returned is a position in the
// whole file. The index is widened before the multiplication so that large archives do not
// overflow 32 bits.
template <class Derived>
bool SafArchiveT<Derived>::EntryExtent(uint32_t index, uint64_t* start, uint64_t* size) const
{
    *start = m_base + uint64_t(Self().FirstOrSector(index)) * SafSectorSize;
    *size = Self().StoredSize(index);
    return true;
}

// Null when the path is not found or the file cannot be opened; otherwise the caller owns the new
// file object.
template <class Derived>
IArchiveFile* SafArchiveT<Derived>::OpenEntryFile(const char16_t* path)
{
    int64_t index = Lookup(path);
    uint64_t start = 0;
    uint64_t size = 0;
    if (index < 0 || !EntryExtent(uint32_t(index), &start, &size))
        return nullptr;
    PlatformFile file;
    if (!OpenOwnHandle(file))
        return nullptr;
    // An entry may run past the end of the file: its window then reads what the file holds,
    // and no view is mapped beyond the file's end.
    if (FileSeek64(file, int64_t(start), FILE_BEGIN) != int64_t(start))
        return nullptr;
    // The handle moves into the entry already standing at the entry's first byte.
    return new CArchiveFile(path, this, std::move(file), start, size);
}

template <class Derived>
IMappingFile* SafArchiveT<Derived>::OpenMapping(const char16_t* path)
{
    // The cast reaches the OpenFile of the format's own class.
    IArchiveFile* entry = static_cast<Derived*>(this)->OpenFile(path);
    if (!entry)
        return nullptr;
    IMappingFile* mapping = new CMappingFile(entry);
    // Drops this function's own reference, after the mapping has been made from the entry.
    entry->Release();
    return mapping;
}

template <class Derived>
bool SafArchiveT<Derived>::IsCompressed(const char16_t* path)
{
    int64_t index = Lookup(path);
    // An unpacked size of 0 marks an entry stored as it is.
    return index >= 0 && Self().UnpackedOrCount(uint32_t(index)) != 0;
}

// Picks a reader by the record: flat when the unpacked size is 0, otherwise LZSS or deflate as the
// archive's format says.
template <class Derived>
ICompressedFile* SafArchiveT<Derived>::OpenCompressed(const char16_t* path)
{
    int64_t index = Lookup(path);
    if (index < 0)
        return nullptr;
    // Both sizes are held in 64 bits for the limit below. 100 stored bytes may claim at most 918
    // unpacked bytes with LZSS, or 104224 with deflate.
    uint64_t unpacked = Self().UnpackedOrCount(uint32_t(index));
    uint64_t stored = Self().StoredSize(uint32_t(index));
    bool lzss = Self().UsesLzss();
    // Refuse sizes the stored bytes cannot produce before anybody allocates them: deflate
    // grows at most 1032 times, this LZSS at most 144 bytes per 17.
    if (unpacked != 0 && unpacked > (lzss ? stored * 9 + 18 : stored * 1032 + 1024))
        return nullptr;
    IArchiveFile* entry = static_cast<Derived*>(this)->OpenFile(path);
    if (!entry)
        return nullptr;
    // Stored bytes that the file does not hold can never be read whole.
    uint64_t start = 0;
    uint64_t size = 0;
    EntryExtent(uint32_t(index), &start, &size);
    int64_t fileSize = entry->GetHandle()->Size();
    // The start is tested first so that the subtraction cannot wrap. In a file of 1000 bytes, an
    // entry at 900 may hold at most 100.
    if (fileSize < 0 || start > uint64_t(fileSize) || size > uint64_t(fileSize) - start) {
        entry->Release();
        return nullptr;
    }
    ICompressedFile* reader;
    if (unpacked == 0)
        reader = new CFlatFile(entry, entry->GetSize());
    else if (lzss)
        reader = new CEggFile(entry, unpacked);
    else
        reader = new CZipFile(entry, unpacked);
    // The reader was built on the entry, so this reference is given up only afterwards.
    entry->Release();
    return reader;
}

// Lists the files depth first, in record order. Folders appear only as prefixes of their files'
// paths, so an empty one leaves no trace.
template <class Derived>
std::vector<ArchiveFileInfo> SafArchiveT<Derived>::ListFiles()
{
    std::vector<ArchiveFileInfo> files;
    // The index is a tree (checked at load), so each record is visited once; the walk keeps
    // its own stack so that a deep chain of folders cannot exhaust the thread's.
    struct Level {
        uint32_t next;
        uint32_t end;
        // The length of the shared prefix that belongs to this folder; cutting back to it removes
        // what an earlier sibling folder added.
        size_t prefixLength;
    };
    std::u16string prefix;
    std::vector<Level> levels;
    uint32_t rootFirst = Self().FirstOrSector(0);
    uint32_t rootCount = Self().UnpackedOrCount(0);
    if (rootCount > 0)
        levels.push_back({ rootFirst, rootFirst + rootCount, 0 });
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.end) {
            levels.pop_back();
            continue;
        }
        // Advanced before a subfolder is pushed: the push may move the vector's storage, after
        // which the reference to this level must not be used.
        uint32_t i = level.next++;
        prefix.resize(level.prefixLength);
        if (Self().IsFolder(i)) {
            AppendCut(prefix, Self().NameOf(i));
            AppendCut(prefix, u"/");
            uint32_t first = Self().FirstOrSector(i);
            uint32_t count = Self().UnpackedOrCount(i);
            if (count > 0)
                levels.push_back({ first, first + count, prefix.size() });
            continue;
        }
        ArchiveFileInfo info {};
        std::u16string path = prefix;
        AppendCut(path, Self().NameOf(i));
        StrCopy16(info.path, ArchivePathUnits, path);
        info.size = Self().StoredSize(i);
        // Relative to the archive's base, unlike the start from EntryExtent.
        info.offset = uint64_t(Self().FirstOrSector(i)) * SafSectorSize;
        files.push_back(info);
    }
    return files;
}

// The template's members are defined in this source file, so a further format needs its own
// instantiation here.
template class SafArchiveT<CArchive5>;
template class SafArchiveT<CArchive6Base>;

// Loads a format 5 index: a header, then fixed-size records with the name inside each.
bool CArchive5::Load(const char16_t* path, uint64_t base, uint64_t limit)
{
    PlatformFile file;
    if (!BeginLoad(path, base, limit, file))
        return false;
    if (!ReadIndexBytes(file, 0, m_header, sizeof m_header))
        return false;
    m_flags = m_header[0];
    uint32_t count = ReadLe16(m_header + 2);
    if (count == 0)
        return false;
    // Sizes come from the file: check them against what it holds before allocating.
    if (!IndexFits(SafHeader5Size, uint64_t(count) * SafRecord5Size))
        return false;
    std::vector<uint8_t> records(size_t(count) * SafRecord5Size);
    if (!ReadIndexBytes(file, SafHeader5Size, records.data(), records.size()))
        return false;
    if (m_flags & SafFlagScrambled)
        DescrambleSafRecords5(records.data(), records.size());

    m_entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = records.data() + size_t(i) * SafRecord5Size;
        SafEntry5& entry = m_entries[i];
        // The folder flag shares a byte with the name's first character, so it is read and cleared
        // before the name is converted.
        entry.folder = (record[0] & SafFolderFlag5) ? 1 : 0;
        record[0] &= uint8_t(~SafFolderFlag5);
        char16_t wide[SafName5Bytes] = {};
        int units = AnsiToWide(wide, int(SafName5Bytes), reinterpret_cast<const char*>(record), int(SafName5Bytes));
        int length = 0;
        // Names are padded, and the first space or NUL ends them: "AB  " becomes "AB".
        while (length < units && wide[length] != u' ' && wide[length] != 0)
            ++length;
        std::copy(wide, wide + length, entry.name);
        entry.name[length] = 0;
        entry.sector = ReadLe32(record + 20);
        entry.size = ReadLe32(record + 24);
        entry.unpacked = ReadLe32(record + 28);
    }
    // Must pass before IndexChildren, which follows the child ranges unchecked.
    if (!IndexIsTree())
        return false;
    IndexChildren();
    return true;
}

// Opens an entry as an archive of the same format, read in place from the stored bytes. Its base
// is the entry's start, so its own sector numbers count from there.
IArchive* CArchive5::OpenArchive(const char16_t* path)
{
    int64_t index = Lookup(path);
    uint64_t start = 0;
    uint64_t size = 0;
    if (index < 0 || !EntryExtent(uint32_t(index), &start, &size))
        return nullptr;
    return LoadArchive<CArchive5>(m_path.c_str(), start, start + size);
}

// Loads a format 6 index, where the names stand in a block of their own after the records.
bool CArchive6Base::Load(const char16_t* path, uint64_t base, uint64_t limit)
{
    PlatformFile file;
    if (!BeginLoad(path, base, limit, file))
        return false;
    if (!ReadIndexBytes(file, 0, m_header, sizeof m_header))
        return false;
    m_flags = m_header[0];
    uint32_t count = ReadLe16(m_header + 2);
    uint32_t nameBytes = ReadLe32(m_header + 4);
    if (count == 0 || nameBytes == 0)
        return false;
    // Sizes come from the file: check them against what it holds before allocating.
    if (!IndexFits(SafHeader6Size, uint64_t(count) * SafRecord6Size + nameBytes))
        return false;
    std::vector<uint8_t> records(size_t(count) * SafRecord6Size);
    if (!ReadIndexBytes(file, SafHeader6Size, records.data(), records.size()))
        return false;
    std::vector<uint8_t> names(nameBytes);
    if (!ReadIndexBytes(file, SafHeader6Size + records.size(), names.data(), names.size()))
        return false;
    // The whole index is in memory by now; entries opened later use their own handles.
    file.Close();
    if (m_flags & SafFlagScrambled) {
        DescrambleSafRecords6(records.data(), records.size());
        DescrambleSafNames6(names.data(), names.size());
    }
    m_records.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records.data() + size_t(i) * SafRecord6Size;
        m_records[i] = { ReadLe32(record), ReadLe32(record + 4), ReadLe32(record + 8), ReadLe32(record + 12) };
    }
    // The name table comes first because it rewrites the name offsets that IndexChildren then
    // reads names through.
    if (!BuildNameTable(names) || !IndexIsTree())
        return false;
    IndexChildren();
    return true;
}

// Converts the names to UTF-16 in one packed table and changes each record's name from a byte
// offset in the block to a unit offset in the table, keeping the folder flag. The two differ once
// a two-byte character becomes one unit: two of them and a NUL take 5 bytes but 3 units, so the
// next name starts at 3.
bool CArchive6Base::BuildNameTable(const std::vector<uint8_t>& names)
{
    // Records that share a name offset share the converted name, so the table never needs
    // more than the block's own size.
    std::unordered_map<uint32_t, uint32_t> converted;
    const size_t room = names.size();
    m_names.assign(room, 0);
    size_t used = 0;
    for (SafRecord6& record : m_records) {
        uint32_t offset = record.name & ~SafFolderFlag6;
        uint32_t folder = record.name & SafFolderFlag6;
        auto known = converted.find(offset);
        if (known != converted.end()) {
            record.name = folder | known->second;
            continue;
        }
        if (offset >= names.size())
            return false;
        const uint8_t* begin = names.data() + offset;
        const uint8_t* end = std::find(begin, names.data() + names.size(), uint8_t(0));
        if (end == names.data() + names.size())
            return false;  // no NUL before the block ends
        int length = int(end - begin);
        int units = 0;
        if (length > 0) {
            // An offset may point inside another name and need room of its own. In the block "abc"
            // plus NUL, offset 0 fills all 4 units, so a record with offset 1 makes the load fail.
            if (used >= room)
                return false;
            units = AnsiToWide(m_names.data() + used, int(room - used), reinterpret_cast<const char*>(begin), length);
            if (units == 0)
                return false;
        }
        // Leaves room for the terminator, which is the only unit an empty name takes.
        if (used + size_t(units) + 1 > room)
            return false;
        m_names[used + size_t(units)] = 0;
        converted.emplace(offset, uint32_t(used));
        record.name = folder | uint32_t(used);
        used += size_t(units) + 1;
    }
    return true;
}

IArchive* CArchive6::OpenArchive(const char16_t* path)
{
    int64_t index = Lookup(path);
    uint64_t start = 0;
    uint64_t size = 0;
    if (index < 0 || !EntryExtent(uint32_t(index), &start, &size))
        return nullptr;
    return LoadArchive<CArchive6>(m_path.c_str(), start, start + size);
}

IArchive* NewArchive5(const char16_t* path)
{
    return LoadArchive<CArchive5>(path, 0, std::numeric_limits<uint64_t>::max());
}

IArchive* NewArchive6(const char16_t* path)
{
    return LoadArchive<CArchive6>(path, 0, std::numeric_limits<uint64_t>::max());
}

// Chooses the format by the file's second byte. A file that cannot be opened gives null without a
// message; one too short to hold that byte counts as version 0 and is reported as unsupported.
IArchive* OpenArchive(const char16_t* path)
{
    PlatformFile file;
    if (!path || !file.Open(path, FileAccess::Read))
        return nullptr;
    uint8_t head[2] = {};
    int64_t got = file.Read(head, sizeof head);
    // Closed before the load, which opens the file again by its path.
    file.Close();
    uint8_t version = got == 2 ? head[1] : 0;
    if (version == 5)
        return NewArchive5(path);
    if (version == 6)
        return NewArchive6(path);
    CheckFailed(Utf16ToCp932(u"未対応のSAF形式").c_str(), "archive", __LINE__);
    return nullptr;
}
