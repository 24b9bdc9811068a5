// Images and surfaces: creation, DIB loading, fills, blits and their clipping, copies, resampling.
#include "dxdraw/blit/blit.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/surface/texanim.h"
#include "platform/debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <algorithm>
#include <climits>
#include <vector>

using DxDraw::DxSurface;

namespace {

// Gives back one reference through Release instead of deleting, so a SurfacePtr stands for exactly
// one count. A surface that others also hold outlives the pointer.
struct SurfaceDeleter {
    void operator()(DxSurface* s) const
    {
        if (s)
            s->Release();
    }
};
using SurfacePtr = std::unique_ptr<DxSurface, SurfaceDeleter>;

// Uses EXPECT rather than ASSERT because the fatal macros of GoogleTest need a function that
// returns void. If Create fails, the failure is recorded and the caller still gets the surface,
// then without pixels.
SurfacePtr MakeSurface(int w, int h)
{
    SurfacePtr s(CreateSurface(32));
    EXPECT_EQ(s->Create(w, h), 1);
    return s;
}

// The value reads 0xTTRRGGBB on a little-endian machine: blue in the lowest byte, T (inverted
// opacity, 0 = opaque) in the highest. The coordinates are not checked here and must lie inside
// the image.
uint32_t PixelAt(const DxSurface& s, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, s.PixelAddress(x, y), 4);
    return v;
}
// Writes straight into the pixel memory, so the dirty rectangle does not change. Tests can number
// a surface this way and still expect an empty dirty rectangle afterwards.
void SetPixel(DxSurface& s, int x, int y, uint32_t v) { std::memcpy(s.PixelAddress(x, y), &v, 4); }

// A packed DIB in one block: header, colour table, bottom-up rows.
std::vector<uint8_t> MakeDib(int w, int h, int bits, const std::vector<uint32_t>& palette,
                             const std::vector<std::vector<uint8_t>>& topDownRows)
{
    // Rows are padded to the stride: 5 pixels of 24 bits take 15 bytes and a stride of 16. A given
    // row must not be longer than the stride, or it runs into its neighbour or past the block.
    const size_t stride = DibStride(w, bits);
    std::vector<uint8_t> dib(40 + 4 * palette.size() + stride * h);
    // Zero-initialised, so the compression field stays 0, which is BI_RGB, and the fields not set
    // below have defined values.
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = static_cast<uint16_t>(bits);
    hd.biClrUsed = static_cast<uint32_t>(palette.size());
    std::memcpy(dib.data(), &hd, 40);
    // An empty vector may return a null data pointer, which memcpy must not be given even for a
    // length of 0. The test for empty rows below has the same reason.
    if (!palette.empty())
        std::memcpy(dib.data() + 40, palette.data(), 4 * palette.size());
    // Callers list rows from the top, but the block stores the bottom row first. With h = 2, row 0
    // goes to offset 1 * stride behind the table and row 1 to offset 0. An empty row stays zeroed.
    for (int r = 0; r < h; ++r)
        if (!topDownRows[r].empty())
            std::memcpy(dib.data() + 40 + 4 * palette.size() + (h - 1 - r) * stride, topDownRows[r].data(),
                        topDownRows[r].size());
    return dib;
}

// The pointer leads into the vector's own buffer, so it is valid as long as the vector lives and
// is not resized.
const BITMAPINFOHEADER* Header(const std::vector<uint8_t>& dib)
{
    return reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
}

}  // namespace

TEST(Surface, CreateSurfaceGivesEmptySurfaceOfCountOne)
{
    SurfacePtr s(CreateSurface(32));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->RefCount(), 1);
    EXPECT_FALSE(s->HasPixels());
    EXPECT_EQ(s->GetWidth(), 0);
    EXPECT_EQ(s->GetPitch(), 0);
    DebugCapture capture;
    // Both 16 and 24 bits give null, but 16 also writes an assertion to the debug output. The
    // capture is cleared in between so that the last check sees the output of the 24-bit call
    // alone.
    EXPECT_EQ(CreateSurface(16), nullptr);
    EXPECT_NE(capture.Text().find(u"Assert(bpp != 16);\nFile dxdraw/dxsurface"), std::u16string::npos);
    capture.Clear();
    EXPECT_EQ(CreateSurface(24), nullptr);
    EXPECT_EQ(capture.Text(), u"");
}

TEST(Surface, CreateSetsClipHeaderAndBottomUpLayout)
{
    SurfacePtr s = MakeSurface(3, 2);
    EXPECT_EQ(s->GetWidth(), 3);
    EXPECT_EQ(s->GetHeight(), 2);
    EXPECT_EQ(s->GetStride(), 12);
    EXPECT_EQ(s->GetPitch(), -12);
    EXPECT_EQ(s->GetHeader()->biSize, 40u);
    // Rows are 12 bytes and the bottom one comes first in memory, so the top row starts at offset
    // 12. Pixel (2, 1) is in the bottom row at 2 * 4 = 8. The negative pitch is the step from one
    // row to the one below it in the picture.
    EXPECT_EQ(s->PixelAddress(0, 0), s->GetBits() + 12);
    EXPECT_EQ(s->PixelAddress(2, 1), s->GetBits() + 8);
    const RECT clip = s->ClipRect();
    EXPECT_EQ(clip.right, 3);
    EXPECT_EQ(clip.bottom, 2);
    EXPECT_EQ(PixelAt(*s, 2, 1), 0u);  // zeroed: opaque black
}

TEST(Surface, FillStoresInvertedOpacity)
{
    SurfacePtr s = MakeSurface(5, 3);
    // T is 255 minus the opacity: 255 stores 0x00 and 0 stores 0xFF. An opacity of 0x1FF, beyond
    // the byte range, must end with the same T as 255.
    s->Fill(nullptr, 0x123456, 255);
    EXPECT_EQ(PixelAt(*s, 4, 2), 0x00123456u);
    s->Fill(nullptr, 0xFF123456, 0);
    EXPECT_EQ(PixelAt(*s, 0, 0), 0xFF123456u);
    s->Fill(nullptr, 0x000001, 0x1FF);
    EXPECT_EQ(PixelAt(*s, 1, 1), 0x00000001u);
}

