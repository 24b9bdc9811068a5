// Small pieces the fuzz targets share.
#pragma once

#include "platform/debug.h"
#include "platform/message_box.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

// One temporary file per process, named after the target, removed when the process ends.
inline const std::string& TempFilePath(const char* target)
{
    static std::string path = [target] {
        std::string pattern = std::string("/tmp/morun-fuzz-") + target + "-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        return pattern;
    }();
    return path;
}

// Keeps one input's debug lines and message boxes off standard error: rejected inputs are the
// common case, and writing them out would slow the run and flood its log.
class QuietOutput {
public:
    QuietOutput() = default;
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    DebugCapture m_debug;
    MessageBoxScript m_boxes;
};

// Stops the run, so that the fuzzer keeps the input.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace fuzz_support
