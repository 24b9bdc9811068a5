// The main of every test program: tests run headless whatever the caller's environment.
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
    return RUN_ALL_TESTS();
}
