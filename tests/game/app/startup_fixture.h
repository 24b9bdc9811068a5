// A program folder of its own for each start-up test: bin/ for the program's file, data/ with
// the three archives, and a home, a documents folder and a runtime folder.
#pragma once

#include "game/frame/frame.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <string>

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

struct ProgramTree {
    ProgramTree();
    // Writes data/system.saf (SYSTEM), script.saf (config.xml, brand, _start.txt) and sound.saf.
    void WriteData(bool withSound = true) const;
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

}  // namespace startuptest
