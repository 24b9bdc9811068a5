// The classes behind the archive interfaces. Callers use lib/archive.h; tests and the tool
// may look here for the concrete reader a factory chose.
#pragma once

#include "lib/archive.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The parts that both ".saf" versions share: the lookup, opening entries, nested archives and
// the listing, over the index that the derived class loaded. Derived supplies RecordCount,
// NameOf, IsFolder, FirstOrSector, StoredSize and UnpackedOrCount.
template <class Derived>
class SafArchiveT : public CComImpl<IArchive> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return AnswerInterface(riid, ppv, IID_IArchive); }

    bool Exists(const char16_t* path) override { return Lookup(path) >= 0; }
    IMappingFile* OpenMapping(const char16_t* path) override;
    std::vector<ArchiveFileInfo> ListFiles() override;
    IArchive* Clone() override
    {
        AddRef();
        return this;
    }
    bool IsCompressed(const char16_t* path) override;
    ICompressedFile* OpenCompressed(const char16_t* path) override;

    // The record the path names, or -1.
    int64_t Lookup(const char16_t* path) const;
    // The first record of first .. first + count - 1 named name (ASCII case ignored), or -1.
    // A later record of the same name is never found.
    int64_t FindChild(uint32_t first, uint32_t count, std::u16string_view name) const;

protected:
    IArchiveFile* OpenEntryFile(const char16_t* path);
    // The extent of a record's data in the file, which need not lie inside it.
    bool EntryExtent(uint32_t index, uint64_t* start, uint64_t* size) const;
    // Opens the file again with its own handle, for one entry or a nested archive.
    bool OpenOwnHandle(PlatformFile& file) const;
    // count bytes at base + offset lie inside the archive's part of the file.
    bool IndexFits(uint64_t offset, uint64_t count) const;
    // Reads count bytes at base + offset; false when they are not all there.
    bool ReadIndexBytes(PlatformFile& file, uint64_t offset, void* out, size_t count) const;
    // Every reachable folder's children lie in the table, and no record is reached twice.
    bool IndexIsTree() const;
    // Indexes every folder's children by their upper-cased name, so that a lookup costs the
    // same in a folder of ten entries as in one of forty thousand. Needs a tree.
    void IndexChildren();
    bool BeginLoad(const char16_t* path, uint64_t base, uint64_t limit, PlatformFile& file);

    const Derived& Self() const { return static_cast<const Derived&>(*this); }

    std::u16string m_path;
    uint64_t m_base = 0;
    uint64_t m_limit = 0;  // the end of the archive's bytes in the file
    uint8_t m_flags = 0;

private:
    // Open addressing over (folder, upper-cased name); a folder is known by its first child,
    // as no two folders share children. Only a name's first record is entered.
    struct ChildSlot {
        uint32_t key;
        uint32_t record;  // NoRecord: an empty slot
    };
    static constexpr uint32_t NoRecord = 0xFFFFFFFFu;
    static uint32_t ChildKey(uint32_t first, std::u16string_view name);

    std::vector<ChildSlot> m_children;  // a power of two long, at most half full
};

struct SafEntry5 {
    char16_t name[21];
    uint32_t sector;    // folder: first child
    uint32_t size;
    uint32_t unpacked;  // folder: child count
    uint8_t folder;
};

class CArchive5 final : public SafArchiveT<CArchive5> {
public:
    CArchive5() = default;
    bool Load(const char16_t* path, uint64_t base, uint64_t limit);

    IArchiveFile* OpenFile(const char16_t* path) override { return OpenEntryFile(path); }
    IArchive* OpenArchive(const char16_t* path) override;

    uint32_t RecordCount() const { return uint32_t(m_entries.size()); }
    std::u16string_view NameOf(uint32_t i) const { return m_entries[i].name; }
    bool IsFolder(uint32_t i) const { return m_entries[i].folder != 0; }
    uint32_t FirstOrSector(uint32_t i) const { return m_entries[i].sector; }
    uint32_t StoredSize(uint32_t i) const { return m_entries[i].size; }
    uint32_t UnpackedOrCount(uint32_t i) const { return m_entries[i].unpacked; }
    bool UsesLzss() const { return false; }

private:
    ~CArchive5() override = default;

    std::vector<SafEntry5> m_entries;
    uint8_t m_header[SafHeader5Size] = {};
};

struct SafRecord6 {
    uint32_t name;  // bit 31 folder; after loading, the rest is the offset in the wide name table
    uint32_t sector;
    uint32_t size;
    uint32_t unpacked;
};

class CArchive6Base : public SafArchiveT<CArchive6Base> {
public:
    bool Load(const char16_t* path, uint64_t base, uint64_t limit);

    IArchiveFile* OpenFile(const char16_t* path) override = 0;
    IArchive* OpenArchive(const char16_t* path) override = 0;

    uint32_t RecordCount() const { return uint32_t(m_records.size()); }
    std::u16string_view NameOf(uint32_t i) const { return m_names.data() + (m_records[i].name & ~SafFolderFlag6); }
    bool IsFolder(uint32_t i) const { return (m_records[i].name & SafFolderFlag6) != 0; }
    uint32_t FirstOrSector(uint32_t i) const { return m_records[i].sector; }
    uint32_t StoredSize(uint32_t i) const { return m_records[i].size; }
    uint32_t UnpackedOrCount(uint32_t i) const { return m_records[i].unpacked; }
    bool UsesLzss() const { return (m_flags & SafFlagLzss) != 0; }

protected:
    CArchive6Base() = default;
    ~CArchive6Base() override = default;

private:
    // Converts the names into the wide table and points the records at it; false when a name
    // lies outside the block, has no NUL, or the names need more room than the block's size.
    bool BuildNameTable(const std::vector<uint8_t>& names);

