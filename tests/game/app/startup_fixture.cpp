/*
 * Builds a temporary program folder for a start-up test, fills its archives and runs the program
 * on it. The ProgramTree constructor makes the folders, WriteData or WriteDemoData then fills
 * data/, and UserFolder, SaveDat and Ini look at what a run leaves under home/. ScopedHome and
 * ProgramEnvironment send the same three variables to the same folders, one for this process and
 * the other for a child that RunProgram starts. FastPump drives the runs inside this process,
 * passing virtual time frame by frame and throwing once a run goes on too long.
 */
#include "game/app/startup_fixture.h"

#include "dxdraw/pictures/picture_writer.h"
#include "lib/archive.h"
#include "platform/qt/window.h"
#include "platform/text.h"
#include "saf_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace startuptest {

namespace {

// The index of a name here is also the index of its value in the ScopedHome constructor and of its
// slot in saved_ and had_, so the order and the count of three must stay the same in all of them.
constexpr const char* HomeVariables[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};

std::string Cp932(const std::string& utf8) { return Utf16ToCp932(Utf8ToUtf16(utf8)); }

// Appends v low byte first, the order in which a BMP stores its numbers: 54 goes out as the bytes
// 54, 0, 0, 0. Shifting rather than copying memory makes this the same on any host.
void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A 24-bit bottom-up BMP of one colour (0xRRGGBB).
std::string Bmp(int width, int height, uint32_t colour)
{
    // A BMP row takes a multiple of four bytes, so the width in bytes is rounded up: 16 pixels
    // need 48 and stay at 48, while 5 pixels need 15 and get 16.
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    std::string out = "BM";
    // The file size counts 14 bytes of file header, 40 of picture header and then the rows, so a
    // 16 by 16 picture gives 54 + 48 * 16 = 822.
    Put32(out, 54 + stride * uint32_t(height));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    // Two 16-bit fields written as one number: one plane in the low half and 24 bits per pixel in
    // the high half, which low byte first puts in the right order.
    Put32(out, 1 | (24 << 16));
    // The rest of the 40-byte header: zero means no compression, and zero is allowed for the
    // picture size, the resolutions and the palette counts of such a file.
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue, green, red, so 0x204080 is written as 80 40 20.
            out.push_back(char(colour & 0xFF));
            out.push_back(char((colour >> 8) & 0xFF));
            out.push_back(char((colour >> 16) & 0xFF));
        }
        out.append(stride - uint32_t(width) * 3, '\0');
    }
    return out;
}

// Returns void because ASSERT_TRUE needs it. A failed write leaves only this function: the test is
// marked as failed, but the caller goes on.
void Pack(const std::filesystem::path& path, std::vector<saf::Entry> files)
{
    std::string error;
    ASSERT_TRUE(saf::WriteArchive(saf::Entry::Folder("", std::move(files)), {}, path.string(), &error)) << error;
}

// The folder entry of root that a path's folders lead to, made where missing.
saf::Entry& FolderFor(saf::Entry& root, const std::string& path)
{
    saf::Entry* folder = &root;
    size_t start = 0;
    // Each turn handles one folder name and stops before the file name. For "title/title.png" the
    // slash is at 5, so "title" is found or made, the search goes on from 6 and ends there; a path
    // without a slash gives back root itself.
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string name = path.substr(start, slash - start);
        saf::Entry* found = nullptr;
        for (saf::Entry& child : folder->children)
            if (child.folder && child.name == name)
                found = &child;
        if (!found) {
            folder->children.push_back(saf::Entry::Folder(name, {}));
            // Taken after the push_back, since adding to the list may move the entries it already
            // holds. For the same reason the returned reference should be used before the tree
            // grows elsewhere.
            found = &folder->children.back();
        }
        folder = found;
    }
    return *folder;
}

}  // namespace

std::string GameText(const std::string& utf8) { return Cp932(utf8); }

void FastPump::BeginFrame() { Next(); }
void FastPump::WaitForEvents() { Next(); }

// Both overrides come here, so a wait for events passes a frame instead of blocking. onFrame runs
// before the platform events are processed, which lets what it posts be handled within the same
// frame.
void FastPump::Next()
{
    // Frames count from 1, and with the limit of 20000 it is frame 20001 that throws. A program
    // stuck in its loop thus fails the test instead of hanging it.
    if (++frame > frameLimit)
        throw std::runtime_error("the frame limit was reached");
    clock.Advance(16);
    if (onFrame)
        onFrame(frame);
    ProcessPlatformEvents(false);
}

