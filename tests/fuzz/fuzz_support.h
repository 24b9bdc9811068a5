// Small pieces the fuzz targets share.
#pragma once

#include "platform/debug.h"
#include "platform/message_box.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Writes the seeds into every corpus folder given that is still empty, so that a first run
// starts from inputs made by code.
inline void SeedCorpus(int argc, char** argv, const std::vector<std::string>& seeds)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            continue;
        std::error_code error;
        std::filesystem::path folder(argv[i]);
        if (!std::filesystem::is_directory(folder, error) || !std::filesystem::is_empty(folder, error))
            continue;
        for (size_t n = 0; n < seeds.size(); ++n) {
            std::ofstream out(folder / ("seed-" + std::to_string(n)), std::ios::binary);
            out.write(seeds[n].data(), std::streamsize(seeds[n].size()));
        }
    }
}

// Stops the run, so that the fuzzer keeps the input.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The same, saying which check of the target failed.
inline void CheckAt(bool condition, const char* file, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s:%d\n", file, line);
    std::abort();
}

} // namespace fuzz_support

#define FUZZ_CHECK(condition) fuzz_support::CheckAt(static_cast<bool>(condition), __FILE__, __LINE__)
