// saf: packs a folder into a ".saf" archive, lists an archive and extracts it again.
// Listing and extracting go through the engine's own archive reader.
#include "saf_writer.h"

#include "lib/archive.h"
#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char Usage[] =
    "usage:\n"
    "  saf pack [--version 5|6] [--scramble] [--compress none|zlib|lzss] FOLDER ARCHIVE\n"
    "      Packs FOLDER into ARCHIVE (version 6 and no compression unless asked). Sub-folders\n"
    "      become folders of the archive; names are kept as the folder spells them and must fit\n"
    "      code page 932. Ogg files are always stored. A version 5 archive holds names of at\n"
    "      most 20 bytes without spaces, and zlib compression only.\n"
    "  saf list ARCHIVE\n"
    "      One line per file: path, stored size and offset, separated by tabs.\n"
    "  saf extract ARCHIVE FOLDER\n"
    "      Writes every file of ARCHIVE, unpacked, under FOLDER.\n"
    "  saf --help\n";

// Returns the exit status of a failed run, so that a caller can report and return in one
// statement; a misuse of the command line gives 2 through UsageError.
int Error(const std::string& message)
{
    std::fprintf(stderr, "saf: %s\n", message.c_str());
    return 1;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "saf: %s\n%s", message.c_str(), Usage);
    return 2;
}

// On null the message is already printed, so callers just return 1. Otherwise the caller must call
// Release when done.
IArchive* OpenOrComplain(const std::string& path)
{
    IArchive* archive = OpenArchive(Utf8ToUtf16(path).c_str());
    if (!archive)
        Error("cannot open the archive " + path + " (missing, unreadable, not a version 5 or 6 archive, or damaged)");
    return archive;
}

// Options and operands may stand in any order, and a repeated option takes its last value. Only
// the spelling is checked here: version 5 with lzss passes and is refused by WriteArchive, with
// status 1 instead of 2.
int Pack(const std::vector<std::string>& args)
{
    saf::PackOptions options;
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--version" || arg == "--compress") {
            if (i + 1 == args.size())
                return UsageError(arg + " needs a value");
            // Steps i past the value, so that the loop does not take it for an operand.
            const std::string& value = args[++i];
            if (arg == "--version") {
                if (value != "5" && value != "6")
                    return UsageError("--version takes 5 or 6");
                options.version = value[0] - '0';
            } else if (value == "none") {
                options.compression = saf::Compression::None;
            } else if (value == "zlib") {
                options.compression = saf::Compression::Zlib;
            } else if (value == "lzss") {
                options.compression = saf::Compression::Lzss;
            } else {
                return UsageError("--compress takes none, zlib or lzss");
            }
        } else if (arg == "--scramble") {
            options.scramble = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not come here; it counts as an operand.
            return UsageError("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 2)
        return UsageError("pack needs a FOLDER and an ARCHIVE");
    saf::Entry root;
    std::string error;
    // WriteArchive runs only if the folder could be read; whichever step fails has filled error.
    if (!saf::EntryFromFolder(operands[0], &root, &error) || !saf::WriteArchive(root, options, operands[1], &error))
        return Error(error);
    return 0;
}

int List(const std::string& path)
{
    IArchive* archive = OpenOrComplain(path);
    if (!archive)
        return 1;
    for (const ArchiveFileInfo& info : archive->ListFiles())
        std::printf("%s\t%llu\t%llu\n", Utf16ToUtf8(info.path).c_str(), (unsigned long long)info.size,
                    (unsigned long long)info.offset);
    archive->Release();
    // Flushing here brings an error in writing out the buffered lines to light before the exit
    // status is chosen.
    return std::fflush(stdout) == 0 ? 0 : Error("cannot write the listing");
}

// An archive path that stays inside the target folder.
bool IsSafeRelative(const std::string& path)
{
    // An absolute path is refused because the / operator of fs::path would drop the target folder
    // and use the path alone.
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // "a/b" passes; "../a", "a//b" and "a/" do not, the last two for an empty component.
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// A file that cannot be read or written is reported and counted, and the rest are still extracted;
// one failure is enough for status 1.
int Extract(const std::string& path, const std::string& folder)
{
    IArchive* archive = OpenOrComplain(path);
    if (!archive)
        return 1;
    int failures = 0;
    for (const ArchiveFileInfo& info : archive->ListFiles()) {
        std::string name = Utf16ToUtf8(info.path);
        if (!IsSafeRelative(name)) {
            Error("skipped \"" + name + "\": the path would leave " + folder);
            ++failures;
            continue;
        }
        size_t size = 0;
        // The buffer is this function's to free, with std::free and not delete.
        void* data = ReadArchiveFile(archive, info.path, nullptr, &size);
        if (!data) {
            Error("cannot read \"" + name + "\" (missing, damaged or truncated)");
            ++failures;
            continue;
        }
        fs::path target = fs::path(folder) / name;
        std::error_code ec;
        // A failure here is not reported by itself: the file below then fails to open, and the
        // check of out catches it.
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), std::streamsize(size));
        // Closing writes out what is still buffered, so the check of out below also sees an error
        // that comes this late.
        out.close();
        std::free(data);
        if (!out) {
            Error("cannot write " + target.string());
            ++failures;
        }
    }
    archive->Release();
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return UsageError("no command given");
    const std::string command = args[0];
    // Drops the command, so that Pack sees only its own arguments and the checks below can compare
    // args.size() with the operands alone.
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (command == "pack")
        return Pack(args);
    if (command == "list") {
        if (args.size() != 1)
            return UsageError("list needs one ARCHIVE");
        return List(args[0]);
    }
    if (command == "extract") {
        if (args.size() != 2)
            return UsageError("extract needs an ARCHIVE and a FOLDER");
        return Extract(args[0], args[1]);
    }
    return UsageError("unknown command " + command);
}