TEST(Surface, FromDibConverts24And32Bits)
{
    // 24 bits, width 5: stride 16.
    std::vector<uint8_t> row0, row1;
    // DIB bytes come as blue, green, red. At x = 3 the first row holds 3, 13, 23, which reads as
    // 0x170D03; at x = 4 the second holds 104, 0, 255, which reads as 0xFF0068. T becomes 0, as
    // 24-bit pixels carry no alpha.
    for (int x = 0; x < 5; ++x) {
        row0.insert(row0.end(), {uint8_t(x), uint8_t(10 + x), uint8_t(20 + x)});
        row1.insert(row1.end(), {uint8_t(100 + x), 0, 255});
    }
    const auto dib24 = MakeDib(5, 2, 24, {}, {row0, row1});
    SurfacePtr s(CreateSurface(32));
    ASSERT_EQ(s->FromDib(Header(dib24), nullptr, dib24.size()), 1);
    EXPECT_EQ(s->GetWidth(), 5);
    EXPECT_EQ(PixelAt(*s, 3, 0), 0x00170D03u);
    EXPECT_EQ(PixelAt(*s, 4, 1), 0x00FF0068u);
    EXPECT_EQ(s->ClipRect().bottom, 2);

    const auto dib32 = MakeDib(2, 1, 32, {}, {{1, 2, 3, 255, 4, 5, 6, 0}});
    // Loads into the surface that already holds the 5 x 2 picture, so FromDib also has to replace
    // an existing image.
    ASSERT_EQ(s->FromDib(Header(dib32), nullptr, dib32.size()), 1);
    EXPECT_EQ(PixelAt(*s, 0, 0), 0x00030201u);  // alpha 255: T 0
    EXPECT_EQ(PixelAt(*s, 1, 0), 0xFF060504u);  // alpha 0: T 255
}