ProgramTree::ProgramTree()
{
    for (const char* folder : {"bin", "data", "home/Documents", "home/.config", "run"})
        std::filesystem::create_directories(dir.Path() / folder);
}

std::string PngPicture(uint32_t width, uint32_t height, bool warns)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 3, 0x60);
    std::string png = picture_writer::WritePngPixels(width, height, pixels, false);
    if (warns) {
        // A chunk is a length, a type and its data: here length 4, tEXt, then the keyword "ab", a
        // zero and the text "c". The explicit 12 is needed because the zero bytes would otherwise
        // end the string at once.
        std::string chunk("\0\0\0\4tEXtab\0c", 12);
        // A PNG checksum covers the type and the data but not the length, hence 8 bytes from
        // offset 4. Flipping its lowest bit makes it surely wrong while the chunk stays well
        // formed.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), 8)) ^ 1u;
        for (int i = 0; i < 4; ++i)
            chunk.push_back(char(crc >> (24 - 8 * i)));
        // The closing IEND chunk has no data, so it is always 12 bytes: length, type and checksum.
        png.insert(png.size() - 12, chunk);  // before IEND
    }
    return png;
}

void ProgramTree::WriteData(bool withSound, const std::string& brandPng) const
{
    // Converted because the XML declares Shift_JIS; the Japanese names would not match that
    // declaration as UTF-8.
    const std::string config = Cp932(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<config>\n<system>\n<name first='山田' last='太郎'/>\n"
        "<title menu='120,380'/>\n<ending credit='5'/>\n<bgm mode='title' name='bgm01'/><bgm mode='cgmode' "
        "name='bgm07'/>\n<chr><pos name='*' x='300'/></chr>\n<chl><pos name='*' x='12'/></chl>\n<backlog/>\n"
        "</system>\n<cgalbum/>\n<sceneplay/>\n</config>\n");
    Pack(dir.Path() / "data/system.saf", {saf::Entry::File("SYSTEM.bmp", Bmp(16, 16, 0x204080))});
    Pack(dir.Path() / "data/script.saf", {saf::Entry::File("config.xml", config), brandPng.empty() ? saf::Entry::File("brand.bmp", Bmp(800, 600, 0xC08040))
                                                                            : saf::Entry::File("brand.png", brandPng),
                                          saf::Entry::File("_start.txt", Cp932("　はじめ。\n"))});
    // Without sound, data/ simply lacks this archive, which is how a test gets an incomplete
    // installation. The entry holds just the four bytes that open an Ogg page, not a playable
    // sound.
    if (withSound)
        Pack(dir.Path() / "data/sound.saf", {saf::Entry::Folder("se", {saf::Entry::File("a.ogg", "OggS")})});
}

void ProgramTree::WriteDemoData(const ScriptChanges& changes) const
{
    const std::filesystem::path demo = DEMO_DATA_DIR;
    ASSERT_TRUE(std::filesystem::exists(demo / "script.saf")) << "no demo data at " << demo;
    for (const char* name : {"system.saf", "sound.saf"})
        std::filesystem::copy_file(demo / name, dir.Path() / "data" / name, std::filesystem::copy_options::overwrite_existing);

    // Keyed by full path, so that a change replaces, adds or removes an entry by its name before
    // the folders are built again from the result.
    std::map<std::string, std::string> files;
    IArchive* archive = OpenArchive(Utf8ToUtf16((demo / "script.saf").string()).c_str());
    ASSERT_TRUE(archive);
    for (const ArchiveFileInfo& info : archive->ListFiles()) {
        size_t size = 0;
        void* bytes = ReadArchiveFile(archive, info.path, nullptr, &size);
        ASSERT_TRUE(bytes) << Utf16ToUtf8(info.path);
        files[Utf16ToUtf8(info.path)] = std::string(static_cast<const char*>(bytes), size);
        std::free(bytes);
    }
    archive->Release();
    for (const auto& [path, bytes] : changes) {
        // Leaving out an entry that is not in the archive fails the test, so a mistyped or
        // outdated path can't pass as a change.
        if (bytes)
            files[path] = *bytes;
        else
            ASSERT_EQ(files.erase(path), 1u) << path;
    }
    saf::Entry root = saf::Entry::Folder("", {});
    for (const auto& [path, bytes] : files) {
        // The part after the last slash names the file and FolderFor supplies its folder:
        // "title/title.png" becomes "title.png" inside "title".
        const size_t slash = path.rfind('/');
        FolderFor(root, path).children.push_back(
            saf::Entry::File(slash == std::string::npos ? path : path.substr(slash + 1), bytes));
    }
    std::string error;
    ASSERT_TRUE(saf::WriteArchive(root, {}, (dir.Path() / "data/script.saf").string(), &error)) << error;
}

