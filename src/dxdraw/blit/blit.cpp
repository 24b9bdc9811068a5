// Level ranges and the choice of the two-pixel path.
#include "dxdraw/blit/blit.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

// Paths defined in files of their own, each compiled for its instruction set.
const BlitFunc* Sse2MmxBlitTable();
const BlitFunc* Avx2MmxBlitTable();

// The result is never negative, so callers may cast it to unsigned. For level and opacity the
// range above 256 selects a second formula; for the rule, level less 256 is a signed shift of the
// mask. A level of 600 becomes 512 for the rule but 256 for add.
int ClampBlitLevel(uint32_t operation, int level)
{
    const int top = (operation == BlitOpLevel || operation == BlitOpOpacity || operation == BlitOpRule) ? 512 : 256;
    return level < 0 ? 0 : level > top ? top : level;
}

bool BlitPathSupported(BlitPath path)
{
    switch (path) {
    case BlitPath::Scalar:
        return true;
    case BlitPath::Sse2:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("sse2");
#else
        return false;
#endif
    case BlitPath::Avx2:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

const char* BlitPathName(BlitPath path)
{
    switch (path) {
    case BlitPath::Scalar:
        return "scalar";
    case BlitPath::Sse2:
        return "sse2";
    case BlitPath::Avx2:
        return "avx2";
    }
    return "?";
}

namespace {

// A name that matches no path, or one the processor lacks, is ignored and the choice falls through
// to the widest supported path. The comparison is exact, so case matters.
BlitPath InitialPath()
{
    if (const char* forced = std::getenv("MORUN_BLIT_PATH")) {
        for (BlitPath p : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2})
            if (std::strcmp(forced, BlitPathName(p)) == 0 && BlitPathSupported(p))
                return p;
    }
    if (BlitPathSupported(BlitPath::Avx2))
        return BlitPath::Avx2;
    if (BlitPathSupported(BlitPath::Sse2))
        return BlitPath::Sse2;
    return BlitPath::Scalar;
}

// Holds a supported path at all times, since both InitialPath and SetBlitPath check before giving
// it a value.
BlitPath g_path = InitialPath();

}  // namespace

const BlitFunc* MmxBlitTableFor(BlitPath path)
{
    // Checked before the switch, so a table of instructions the processor lacks is not handed out.
    if (!BlitPathSupported(path))
        return MmxBlitTable;
    switch (path) {
    case BlitPath::Sse2:
        return Sse2MmxBlitTable();
    case BlitPath::Avx2:
        return Avx2MmxBlitTable();
    default:
        return MmxBlitTable;
    }
}

BlitPath ActiveBlitPath()
{
    return g_path;
}

bool SetBlitPath(BlitPath path)
{
    if (!BlitPathSupported(path))
        return false;
    g_path = path;
    return true;
}

const BlitFunc* ActiveMmxBlitTable()
{
    // Looked up afresh on each call, so a caller that keeps the pointer stays on the old path
    // after SetBlitPath.
    return MmxBlitTableFor(g_path);
}
