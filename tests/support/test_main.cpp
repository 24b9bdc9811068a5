// The main of every test program: tests run headless whatever the caller's environment, and
// each test finds the process as the one before it found it.
#include "support/process_state.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Leaks inside the system's GUI and font libraries, which keep caches for the process's life.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6\nleak:libfontconfig\nleak:libdbus\n";
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::InitGoogleTest(&argc, argv);
    teststate::InstallStateGuard();
    return RUN_ALL_TESTS();
}
