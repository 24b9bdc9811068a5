// Images and surfaces: creation, DIB loading, fills, blits and their clipping, copies, resampling.
#include "dxdraw/blit/blit.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/surface/texanim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using DxDraw::DxSurface;

namespace {

struct SurfaceDeleter {
    void operator()(DxSurface* s) const
    {
        if (s)
            s->Release();
    }
};
using SurfacePtr = std::unique_ptr<DxSurface, SurfaceDeleter>;

SurfacePtr MakeSurface(int w, int h)
{
    SurfacePtr s(CreateSurface(32));
    EXPECT_EQ(s->Create(w, h), 1);
    return s;
}

uint32_t PixelAt(const DxSurface& s, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, s.PixelAddress(x, y), 4);
    return v;
}
void SetPixel(DxSurface& s, int x, int y, uint32_t v) { std::memcpy(s.PixelAddress(x, y), &v, 4); }

// A packed DIB in one block: header, colour table, bottom-up rows.
std::vector<uint8_t> MakeDib(int w, int h, int bits, const std::vector<uint32_t>& palette,
                             const std::vector<std::vector<uint8_t>>& topDownRows)
{
    const size_t stride = DibStride(w, bits);
    std::vector<uint8_t> dib(40 + 4 * palette.size() + stride * h);
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = static_cast<uint16_t>(bits);
    hd.biClrUsed = static_cast<uint32_t>(palette.size());
    std::memcpy(dib.data(), &hd, 40);
    std::memcpy(dib.data() + 40, palette.data(), 4 * palette.size());
    for (int r = 0; r < h; ++r)
        std::memcpy(dib.data() + 40 + 4 * palette.size() + (h - 1 - r) * stride, topDownRows[r].data(),
                    topDownRows[r].size());
    return dib;
}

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
    EXPECT_EQ(CreateSurface(16), nullptr);
    EXPECT_EQ(CreateSurface(24), nullptr);
}

TEST(Surface, CreateSetsClipHeaderAndBottomUpLayout)
{
    SurfacePtr s = MakeSurface(3, 2);
    EXPECT_EQ(s->GetWidth(), 3);
    EXPECT_EQ(s->GetHeight(), 2);
    EXPECT_EQ(s->GetStride(), 12);
    EXPECT_EQ(s->GetPitch(), -12);
    EXPECT_EQ(s->GetHeader()->biSize, 40u);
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