TEST(Surface, PlainBltCopiesAllFourBytes)
{
    SurfacePtr src = MakeSurface(4, 4), dst = MakeSurface(6, 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(*src, x, y, 0x80000000u | (y << 8) | x);
    // Null parameters mean the plain copy, which carries the source's T along unblended. The 4 x 4
    // source at (1, 2) covers columns 1 to 4 and rows 2 to 5; the dirty rectangle's right and
    // bottom are exclusive, hence 5 and 6.
    EXPECT_EQ(dst->Blt(1, 2, src.get(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(PixelAt(*dst, 1, 2), 0x80000000u);
    EXPECT_EQ(PixelAt(*dst, 4, 5), 0x80000303u);
    EXPECT_EQ(PixelAt(*dst, 5, 5), 0u);
    EXPECT_EQ(PixelAt(*dst, 0, 2), 0u);
    const RECT dirty = dst->DirtyRect();
    EXPECT_EQ(dirty.left, 1);
    EXPECT_EQ(dirty.top, 2);
    EXPECT_EQ(dirty.right, 5);
    EXPECT_EQ(dirty.bottom, 6);
}

namespace {

RECT R(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

// Compares edge by edge so that a failure names the edge that differs. The reported line is the
// one in here, not the caller's.
void ExpectRect(const RECT& got, const RECT& want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

// Pixels numbered by position, T included, so any misplaced read shows.
SurfacePtr Numbered(int w, int h, uint32_t base = 0x01000000)
{
    // The low bytes hold x and y, so both must stay below 256. With the default base T runs from 1
    // to 200 and is never 0, which tells a copied pixel from a zeroed one: (2, 1) is 0x04000102.
    // With base 0x11000000 T grows by 17 a step and wraps once x + y reaches 15.
    SurfacePtr s = MakeSurface(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(*s, x, y, base * uint32_t(1 + (x + y) % 200) | uint32_t(y << 8 | x));
    return s;
}

// Runs a test body once with the two-pixel members on (on each path) and once with "-m".
class SurfaceBlt : public testing::Test {
protected:
    void SetUp() override { InitDxDraw(); }
    void TearDown() override
    {
        // The order matters: InitDxDraw is what takes up the forced setting, so the setting has to
        // be cleared first, or the next test would start without the two-pixel members. The blit
        // path goes last and ends as it was before the test.
        ForceCpuWithoutMmxForTest(false);
        InitDxDraw();
        SetBlitPath(path_);
    }
    // Initialised when the fixture is constructed, before SetUp and the test body, so it holds the
    // path that was active before this test changed anything.
    const BlitPath path_ = ActiveBlitPath();
};

}  // namespace

TEST_F(SurfaceBlt, ClippedBlitReadsFromTheMatchingOffset)
{
    SurfacePtr src = Numbered(20, 4), dst = MakeSurface(8, 8);
    // Ten source columns fall left of the surface, so destination column 0 must read source column
    // 10. The source's end at x = 10 is cut to 8 as well.
    ASSERT_EQ(dst->Blt(-10, 1, src.get(), nullptr, nullptr, nullptr), 1);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(PixelAt(*dst, x, 1), PixelAt(*src, 10 + x, 0)) << x;
    EXPECT_EQ(PixelAt(*dst, 0, 0), 0u);
    ExpectRect(dst->DirtyRect(), R(0, 1, 8, 5));

    // A given clip replaces the surface's own.
    SurfacePtr d2 = MakeSurface(8, 8);
    d2->ClipRect() = R(0, 0, 2, 2);
    // This clip does not overlap the surface's own clip of (0, 0, 2, 2). Pixels drawn here show
    // that the argument replaces that clip instead of being intersected with it. Source (1, 1) is
    // the first pixel inside, at (3, 3).
    const RECT clip = R(3, 3, 6, 5);
    ASSERT_EQ(d2->Blt(2, 2, src.get(), nullptr, &clip, nullptr), 1);
    EXPECT_EQ(PixelAt(*d2, 3, 3), PixelAt(*src, 1, 1));
    EXPECT_EQ(PixelAt(*d2, 5, 4), PixelAt(*src, 3, 2));
    EXPECT_EQ(PixelAt(*d2, 2, 2), 0u);
    EXPECT_EQ(PixelAt(*d2, 6, 4), 0u);
    ExpectRect(d2->DirtyRect(), R(0, 0, 0, 0));  // the dirty rectangle stays inside the surface's clip
}

TEST_F(SurfaceBlt, ReturnCodesAndShortcuts)
{
    SurfacePtr src = Numbered(4, 4), dst = MakeSurface(4, 4);
    EXPECT_EQ(dst->Blt(0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    const RECT away = R(10, 10, 12, 12);
    EXPECT_EQ(dst->Blt(0, 0, src.get(), &away, nullptr, nullptr), 0);  // misses the source's clip
    // A blit that is clipped away completely counts as success: 1 with nothing drawn, in contrast
    // to the 0 for a missing source or a source rectangle outside the source.
    EXPECT_EQ(dst->Blt(50, 0, src.get(), nullptr, nullptr, nullptr), 1);  // clipped away
    ExpectRect(dst->DirtyRect(), R(0, 0, 0, 0));
    // Modes without an implementation give 0 when there is something to draw, but 1 at x = 50. A
    // caller therefore cannot probe for a mode with a blit that is off the surface.
    for (uint32_t mode : {6u, 7u, 15u, 22u, 63u, 64u, 200u}) {
        BlitParams p;
        p.flags = mode;
        EXPECT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 0) << mode;
        EXPECT_EQ(dst->Blt(50, 0, src.get(), nullptr, nullptr, &p), 1) << mode;  // clip test comes first
    }
    ExpectRect(dst->DirtyRect(), R(0, 0, 0, 0));
    EXPECT_EQ(PixelAt(*dst, 1, 1), 0u);

    BlitParams p;
    // Operation 2 at level 0 returns success before any drawing, so neither the pixels nor the
    // dirty rectangle change.
    p.flags = 2;
    p.level = 0;
    EXPECT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 1);
    EXPECT_EQ(PixelAt(*dst, 1, 1), 0u);
    ExpectRect(dst->DirtyRect(), R(0, 0, 0, 0));
    p.flags = 18;  // row 1: no shortcut, the member runs (and sets T by its row)
    // Sets T to 255 everywhere, so that a T other than 255 afterwards proves that the member ran.
    // The fill itself marks the surface dirty, which is why the dirty rectangle is emptied next.
    dst->Fill(nullptr, 0x000000, 0);
    dst->DirtyRect() = R(0, 0, 0, 0);
    EXPECT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 1);
    ExpectRect(dst->DirtyRect(), R(0, 0, 4, 4));
    EXPECT_NE(PixelAt(*dst, 1, 1) >> 24, 255u);
}

TEST_F(SurfaceBlt, ANegativeOpacityLevelTakesTheLevelZeroShortcut)
{
    for (bool mmx : {true, false}) {
        EnableMmxBlit(mmx);
        SurfacePtr src = MakeSurface(4, 2);
        src->Fill(nullptr, 0xFFFFFF, 255);
        // The levels reach down to the lowest int16_t value, so the shortcut has to test for "0 or
        // less" and not for equality with 0.
        for (int16_t level : {int16_t(0), int16_t(-1), int16_t(-256), int16_t(-32768)}) {
            SurfacePtr dst = Numbered(4, 2, 0x11000000);
            dst->DirtyRect() = R(0, 0, 0, 0);
            BlitParams p{2, level, 0, nullptr};
            EXPECT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 1) << level;
            // Nothing drawn: the destination keeps its T too, which the member would set.
            const SurfacePtr before = Numbered(4, 2, 0x11000000);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(PixelAt(*dst, x, y), PixelAt(*before, x, y)) << level << " " << mmx;
            ExpectRect(dst->DirtyRect(), R(0, 0, 0, 0));
        }
    }
}

TEST_F(SurfaceBlt, OpacityLevel256IsTheCopyUnlessKept)
{
    for (bool mmx : {true, false}) {
        EnableMmxBlit(mmx);
        SurfacePtr src = MakeSurface(5, 3);
        src->Fill(nullptr, 0xFFFFFF, 127);
        for (uint32_t extra : {0u, 0x10000u}) {
            SurfacePtr a = Numbered(5, 3, 0x11000000), b = Numbered(5, 3, 0x11000000), c = Numbered(5, 3, 0x11000000);
            // Three blits onto equal destinations: operation 2 at level 256, the plain copy, and
            // operation 2 with the flag that keeps the level. The first must match the copy byte
            // for byte, with and without source alpha (0x10000).
            BlitParams op2{2 | extra, 256, 0, nullptr}, copy{0 | extra, 256, 0, nullptr};
            BlitParams kept{2 | extra | BlitFlagKeepOpacityLevels, 256, 0, nullptr};
            a->Blt(0, 0, src.get(), nullptr, nullptr, &op2);
            b->Blt(0, 0, src.get(), nullptr, nullptr, &copy);
            c->Blt(0, 0, src.get(), nullptr, nullptr, &kept);
            bool same = true, keptSame = true;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    same &= PixelAt(*a, x, y) == PixelAt(*b, x, y);
                    keptSame &= PixelAt(*c, x, y) == PixelAt(*b, x, y);
                }
            EXPECT_TRUE(same) << mmx << extra;
            // With source alpha the operation-2 members round differently from the copy.
            if (extra && mmx) {
                EXPECT_FALSE(keptSame);
            }
            // Level 0 kept: the member runs and leaves the destination's colour.
            SurfacePtr d = Numbered(5, 3, 0x11000000);
            // The flag also turns off the level 0 shortcut. The colour 0x000102 is what Numbered
            // put at (2, 1), so the blend left it alone, while the full dirty rectangle shows that
            // the member ran. T is masked out because the member may change it.
            BlitParams zero{2 | BlitFlagKeepOpacityLevels, 0, 0, nullptr};
            EXPECT_EQ(d->Blt(0, 0, src.get(), nullptr, nullptr, &zero), 1);
            EXPECT_EQ(PixelAt(*d, 2, 1) & 0xFFFFFF, 0x000102u);
            ExpectRect(d->DirtyRect(), R(0, 0, 5, 3));
        }
    }
}

TEST_F(SurfaceBlt, OddWidthTakesTheOnePixelMemberInTheLastColumn)
{
    SurfacePtr src = MakeSurface(3, 1);
    src->Fill(nullptr, 0xFFFFFF, 127);  // T 128
    for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2}) {
        // SetBlitPath returns false for a path that cannot be used here, and that path is skipped.
        // Those that do run must all give the same values.
        if (!SetBlitPath(path))
            continue;
        for (bool mmx : {true, false}) {
            EnableMmxBlit(mmx);
            SurfacePtr dst = MakeSurface(3, 1);
            BlitParams p{0x10000, 0, 0, nullptr};
            ASSERT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 1);
            // White at opacity 127 over black gives 126 (0x7E) in the two-pixel members and 127
            // (0x7F) in the one-pixel member. At width 3, columns 0 and 1 form a pair and column 2
            // is left over, so it shows 0x7F in both settings.
            EXPECT_EQ(PixelAt(*dst, 0, 0), mmx ? 0x807E7E7Eu : 0x807F7F7Fu) << BlitPathName(path);
            EXPECT_EQ(PixelAt(*dst, 1, 0), mmx ? 0x807E7E7Eu : 0x807F7F7Fu);
            EXPECT_EQ(PixelAt(*dst, 2, 0), 0x807F7F7Fu);
        }
    }
}

TEST_F(SurfaceBlt, WithoutMmxEveryBlitIsOnePixel)
{
    // The forced setting takes effect at the next InitDxDraw. After that EnableMmxBlit(1) must not
    // switch the two-pixel members on, and the 0x7F in column 0 confirms that the one-pixel member
    // drew it.
    ForceCpuWithoutMmxForTest(true);
    InitDxDraw();
    EXPECT_EQ(CpuHasMmx(), 0);
    EnableMmxBlit(1);
    EXPECT_FALSE(MmxBlitEnabled());
    SurfacePtr src = MakeSurface(4, 1), dst = MakeSurface(4, 1);
    src->Fill(nullptr, 0xFFFFFF, 127);
    BlitParams p{0x10000, 0, 0, nullptr};
    dst->Blt(0, 0, src.get(), nullptr, nullptr, &p);
    EXPECT_EQ(PixelAt(*dst, 0, 0), 0x807F7F7Fu);
}

TEST_F(SurfaceBlt, BltFrameSubtractsTheHotspot)
{
    SurfacePtr src = Numbered(10, 10), dst = MakeSurface(10, 10);
    // A frame of 3 x 2 with hotspot (1, 1), taken from the source at (4, 5). Drawn at (5, 5) its
    // corner lands on (4, 4), so destination (6, 5) reads source (4 + 2, 5 + 1) = (6, 6).
    const TEXANIM frame{3, 2, 1, 1, R(4, 5, 7, 7), 0};
    ASSERT_EQ(dst->BltFrame(5, 5, src.get(), &frame, nullptr, nullptr), 1);
    EXPECT_EQ(PixelAt(*dst, 4, 4), PixelAt(*src, 4, 5));
    EXPECT_EQ(PixelAt(*dst, 6, 5), PixelAt(*src, 6, 6));
    ExpectRect(dst->DirtyRect(), R(4, 4, 7, 6));
}

TEST_F(SurfaceBlt, RuleNeedsAMaskThatCoversTheSource)
{
    SurfacePtr src = Numbered(4, 4), dst = MakeSurface(4, 4), small = MakeSurface(3, 4), mask = MakeSurface(4, 4);
    // Blue is 255 while green and red are 0, and the result below is opaque, so the blue byte is
    // the one that carries the mask value.
    mask->Fill(nullptr, 0x0000FF, 255);
    BlitParams p{5, 256, 0, nullptr};
    EXPECT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 0);
    p.mask = small.get();
    EXPECT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 0);
    DxDraw::DxImage grey(8);
    // This mask has the right size, so its depth of 8 bits is the sole reason for the refusal.
    ASSERT_EQ(grey.Create(4, 4), 1);
    p.mask = &grey;
    EXPECT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 0);
    ExpectRect(dst->DirtyRect(), R(0, 0, 0, 0));
    p.mask = mask.get();
    EXPECT_EQ(dst->Blt(0, 0, src.get(), nullptr, nullptr, &p), 1);
    EXPECT_EQ(PixelAt(*dst, 3, 2) & 0xFFFFFF, PixelAt(*src, 3, 2) & 0xFFFFFF);  // mask 255 at level 256: opaque
    // The small mask does cover a source area inside it.
    const RECT part = R(0, 0, 3, 4);
    p.mask = small.get();
    EXPECT_EQ(dst->Blt(0, 0, src.get(), &part, nullptr, &p), 1);
}

