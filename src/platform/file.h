// Files by UTF-16 path. Paths may use '\' or '/'; they are opened as UTF-8 with '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::string NativePath(std::u16string_view path);

enum class FileAccess { Read, Write, ReadWrite };
enum class FileOpen { Existing, CreateAlways, OpenAlways };
enum class SeekFrom { Begin, Current, End };

class PlatformFile {
public:
    PlatformFile() = default;
    ~PlatformFile() { Close(); }
    PlatformFile(const PlatformFile&) = delete;
    PlatformFile& operator=(const PlatformFile&) = delete;
    PlatformFile(PlatformFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PlatformFile& operator=(PlatformFile&& other) noexcept;

    bool Open(std::u16string_view path, FileAccess access = FileAccess::Read, FileOpen mode = FileOpen::Existing);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Bytes read (0 at the end), or -1 on failure. Reads until count or the end.
    int64_t Read(void* buffer, size_t count);
    int64_t Write(const void* buffer, size_t count);
    // The new position, or -1.
    int64_t Seek(int64_t offset, SeekFrom from);
    int64_t Tell() const;
    // The size in bytes, or -1.
    int64_t Size() const;
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

uint32_t GetFileAttributesW(std::u16string_view path);
bool FileExists(std::u16string_view path);
bool DirectoryExists(std::u16string_view path);