std::string ProgramTree::CopyProgram(const std::string& program) const
{
    const std::filesystem::path copy = dir.Path() / "bin/morun";
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    return copy.string();
}

std::string ProgramTree::SaveDat() const { return UserFolder() + "/save.dat"; }

// The constructor stops at home/Documents, so in a fresh tree the existence of this folder shows
// that a run got far enough to make it.
std::string ProgramTree::UserFolder() const { return (dir.Path() / "home/Documents/quorvanell/morun_trial").string(); }

std::string ProgramTree::Ini() const
{
    std::ifstream in(UserFolder() + "/morun.ini", std::ios::binary);
    std::stringstream text;
    // With no file the stream gives nothing and the result is empty, so a search in it fails as an
    // ordinary expectation.
    text << in.rdbuf();
    return text.str();
}

std::u16string ProgramTree::ProgramFile() const { return Utf8ToUtf16((dir.Path() / "bin/morun").string()); }

ScopedHome::ScopedHome(const ProgramTree& tree) : cwd_(std::filesystem::current_path())
{
    const std::string values[3] = {(tree.dir.Path() / "home").string(), (tree.dir.Path() / "home/.config").string(),
                                   (tree.dir.Path() / "run").string()};
    for (int i = 0; i < 3; ++i) {
        const char* old = getenv(HomeVariables[i]);
        // Remembered apart from the value, since a variable that was unset must be unset again and
        // not left as an empty one.
        had_[i] = old != nullptr;
        saved_[i] = old ? old : "";
        setenv(HomeVariables[i], values[i].c_str(), 1);
    }
}

ScopedHome::~ScopedHome()
{
    std::filesystem::current_path(cwd_);
    for (int i = 0; i < 3; ++i) {
        if (had_[i])
            setenv(HomeVariables[i], saved_[i].c_str(), 1);
        else
            unsetenv(HomeVariables[i]);
    }
}

std::vector<std::string> ProgramEnvironment(const ProgramTree& tree, bool display)
{
    // This is the whole environment of the child, as execve passes on nothing else. Without
    // display it has neither a Qt platform nor a DISPLAY.
    std::vector<std::string> env = {"HOME=" + (tree.dir.Path() / "home").string(),
                                    "XDG_CONFIG_HOME=" + (tree.dir.Path() / "home/.config").string(),
                                    "XDG_RUNTIME_DIR=" + (tree.dir.Path() / "run").string(),
                                    "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin"};
    if (display)
        env.push_back("QT_QPA_PLATFORM=offscreen");
    if (const char* asan = getenv("ASAN_OPTIONS")) {
        env.push_back(std::string("ASAN_OPTIONS=") + asan);
        // The caches the GUI and font libraries keep for the process's life, as the tests' own
        // main leaves out.
        const auto suppressions = tree.dir.Write("lsan.supp", "leak:libQt6\nleak:libfontconfig\nleak:libdbus\n");
        env.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
    }
    return env;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& env,
                         std::chrono::milliseconds limit, const std::string& marker)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // Between fork and execve the child makes standard error the pipe's write end, which is
        // where the parent reads from.
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-w"), nullptr};
        execve(program.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    close(pipeFds[1]);
    // An empty pipe now gives an error at once instead of blocking, so the loop can go on to check
    // the child and the deadline.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    bool signalled = false;
    while (!ended) {
        char buffer[512];
        ssize_t n;
        // Emptied on every turn, or a child that writes a lot would fill the pipe and block.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            result.errors.append(buffer, size_t(n));
        ended = waitpid(pid, &status, WNOHANG) == pid;
        // Searches all the text so far, so a marker split between two reads is still found;
        // signalled keeps the signal to one.
        if (!ended && !signalled && !marker.empty() && result.errors.find(marker) != std::string::npos) {
            // Frames run from here on.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGTERM);
            signalled = true;
        }
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            // SIGKILL can't be caught, so the blocking waitpid that collects the child returns
            // soon. exitCode stays at -1 and the errors read so far are kept.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pipeFds[0]);
            return result;
        }
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child may have written between the last read and its end; that text is still in the
    // pipe.
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.errors.append(buffer, size_t(n));
    close(pipeFds[0]);
    // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 143, as shells report it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace startuptest