TEST_F(SurfaceBlt, RectanglesOutsideTheSurfacesAreCut)
{
    SurfacePtr src = Numbered(4, 4), dst = MakeSurface(4, 4);
    // Cutting 2 columns and 1 row off the left and top of the source rectangle shifts the
    // destination by the same amount, so source (0, 0) lands on (2, 1) and (1, 1) stays untouched.
    const RECT wide = R(-2, -1, 9, 9);  // meets the clip, reaches outside the source
    ASSERT_EQ(dst->Blt(0, 0, src.get(), &wide, nullptr, nullptr), 1);
    EXPECT_EQ(PixelAt(*dst, 2, 1), PixelAt(*src, 0, 0));  // the cut moves the destination
    EXPECT_EQ(PixelAt(*dst, 3, 3), PixelAt(*src, 1, 2));
    EXPECT_EQ(PixelAt(*dst, 1, 1), 0u);
    SurfacePtr d2 = MakeSurface(4, 4);
    // A clip larger than the image must still be cut to the image, or the blit would write outside
    // its memory.
    const RECT bigClip = R(-100, -100, 100, 100);
    ASSERT_EQ(d2->Blt(-1, -1, src.get(), nullptr, &bigClip, nullptr), 1);
    EXPECT_EQ(PixelAt(*d2, 0, 0), PixelAt(*src, 1, 1));
    EXPECT_EQ(PixelAt(*d2, 3, 3) >> 24, 0u);  // nothing of the source reaches (3, 3)
    ExpectRect(d2->DirtyRect(), R(0, 0, 3, 3));
    // At these positions, adding the width or subtracting edges overflows 32 bits. The result must
    // still be "clipped away", which is 1, and not a wrapped rectangle that appears to hit the
    // surface.
    EXPECT_EQ(d2->Blt(INT32_MAX - 1, INT32_MAX - 1, src.get(), nullptr, &bigClip, nullptr), 1);
    EXPECT_EQ(d2->Blt(INT32_MIN, INT32_MIN, src.get(), nullptr, &bigClip, nullptr), 1);
}

