/*
 * Compares identifiers as raw bytes and reports a Release on a dead object.
 */
#include "lib/combase.h"

#include "lib/check.h"

#include <cstring>

int IsEqualGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0 ? 1 : 0;
}

void ReportReleaseOfDeadObject()
{
    CheckFailed("0", "lib/combase", 33);
}
