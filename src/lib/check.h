// Internal consistency checks. They stay on in every build: a failed check writes the expression,
// the source and the line to the debugger output, and the caller takes its fallback path.
#pragma once

void CheckFailed(const char* expression, const char* source, int line);

// True when the expression holds; otherwise reports it and gives false.
#define MORUN_CHECK(expression, source, line) \
    ((expression) ? true : (CheckFailed(#expression, (source), (line)), false))