TEST_F(SurfaceBlt, FailedSurfacesDrawNothing)
{
    SurfacePtr ok = Numbered(4, 4), failed(CreateSurface(32));
    EXPECT_EQ(failed->Create(0, 5), 0);
    // A failed Create still sets the clip, here to a width of 0 and a height of 5. HasPixels is
    // therefore the test for a usable surface, not the clip.
    ExpectRect(failed->ClipRect(), R(0, 0, 0, 5));
    EXPECT_FALSE(failed->HasPixels());
    EXPECT_EQ(failed->Blt(0, 0, ok.get(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ok->Blt(0, 0, failed.get(), nullptr, nullptr, nullptr), 0);
    // The fills and the stretch have no result to check; they pass by returning without touching
    // the missing pixels.
    failed->Fill(nullptr, 0, 0);
    failed->FillRect(0, 0, 2, 2, 0, 0);
    const RECT r = R(0, 0, 2, 2);
    failed->StretchBlt(&r, ok.get(), &r);
    EXPECT_EQ(failed->GetDC(), nullptr);
}

TEST(Surface, CreateRefusesSizesOutsideTheLimits)
{
    SurfacePtr s(CreateSurface(32));
    // A side may be 16384 at most, but the total size is limited too: 16384 x 16384 is refused
    // although each side is allowed. INT32_MIN has no positive counterpart in 32 bits, and the
    // INT32_MAX pair would overflow a careless product.
    for (auto [w, h] : std::vector<std::pair<int32_t, int32_t>>{
             {0, 1}, {1, 0}, {-1, 5}, {16385, 1}, {1, 16385}, {1, INT32_MIN}, {16384, 16384}, {INT32_MAX, INT32_MAX}})
        EXPECT_EQ(s->Create(w, h), 0) << w << "x" << h;
    EXPECT_EQ(s->GetHeader(), nullptr);
    EXPECT_EQ(s->Create(16384, 1), 1);
    // A negative height asks for rows stored from the top, so the pitch is positive and (1, 1)
    // lies at 12 + 4 = 16.
    EXPECT_EQ(s->Create(3, -2), 1);  // top-down
    EXPECT_EQ(s->GetPitch(), 12);
    EXPECT_EQ(s->PixelAddress(1, 1), s->GetBits() + 16);
    // 8192 x 8192 at 4 bytes is 268,435,456 bytes and still passes; one more row, 32,768 bytes,
    // does not.
    EXPECT_TRUE(ImageSizeAllowed(8192, 8192, 32));
    EXPECT_FALSE(ImageSizeAllowed(8192, 8193, 32));
}

TEST(Surface, GreyImagesCarryARamp)
{
    // The step spreads the grey levels so that the last entry is white at each depth: 1 * 255, 15
    // * 17 and 255 * 1 all give 255. The table follows the header directly, four bytes an entry,
    // the fourth 0.
    for (auto [bits, step] : std::vector<std::pair<int, int>>{{1, 255}, {4, 17}, {8, 1}}) {
        DxDraw::DxImage image(bits);
        ASSERT_EQ(image.Create(5, 2), 1);
        EXPECT_EQ(image.GetStride(), int(DibStride(5, bits)));
        const auto* table = reinterpret_cast<const uint8_t*>(image.GetHeader() + 1);
        const int last = (1 << bits) - 1;
        EXPECT_EQ(table[4 * last], last * step);
        EXPECT_EQ(table[4 * last + 1], 255);
        EXPECT_EQ(table[4 * last + 3], 0);
    }
}

TEST(Surface, DeviceContextsNest)
{
    SurfacePtr s = MakeSurface(2, 2);
    EXPECT_EQ(s->ReleaseDC(), 0);
    DxDraw::HDC dc = s->GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->image, s.get());
    // A second GetDC returns the same context and counts up. ReleaseDC returns what is still held:
    // 1, then 0, and 0 again when nothing is held, without going negative.
    EXPECT_EQ(s->GetDC(), dc);
    EXPECT_EQ(s->ReleaseDC(), 1);
    EXPECT_EQ(s->ReleaseDC(), 0);
    EXPECT_EQ(s->ReleaseDC(), 0);
    DxDraw::DxImage::FailGetDCForTest(true);
    EXPECT_EQ(s->GetDC(), nullptr);
    // The switch is static and would make GetDC fail in later tests too, so it has to be turned
    // off again.
    DxDraw::DxImage::FailGetDCForTest(false);
    EXPECT_NE(s->GetDC(), nullptr);  // the destructor lets a held one go
}

TEST(Surface, FillClipsToTheImageNotToTheClip)
{
    SurfacePtr s = MakeSurface(6, 4);
    s->ClipRect() = R(1, 1, 3, 3);
    s->Fill(nullptr, 0x010203, 255);
    // A null rectangle marks the whole image dirty without cutting it to the clip. A given
    // rectangle is cut: the (2, 0, 5, 2) below leaves only (2, 1, 3, 2) of the clip (1, 1, 3, 3).
    ExpectRect(s->DirtyRect(), R(0, 0, 6, 4));
    s->DirtyRect() = R(0, 0, 0, 0);
    const RECT r = R(2, 0, 5, 2);
    s->Fill(&r, 0x0A0B0C, 0);
    EXPECT_EQ(PixelAt(*s, 4, 0), 0xFF0A0B0Cu);  // outside the clip, filled
    EXPECT_EQ(PixelAt(*s, 5, 0), 0x00010203u);
    ExpectRect(s->DirtyRect(), R(2, 1, 3, 2));
    s->FillRect(3, 3, 0, 5, 0xFFFFFF, 255);  // zero width
    EXPECT_EQ(PixelAt(*s, 3, 3), 0x00010203u);
    // From y = -5 a height of 7 ends before row 2, so row 1 is filled and row 2 keeps its colour.
    s->FillRect(-5, -5, 100, 7, 0x777777, 255);  // reaches outside: cut to the image
    EXPECT_EQ(PixelAt(*s, 5, 1), 0x00777777u);
    EXPECT_EQ(PixelAt(*s, 5, 2), 0x00010203u);
    // Left edge plus width overflows 32 bits here. Nothing is checked after it; the call has to
    // return without writing outside the image.
    s->FillRect(INT32_MAX - 1, 0, INT32_MAX, 2, 0, 255);
    for (bool mmx : {true, false}) {
        InitDxDraw();
        EnableMmxBlit(mmx);
        SurfacePtr odd = MakeSurface(7, 3);
        // Five columns from x = 1 make an odd width, which leaves one column over after the pairs.
        // Opacity 200 gives T = 255 - 200 = 55 = 0x37. The neighbours at (6, 2) and (1, 0) must
        // stay 0.
        odd->FillRect(1, 1, 5, 2, 0x123456, 200);
        EXPECT_EQ(PixelAt(*odd, 5, 2), 0x37123456u);
        EXPECT_EQ(PixelAt(*odd, 6, 2), 0u);
        EXPECT_EQ(PixelAt(*odd, 1, 0), 0u);
    }
    // There is no fixture here to restore the state, so the test itself undoes EnableMmxBlit for
    // those that follow.
    InitDxDraw();
}

TEST(Surface, AddDirtyRectUnitesThenCutsToTheClip)
{
    SurfacePtr s = MakeSurface(10, 10);
    s->ClipRect() = R(0, 0, 8, 8);
    const RECT a = R(2, 2, 4, 4), empty = R(5, 5, 5, 9), b = R(6, 1, 12, 3), away = R(9, 9, 10, 10);
    s->AddDirtyRect(&a);
    ExpectRect(s->DirtyRect(), a);
    // A rectangle without width must be skipped, since a plain union of edges would grow the
    // result to (2, 2, 5, 9).
    s->AddDirtyRect(&empty);
    ExpectRect(s->DirtyRect(), a);
    // The union is (2, 1, 12, 4), which the clip then cuts to a right edge of 8.
    s->AddDirtyRect(&b);
    ExpectRect(s->DirtyRect(), R(2, 1, 8, 4));
    s->DirtyRect() = R(0, 0, 0, 0);
    s->AddDirtyRect(&away);
    ExpectRect(s->DirtyRect(), R(0, 0, 0, 0));
    // Null stands for the whole image and is the one case here that goes beyond the clip.
    s->AddDirtyRect(nullptr);
    ExpectRect(s->DirtyRect(), R(0, 0, 10, 10));
}

TEST(Surface, DuplicateModes)
{
    SurfacePtr s = Numbered(5, 4);
    // Mode 0 makes no copy: it returns the same object with its count raised, so it needs a
    // Release of its own. Modes 1 and 2 return new surfaces, blank and copied, whose single count
    // the SurfacePtr takes over.
    EXPECT_EQ(s->Duplicate(0, nullptr), s.get());
    EXPECT_EQ(s->RefCount(), 2);
    EXPECT_EQ(s->Release(), 1);
    EXPECT_EQ(s->Duplicate(3, nullptr), nullptr);
    SurfacePtr blank(s->Duplicate(1, nullptr));
    EXPECT_EQ(blank->GetWidth(), 5);
    EXPECT_EQ(PixelAt(*blank, 4, 3), 0u);
    const RECT part = R(1, 1, 4, 3);
    SurfacePtr copy(s->Duplicate(2, &part));
    EXPECT_EQ(copy->GetWidth(), 3);
    EXPECT_EQ(copy->GetHeight(), 2);
    EXPECT_EQ(PixelAt(*copy, 0, 0), PixelAt(*s, 1, 1));
    EXPECT_EQ(PixelAt(*copy, 2, 1), PixelAt(*s, 3, 2));
    const RECT none = R(2, 2, 2, 2);
    // An empty rectangle gives a surface without pixels, not null. Null is the answer to an
    // unknown mode, so callers have to tell the two apart.
    SurfacePtr failed(s->Duplicate(2, &none));
    EXPECT_FALSE(failed->HasPixels());
}

TEST(Surface, StretchBltAveragesAndRepeats)
{
    SurfacePtr src = MakeSurface(800, 600);
    // A fixed seed gives the same picture in each run. The fourth byte is random too, because T is
    // averaged like the colours.
    std::mt19937 rng(5);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            SetPixel(*src, x, y, rng());
    SurfacePtr dst = MakeSurface(140, 105);
    const RECT to = R(0, 0, 140, 105), from = R(0, 0, 800, 600);
    dst->StretchBlt(&to, src.get(), &from);
    // Columns first (averaged, truncated), then rows of those results.
    auto column = [&](int x, int y, int b) {
        // Edges are truncated, so spans vary in length: column 0 averages source columns 0 to 4,
        // five of them, and column 1 averages 5 to 10, six. As the picture shrinks, x1 is always
        // above x0 and the divisor is never 0.
        const int x0 = x * 800 / 140, x1 = (x + 1) * 800 / 140;
        int sum = 0;
        for (int i = x0; i < x1; ++i)
            sum += src->PixelAddress(i, y)[b];
        return sum / (x1 - x0);
    };
    bool exact = true;
    for (int y = 0; y < 105; ++y)
        for (int x = 0; x < 140; ++x)
            for (int b = 0; b < 4; ++b) {
                const int y0 = y * 600 / 105, y1 = (y + 1) * 600 / 105;
                int sum = 0;
                for (int j = y0; j < y1; ++j)
                    sum += column(x, j, b);
                // Rounding down twice is not the same as averaging the block once. For rows (0, 1)
                // and (1, 2) the row means are 0 and 1 and the result is 0, while the whole block
                // gives 4 / 4 = 1.
                exact &= dst->PixelAddress(x, y)[b] == sum / (y1 - y0);
            }
    EXPECT_TRUE(exact);
    ExpectRect(dst->DirtyRect(), R(0, 0, 140, 105));

    SurfacePtr small = Numbered(3, 2), grown = MakeSurface(7, 2);
    const RECT g = R(0, 0, 7, 2), s3 = R(0, 0, 3, 2);
    grown->StretchBlt(&g, small.get(), &s3);
    // Enlarging repeats pixels without blending: for 3 to 7 the source columns are 0, 0, 0, 1, 1,
    // 2, 2.
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(PixelAt(*grown, x, 1), PixelAt(*small, x * 3 / 7, 1));
    SurfacePtr same = MakeSurface(3, 2);
    same->StretchBlt(&s3, small.get(), &s3);
    EXPECT_EQ(PixelAt(*same, 2, 1), PixelAt(*small, 2, 1));

    // An empty source or destination draws nothing.
    SurfacePtr untouched = MakeSurface(4, 4);
    const RECT emptySrc = R(1, 1, 1, 2), zero = R(0, 0, 0, 3), four = R(0, 0, 4, 4);
    untouched->StretchBlt(&four, small.get(), &emptySrc);
    untouched->StretchBlt(&zero, small.get(), &s3);
    // A null destination rectangle draws nothing here, unlike in Fill, where it means the whole
    // image.
    untouched->StretchBlt(nullptr, small.get(), &s3);
    ExpectRect(untouched->DirtyRect(), R(0, 0, 0, 0));
    SurfacePtr resampledEmpty(ResampleSurfaceX(5, small.get(), &emptySrc));
    EXPECT_FALSE(resampledEmpty->HasPixels());
    SurfacePtr resampledZero(ResampleSurfaceY(0, small.get(), &s3));
    EXPECT_FALSE(resampledZero->HasPixels());
}

TEST(Surface, ResamplingToASizeBelowOneGivesAFailedSurface)
{
    SurfacePtr src = Numbered(3, 2);
    const RECT whole = R(0, 0, 3, 2);
    // Negative sizes need a check of their own: Create accepts a height of -2 as a top-down image,
    // so a size passed straight through would give a real surface instead of a failed one.
    for (int32_t size : {0, -1, -2, INT32_MIN}) {
        SurfacePtr wide(ResampleSurfaceX(size, src.get(), &whole));
        EXPECT_FALSE(wide->HasPixels()) << size;
        SurfacePtr high(ResampleSurfaceY(size, src.get(), &whole));
        EXPECT_FALSE(high->HasPixels()) << size;
        EXPECT_EQ(high->GetHeight(), 0) << size;
    }
}

TEST(Surface, SelfBlitsFollowThePairOrder)
{
    for (bool mmx : {true, false}) {
        InitDxDraw();
        EnableMmxBlit(mmx);
        for (auto [dx, dy] : std::vector<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {3, 1}}) {
            SurfacePtr s = Numbered(37, 9);
            // The expected bytes: the same steps on a plain copy of the memory, rows top to bottom,
            // pairs read before written (single pixels without the two-pixel members).
            std::vector<uint8_t> mem(s->GetBits(), s->GetBits() + s->GetStride() * 9);
            // Takes the offset from the surface's own PixelAddress, so the model follows the
            // bottom-up layout without repeating it.
            auto at = [&](int x, int y) { return mem.data() + (s->PixelAddress(x, y) - s->GetBits()); };
            // The overlap of the picture with its shifted self. For (3, 1) the destination starts
            // at (3, 1), the source at (0, 0), and the size is 34 x 8. For (-1, 0) the destination
            // starts at column 0 and the source at column 1.
            const int x0 = std::max(0, dx), y0 = std::max(0, dy), w = 37 - std::abs(dx), h = 9 - std::abs(dy);
            for (int y = 0; y < h; ++y) {
                const int step = mmx ? 2 : 1;
                int x = 0;
                for (; x + step <= w; x += step) {
                    uint32_t px[2];
                    // This is not a memmove: later steps read what earlier ones wrote. Shifting
                    // right by 1 in pairs, columns 0 and 1 go to 1 and 2, and the next pair then
                    // reads the new column 2. Single steps spread column 0 over the whole row, so
                    // the two settings expect different bytes.
                    std::memcpy(px, at(x0 - dx + x, y0 - dy + y), 4 * step);
                    std::memcpy(at(x0 + x, y0 + y), px, 4 * step);
                }
                if (x < w) {
                    // The odd column runs after all rows; done below.
                }
            }
            // The width is odd for the purely vertical shifts, where it stays 37. The last column
            // is then copied on its own, after all pairs of all rows.
            if (mmx && (w & 1))
                for (int y = 0; y < h; ++y)
                    std::memcpy(at(x0 + w - 1, y0 + y), at(x0 - dx + w - 1, y0 - dy + y), 4);
            BlitParams p{0, 0, 0, nullptr};
            ASSERT_EQ(s->Blt(dx, dy, s.get(), nullptr, nullptr, &p), 1);
            EXPECT_TRUE(std::equal(mem.begin(), mem.end(), s->GetBits())) << mmx << " " << dx << "," << dy;
        }
    }
    InitDxDraw();
}

