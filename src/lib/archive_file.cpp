/*
 * Reads archive entries in three ways: as raw stored bytes, as memory-mapped views and as whole
 * unpacked content. CArchiveFile confines a file handle to one entry's window; the whole-entry
 * readers rewind that entry and copy or unpack it, and CMappingFile maps ranges of it. ReadWhole
 * ties this together for ReadArchiveFile and ReadArchiveText: it gets a reader from the archive,
 * sizes the buffer from GetSize and rejects the result unless exactly that many bytes arrive. A
 * reader moves the position of the entry it holds, so anyone else using that entry must seek
 * again.
 */
#include "lib/archive_impl.h"

#include "lib/check.h"
#include "lib/helpers.h"
#include "platform/text.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Lets the temporary input blocks below be freed on every early return.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using MallocBlock = std::unique_ptr<uint8_t, FreeDeleter>;

} // namespace

// ---- CArchiveFile ----

CArchiveFile::CArchiveFile(const char16_t* path, IArchive* owner, PlatformFile&& file, uint64_t start, uint64_t size)
    : m_owner(owner)
    , m_path(path ? path : u"")
    , m_file(std::move(file))
    , m_start(start)
    , m_size(size)
{
    m_owner->AddRef();
}

CArchiveFile::~CArchiveFile()
{
    m_file.Close();
    // Released last, since this may be the archive's final reference.
    m_owner->Release();
}

HRESULT CArchiveFile::QueryInterface(REFIID riid, void** ppv)
{
    // Asking an entry for the archive interface gives its owner, with a reference added for the
    // caller.
    if (ppv && IsEqualGuid(riid, IID_IArchive)) {
        m_owner->AddRef();
        *ppv = m_owner;
        return S_OK;
    }
    return AnswerInterface(riid, ppv, IID_IArchiveFile);
}

uint64_t CArchiveFile::Tell()
{
    int64_t position = m_file.Tell();
    // A handle standing before the window has no relative position. One standing past the end is
    // not refused here; Read and Seek check that themselves.
    if (position < 0 || uint64_t(position) < m_start)
        return ArchiveAllOnes;
    return uint64_t(position) - m_start;
}

uint64_t CArchiveFile::Seek(int64_t offset, uint32_t origin)
{
    int64_t from;
    switch (origin) {
    case FILE_BEGIN: from = 0; break;
    case FILE_CURRENT: {
        uint64_t position = Tell();
        if (position == ArchiveAllOnes)
            return ArchiveAllOnes;
        from = int64_t(position);
        break;
    }
    case FILE_END: from = int64_t(m_size); break;
    default: return ArchiveAllOnes;
    }
    int64_t target;
    // The target is checked before the handle moves, so a refused seek leaves the position alone.
    // With size 100, FILE_END and -10 give 90, while FILE_END and +1 give 101 and are refused.
    // Exactly 100 is allowed and makes the next Read return 0.
    if (__builtin_add_overflow(from, offset, &target) || target < 0 || uint64_t(target) > m_size)
        return ArchiveAllOnes;
    int64_t position = FileSeek64(m_file, int64_t(m_start) + target, FILE_BEGIN);
    if (position < 0 || uint64_t(position) < m_start)
        return ArchiveAllOnes;
    return uint64_t(position) - m_start;
}

uint64_t CArchiveFile::Read(void* buffer, uint64_t length)
{
    uint64_t wanted = uint32_t(length);
    uint64_t position = Tell();
    if (position == ArchiveAllOnes || position >= m_size)
        return 0;
    // Cannot wrap, because position is below m_size here. With size 100 and position 90, a request
    // for 64 bytes becomes 10.
    wanted = std::min(wanted, m_size - position);
    int64_t got = m_file.Read(buffer, size_t(wanted));
    return got < 0 ? 0 : uint64_t(got);
}

IArchiveFile* CArchiveFile::Clone()
{
    // Opening through the owner gives the clone a handle of its own, so later seeks on one do not
    // move the other.
    IArchiveFile* clone = m_owner->OpenFile(m_path.c_str());
    if (clone) {
        uint64_t position = Seek(0, FILE_CURRENT);
        if (position != ArchiveAllOnes)
            clone->Seek(int64_t(position), FILE_BEGIN);
    }
    return clone;
}

uint64_t CArchiveFile::GetFilePosition()
{
    int64_t position = m_file.Tell();
    return position < 0 ? ArchiveAllOnes : uint64_t(position);
}

FileMapping* CArchiveFile::CreateMapping(uint32_t protection, uint64_t maximumSize)
{
    return ::CreateFileMapping(m_file, protection, maximumSize);
}

