// What the program learns from the desktop: whether there is a display to open, the user's
// documents folder, a wake-up of the event loop when a quit signal arrives, and the display
// connection's end.
#pragma once

#include <string>

// False when Qt would find no display: no QT_QPA_PLATFORM, no DISPLAY and no WAYLAND_DISPLAY.
bool DisplayAvailable();

// Makes the Qt application on the desktop's display. When Qt can open no display (the one
// named is not there), noDisplay is called instead of Qt's own report; it must end the
// process, since Qt would abort it.
void OpenDisplay(void (*noDisplay)());

// Called on the main thread when the connection to the display breaks: the X server or the
// Wayland compositor went away, or dropped the program. Qt ends the process as soon as it has
// said so, so the handler must write what the end of the program writes and end the process
// itself. Null: Qt's end alone. Returns the one before.
using DisplayLostHandler = void (*)();
DisplayLostHandler SetDisplayLostHandler(DisplayLostHandler onLost);

// The XDG documents folder (user-dirs.dirs, else ~/Documents), without a trailing '/'; empty
// when the home folder is unknown.
std::u16string DocumentsFolder();

// Calls onSignal from the event loop each time the quit-signal pipe (InstallQuitSignals) has
// bytes. Needs the Qt application; a second call replaces the first.
void WatchQuitSignals(void (*onSignal)());
void StopWatchingQuitSignals();
