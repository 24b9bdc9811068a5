// Resource archives: ".saf" files (versions 5 and 6) and plain folders behind one interface,
// the readers of their entries, and the whole-file reads the game uses.
//
// Every object here is reference counted (count 1 at creation, deleted by the Release that
// reaches 0); an entry keeps its archive alive, a reader keeps its entry alive. Archives do
// not change after loading and every entry has its own file handle, so entries of one archive
// may be read on different threads.
#pragma once

#include "lib/archive_format.h"
#include "lib/combase.h"
#include "platform/file.h"
#include "platform/mapping.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint64_t ArchiveAllOnes = ~uint64_t(0);

// An open entry: a window on its stored bytes over a file handle of its own. Positions are
// relative to the window start; a refused or failed seek or tell gives ArchiveAllOnes.
class IArchiveFile : public IUnknown {
public:
    virtual uint64_t GetSize() = 0;
    // origin FILE_BEGIN, FILE_CURRENT or FILE_END; the target must lie within 0 .. size.
    virtual uint64_t Seek(int64_t offset, uint32_t origin) = 0;
    virtual uint64_t Tell() = 0;
    // At most length bytes (its low 32 bits), never past the window end; 0 at the end or on failure.
    virtual uint64_t Read(void* buffer, uint64_t length) = 0;
    // A second entry on the same path at this entry's position; null when that open fails.
    virtual IArchiveFile* Clone() = 0;
    virtual PlatformFile* GetHandle() = 0;
    // The absolute position in the file.
    virtual uint64_t GetFilePosition() = 0;
    virtual FileMapping* CreateMapping(uint32_t protection, uint64_t maximumSize) = 0;
    virtual const void* MapView(FileMapping* mapping, uint32_t access, uint64_t fileOffset, size_t count) = 0;
    virtual bool UnmapView(const void* view) = 0;

protected:
    ~IArchiveFile() = default;
};

// The whole unpacked content of one entry.
class ICompressedFile : public IUnknown {
public:
    virtual uint64_t GetSize() = 0;        // unpacked
    virtual uint64_t GetStoredSize() = 0;  // as stored in the archive
    // Unpacks into buffer, which holds GetSize() bytes. Returns GetSize() when the data reached
    // that size (more of it stops there), else 0 (the buffer may then hold part of it).
    virtual uint64_t Read(void* buffer) = 0;

protected:
    ~ICompressedFile() = default;
};

// Read-only views of an entry; one view at a time, valid until the next MapView or the end.
class IMappingFile : public IUnknown {
public:
    virtual uint64_t GetSize() = 0;
    // size bytes from offset (0: up to the end); null when that leaves the entry.
    virtual const void* MapView(uint64_t offset, uint32_t size) = 0;
    virtual IMappingFile* Clone() = 0;

protected:
    ~IMappingFile() = default;
};

constexpr size_t ArchivePathUnits = 260;

struct ArchiveFileInfo {
    char16_t path[ArchivePathUnits];  // folders joined by '/', cut to 259 units
    uint64_t size;                    // stored
    uint64_t offset;                  // sector * 2048, from the archive's own start
};

// One archive. Paths use '/' or '\' between folders; names match without regard to ASCII case.
class IArchive : public IUnknown {
public:
    virtual bool Exists(const char16_t* path) = 0;
    virtual IArchiveFile* OpenFile(const char16_t* path) = 0;
    virtual IMappingFile* OpenMapping(const char16_t* path) = 0;
    virtual IArchive* OpenArchive(const char16_t* path) = 0;
    // Every file record, depth first in index order.
    virtual std::vector<ArchiveFileInfo> ListFiles() = 0;
    virtual IArchive* Clone() = 0;
    virtual bool IsCompressed(const char16_t* path) = 0;
    virtual ICompressedFile* OpenCompressed(const char16_t* path) = 0;

protected:
    ~IArchive() = default;
};

// By the version byte of the file; an unknown version is reported as a failed check.
IArchive* OpenArchive(const char16_t* path);
IArchive* NewArchive5(const char16_t* path);
IArchive* NewArchive6(const char16_t* path);
IArchive* OpenDirArchive(const char16_t* folder);

// 1 when the archive has the entry (the name is then copied into outName, cut to capacity).
int ResourceExists(IArchive* archive, const char16_t* name, char16_t* outName = nullptr,
                   size_t outCapacity = ArchivePathUnits);

// The whole unpacked entry in a new malloc block that the caller frees (*size, when given, is
// its length). Null when the entry is missing or cannot be read whole.
void* ReadArchiveFile(IArchive* archive, const char16_t* path, std::nullptr_t = nullptr, size_t* size = nullptr);
// The same into the caller's buffer of capacity bytes; null also when the entry does not fit.
void* ReadArchiveFile(IArchive* archive, const char16_t* path, void* buffer, size_t* size, size_t capacity);
// A buffer always comes with its capacity.
void* ReadArchiveFile(IArchive* archive, const char16_t* path, void* buffer, size_t* size = nullptr) = delete;

// The same with a 0 byte after the data (so a buffer needs one byte more); *size excludes it.
char* ReadArchiveText(IArchive* archive, const char16_t* path, std::nullptr_t = nullptr, size_t* size = nullptr);
char* ReadArchiveText(IArchive* archive, const char16_t* path, char* buffer, size_t* size, size_t capacity);
char* ReadArchiveText(IArchive* archive, const char16_t* path, char* buffer, size_t* size = nullptr) = delete;

// Decodes the LZSS stream (4096-byte ring, 3 to 18 byte references, eight flags per flag byte)
// into out, at most outCapacity bytes. Each call starts from a zeroed ring. Returns the bytes
// written; *overflow (when given) tells whether the stream held more than outCapacity.
size_t LzssDecode(void* out, size_t outCapacity, const void* in, size_t inLength, bool* overflow = nullptr);
