// fuzz-link: morun_lib
// Drives CmdLine::Next over arbitrary command lines and one response file made from the input,
// and checks that quoted process arguments come back unchanged.
#include "fuzz_support.h"
#include "lib/cmdline.h"
#include "platform/command_line.h"
#include "platform/text.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fuzz_support::Check;

const std::string& ResponseFilePath() { return fuzz_support::TempFilePath("cmdline"); }

// Reads every argument; the end is final.
std::vector<std::u16string> ReadAll(const std::u16string& line, size_t limit)
{
    CmdLine cmd(line.c_str());
    std::vector<std::u16string> tokens;
    while (const char16_t* token = cmd.Next()) {
        tokens.emplace_back(token);
        Check(tokens.size() <= limit);
    }
    Check(cmd.Next() == nullptr);
    return tokens;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;

    if (selector % 2 == 0) {
        // Units from byte pairs; "@" becomes "#" so that no file is looked for, except one
        // argument naming our own response file, filled with the second half of the input.
        size_t split = size / 2;
        std::u16string line;
        for (size_t i = 0; i + 1 < split; i += 2) {
            char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
            if (unit == 0)
                break;
            line.push_back(unit == u'@' ? u'#' : unit);
        }
        FILE* file = std::fopen(ResponseFilePath().c_str(), "wb");
        Check(file != nullptr);
        std::fwrite(data + split, 1, size - split, file);
        std::fclose(file);
        std::u16string reference = u"@" + Utf8ToUtf16(ResponseFilePath());
        size_t at = line.empty() ? 0 : selector % (line.size() + 1);
        std::u16string withFile = line.substr(0, at) + u" " + reference + u" " + line.substr(at);
        ReadAll(withFile, withFile.size() + size + 2);
        ReadAll(line, line.size() + 1);
        return 0;
    }

    // Process arguments split at NUL bytes; each comes back as itself.
    std::vector<std::string> args;
    args.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(char(data[i]));
    }
    std::vector<const char*> argv;
    std::vector<std::u16string> expected;
    for (const std::string& arg : args) {
        std::u16string wide = Utf8ToUtf16(arg);
        if (!wide.empty() && wide[0] == u'@')
            return 0;
        argv.push_back(arg.c_str());
        expected.push_back(wide);
    }
    std::u16string line = BuildCommandLine(int(argv.size()), argv.data());
    Check(ReadAll(line, expected.size() + 1) == expected);
    return 0;
}
