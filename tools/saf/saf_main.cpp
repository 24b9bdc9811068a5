// saf: packs a folder into a ".saf" archive, lists an archive and extracts it again.
// Listing and extracting go through the engine's own archive reader.
#include "saf_writer.h"

#include "lib/archive.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    "      Writes every file of ARCHIVE, unpacked, under FOLDER. A symbolic link inside FOLDER\n"
    "      in the place of a file or a folder of the archive is never followed: that file is\n"
    "      skipped with an error naming the link.\n"
    "  saf --help\n";

// Returns the exit code for a failed run, so a command can end with "return Error(...)". Extract
// ignores the result where it reports one file and carries on.
int Error(const std::string& message)
{
    std::fprintf(stderr, "saf: %s\n", message.c_str());
    return 1;
}

// Exit code 2 sets a wrong command line apart from a command that ran and failed, which gives 1.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "saf: %s\n%s", message.c_str(), Usage);
    return 2;
}

// Null means that the message has already been printed, so callers just return 1. Otherwise the
// caller must call Release on the archive.
IArchive* OpenOrComplain(const std::string& path)
{
    IArchive* archive = OpenArchive(Utf8ToUtf16(path).c_str());
    if (!archive)
        Error("cannot open the archive " + path + " (missing, unreadable, not a version 5 or 6 archive, or damaged)");
    return archive;
}

// Options and operands may come in any order, and a repeated option overrides the earlier one. The
// folder is read only after the whole command line has been accepted.
int Pack(const std::vector<std::string>& args)
{
    saf::PackOptions options;
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--version" || arg == "--compress") {
            // The value is the next argument, whatever it looks like; the check keeps ++i below
            // from running past the end.
            if (i + 1 == args.size())
                return UsageError(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--version") {
                if (value != "5" && value != "6")
                    return UsageError("--version takes 5 or 6");
                // The value is known to be one digit here, so '5' - '0' gives 5.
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
            // A lone "-" is not taken for an option, because the next test asks for more than one
            // character; it counts as an operand.
            options.scramble = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 2)
        return UsageError("pack needs a FOLDER and an ARCHIVE");
    saf::Entry root;
    std::string error;
    // The archive is written only if the folder was read, and error holds the text of whichever
    // step failed.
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
    // Output to a file or pipe is buffered, so a failed write may show up only at this flush;
    // without the check a cut-off listing would end with exit code 0.
    return std::fflush(stdout) == 0 ? 0 : Error("cannot write the listing");
}

