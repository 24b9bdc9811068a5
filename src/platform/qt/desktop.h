// What the program learns from the desktop: whether there is a display to open, the user's
// documents folder, and a wake-up of the event loop when a quit signal arrives.
#pragma once

#include <string>

// False when Qt would find no display: no QT_QPA_PLATFORM, no DISPLAY and no WAYLAND_DISPLAY.
bool DisplayAvailable();

// The XDG documents folder (user-dirs.dirs, else ~/Documents), without a trailing '/'; empty
// when the home folder is unknown.
std::u16string DocumentsFolder();

// Calls onSignal from the event loop each time the quit-signal pipe (InstallQuitSignals) has
// bytes. Needs the Qt application; a second call replaces the first.
void WatchQuitSignals(void (*onSignal)());
void StopWatchingQuitSignals();
