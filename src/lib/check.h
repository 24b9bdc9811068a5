// Consistency checks that stay on in every build. A failed check is reported on the
// debugger output with its expression, source and line; the caller then goes on.
#pragma once

void CheckFailed(const char* expression, const char* source, int line);
