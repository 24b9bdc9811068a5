/*
 * Builds the folders, data archives and environment the start-up tests run the program in, and
 * drives its frames from a virtual clock. ProgramTree lays out the folders, and WriteData
 * separately packs small generated files into archives, so a test can also run without data.
 * ScopedHome reads the tree's paths when it is made, so the tree has to come first; destroyed
 * before the tree, it leaves the folder before that is removed. FastPump replaces waiting for real
 * time with a fixed step for each frame.
 */
#include "game/app/startup_fixture.h"

#include "platform/qt/window.h"
#include "platform/text.h"
#include "saf_writer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace startuptest {

namespace {

constexpr const char* HomeVariables[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};

std::string Cp932(const std::string& utf8) { return Utf16ToCp932(Utf8ToUtf16(utf8)); }

// Lowest byte first, as BMP headers need: 0x00180001 goes out as 01 00 18 00.
void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A 24-bit bottom-up BMP of one colour (0xRRGGBB).
std::string Bmp(int width, int height, uint32_t colour)
{
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16, while 16 needs
    // 48 and takes no padding.
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    std::string out = "BM";
    // The pixels start after 14 bytes of file header and 40 of info header, so a 16 by 16 picture
    // makes 54 + 768 = 822 bytes.
    Put32(out, 54 + stride * uint32_t(height));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    // Two 16-bit fields in one write: 1 plane in the low half and 24 bits per pixel in the high
    // half.
    Put32(out, 1 | (24 << 16));
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue, green, red, so 0x204080 becomes 80 40 20.
            out.push_back(char(colour & 0xFF));
            out.push_back(char((colour >> 8) & 0xFF));
            out.push_back(char((colour >> 16) & 0xFF));
        }
        out.append(stride - uint32_t(width) * 3, '\0');
    }
    return out;
}

void Pack(const std::filesystem::path& path, std::vector<saf::Entry> files)
{
    std::string error;
    // A failed assertion leaves only this function; the test is marked as failed but runs on.
    ASSERT_TRUE(saf::WriteArchive(saf::Entry::Folder("", std::move(files)), {}, path.string(), &error)) << error;
}

}  // namespace

void FastPump::BeginFrame() { Next(); }
void FastPump::WaitForEvents() { Next(); }

void FastPump::Next()
{
    // Turns a loop that would never end into an exception, so the test fails instead of hanging.
    if (++frame > frameLimit)
        throw std::runtime_error("the frame limit was reached");
    clock.Advance(16);
    // Called before the events are processed, so what it causes can still take effect in this
    // frame.
    if (onFrame)
        onFrame(frame);
    ProcessPlatformEvents(false);
}

ProgramTree::ProgramTree()
{
    for (const char* folder : {"bin", "data", "home/Documents", "home/.config", "run"})
        std::filesystem::create_directories(dir.Path() / folder);
}

void ProgramTree::WriteData(bool withSound) const
{
    const std::string config = Cp932(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<config>\n<system>\n<name first='山田' last='太郎'/>\n"
        "<title menu='120,380'/>\n<ending credit='5'/>\n<bgm mode='title' name='bgm01'/><bgm mode='cgmode' "
        "name='bgm07'/>\n<chr><pos name='*' x='300'/></chr>\n<chl><pos name='*' x='12'/></chl>\n<backlog/>\n"
        "</system>\n<cgalbum/>\n<sceneplay/>\n</config>\n");
    Pack(dir.Path() / "data/system.saf", {saf::Entry::File("SYSTEM.bmp", Bmp(16, 16, 0x204080))});
    Pack(dir.Path() / "data/script.saf", {saf::Entry::File("config.xml", config), saf::Entry::File("brand.bmp", Bmp(800, 600, 0xC08040)),
                                          saf::Entry::File("_start.txt", Cp932("　はじめ。\n"))});
    if (withSound)
        Pack(dir.Path() / "data/sound.saf", {saf::Entry::Folder("se", {saf::Entry::File("a.ogg", "OggS")})});
}

std::string ProgramTree::UserFolder() const { return (dir.Path() / "home/Documents/quorvanell/morun_trial").string(); }

std::string ProgramTree::Ini() const
{
    std::ifstream in(UserFolder() + "/morun.ini", std::ios::binary);
    std::stringstream text;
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
        // An unset variable is remembered apart from an empty one, because the destructor must
        // remove the first and write back the second.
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

}  // namespace startuptest
