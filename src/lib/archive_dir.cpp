/*
 * Serves a plain folder on disk through the archive interface. Opening an entry first turns the
 * caller's path into a native one, matching each folder level without regard to ASCII case, then
 * wraps the file in the entry and reader classes used for packed archives. Matching goes through a
 * cache of folder listings, keyed by native folder path and checked against each folder's
 * modification time. That cache is the only state that changes after a successful Open, and its
 * mutex guards it. A path that resolves to nothing gives false or null to the caller.
 */
#include "lib/archive_impl.h"

#include "platform/text.h"

#include <chrono>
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
    // Made absolute once, so a later change of the working directory does not move the archive.
    fs::path absolute = fs::absolute(fs::path(NativePath(path)), error);
    if (error)
        return false;
    std::string native = absolute.lexically_normal().string();
    if (native.empty() || native.back() != '/')
        native += '/';
    m_folder = Utf8ToUtf16(native);
    return GetFileAttributesW(m_folder) != INVALID_FILE_ATTRIBUTES;
}

// Tries the path as spelt first, which costs one disk check and no listing. Only when that fails
// does it walk down from the folder, one component at a time; the first component without a match
// ends the walk with an empty result.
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
        // Doubled or trailing separators give empty components: "bg//a.png" is walked as "bg",
        // then "a.png".
        if (component.empty())
            continue;
        // A directory listing leaves out these two names, so a lookup would never find them.
        if (component == u"." || component == u"..") {
            current /= Utf16ToUtf8(component);
            continue;
        }
        std::string found = FindInFolder(current.string(), component);
        if (found.empty())
            return {};
        current /= found;
    }
    return current.string();
}

namespace {

std::u16string Upper(std::u16string_view name)
{
    std::u16string upper(name);
    for (char16_t& c : upper)
        c = AsciiUpper16(c);
    return upper;
}

}

// The caller must hold m_namesLock. The result points into the cache and lasts until that folder
// is listed again; a failed listing drops the folder's old names too.
CDirArchive::FolderNames* CDirArchive::ListFolder(const std::string& folder, fs::file_time_type modified) const
{
    // Times of the file system move in coarse steps; a second covers them.
    constexpr auto RacyWindow = std::chrono::seconds(1);
    std::error_code error;
    // Judged before the names are read: a folder changed 0.4 seconds ago is racy, one changed 5
    // seconds ago is not.
    FolderNames names { modified, fs::file_time_type::clock::now() - modified < RacyWindow, {} };
    fs::directory_iterator it(fs::path(folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string native = it->path().filename().string();
        // The first of names that differ only in case is the one found, as by a scan.
        std::u16string upper = Upper(Utf8ToUtf16(native));
        auto [spelling, fresh] = names.byUpper.try_emplace(std::move(upper), Spelling { std::move(native), false });
        if (!fresh)
            spelling->second.variants = true;
    }
    if (error) {
        m_folderNames.erase(folder);
        return nullptr;
    }
    return &m_folderNames.insert_or_assign(folder, std::move(names)).first->second;
}

std::string CDirArchive::FindInFolder(const std::string& folder, std::u16string_view name) const
{
    const std::string spelt = Utf16ToUtf8(name);
    std::error_code error;
    // Taken before any listing, so a change made while the names are read leaves a different time
    // on disk and the next lookup lists again.
    fs::file_time_type modified = fs::last_write_time(fs::path(folder), error);
    if (error)
        return {};
    const std::u16string upper = Upper(name);
    std::lock_guard<std::mutex> held(m_namesLock);
    auto known = m_folderNames.find(folder);
    // Any difference in time counts, so a folder whose time was set back is listed again as well.
    FolderNames* names = known != m_folderNames.end() && known->second.modified == modified ? &known->second : nullptr;
    bool fresh = false;
    if (!names) {
        names = ListFolder(folder, modified);
        fresh = true;
    }
    for (;;) {
        if (!names)
            return {};
        auto found = names->byUpper.find(upper);
        if (found != names->byUpper.end()) {
            const Spelling& spelling = found->second;
            // The name as given wins over the other spellings of it.
            const std::string& native = spelling.first != spelt && spelling.variants
                    && fs::exists(fs::path(folder) / spelt, error) ? spelt : spelling.first;
            // Past a racy listing, a name found may have gone since and one missing may have come.
            if (!names->racy || fs::exists(fs::path(folder) / native, error))
                return native;
        }
        // A miss is final after a new listing or a settled one. Otherwise the folder is listed
        // once more, and fresh then ends the loop on the second pass.
        if (fresh || !names->racy)
            return {};
        names = ListFolder(folder, modified);
        fresh = true;
    }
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
    // Folder files are not compressed, so the unpacked size is the file size.
    ICompressedFile* reader = new CFlatFile(entry, entry->GetSize());
    // The reader took its own reference, so the count goes from 2 to 1 and the entry now ends with
    // the reader.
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