TEST(Surface, FromDibConverts8And16BitsAndLeavesOtherDepths)
{
    SurfacePtr s(CreateSurface(32));
    // 8 bits with a three-entry table: index 2 is in it, index 255 reads black.
    const auto dib8 = MakeDib(3, 1, 8, {0x00102030, 0xFF405060, 0x12708090}, {{2, 1, 255}});
    ASSERT_EQ(s->FromDib(Header(dib8), nullptr, dib8.size()), 1);
    // The fourth byte of a table entry is dropped: 0x12708090 is stored as 0x00708090, opaque.
    EXPECT_EQ(PixelAt(*s, 0, 0), 0x00708090u);
    EXPECT_EQ(PixelAt(*s, 1, 0), 0x00405060u);
    EXPECT_EQ(PixelAt(*s, 2, 0), 0x00000000u);
    // 8 bits with biClrUsed 0: a table of 256.
    std::vector<uint32_t> full(256);
    for (int i = 0; i < 256; ++i)
        full[i] = uint32_t(i) * 0x010101;
    auto dibFull = MakeDib(2, 1, 8, full, {{7, 200}});
    // MakeDib wrote 256 here. The field is set to 0 to check that 0 is read as a full table at 8
    // bits; read as no table, the rows would be looked for 1024 bytes too early.
    reinterpret_cast<BITMAPINFOHEADER*>(dibFull.data())->biClrUsed = 0;
    ASSERT_EQ(s->FromDib(Header(dibFull), nullptr, dibFull.size()), 1);
    EXPECT_EQ(PixelAt(*s, 1, 0), 0x00C8C8C8u);

    // 16 bits 5-5-5: bit 15 is transparency, each channel widens as (c << 3) | (c & 7).
    auto word = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
    std::vector<uint8_t> row;
    // Transparent black, white, and a mix: red 16 widens to 128 | 0 = 0x80, green 1 to 8 | 1 =
    // 0x09, and blue 31 to 248 | 7 = 0xFF.
    for (uint16_t v : {uint16_t(0x8000), uint16_t(0x7FFF), uint16_t(16 << 10 | 1 << 5 | 31)}) {
        const auto w = word(v);
        row.insert(row.end(), w.begin(), w.end());
    }
    const auto dib16 = MakeDib(3, 1, 16, {}, {row});
    ASSERT_EQ(s->FromDib(Header(dib16), nullptr, dib16.size()), 1);
    EXPECT_EQ(PixelAt(*s, 0, 0), 0xFF000000u);
    EXPECT_EQ(PixelAt(*s, 1, 0), 0x00FFFFFFu);
    EXPECT_EQ(PixelAt(*s, 2, 0), 0x008009FFu);

    // 4 bits: sized, not converted, success.
    SetPixel(*s, 0, 0, 0x12345678);
    const auto dib4 = MakeDib(5, 2, 4, std::vector<uint32_t>(16, 0xFFFFFF), {{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}});
    ASSERT_EQ(s->FromDib(Header(dib4), nullptr, dib4.size()), 1);
    EXPECT_EQ(s->GetWidth(), 5);
    // All indices are 15 and the whole table is white, so a conversion would show 0xFFFFFF here. A
    // 0 means the image was sized and zeroed but not filled.
    EXPECT_EQ(PixelAt(*s, 4, 1), 0u);

    // 1 bit, 3 wide: the row formula gives a stride of 0; the image is still made.
    const auto dib1 = MakeDib(3, 2, 1, {0, 0xFFFFFF}, {{}, {}});
    ASSERT_EQ(s->FromDib(Header(dib1), nullptr, dib1.size()), 1);
    EXPECT_EQ(s->GetWidth(), 3);

    // A top-down DIB is read as bottom-up.
    auto flipped = MakeDib(1, 2, 24, {}, {{1, 1, 1}, {2, 2, 2}});
    // MakeDib stored the row of twos first. A reader that honoured the negative height would put
    // it on top; finding the ones at (0, 0) shows that the sign affects the height alone and not
    // the row order.
    reinterpret_cast<BITMAPINFOHEADER*>(flipped.data())->biHeight = -2;
    ASSERT_EQ(s->FromDib(Header(flipped), nullptr, flipped.size()), 1);
    EXPECT_EQ(s->GetHeight(), 2);
    EXPECT_EQ(PixelAt(*s, 0, 0), 0x00010101u);

    // Only 32-bit images load DIBs.
    DxDraw::DxImage grey(8);
    EXPECT_EQ(grey.FromDib(Header(dib16), nullptr, dib16.size()), 0);
    EXPECT_EQ(grey.GetHeader(), nullptr);
}