// An archive path that stays inside the target folder.
bool IsSafeRelative(const std::string& path)
{
    // Each component between slashes is checked by itself: "a/../b" fails at "..", while "a/..b"
    // passes. An empty component fails too, which rules out "a//b" and a trailing slash as in
    // "a/". WriteBelow relies on this, as it hands the components to the system one at a time.
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Writes the bytes to the archive path name under the folder open as root, making the folders
// on the way. Nothing that is a symbolic link is followed, so nothing outside the folder can be
// reached through one that was there before. Gives an error text, or empty.
std::string WriteBelow(int root, const std::string& folder, const std::string& name, const void* data, size_t size)
{
    std::string shown = folder;  // the path so far, for the messages
    // Explains a failed call on component. It needs the folder at still open and errno still as
    // the failed call left it, so it has to run before leave().
    auto refusal = [&](int at, const std::string& component, const char* doing) {
        struct stat info;
        if (fstatat(at, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return shown + " is a symbolic link; extract never writes through one";
        return std::string("cannot ") + doing + " " + shown + " (" + std::strerror(errno) + ")";
    };
    int at = root;
    // Closes the folder reached so far but spares root, which belongs to Extract and serves the
    // files that follow.
    auto leave = [&] {
        if (at != root)
            close(at);
    };
    size_t start = 0;
    // Goes down one folder per slash: for "a/b/c.txt" it makes and opens "a", then "b" inside it,
    // and leaves start at "c.txt". A name without a slash skips the loop and is written directly
    // in root.
    for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string component = name.substr(start, slash - start);
        shown += "/" + component;
        // EEXIST is no failure, since earlier files may share the folder. It also comes up when
        // something other than a folder has that name, which the openat below turns down.
        if (mkdirat(at, component.c_str(), 0777) != 0 && errno != EEXIST) {
            std::string error = refusal(at, component, "make the folder");
            leave();
            return error;
        }
        // O_NOFOLLOW guards only the last component of a path, so the way down is opened piece by
        // piece instead of in one call with the whole path.
        const int next = openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            std::string error = refusal(at, component, "open the folder");
            leave();
            return error;
        }
        // The parent may be closed only now, after next has been opened relative to it.
        leave();
        at = next;
    }
    const std::string leaf = name.substr(start);
    shown += "/" + leaf;
    // Non-blocking, so that a pipe in the file's place cannot hang the tool.
    const int fd = openat(at, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    std::string error;
    struct stat info;
    // The type is asked of the open descriptor rather than the path, so the answer is about the
    // very file that will be written.
    if (fd < 0)
        error = refusal(at, leaf, "write");
    else if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        error = shown + " is not a plain file";
    // The folder is no longer needed once the messages above are built; fd remains valid without
    // it.
    leave();
    if (!error.empty()) {
        if (fd >= 0)
            close(fd);
        return error;
    }
    // write may take fewer bytes than asked, so the loop goes on from done. With size 0 it does
    // not run, and an empty file remains.
    for (size_t done = 0; done < size;) {
        const ssize_t written = write(fd, static_cast<const char*>(data) + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure as well, because retrying without progress could loop forever.
        if (written <= 0) {
            error = "cannot write " + shown + " (" + std::strerror(errno) + ")";
            break;
        }
        done += size_t(written);
    }
    // Some file systems report a failed write only at close. An error found earlier is kept, as it
    // is nearer to the cause.
    if (close(fd) != 0 && error.empty())
        error = "cannot write " + shown + " (" + std::strerror(errno) + ")";
    return error;
}

// A file that fails is reported and counted, and the rest are still extracted; one failure is
// enough for exit code 1.
int Extract(const std::string& path, const std::string& folder)
{
    IArchive* archive = OpenOrComplain(path);
    if (!archive)
        return 1;
    // The folder named on the command line is taken as it is, link or not.
    std::error_code ec;
    // The result in ec is not looked at, because the open that follows fails and reports the
    // reason if the folder is not there.
    fs::create_directories(folder, ec);
    // Files are reached from this descriptor rather than by the folder's path, so they land in the
    // same folder even if the path is renamed meanwhile.
    const int root = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        archive->Release();
        return Error("cannot open the folder " + folder + " (" + std::strerror(errno) + ")");
    }
    int failures = 0;
    for (const ArchiveFileInfo& info : archive->ListFiles()) {
        std::string name = Utf16ToUtf8(info.path);
        // Has to come before WriteBelow, which does not look for ".." itself.
        if (!IsSafeRelative(name)) {
            Error("skipped \"" + name + "\": the path would leave " + folder);
            ++failures;
            continue;
        }
        size_t size = 0;
        void* data = ReadArchiveFile(archive, info.path, nullptr, &size);
        if (!data) {
            Error("cannot read \"" + name + "\" (missing, damaged or truncated)");
            ++failures;
            continue;
        }
        const std::string error = WriteBelow(root, folder, name, data, size);
        // The buffer is the caller's to free, and it goes before the error is handled so that both
        // outcomes release it.
        std::free(data);
        if (!error.empty()) {
            Error("skipped \"" + name + "\": " + error);
            ++failures;
        }
    }
    close(root);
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
    // With the command's name removed, Pack, List and Extract see only their own arguments.
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        // Help that was asked for goes to standard output with exit code 0, whereas UsageError
        // prints the same text to standard error.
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
