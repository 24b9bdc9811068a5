/*
 * Reads and changes single values of an ini file by working on its raw bytes. SplitLines cuts the
 * bytes into lines that carry their offsets and parsed names, and FindKey searches them; the
 * reader copies the parsed value, while the writer uses the offsets to splice new text in, which
 * leaves the other lines as they were. Since a splice makes the offsets stale, the writer makes
 * one change and hands the result to ReplaceFile. No state is kept between calls except a counter
 * for temporary names, so the file is read afresh for each lookup.
 */
#include "platform/profile.h"

#include "platform/file.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The offsets count from the start of the whole file's bytes, byte-order mark included, and hold
// until those bytes change.
struct IniLine {
    enum class Kind { Other, Section, Key };

    size_t begin = 0;      // first byte of the line's text
    size_t end = 0;        // end of the text, before CR LF or LF
    size_t next = 0;       // first byte of the next line
    Kind kind = Kind::Other;
    std::u16string name;   // the section's or the key's name
    size_t valueBegin = 0; // a key's value, after "=" and blanks
    std::u16string value;  // trimmed and unquoted
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Sorts a line into section, key or other and fills in its parts. For a line vol = "7" the equals
// sign is at 4, the value begins at 6 with its quote, and the parsed value is 7 without quotes.
void Classify(const std::string& bytes, IniLine& line)
{
    std::string_view text(bytes.data() + line.begin, line.end - line.begin);
    std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty() || trimmed.front() == ';')
        return;
    if (trimmed.front() == '[') {
        size_t close = trimmed.find(']');
        // A header without its closing bracket stays Other, so the section above it goes on.
        if (close == std::string_view::npos)
            return;
        line.kind = IniLine::Kind::Section;
        line.name = Utf8ToUtf16(TrimBlanks(trimmed.substr(1, close - 1)));
        return;
    }
    // Searched in the untrimmed text, so that the position found can be added to line.begin.
    size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return;
    std::string_view key = TrimBlanks(text.substr(0, equals));
    if (key.empty())
        return;
    line.kind = IniLine::Kind::Key;
    line.name = Utf8ToUtf16(key);
    size_t valueBegin = equals + 1;
    while (valueBegin < text.size() && IsBlank(text[valueBegin]))
        ++valueBegin;
    line.valueBegin = line.begin + valueBegin;
    std::string_view value = TrimBlanks(text.substr(valueBegin));
    // The size check keeps a lone quote as it is, since it would otherwise match itself as both
    // ends. Blanks inside the quotes survive, as trimming came first.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    line.value = Utf8ToUtf16(value);
}

std::vector<IniLine> SplitLines(const std::string& bytes)
{
    std::vector<IniLine> lines;
    size_t pos = bytes.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
    while (pos < bytes.size()) {
        IniLine line;
        line.begin = pos;
        size_t newline = bytes.find('\n', pos);
        line.end = newline == std::string::npos ? bytes.size() : newline;
        line.next = newline == std::string::npos ? bytes.size() : newline + 1;
        // The first test keeps an empty line from looking at the byte before it. A last line that
        // ends in CR without LF loses its CR here too.
        if (line.end > line.begin && bytes[line.end - 1] == '\r')
            --line.end;
        Classify(bytes, line);
        lines.push_back(std::move(line));
        pos = lines.back().next;
    }
    return lines;
}

// The index of the first key line named key in a section named section, or -1.
ptrdiff_t FindKey(const std::vector<IniLine>& lines, std::u16string_view section, std::u16string_view key)
{
    // The search does not stop at the end of a matching section, so a key in a later section of
    // the same name is found as well.
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const IniLine& line = lines[i];
        if (line.kind == IniLine::Kind::Section)
            inSection = EqualsIgnoreCase16(line.name, section);
        else if (inSection && line.kind == IniLine::Kind::Key && EqualsIgnoreCase16(line.name, key))
            return ptrdiff_t(i);
    }
    return -1;
}

enum class ReadResult { Read, Missing, Failed };

