// The game's process-wide pieces: the settings and switches, the application, session and
// stage globals, the reading state, the installed pump and hooks, the start-up's read-ahead and
// the save database.
#include "game/app/app.h"
#include "game/app/read_ahead.h"
#include "game/app/session.h"
#include "game/backlog.h"
#include "game/common_data.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "game/save/thumbnail.h"
#include "game/settings.h"
#include "game/stage/message_window.h"
#include "game/stage/run_state.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage.h"
#include "game/stage_state.h"
#include "game/story/page_wait.h"
#include "game/story/story_commands.h"
#include "game/system_config.h"
#include "support/process_state.h"

namespace {

using teststate::KeepReset;
using teststate::KeepThrough;
using teststate::KeepValue;

// Registers the game layer's globals with the state guard, so that a value one test leaves behind
// does not reach the next. The initialisers run before main and each adds one piece; the array
// only gives those calls a place to stand, and nothing reads its values. KeepValue holds a
// reference here and copies the variable when the snapshot is taken, so the order in which source
// files initialise their globals does not matter. A pointer kept this way comes back as the same
// pointer; what it points at is not restored. Pieces under KeepReset ignore their earlier value
// and go to a fixed one.
[[maybe_unused]] const bool kept[] = {
    // Settings and switches.
    KeepValue("GameSettings", GameSettings),
    KeepValue("SkipFrame", SkipFrame),
    KeepValue("RefreshRate", RefreshRate),
    KeepValue("SoundFreq", SoundFreq),
    KeepValue("SoundPriority", SoundPriority),
    KeepValue("StreamSize", StreamSize),
    KeepValue("MessageWait", MessageWait),
    KeepValue("MessageSkip", MessageSkip),
    KeepValue("SoundEnabled", SoundEnabled),
    KeepValue("NoMmxBlit", NoMmxBlit),
    KeepValue("ForceArchives", ForceArchives),
    KeepValue("DebugLevel", DebugLevel),
    KeepValue("DriverChooserRequested", DriverChooserRequested),
    KeepValue("WindowedAtExit", WindowedAtExit),
    KeepValue("MessageSpeed", MessageSpeed),
    KeepValue("AutoWait", AutoWait),
    KeepValue("SettingsChangeFlags", SettingsChangeFlags),

    // The application's objects.
    KeepValue("MainWindow", MainWindow),
    KeepValue("WindowDC", WindowDC),
    KeepValue("MainMenu", MainMenu),
    KeepValue("MainAccelerators", MainAccelerators),
    KeepValue("ProgramDirectory", ProgramDirectory),
    KeepValue("UserFolder", UserFolder),
    KeepValue("IniPath", IniPath),
    KeepValue("CommandLineBuffer", CommandLineBuffer),
    KeepValue("DrawDevice", DrawDevice),
    KeepValue("DrawRoot", DrawRoot),
    KeepValue("ScreenSurface", ScreenSurface),
    KeepValue("DataFolder", DataFolder),
    KeepValue("SystemArchive", SystemArchive),
    KeepValue("ScriptArchive", ScriptArchive),
    KeepValue("SoundArchive", SoundArchive),
    KeepValue("SystemImage", SystemImage),
    KeepReset("FontList", [] { FontList.reset(); }),

    // config.xml's system data and the data kept across sessions.
    KeepValue("CommonData", CommonData),
    KeepValue("TitleMenuOrigin", TitleMenuOrigin),
    KeepValue("EndingStillCount", EndingStillCount),
    KeepValue("TitleBgm", TitleBgm),
    KeepValue("CgModeBgm", CgModeBgm),
    KeepValue("ChrPositions", ChrPositions),
    KeepValue("ChlPositions", ChlPositions),

    // The session and the run.
    KeepValue("CurrentScriptGroup", CurrentScriptGroup),
    KeepReset("BacklogList",
              [] {
                  // ClearBacklogList takes no argument and so gets no list handed to it; the check
                  // keeps it from running after a test that made no list. In that case the reset
                  // below has nothing to release either, and the whole step does nothing.
                  if (BacklogList)
                      ClearBacklogList();
                  // The list is let go last. With the two steps the other way round the check
                  // above would find the pointer already empty, and the clearing would be skipped
                  // for a list that still had entries.
                  BacklogList.reset();
              }),
    KeepReset("AlbumList", [] { AlbumList.reset(); }),
    KeepValue("StartPage", StartPage),
    KeepValue("PrologueSkipAnswer", PrologueSkipAnswer),
    KeepValue("PendingLoadSlot", PendingLoadSlot),
    KeepValue("SkipMode", SkipMode),
    KeepValue("AutoMode", AutoMode),
    KeepValue("PageShown", PageShown),
    KeepValue("StageBackground", StageBackground),
    KeepValue("StageChl", StageChl),
    KeepValue("StageBgm", StageBgm),
    KeepValue("StageSe1", StageSe1),
    KeepValue("StageSe2", StageSe2),
    KeepValue("SoundChannelRecord", SoundChannelRecord),

    // The stage.
    KeepValue("StageRoot", StageRoot),
    KeepValue("StageLayers", StageLayers),
    KeepValue("BackgroundSurface", BackgroundSurface),
    KeepValue("BackgroundSprite", BackgroundSprite),
    KeepValue("StageSurface", StageSurface),
    KeepValue("StageFlags", StageFlags),
    KeepValue("GameMessageWindow", GameMessageWindow),

    // The frame's input.
    KeepValue("InputState", InputState),
    KeepValue("MenuRequest", MenuRequest),
    KeepValue("QuitRequest", QuitRequest),
    KeepValue("AppActive", AppActive),
    KeepValue("CharPending", CharPending),

    // What the start-up and the tests install.
    KeepThrough("frame pump", GetFramePump, SetFramePump),
    KeepReset("session runner", [] { SetGameSessionRunner(nullptr); }),
    KeepValue("RunBacklogScreenHook", RunBacklogScreenHook),
    KeepValue("ShowEndingStillsHook", ShowEndingStillsHook),
    KeepReset("sound call observer", [] { SetSoundCallObserver({}); }),
    KeepReset("thumbnail sources", [] { SetSaveThumbnailSources({}); }),
    // The start-up's reading thread and what it read but no one took.
    KeepReset("read-ahead", DropReadAhead),

    // A burst left open would take the next test's opens as nested ones.
    KeepReset("save database",
              [] {
                  // Opens nest, so the loop runs until the count is back at zero instead of
                  // calling Abandon once. With two opens left and one dropped by each call, the
                  // body runs twice; with none left it does not run at all. The loop ends only
                  // because Abandon lowers the count.
                  while (SaveDatabase.OpenCount() > 0)
                      SaveDatabase.Abandon();
              }),
};

}  // namespace
