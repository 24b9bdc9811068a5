/*
 * Serves sound data from a disk file or an archive entry behind one interface. Open drops whatever
 * was held before and takes the new source; Read, Seek and Tell then work on that source's own
 * position, and failures from the 64-bit calls below become the 32-bit values the interface
 * promises. The two functions at the end create the readers and return them as the interface type.
 */
#include "lib/stream_reader.h"

#include "lib/archive_impl.h"
#include "lib/helpers.h"

#include <algorithm>
#include <new>

int CStreamFileReader::Open(const char16_t* name)
{
    Close();
    if (!name || !OpenArchiveFileForReading(m_file, name))
        return 0;
    int64_t size = m_file.Size();
    // A file whose size cannot be told counts as a failed open, and it is closed again so that the
    // reader is not left half open.
    if (size < 0) {
        Close();
        return 0;
    }
    // GetSize answers from this value, so growth of the file after Open does not show there.
    m_size = uint64_t(size);
    return 1;
}

int CStreamFileReader::Close()
{
    m_file.Close();
    m_size = 0;
    return 1;
}

uint32_t CStreamFileReader::Read(void* buffer, uint32_t length)
{
    int64_t got = m_file.Read(buffer, length);
    return got < 0 ? 0 : uint32_t(got);
}

uint32_t CStreamFileReader::Seek(int32_t offset, uint32_t origin)
{
    int64_t position = FileSeek64(m_file, offset, origin);
    return position < 0 ? StreamAllOnes : uint32_t(position);
}

uint32_t CStreamFileReader::Tell()
{
    int64_t position = m_file.Tell();
    return position < 0 ? StreamAllOnes : uint32_t(position);
}

CStreamArchiveReader::CStreamArchiveReader(IArchive* archive) : m_archive(archive->Clone()) {}

CStreamArchiveReader::~CStreamArchiveReader()
{
    // The entry goes before the archive it was opened from.
    Close();
    m_archive->Release();
}

int CStreamArchiveReader::Open(const char16_t* name)
{
    Close();
    m_entry = name ? m_archive->OpenFile(name) : nullptr;
    return m_entry ? 1 : 0;
}

int CStreamArchiveReader::Close()
{
    if (m_entry)
        m_entry->Release();
    m_entry = nullptr;
    return 1;
}

uint32_t CStreamArchiveReader::Read(void* buffer, uint32_t length)
{
    if (!m_entry)
        return 0;
    uint64_t size = m_entry->GetSize();
    uint64_t position = m_entry->Tell();
    // Covers both an unknown position and one at the end, so the entry is not asked to read in
    // either case.
    if (position == ArchiveAllOnes || position >= size)
        return 0;
    return uint32_t(m_entry->Read(buffer, std::min<uint64_t>(length, size)));
}

uint32_t CStreamArchiveReader::Seek(int32_t offset, uint32_t origin)
{
    if (!m_entry)
        return StreamAllOnes;
    uint64_t position = m_entry->Seek(int64_t(offset), origin);
    return position == ArchiveAllOnes ? StreamAllOnes : uint32_t(position);
}

uint32_t CStreamArchiveReader::Tell()
{
    if (!m_entry)
        return StreamAllOnes;
    uint64_t position = m_entry->Tell();
    return position == ArchiveAllOnes ? StreamAllOnes : uint32_t(position);
}

uint64_t CStreamArchiveReader::GetSize()
{
    return m_entry ? m_entry->GetSize() : 0;
}

IStreamReader* NewStreamFileReader()
{
    // Gives null instead of throwing when memory for the reader runs out.
    return new (std::nothrow) CStreamFileReader;
}

IStreamReader* NewStreamArchiveReader(IArchive* archive)
{
    return archive ? new (std::nothrow) CStreamArchiveReader(archive) : nullptr;
}
