// The demo game in a process of its own: this test program again, running the disabled child
// test of child_game.cpp, brought into a state the parent names. Once the child says it is in
// the state, the parent acts (a signal, the display taken away) and waits for its end.
#pragma once

#include "game/app/startup_fixture.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace startuptest {

struct ChildResult {
    int exitCode = -1;  // -1: still running at the time limit (then killed)
    std::string errors;
    double secondsAfterReady = -1;  // from the act to the end; -1 when never ready or never ended
};

// States: "title" (the title screen, the session's system data read), "dialog" (the sound
// settings open over the title), "nested" (the variable list over the debug window), "box"
// (the quit question), "inactive" (the window inactive, the window's own pump sleeping on its
// events), "driver" (the driver chooser before the game run), "window" (full screen and back,
// then a maximize asked for, each reported on standard error as "WINDOW <step> full=<0|1>
// <width>x<height>", then a quit). extraEnvironment adds to the
// child's headless environment (a later QT_QPA_PLATFORM wins).
ChildResult RunChildGame(const ProgramTree& tree, const std::string& state, const std::vector<std::string>& extraEnvironment,
                         const std::function<void(pid_t child)>& onReady);

}  // namespace startuptest
