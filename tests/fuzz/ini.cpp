// fuzz-link: morun_platform
// Arbitrary ini text: read keys, write one back, and check that it reads back as written.
#include "platform/profile.h"
#include "platform/text.h"
#include "fuzz_support.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Every input overwrites one ini file, whose name stays in this buffer for the life of the
// process. The target reads all pairs of the listed sections and keys, repeats one read with a
// tiny buffer, then writes a value and reads it back, trapping when a result breaks the bounds or
// differs.
char NativeTempPath[64];

void RemoveTempFile() { std::remove(NativeTempPath); }

std::u16string TempPath()
{
    // An empty name marks the first call, so the removal is registered once.
    if (NativeTempPath[0] == 0) {
        std::snprintf(NativeTempPath, sizeof NativeTempPath, "/tmp/morun-fuzz-ini-%d.ini", int(getpid()));
        std::atexit(RemoveTempFile);
    }
    return Utf8ToUtf16(NativeTempPath);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    // This must come before fopen, as it fills NativeTempPath.
    std::u16string path = TempPath();
    if (FILE* file = std::fopen(NativeTempPath, "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }

    char16_t buffer[256];
    const char16_t* sections[] = { u"morun", u"a", u"" };
    const char16_t* keys[] = { u"FullScreen", u"k", u"Options", u"" };
    for (const char16_t* section : sections)
        for (const char16_t* key : keys) {
            uint32_t n = GetPrivateProfileStringW(section, key, u"dflt", buffer, 256, path.c_str());
            // The count leaves out the terminator, so 256 units hold at most 255.
            if (n > 255 || buffer[n] != 0)
                __builtin_trap();
        }
    uint32_t n = GetPrivateProfileStringW(u"morun", u"FullScreen", u"", buffer, 3, path.c_str());
    if (n > 2 || buffer[n] != 0)
        __builtin_trap();

    // Testing size first keeps data[0] unread on empty input, which gets the ASCII value.
    const char16_t* value = size > 0 && (data[0] & 1) ? u"ＭＳ 明朝" : u"64,64,240,160";
    if (WritePrivateProfileStringW(u"morun", u"FullScreen", value, path.c_str())) {
        // Section and key are asked for in another letter case, which must still find the value
        // just written.
        GetPrivateProfileStringW(u"MORUN", u"fullscreen", u"", buffer, 256, path.c_str());
        if (std::u16string(buffer) != value)
            __builtin_trap();
    }
    return 0;
}
