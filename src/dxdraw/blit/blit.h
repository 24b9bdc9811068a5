// The blitter family: two tables of 64 members indexed by the mode byte (operation + 16 x row),
// the one-pixel members (table arithmetic, any width) and the two-pixel members (pairs of
// pixels, even widths). Both follow their own exact integer formulas; they differ only in the
// rounding of blends.
#pragma once

#include "dxdraw/surface/surface.h"

#include <cstddef>
#include <cstdint>

// Operations, the low four bits of the mode byte. The others have no members.
enum BlitOperation : uint32_t {
    BlitOpCopy = 0,
    BlitOpLevel = 1,
    BlitOpOpacity = 2,
    BlitOpAdd = 3,
    BlitOpSub = 4,
    BlitOpRule = 5,
    BlitOpRuleUnused = 6,  // fetches a mask in Blt but has no member
    BlitOpXor = 10,
    BlitOpDualAlpha = 11,
};

// What becomes of the destination's T byte, the high four bits of the mode byte.
enum BlitRow : uint32_t {
    BlitRowSrcAlpha = 0,   // T := Ts
    BlitRowAddAlpha = 1,   // opacities add, held at 255
    BlitRowSubAlpha = 2,   // destination opacity less the source's, not below 0
    BlitRowKeepAlpha = 3,  // T unchanged
};

constexpr uint32_t BlitMode(uint32_t operation, uint32_t row) { return operation + 16 * row; }
constexpr int kBlitModes = 64;

// (destination start, source start, mask start or null, pixels per row, params, destination
// pitch, source pitch, mask pitch, rows). Pitches are signed byte steps between rows.
using BlitFunc = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width,
                          const BlitParams* params, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                          ptrdiff_t maskPitch, int rows);

// The one-pixel table; empty entries are null.
extern const BlitFunc BlitTable[kBlitModes];
// The portable two-pixel table, written straight from the pair formulas.
extern const BlitFunc MmxBlitTable[kBlitModes];

// The implementations of the two-pixel family. Each SIMD path gives the same bytes as the
// portable one; the choice is made once from the processor, and MORUN_BLIT_PATH=scalar|sse2|avx2
// forces one (tests run every path).
enum class BlitPath { Scalar, Sse2, Avx2 };
bool BlitPathSupported(BlitPath path);
BlitPath ActiveBlitPath();
// Returns false (and changes nothing) for a path this processor lacks.
bool SetBlitPath(BlitPath path);
const char* BlitPathName(BlitPath path);
// The two-pixel table of the active path.
const BlitFunc* ActiveMmxBlitTable();
// The two-pixel table of a given path (the portable one where the path is not supported).
const BlitFunc* MmxBlitTableFor(BlitPath path);

// Each operation's range of levels; a member clamps the level into it once per call.
int ClampBlitLevel(uint32_t operation, int level);

// The members by name.
#define MORUN_BLIT_MEMBERS(X)                                                                  \
    X(Copy_SrcAlpha) X(Copy_AddAlpha) X(Copy_SubAlpha) X(Copy_KeepAlpha)                        \
    X(Level_SrcAlpha) X(Level_AddAlpha) X(Level_SubAlpha) X(Level_KeepAlpha)                    \
    X(Opacity_SrcAlpha) X(Opacity_AddAlpha) X(Opacity_SubAlpha) X(Opacity_KeepAlpha)            \
    X(Add_SrcAlpha) X(Add_AddAlpha) X(Add_SubAlpha) X(Add_KeepAlpha)                            \
    X(Sub_SrcAlpha) X(Sub_AddAlpha) X(Sub_SubAlpha) X(Sub_KeepAlpha)                            \
    X(Rule_SrcAlpha) X(Rule_AddAlpha) X(Rule_SubAlpha) X(Rule_KeepAlpha)                        \
    X(Xor_SrcAlpha) X(Xor_AddAlpha) X(Xor_SubAlpha) X(Xor_KeepAlpha) X(DualAlpha)

#define MORUN_DECLARE_BLIT(name)                                                                   \
    void Blit##name(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width,              \
                    const BlitParams* params, ptrdiff_t dstPitch, ptrdiff_t srcPitch,              \
                    ptrdiff_t maskPitch, int rows);                                                \
    void MmxBlit##name(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int width,           \
                       const BlitParams* params, ptrdiff_t dstPitch, ptrdiff_t srcPitch,           \
                       ptrdiff_t maskPitch, int rows);
MORUN_BLIT_MEMBERS(MORUN_DECLARE_BLIT)
#undef MORUN_DECLARE_BLIT