// Unlike Read, this takes an absolute file offset and does not confine it to the window;
// CMappingFile adds the window start and checks the range.
const void* CArchiveFile::MapView(FileMapping* mapping, uint32_t access, uint64_t fileOffset, size_t count)
{
    return ::MapViewOfFile(mapping, access, fileOffset, count);
}

bool CArchiveFile::UnmapView(const void* view)
{
    return ::UnmapViewOfFile(view);
}

// ---- whole-entry readers ----

// Every whole-entry reader answers for itself, or gives its entry for IID_IArchiveFile.
HRESULT CWholeEntryReader::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualGuid(riid, IID_IArchiveFile)) {
        m_entry->AddRef();
        *ppv = m_entry;
        return S_OK;
    }
    if (IsEqualGuid(riid, IID_IUnknown) || IsEqualGuid(riid, IID_ICompressedFile)) {
        AddRef();
        *ppv = static_cast<ICompressedFile*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// An empty entry returns 0, just as a failure does. ReadWhole compares the result with the
// expected size, so it still accepts an empty entry.
uint64_t CFlatFile::Read(void* buffer)
{
    uint64_t stored = GetStoredSize();
    if (m_entry->Seek(0, FILE_BEGIN) != 0)
        return 0;
    // A short read is a failure, not a whole entry.
    return m_entry->Read(buffer, stored) == stored ? stored : 0;
}

uint64_t CZipFile::Read(void* buffer)
{
    uint64_t stored = GetStoredSize();
    // Small entries are loaded whole and inflated in one call; larger ones pass through a
    // fixed-size input block, which bounds the extra memory.
    if (stored >= StreamedChunk)
        return ReadStreamed(buffer, StreamedChunk);
    // zlib counts the output room in a uInt, so a larger declared size could not be passed on
    // intact.
    if (stored == 0 || m_size == 0 || m_size > std::numeric_limits<uInt>::max())
        return 0;
    if (m_entry->Seek(0, FILE_BEGIN) != 0)
        return 0;
    MallocBlock input(static_cast<uint8_t*>(std::malloc(size_t(stored))));
    if (!input || m_entry->Read(input.get(), stored) != stored)
        return 0;
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return 0;
    // One call with the declared size as the room. Z_OK counts too: the room was filled before
    // the data ended, or the data ended without its checksum trailer. Output that stops short
    // of the declared size is a damaged entry.
    stream.next_in = input.get();
    stream.avail_in = uInt(stored);
    stream.next_out = static_cast<Bytef*>(buffer);
    stream.avail_out = uInt(m_size);
    int status = inflate(&stream, Z_NO_FLUSH);
    bool whole = (status == Z_STREAM_END || status == Z_OK) && stream.total_out == m_size;
    inflateEnd(&stream);
    return whole ? m_size : 0;
}

uint64_t CZipFile::ReadStreamed(void* buffer, uint64_t chunk)
{
    if (m_size == 0 || m_size > std::numeric_limits<uInt>::max())
        return 0;
    if (m_entry->Seek(0, FILE_BEGIN) != 0)
        return 0;
    MallocBlock input(static_cast<uint8_t*>(std::malloc(size_t(chunk))));
    if (!input)
        return 0;
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return 0;
    // The declared size is the room; the data must reach it. More data than that stops there.
    stream.next_out = static_cast<Bytef*>(buffer);
    stream.avail_out = uInt(m_size);
    uint64_t result = 0;
    for (;;) {
        // Input is refilled only once zlib has used it up, since bytes left in the block would
        // otherwise be lost. An entry of two and a half chunks takes three reads, the last one
        // short.
        if (stream.avail_in == 0) {
            uint64_t got = m_entry->Read(input.get(), chunk);
            if (got == 0)
                break;  // the entry ended before the zlib stream
            stream.next_in = input.get();
            stream.avail_in = uInt(got);
        }
        int status = inflate(&stream, Z_NO_FLUSH);
        // Full output ends the loop as well, because inflate cannot go on without room. The total
        // is still compared, since a stream may end before the declared size.
        if (status == Z_STREAM_END || (status == Z_OK && stream.avail_out == 0)) {
            if (stream.total_out == m_size)
                result = m_size;
            break;
        }
        if (status != Z_OK)
            break;  // corrupt data
    }
    // Each break leads here, so zlib's state is freed however the loop ended.
    inflateEnd(&stream);
    return result;
}

uint64_t CEggFile::Read(void* buffer)
{
    uint64_t stored = GetStoredSize();
    if (stored == 0 || m_entry->Seek(0, FILE_BEGIN) != 0)
        return 0;
    MallocBlock input(static_cast<uint8_t*>(std::malloc(size_t(stored))));
    if (!input || m_entry->Read(input.get(), stored) != stored)
        return 0;
    // Data that runs on past the declared size stops there; data that ends short is damaged.
    size_t written = LzssDecode(buffer, size_t(m_size), input.get(), size_t(stored));
    // The LZSS stream carries no checksum, so the byte count is the one test of success.
    return written == m_size ? m_size : 0;
}

// ---- CMappingFile ----

CMappingFile::CMappingFile(IArchiveFile* entry) : m_entry(entry)
{
    m_entry->AddRef();
    // Rewinding first makes the absolute file position equal to the window start, which MapView
    // adds to its offsets.
    m_entry->Seek(0, FILE_BEGIN);
    m_start = m_entry->GetFilePosition();
    if (m_start != ArchiveAllOnes)
        m_hMap = m_entry->CreateMapping(PAGE_READONLY, 0);
}

CMappingFile::~CMappingFile()
{
    // The view goes first and the entry last, because unmapping is called through the entry.
    Unmap();
    CloseFileMapping(m_hMap);
    m_entry->Release();
}

HRESULT CMappingFile::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && IsEqualGuid(riid, IID_IArchiveFile)) {
        m_entry->AddRef();
        *ppv = m_entry;
        return S_OK;
    }
    return AnswerInterface(riid, ppv, IID_IMappingFile);
}

