/*
 * Wraps POSIX descriptors and stat calls behind UTF-16 paths and Windows-style attributes. A
 * PlatformFile owns at most one descriptor, with -1 for none; opening or assigning over it closes
 * the old one first. Failures come back as false, -1 or INVALID_FILE_ATTRIBUTES.
 */
#include "platform/file.h"

#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string NativePath(std::u16string_view path)
{
    std::string out = Utf16ToUtf8(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

PlatformFile& PlatformFile::operator=(PlatformFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        // The source gives up the descriptor, so it is not closed twice.
        other.fd_ = -1;
    }
    return *this;
}

bool PlatformFile::Open(std::u16string_view path, FileAccess access, FileOpen mode)
{
    Close();
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
    }
    // CreateAlways empties an existing file, OpenAlways keeps its contents, and other modes need
    // the file to exist.
    if (mode == FileOpen::CreateAlways)
        flags |= O_CREAT | O_TRUNC;
    else if (mode == FileOpen::OpenAlways)
        flags |= O_CREAT;
    std::string native = NativePath(path);
    do {
        fd_ = ::open(native.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) {
        // POSIX lets a directory be opened for reading, so directories are turned away here.
        struct stat st;
        if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))
            Close();
    }
    return fd_ >= 0;
}

void PlatformFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int64_t PlatformFile::Read(void* buffer, size_t count)
{
    if (fd_ < 0)
        return -1;
    size_t done = 0;
    // read may return fewer bytes than asked, so this repeats until count or end of file. A short
    // result therefore means the end was reached; an error gives -1 even after some bytes arrived.
    while (done < count) {
        ssize_t r = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += size_t(r);
    }
    return int64_t(done);
}

int64_t PlatformFile::Write(const void* buffer, size_t count)
{
    if (fd_ < 0)
        return -1;
    size_t done = 0;
    while (done < count) {
        ssize_t r = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (r <= 0)
            return -1;
        done += size_t(r);
    }
    return int64_t(done);
}

int64_t PlatformFile::Seek(int64_t offset, SeekFrom from)
{
    if (fd_ < 0)
        return -1;
    int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

int64_t PlatformFile::Tell() const
{
    if (fd_ < 0)
        return -1;
    off_t r = ::lseek(fd_, 0, SEEK_CUR);
    return r < 0 ? -1 : int64_t(r);
}

int64_t PlatformFile::Size() const
{
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

uint32_t GetFileAttributesW(std::u16string_view path)
{
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    uint32_t a = FILE_ATTRIBUTE_NORMAL;
    // Read-only means no write bit for owner, group or others; whether this process may write is
    // not tested.
    if ((st.st_mode & 0222) == 0)
        a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

bool FileExists(std::u16string_view path)
{
    uint32_t a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(std::u16string_view path)
{
    uint32_t a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
