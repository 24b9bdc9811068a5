/*
 * Formats a failed check as two debugger lines, one DebugPrintf call each.
 */
#include "lib/check.h"

#include "lib/exception.h"

void ReportFailedCheck(const char* expression, const char* source, int line)
{
    DebugPrintf(u"Assert(%hs);\n", expression);
    DebugPrintf(u"File %hs, line %d.\n", source, line);
}
