/*
 * Maps files read-only into memory, with Windows-style functions over POSIX calls.
 * CreateFileMapping checks the file and keeps a duplicate descriptor; MapViewOfFile maps a range
 * and notes its length in a table shared under a mutex; UnmapViewOfFile looks that length up,
 * since munmap needs it. Views stay valid after CloseFileMapping, because mmap keeps its own
 * reference to the file.
 */
#include "platform/mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// Views by address, so that an unmap needs only the address, as on Windows.
std::mutex& ViewLock()
{
    static std::mutex lock;
    return lock;
}

std::map<const void*, size_t>& Views()
{
    static std::map<const void*, size_t> views;
    return views;
}

} // namespace

uint32_t AllocationGranularity()
{
    static const uint32_t granularity = [] {
        long page = sysconf(_SC_PAGESIZE);
        // The larger of two powers of two is a multiple of both, so an aligned offset also meets
        // mmap's page-size rule.
        return std::max<uint32_t>(65536, page > 0 ? uint32_t(page) : 4096);
    }();
    return granularity;
}

FileMapping::~FileMapping()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

FileMapping* CreateFileMapping(PlatformFile& file, uint32_t protection, uint64_t maximumSize)
{
    if (!file.IsOpen() || protection != PAGE_READONLY)
        return nullptr;
    int64_t size = file.Size();
    if (size < 0)
        return nullptr;
    if (maximumSize == 0)
        maximumSize = uint64_t(size);
    if (maximumSize > uint64_t(size))
        return nullptr;
    int descriptor = ::dup(file.Descriptor());
    if (descriptor < 0)
        return nullptr;
    return new FileMapping(descriptor, maximumSize);
}

void CloseFileMapping(FileMapping* mapping)
{
    delete mapping;
}

const void* MapViewOfFile(FileMapping* mapping, uint32_t access, uint64_t offset, size_t count)
{
    if (!mapping || access != FILE_MAP_READ || count == 0 || offset % AllocationGranularity() != 0)
        return nullptr;
    // Comparing with the remainder avoids an overflow in offset + count: size 100000 and offset
    // 65536 leave 34464 bytes.
    if (offset > mapping->m_size || count > mapping->m_size - offset)
        return nullptr;
    void* view = ::mmap(nullptr, count, PROT_READ, MAP_SHARED, mapping->m_descriptor, off_t(offset));
    if (view == MAP_FAILED)
        return nullptr;
    std::lock_guard guard(ViewLock());
    Views()[view] = count;
    return view;
}

bool UnmapViewOfFile(const void* view)
{
    size_t count = 0;
    {
        std::lock_guard guard(ViewLock());
        auto it = Views().find(view);
        if (it == Views().end())
            return false;
        count = it->second;
        // Erased before munmap, after which another thread could be given the same address and
        // lose its new entry.
        Views().erase(it);
    }
    return ::munmap(const_cast<void*>(view), count) == 0;
}