    std::vector<SafRecord6> m_records;
    std::vector<char16_t> m_names;
    uint8_t m_header[SafHeader6Size] = {};
};

class CArchive6 final : public CArchive6Base {
public:
    CArchive6() = default;
    IArchiveFile* OpenFile(const char16_t* path) override { return OpenEntryFile(path); }
    IArchive* OpenArchive(const char16_t* path) override;

private:
    ~CArchive6() override = default;
};

// A folder on disk answering the archive interface. Names match without regard to ASCII case.
class CDirArchive final : public CComImpl<IArchive> {
public:
    CDirArchive() = default;
    bool Open(const char16_t* folder);

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return AnswerInterface(riid, ppv, IID_IArchive); }
    bool Exists(const char16_t* path) override;
    IArchiveFile* OpenFile(const char16_t* path) override;
    IMappingFile* OpenMapping(const char16_t* path) override;
    IArchive* OpenArchive(const char16_t* path) override;
    std::vector<ArchiveFileInfo> ListFiles() override { return {}; }
    IArchive* Clone() override
    {
        AddRef();
        return this;
    }
    bool IsCompressed(const char16_t*) override { return false; }
    ICompressedFile* OpenCompressed(const char16_t* path) override;

    const std::u16string& Folder() const { return m_folder; }

private:
    ~CDirArchive() override = default;
    // The native path of folder + name, letter case resolved against the disk; empty when missing.
    std::string Resolve(const char16_t* name) const;
    // The native name of the entry of folder whose name equals name without regard to ASCII
    // case: name itself when it is there, else the first the folder's listing gives; empty when
    // none does.
    std::string FindInFolder(const std::string& folder, std::u16string_view name) const;

    // A folder's names by their upper-cased form, read once and read again when the folder
    // changes, so that a lookup does not list a large folder each time.
    struct Spelling {
        std::string first;  // the first name of the listing with this upper-cased form
        bool variants;      // another name of the listing has it too
    };
    struct FolderNames {
        std::filesystem::file_time_type modified;
        // Read so soon after the folder changed that a further change could carry the same
        // time: what it says is checked against the disk.
        bool racy;
        std::unordered_map<std::u16string, Spelling> byUpper;
    };
    // Reads the folder's names into the cache.
    FolderNames* ListFolder(const std::string& folder, std::filesystem::file_time_type modified) const;

    std::u16string m_folder;  // absolute, ending in '/'
    // Lookups may come from more than one thread (a stream opens its entry where it plays).
    mutable std::mutex m_namesLock;
    mutable std::unordered_map<std::string, FolderNames> m_folderNames;
};

class CArchiveFile final : public CComImpl<IArchiveFile> {
public:
    // file is already at the window start; the owner is held until the end.
    CArchiveFile(const char16_t* path, IArchive* owner, PlatformFile&& file, uint64_t start, uint64_t size);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    uint64_t GetSize() override { return m_size; }
    uint64_t Seek(int64_t offset, uint32_t origin) override;
    uint64_t Tell() override;
    uint64_t Read(void* buffer, uint64_t length) override;
    IArchiveFile* Clone() override;
    PlatformFile* GetHandle() override { return &m_file; }
    uint64_t GetFilePosition() override;
    FileMapping* CreateMapping(uint32_t protection, uint64_t maximumSize) override;
    const void* MapView(FileMapping* mapping, uint32_t access, uint64_t fileOffset, size_t count) override;
    bool UnmapView(const void* view) override;

private:
    ~CArchiveFile() override;

    IArchive* m_owner;
    std::u16string m_path;
    PlatformFile m_file;
    uint64_t m_start;
    uint64_t m_size;
};

// The whole-entry readers hold their entry; every Read starts again from its first byte.
class CWholeEntryReader : public CComImpl<ICompressedFile> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    uint64_t GetSize() override { return m_size; }
    uint64_t GetStoredSize() override { return m_entry->GetSize(); }

protected:
    CWholeEntryReader(IArchiveFile* entry, uint64_t size) : m_entry(entry), m_size(size) { m_entry->AddRef(); }
    ~CWholeEntryReader() override { m_entry->Release(); }

    IArchiveFile* m_entry;
    uint64_t m_size;
};

class CFlatFile final : public CWholeEntryReader {
public:
    CFlatFile(IArchiveFile* entry, uint64_t size) : CWholeEntryReader(entry, size) {}
    uint64_t Read(void* buffer) override;
};

class CZipFile final : public CWholeEntryReader {
public:
    CZipFile(IArchiveFile* entry, uint64_t size) : CWholeEntryReader(entry, size) {}
    uint64_t Read(void* buffer) override;

    static constexpr uint64_t StreamedChunk = 131072;

private:
    // Inflates the entry, reading chunk bytes at a time.
    uint64_t ReadStreamed(void* buffer, uint64_t chunk);
};

class CEggFile final : public CWholeEntryReader {
public:
    CEggFile(IArchiveFile* entry, uint64_t size) : CWholeEntryReader(entry, size) {}
    uint64_t Read(void* buffer) override;
};

class CMappingFile final : public CComImpl<IMappingFile> {
public:
    explicit CMappingFile(IArchiveFile* entry);
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    uint64_t GetSize() override { return m_entry->GetSize(); }
    const void* MapView(uint64_t offset, uint32_t size) override;
    IMappingFile* Clone() override;

private:
    ~CMappingFile() override;
    void Unmap();

    IArchiveFile* m_entry;
    FileMapping* m_hMap = nullptr;
    uint64_t m_start = 0;
    const void* m_view = nullptr;
};

// Opens path for reading with the random-access hint.
bool OpenArchiveFileForReading(PlatformFile& file, std::u16string_view path);