TEST(Surface, FromDibNeverReadsPastItsBytes)
{
    SurfacePtr s(CreateSurface(32));
    // 40 header bytes and three rows of 16 make 88. One byte less must fail, as must 39, which
    // does not even hold the header.
    const auto dib = MakeDib(5, 3, 24, {}, {{1}, {2}, {3}});
    EXPECT_EQ(s->FromDib(Header(dib), nullptr, dib.size() - 1), 0);
    EXPECT_EQ(s->FromDib(Header(dib), nullptr, 39), 0);
    EXPECT_EQ(s->FromDib(nullptr, nullptr, 100), 0);

    auto huge = dib;
    reinterpret_cast<BITMAPINFOHEADER*>(huge.data())->biWidth = 10000;
    reinterpret_cast<BITMAPINFOHEADER*>(huge.data())->biHeight = 10000;
    EXPECT_EQ(s->FromDib(Header(huge), nullptr, huge.size()), 0);
    reinterpret_cast<BITMAPINFOHEADER*>(huge.data())->biHeight = INT32_MIN;
    EXPECT_EQ(s->FromDib(Header(huge), nullptr, huge.size()), 0);
    reinterpret_cast<BITMAPINFOHEADER*>(huge.data())->biWidth = -5;
    reinterpret_cast<BITMAPINFOHEADER*>(huge.data())->biHeight = 3;
    EXPECT_EQ(s->FromDib(Header(huge), nullptr, huge.size()), 0);

    auto colours = dib;
    // Four bytes an entry wrap in 32 bits: 4 * 0xFFFFFFFF becomes -4 and would put the rows at
    // offset 36, inside the block. The size of the table has to be computed wider than that.
    reinterpret_cast<BITMAPINFOHEADER*>(colours.data())->biClrUsed = 0xFFFFFFFF;
    EXPECT_EQ(s->FromDib(Header(colours), nullptr, colours.size()), 0);

    // A pixel pointer into the block (a BMP file with a gap before its rows) is bounded by the
    // block's end; one outside the block is refused.
    std::vector<uint8_t> file(dib.begin(), dib.begin() + 40);
    // Builds 40 header bytes, a gap of 12 filled with 0xEE, and the 48 bytes of rows. From offset
    // 52 exactly 48 bytes remain, while from 53 one is lacking. Had the gap been read as pixels,
    // 0xEE would show at (0, 2), the row stored first.
    file.resize(40 + 12, 0xEE);
    file.insert(file.end(), dib.begin() + 40, dib.end());
    ASSERT_EQ(s->FromDib(Header(file), file.data() + 52, file.size()), 1);
    EXPECT_EQ(PixelAt(*s, 0, 2), 0x00000003u);
    EXPECT_EQ(s->FromDib(Header(file), file.data() + 53, file.size()), 0);
    EXPECT_EQ(s->FromDib(Header(file), dib.data() + 40, file.size()), 0);
    // The height-0 header converts nothing and, as a size outside the limits, fails.
    auto flat = dib;
    reinterpret_cast<BITMAPINFOHEADER*>(flat.data())->biHeight = 0;
    EXPECT_EQ(s->FromDib(Header(flat), nullptr, flat.size()), 0);
}

