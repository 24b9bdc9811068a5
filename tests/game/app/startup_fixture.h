// A program folder of its own for each start-up test: bin/ for the program's file, data/ with
// the three archives, and a home, a documents folder and a runtime folder.
#pragma once

#include "game/frame/frame.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace startuptest {

// Frames on a virtual clock, 16 ms each, without pacing; onFrame runs at the start of each.
class FastPump : public FramePump {
public:
    void BeginFrame() override;
    void WaitForEvents() override;

    VirtualClock clock{1000};
    int frame = 0;
    int frameLimit = 20000;
    std::function<void(int frame)> onFrame;

private:
    void Next();
};

// Entries of the script archive by path ("title/title.png"): new bytes, or nullopt to leave the
// entry out.
using ScriptChanges = std::map<std::string, std::optional<std::string>>;

// A PNG of one colour; one that warns has a damaged text chunk: libpng shows a box and still
// decodes it.
std::string PngPicture(uint32_t width, uint32_t height, bool warns = false);

struct ProgramTree {
    ProgramTree();
    // Writes data/system.saf (SYSTEM), script.saf (config.xml, brand, _start.txt) and sound.saf.
    // A brand given is brand.png with those bytes, else brand.bmp.
    void WriteData(bool withSound = true, const std::string& brandPng = {}) const;
    // The demo game as the build writes it into data/, its script archive with the changes.
    void WriteDemoData(const ScriptChanges& changes = {}) const;
    // A copy of the program file given, as bin/morun, so that it finds data/.
    std::string CopyProgram(const std::string& program) const;
    std::string SaveDat() const;  // the user folder's save.dat
    std::string Ini() const;  // the text of the user folder's morun.ini, or empty
    std::string UserFolder() const;
    std::u16string ProgramFile() const;

    TempDir dir;
};

// Points HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at the tree while it lives, and gives back
// the current folder the program changes.
class ScopedHome {
public:
    explicit ScopedHome(const ProgramTree& tree);
    ~ScopedHome();

private:
    std::string saved_[3];
    bool had_[3];
    std::filesystem::path cwd_;
};

// Text in code page 932, as the game's files hold it.
std::string GameText(const std::string& utf8);

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not end by itself in time
    std::string errors;
};

// The environment of a program run on the tree: its home and runtime folders, sound on the
// dummy driver, the offscreen display when display is set, and the sanitizers' options.
std::vector<std::string> ProgramEnvironment(const ProgramTree& tree, bool display);

// Runs the program with "-w" and exactly the given environment, reading its standard error; kills
// it after the time limit. With a marker, SIGTERM goes to it a little after the marker first
// shows on its standard error.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& env,
                         std::chrono::milliseconds limit, const std::string& marker = {});

}  // namespace startuptest
