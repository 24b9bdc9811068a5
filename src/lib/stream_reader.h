// Byte sources for streamed sound: a disk file, or the raw stored bytes of an archive entry.
// A reader is opened on the main thread and then read by the sound thread; each has its own
// handle or entry, so streams of one archive never share a file position.
#pragma once

#include "lib/archive.h"

#include <cstdint>

constexpr uint32_t StreamAllOnes = 0xFFFFFFFFu;

class IStreamReader : public IUnknown {
public:
    // 1 when opened; anything open before is closed first.
    virtual int Open(const char16_t* name) = 0;
    virtual int Close() = 0;
    // Bytes read; 0 at the end, on failure, or while closed.
    virtual uint32_t Read(void* buffer, uint32_t length) = 0;
    // origin FILE_BEGIN, FILE_CURRENT or FILE_END; the new position, or StreamAllOnes.
    virtual uint32_t Seek(int32_t offset, uint32_t origin) = 0;
    virtual uint32_t Tell() = 0;
    virtual uint64_t GetSize() = 0;

protected:
    ~IStreamReader() = default;
};

class CStreamFileReader final : public CComImpl<IStreamReader> {
public:
    CStreamFileReader() = default;
    int Open(const char16_t* name) override;
    int Close() override;
    uint32_t Read(void* buffer, uint32_t length) override;
    // Positions past the end are allowed, as the file system allows them.
    uint32_t Seek(int32_t offset, uint32_t origin) override;
    uint32_t Tell() override;
    uint64_t GetSize() override { return m_size; }

private:
    ~CStreamFileReader() override = default;

    PlatformFile m_file;
    uint64_t m_size = 0;
};

class CStreamArchiveReader final : public CComImpl<IStreamReader> {
public:
    // Holds archive (its Clone) for the reader's whole life.
    explicit CStreamArchiveReader(IArchive* archive);
    // The entry's stored bytes, never unpacked.
    int Open(const char16_t* name) override;
    int Close() override;
    uint32_t Read(void* buffer, uint32_t length) override;
    // Within the entry only: 0 .. size.
    uint32_t Seek(int32_t offset, uint32_t origin) override;
    uint32_t Tell() override;
    uint64_t GetSize() override;

private:
    ~CStreamArchiveReader() override;

    IArchive* m_archive;
    IArchiveFile* m_entry = nullptr;
};

IStreamReader* NewStreamFileReader();
// Null for a null archive.
IStreamReader* NewStreamArchiveReader(IArchive* archive);
