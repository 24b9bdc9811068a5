/*
 * Serves a plain folder through the archive interface. Open stores the folder as an absolute path
 * with a closing slash and has to succeed before the other methods are used. Each lookup then goes
 * through Resolve, which turns an entry name into an existing native path, or into an empty string
 * that its callers treat as missing. OpenFile wraps the real file as a window starting at offset
 * 0, and the mapping and whole-entry readers are built on top of OpenFile.
 */
#include "lib/archive_impl.h"

#include "platform/text.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool CDirArchive::Open(const char16_t* folder)
{
    if (!folder)
        return false;
    std::u16string path(folder);
    if (path.empty() || (path.back() != u'/' && path.back() != u'\\'))
        path += u'/';
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(NativePath(path)), error);
    if (error)
        return false;
    std::string native = absolute.lexically_normal().string();
    if (native.empty() || native.back() != '/')
        native += '/';
    // The closing slash lets Resolve append a name by plain concatenation.
    m_folder = Utf8ToUtf16(native);
    return GetFileAttributesW(m_folder) != INVALID_FILE_ATTRIBUTES;
}

std::string CDirArchive::Resolve(const char16_t* name) const
{
    if (!name)
        return {};
    std::error_code error;
    std::string exact = NativePath(m_folder + name);
    if (fs::exists(fs::path(exact), error))
        return exact;

    // The script compiler upper-cases names, so each component is looked up without regard
    // to ASCII case where the exact spelling is missing.
    fs::path current = fs::path(NativePath(m_folder));
    std::u16string_view rest(name);
    while (!rest.empty()) {
        size_t end = rest.find_first_of(u"/\\");
        std::u16string_view component = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        // Leading, doubled and trailing separators give empty components, which name nothing.
        if (component.empty())
            continue;
        fs::path candidate = current / Utf16ToUtf8(component);
        if (fs::exists(candidate, error)) {
            current = candidate;
            continue;
        }
        bool found = false;
        fs::directory_iterator it(current, error);
        // A failed scan sets error, ends the loop and counts as not found. Directory order is
        // unspecified, so of two names differing only in case either may be chosen.
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            if (EqualsIgnoreCase16(Utf8ToUtf16(it->path().filename().string()), component)) {
                current = it->path();
                found = true;
                break;
            }
        }
        if (!found)
            return {};
    }
    return current.string();
}

bool CDirArchive::Exists(const char16_t* path)
{
    return !Resolve(path).empty();
}

IArchiveFile* CDirArchive::OpenFile(const char16_t* path)
{
    std::string native = Resolve(path);
    if (native.empty())
        return nullptr;
    PlatformFile file;
    if (!OpenArchiveFileForReading(file, Utf8ToUtf16(native)))
        return nullptr;
    int64_t size = file.Size();
    if (size < 0)
        return nullptr;
    return new CArchiveFile(path, this, std::move(file), 0, uint32_t(size));
}

IMappingFile* CDirArchive::OpenMapping(const char16_t* path)
{
    IArchiveFile* entry = OpenFile(path);
    if (!entry)
        return nullptr;
    IMappingFile* mapping = new CMappingFile(entry);
    // The mapping took its own reference in its constructor, so this drops the creation reference
    // and leaves the mapping as the entry's owner.
    entry->Release();
    return mapping;
}

IArchive* CDirArchive::OpenArchive(const char16_t* path)
{
    // An archive inside a folder is always read as version 6.
    std::string native = Resolve(path);
    return native.empty() ? nullptr : NewArchive6(Utf8ToUtf16(native).c_str());
}

ICompressedFile* CDirArchive::OpenCompressed(const char16_t* path)
{
    IArchiveFile* entry = OpenFile(path);
    if (!entry)
        return nullptr;
    // Files in a folder are handed out as they are, so the unpacked size is the entry size.
    ICompressedFile* reader = new CFlatFile(entry, entry->GetSize());
    entry->Release();
    return reader;
}

IArchive* OpenDirArchive(const char16_t* folder)
{
    CDirArchive* archive = new CDirArchive;
    if (!archive->Open(folder)) {
        archive->Release();
        return nullptr;
    }
    return archive;
}
