/*
 * Overwrites the globals that tests share with fixed starting values, so that nothing one test
 * sets reaches the next. A test calls it before storing its own values, which it would otherwise
 * lose.
 */
#include "game_test_support.h"

#include "game/common_data.h"
#include "game/globals.h"
#include "game/settings.h"
#include "game/system_config.h"

void ResetGameGlobals()
{
    GameSettings = {};
    SkipFrame = 0;
    RefreshRate = 0;
    SoundFreq = 0;
    SoundPriority = 0;
    StreamSize = 0;
    MessageWait = 0;
    MessageSkip = 0;
    // This and WindowedAtExit start at 1, so zeroing everything would not do.
    SoundEnabled = 1;
    NoMmxBlit = 0;
    ForceArchives = 0;
    DebugLevel = 0;
    DriverChooserRequested = 0;
    WindowedAtExit = 1;
    ProgramDirectory.clear();
    UserFolder.clear();
    IniPath.clear();
    CommandLineBuffer.clear();
    MainWindow = nullptr;

    CommonData = {};
    TitleMenuOrigin = {};
    EndingStillCount = 0;
    TitleBgm.clear();
    CgModeBgm.clear();
    ChrPositions.clear();
    ChlPositions.clear();
}