void CMappingFile::Unmap()
{
    if (m_view)
        m_entry->UnmapView(m_view);
    m_view = nullptr;
}

const void* CMappingFile::MapView(uint64_t offset, uint32_t size)
{
    // The previous view is gone even when the new request is refused below.
    Unmap();
    uint64_t entrySize = m_entry->GetSize();
    // Checked first so that entrySize - offset cannot wrap. In an entry of 100 bytes, offset 60
    // with size 0 gives 40 bytes, size 50 is refused, and offset 100 leaves nothing to map.
    if (offset > entrySize)
        return nullptr;
    uint64_t count = size == 0 ? entrySize - offset : size;
    // A view stays inside the entry: past its end lies another entry or nothing at all.
    if (count == 0 || count > entrySize - offset)
        return nullptr;
    PlatformFile* handle = m_entry->GetHandle();
    if (!handle || !handle->IsOpen())
        return m_entry->MapView(nullptr, FILE_MAP_READ, 0, 0);
    if (!m_hMap) {
        CheckFailed("m_hMap!=NULL", "archive", __LINE__);
        return nullptr;
    }
    uint64_t p = m_start + offset;
    // A view must start on a granularity boundary, so it begins earlier and the result is moved
    // forward. With granularity 65536, m_start 69632, offset 100 and count 200, p is 69732,
    // aligned is 65536, length is 4396 and the returned pointer is view + 4196.
    uint64_t aligned = p - p % AllocationGranularity();
    uint64_t length = count + (p - aligned);
    if (length > std::numeric_limits<size_t>::max())
        return nullptr;
    const void* view = m_entry->MapView(m_hMap, FILE_MAP_READ, aligned, size_t(length));
    if (!view)
        return nullptr;
    // Keeps the base address, which unmapping needs, not the shifted pointer given to the caller.
    m_view = view;
    return static_cast<const uint8_t*>(view) + (p - aligned);
}

IMappingFile* CMappingFile::Clone()
{
    IArchiveFile* entry = m_entry->Clone();
    if (!entry)
        return nullptr;
    IMappingFile* clone = new CMappingFile(entry);
    entry->Release();
    return clone;
}

// ---- whole-file reads ----

int ResourceExists(IArchive* archive, const char16_t* name, char16_t* outName, size_t outCapacity)
{
    if (!archive || !name || !archive->Exists(name))
        return 0;
    // Copies the name as asked for, not as the archive spells it; outName is untouched when the
    // entry is missing.
    if (outName && outCapacity > 0)
        StrCopy16(outName, outCapacity, name);
    return 1;
}