// Tells a missing file from one that cannot be read: the writer starts from empty text for the
// first but must give up on the second, or it would replace the unread contents with a single key.
ReadResult ReadWholeFile(const char16_t* path, std::string& bytes)
{
    bytes.clear();
    PlatformFile file;
    if (!file.Open(path, FileAccess::Read, FileOpen::Existing))
        return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? ReadResult::Missing : ReadResult::Failed;
    char chunk[16384];
    for (;;) {
        int64_t got = file.Read(chunk, sizeof chunk);
        if (got < 0)
            return ReadResult::Failed;
        if (got == 0)
            return ReadResult::Read;
        bytes.append(chunk, size_t(got));
    }
}

bool WriteAll(int fd, const std::string& bytes)
{
    // write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

// Removes what writes killed half-way left behind: files named like our temporaries
// (the file's name, a dot and six letters or digits, as mkstemp makes them).
void RemoveStaleTemporaries(const std::string& native)
{
    // For cfg/a.ini the folder is cfg and the prefix "a.ini."; for /a.ini the slash itself is kept
    // as the folder.
    size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? "." : native.substr(0, slash == 0 ? 1 : slash);
    std::string prefix = (slash == std::string::npos ? native : native.substr(slash + 1)) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
            continue;
        bool ours = true;
        for (char c : name.substr(prefix.size()))
            ours = ours && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        // The entry itself is examined, not a link's target, so links and folders with a matching
        // name stay.
        struct stat info;
        if (ours && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A new file beside path, named path + "." + six letters or digits; -1 when none can be made.
// Made with 0666, so that the umask (or the folder's default ACL) decides as for any new file.
int CreateTemporary(const std::string& native, std::string* temporary)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t counter = 0;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The name need not be hard to guess, just likely to be free: O_EXCL makes open fail on a
    // taken one and the loop tries another. The counter makes calls within one clock reading
    // differ.
    uint64_t state = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ (uint64_t(getpid()) << 40);
    for (int attempt = 0; attempt < 100; ++attempt) {
        state = state * 6364136223846793005ull + 1442695040888963407ull + ++counter;
        *temporary = native + ".";
        uint64_t bits = state >> 16;
        for (int i = 0; i < 6; ++i, bits /= 62)
            *temporary += Letters[bits % 62];
        const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Just a taken name is worth another try; other errors, such as a missing folder, would
        // come back with any name.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the new text beside the old file and renames it into place. A file that was there
// keeps its mode.
bool ReplaceFile(const std::string& native, const std::string& bytes)
{
    RemoveStaleTemporaries(native);
    std::string temporary;
    int fd = CreateTemporary(native, &temporary);
    if (fd < 0)
        return false;
    struct stat old;
    // fchmod is not subject to the umask, so the old mode is carried over exactly. With no old
    // file to ask, the mode from creation stays.
    bool ok = ::stat(native.c_str(), &old) != 0 || fchmod(fd, old.st_mode & 07777) == 0;
    // Flushed to disk before the rename, so that after a crash the name does not lead to a file
    // whose contents were not yet stored.
    ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
    // close stands left of the && so that it runs after a failure too; its own error also stops
    // the rename.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), native.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

bool HasLineBreak(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

// What ends a last line that has no LF: a CR there is half of the line end already, and another
// line end after it would leave the CR in the line's value.
std::string LineEndAfter(const std::string& bytes, const std::string& lineEnd)
{
    return !bytes.empty() && bytes.back() == '\r' ? "\n" : lineEnd;
}

} // namespace

uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultText,
    char16_t* buffer, uint32_t size, const char16_t* path)
{
    // Also keeps size - 1 below from wrapping around.
    if (!buffer || size == 0)
        return 0;
    std::u16string result;
    bool found = false;
    std::string bytes;
    if (section && key && path && ReadWholeFile(path, bytes) == ReadResult::Read) {
        std::vector<IniLine> lines = SplitLines(bytes);
        ptrdiff_t index = FindKey(lines, section, key);
        if (index >= 0) {
            result = lines[size_t(index)].value;
            found = true;
        }
    }
    if (!found) {
        // Blanks at the front of the default text stay; just those at its end go.
        result = defaultText ? defaultText : u"";
        while (!result.empty() && (result.back() == u' ' || result.back() == u'\t'))
            result.pop_back();
    }
    StrCopy16(buffer, size, result);
    // With size 4, a value of six units gives 3, and so does one of exactly three: a result of
    // size - 1 may or may not have been cut.
    return uint32_t(result.size() < size - 1 ? result.size() : size - 1);
}

bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
    const char16_t* path)
{
    if (!section || !key || !value || !path)
        return false;
    std::u16string_view sectionText(section), keyText(key), valueText(value);
    // A line break would end the line early and turn the rest into a line of its own.
    if (HasLineBreak(sectionText) || HasLineBreak(keyText) || HasLineBreak(valueText))
        return false;
    // The header ends at the first bracket, so a]b would be read back as section a.
    if (sectionText.find(u']') != std::u16string_view::npos)
        return false;
    std::string keyBytes = Utf16ToUtf8(keyText);
    std::string_view trimmedKey = TrimBlanks(keyBytes);
    // Such keys would not be found again: a leading bracket or semicolon makes the line a header
    // or a comment, and a=b would be read back as key a.
    if (trimmedKey.empty() || trimmedKey.front() == '[' || trimmedKey.front() == ';'
        || keyBytes.find('=') != std::string::npos)
        return false;

    std::string bytes;
    if (ReadWholeFile(path, bytes) == ReadResult::Failed)
        return false;
    std::vector<IniLine> lines = SplitLines(bytes);

    // New lines follow the file's own line ends.
    std::string lineEnd = "\n";
    // The first LF decides for the whole file; a new or single-line file without one gets LF.
    if (size_t first = bytes.find('\n'); first != std::string::npos && first > 0 && bytes[first - 1] == '\r')
        lineEnd = "\r\n";
    std::string valueBytes = Utf16ToUtf8(valueText);
    std::string keyLine = keyBytes + "=" + valueBytes + lineEnd;

    if (ptrdiff_t index = FindKey(lines, sectionText, keyText); index >= 0) {
        const IniLine& line = lines[size_t(index)];
        // Replaces old quotes and trailing blanks along with the value, but keeps the key's
        // spelling, the blanks after the equals sign and the line end: vol = "7" set to 8 becomes
        // vol = 8.
        bytes.replace(line.valueBegin, line.end - line.valueBegin, valueBytes);
        return ReplaceFile(NativePath(path), bytes);
    }

    // Into the first section of that name, after its last key.
    const IniLine* after = nullptr;
    bool inSection = false;
    for (const IniLine& line : lines) {
        // Stopping at the next header and remembering the last key, not the section's end, puts
        // the new line before blank lines and comments that trail the section. A section without
        // keys gets it right below its header.
        if (line.kind == IniLine::Kind::Section) {
            if (after)
                break;
            inSection = EqualsIgnoreCase16(line.name, sectionText);
            if (inSection)
                after = &line;
        } else if (inSection && line.kind == IniLine::Kind::Key) {
            after = &line;
        }
    }
    if (after) {
        size_t at = after->next;
        // The byte before exists, since the line is at least a header or a key. Without this step
        // the new key would run on from the text of the last line.
        if (bytes[at - 1] != '\n')
            keyLine = LineEndAfter(bytes, lineEnd) + keyLine; // the file's last line had no line end
        bytes.insert(at, keyLine);
        return ReplaceFile(NativePath(path), bytes);
    }

    size_t bom = bytes.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
    // A file holding nothing but the byte-order mark gets no line end, so the header follows the
    // mark directly.
    if (bytes.size() > bom && bytes.back() != '\n')
        bytes += LineEndAfter(bytes, lineEnd);
    bytes += "[" + Utf16ToUtf8(sectionText) + "]" + lineEnd + keyLine;
    return ReplaceFile(NativePath(path), bytes);
}