// Large pixel blocks go back to a pool and come out again for the next image of their size: a
// plain Create still starts zeroed, a filled one starts as its fill, and nothing else is kept.
TEST(Surface, ReusedPixelMemoryStartsAsNewMemoryWould)
{
    // Empties the pool first, so blocks left by earlier tests can neither be handed out here nor
    // be counted.
    ReleaseSparePixelBlocks();
    const uint8_t* first = nullptr;
    {
        SurfacePtr s = MakeSurface(800, 600);
        // Kept for comparing addresses and not for reading, since the surface gives the block back
        // at the end of this scope.
        first = s->GetBits();
        s->Fill(nullptr, 0x123456, 77);
    }
    EXPECT_GE(SparePixelBytes(), size_t{800} * 600 * 4);
    {
        SurfacePtr again = MakeSurface(800, 600);
        EXPECT_EQ(again->GetBits(), first);
        // Exactly 0 shows that the block left the pool when it was handed out, so two images
        // cannot share it.
        EXPECT_EQ(SparePixelBytes(), 0u);
        for (int y : {0, 299, 599})
            for (int x : {0, 400, 799})
                EXPECT_EQ(PixelAt(*again, x, y), 0u);
        // Leaves old contents behind, so that the next surface would show them if CreateFilled did
        // not cover the whole block.
        again->Fill(nullptr, 0xABCDEF, 12);
    }
    {
        SurfacePtr filled(CreateSurface(32));
        ASSERT_EQ(filled->CreateFilled(800, 600, 0x00FF00, 255), 1);
        EXPECT_EQ(filled->GetBits(), first);
        EXPECT_EQ(filled->ClipRect().right, 800);
        EXPECT_EQ(filled->ClipRect().bottom, 600);
        EXPECT_EQ(filled->DirtyRect().right, 800);
        for (int y : {0, 599})
            for (int x : {0, 799})
                EXPECT_EQ(PixelAt(*filled, x, y), 0x0000FF00u);
    }
    // Small images are not pooled.
    { SurfacePtr small = MakeSurface(16, 16); }
    // The 16 x 16 image would have added 1024 bytes; the unchanged figure shows that its memory
    // did not go to the pool.
    EXPECT_EQ(SparePixelBytes(), size_t{800} * 600 * 4);
    ReleaseSparePixelBlocks();
    EXPECT_EQ(SparePixelBytes(), 0u);
}
