/*
 * Makes a uniquely named folder under the system's temporary path, hands out and fills paths
 * inside it, and deletes the whole tree when the object ends.
 */
#include "support/temp_dir.h"

#include "platform/text.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "morun-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Takes the error so that a failed removal doesn't throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::u16string TempDir::File16(std::string_view name) const
{
    return Utf8ToUtf16((path_ / name).string());
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view bytes) const
{
    std::filesystem::path p = path_ / name;
    // A name may contain folders.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

std::u16string TempDir::Expand(std::u16string_view text) const
{
    std::u16string folder = Utf8ToUtf16(path_.string());
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'$' && i + 1 < text.size() && text[i + 1] == u'D') {
            out += folder;
            // Skips the D as well; a lone "$" is copied.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
