// The game's assertion box: reports a broken data assumption and lets the player end the game.
#pragma once

#include <string_view>

// Shows "Assert(expression);\nFile file, line N." (followed by two blanks and text when text is
// given) with Abort, Retry and Ignore. Abort raises a fatal record; Ignore returns; Retry stops
// in an attached debugger and otherwise returns. The narrow texts are UTF-8, as our sources are.
void AssertReport(const char* expression, const char* file, int line, const char* text);

// The TracerPid field of a /proc/<pid>/status text; 0 when it is missing or unreadable.
long TracerPidFromStatus(std::string_view status);

// Whether a debugger is tracing this process.
bool DebuggerAttached();