namespace {

// Unpacks the entry into buffer (capacity bytes) or a new block with extra bytes to spare.
// Returns the data and sets *unpacked and *read, or null.
uint8_t* ReadWhole(IArchive* archive, const char16_t* path, void* buffer, size_t capacity, size_t extra,
                   uint64_t* unpacked)
{
    if (!archive || !path)
        return nullptr;
    ICompressedFile* reader = archive->OpenCompressed(path);
    if (!reader)
        return nullptr;
    uint64_t size = reader->GetSize();
    uint8_t* data = nullptr;
    // Keeps size + extra from overflowing and the size from being cut where size_t is narrower
    // than 64 bits.
    if (size <= std::numeric_limits<size_t>::max() - extra) {
        if (buffer)
            data = size + extra <= capacity ? static_cast<uint8_t*>(buffer) : nullptr;
        else
            data = static_cast<uint8_t*>(std::malloc(size_t(size + extra) ? size_t(size + extra) : 1));
    }
    if (data && reader->Read(data) != size) {
        // Only a block allocated here is freed; a caller's buffer stays the caller's, possibly
        // partly filled.
        if (!buffer)
            std::free(data);
        data = nullptr;
    }
    reader->Release();
    *unpacked = size;
    return data;
}

} // namespace

void* ReadArchiveFile(IArchive* archive, const char16_t* path, std::nullptr_t, size_t* size)
{
    // With a null buffer ReadWhole allocates, so the capacity of 0 is not looked at.
    return ReadArchiveFile(archive, path, static_cast<void*>(nullptr), size, 0);
}

void* ReadArchiveFile(IArchive* archive, const char16_t* path, void* buffer, size_t* size, size_t capacity)
{
    uint64_t unpacked = 0;
    uint8_t* data = ReadWhole(archive, path, buffer, capacity, 0, &unpacked);
    if (data && size)
        *size = size_t(unpacked);
    return data;
}

char* ReadArchiveText(IArchive* archive, const char16_t* path, std::nullptr_t, size_t* size)
{
    return ReadArchiveText(archive, path, static_cast<char*>(nullptr), size, 0);
}

char* ReadArchiveText(IArchive* archive, const char16_t* path, char* buffer, size_t* size, size_t capacity)
{
    uint64_t unpacked = 0;
    // The extra byte is room for the terminator: a text of 100 bytes needs a capacity of at least
    // 101.
    uint8_t* data = ReadWhole(archive, path, buffer, capacity, 1, &unpacked);
    if (!data)
        return nullptr;
    data[unpacked] = 0;
    if (size)
        *size = size_t(unpacked);
    return reinterpret_cast<char*>(data);
}

// ---- LZSS ----

size_t LzssDecode(void* out, size_t outCapacity, const void* in, size_t inLength, bool* overflow)
{
    constexpr uint32_t RingSize = 4096;
    constexpr uint32_t RingMask = RingSize - 1;
    constexpr uint32_t MaxMatch = 18;
    constexpr uint32_t Threshold = 2;

    uint8_t ring[RingSize] = {};
    // Writing starts 18 bytes before the ring's end, at 4078. References hold absolute ring
    // positions, so an encoder must start at the same place.
    uint32_t r = RingSize - MaxMatch;
    uint32_t flags = 0;
    uint8_t* dst = static_cast<uint8_t*>(out);
    const uint8_t* src = static_cast<const uint8_t*>(in);
    const uint8_t* srcEnd = src + inLength;
    size_t written = 0;
    bool more = false;

    for (;;) {
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            if (src == srcEnd)
                break;
            // The high bits count the flags: bit 8 stays set through seven shifts and clears on
            // the eighth, when the next flag byte is due.
            flags = *src++ | 0xFF00u;
        }
        if (flags & 1) {
            if (src == srcEnd)
                break;
            // Tested after the input check, so a stream that ends exactly at the capacity is not
            // reported as overflowing.
            if (written == outCapacity) {
                more = true;
                break;
            }
            uint8_t c = *src++;
            dst[written++] = c;
            ring[r] = c;
            r = (r + 1) & RingMask;
            continue;
        }
        if (srcEnd - src < 2)
            break;  // a reference cut off by the end of the input is dropped
        uint32_t b0 = src[0];
        uint32_t b1 = src[1];
        src += 2;
        // The high four bits of b1 extend the position to 12 bits and the low four give the length
        // less 3. Bytes EE F2 mean position 0xFEE (4078) and length 5.
        uint32_t position = b0 | ((b1 & 0xF0) << 4);
        uint32_t length = (b1 & 0x0F) + Threshold + 1;
        if (length > outCapacity - written) {
            length = uint32_t(outCapacity - written);
            more = true;
        }
        // Copies byte by byte because source and target may overlap. After a first literal A at
        // 4078, the reference EE F2 reads back each A it has just written and yields five more.
        for (uint32_t k = 0; k < length; ++k) {
            uint8_t c = ring[(position + k) & RingMask];
            dst[written++] = c;
            ring[r] = c;
            r = (r + 1) & RingMask;
        }
        if (more)
            break;
    }
    if (overflow)
        *overflow = more;
    return written;
}
