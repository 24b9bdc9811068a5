// fuzz-link: morun_lib
// Loads arbitrary bytes as a version 6 archive, then lists and reads every entry.
#include "archive_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    archive_fuzz::Run(data, size, NewArchive6);
    return 0;
}
