#include "lib/check.h"

#include "lib/exception.h"

void CheckFailed(const char* expression, const char* source, int line)
{
    DebugPrintf(u"Assert(%hs);\nFile %hs, line %d.\n", expression, source, line);
}
