// A surface, a font and a text block for the text tests, with recorders for the glyph passes and
// the hook calls.
#pragma once

#include "dxdraw/surface/surface.h"
#include "dxdraw/text/text_data.h"
#include "synthetic_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace texttest {

struct Pass {
    int x, y;
    uint32_t colour;
    bool operator==(const Pass&) const = default;
};

struct HookCall {
    int code;
    uint32_t character;
    POINT cursor;
    bool operator==(const HookCall& o) const
    {
        return code == o.code && character == o.character && cursor.x == o.cursor.x &&
               cursor.y == o.cursor.y;
    }
};

inline std::vector<Pass> passes;
inline std::vector<HookCall> hookCalls;
inline int hookScrollAnswer = 0;
inline int hookBeforeAnswer = 0;

inline void RecordPass(int x, int y, uint32_t colour)
{
    passes.push_back({x, y, colour});
}

inline int RecordHook(TextData* data, DxDraw::DxSurface*, int code, uint32_t character)
{
    hookCalls.push_back({code, character, data->m_Cursor});
    if (code == TextHookBeforeScroll)
        return hookScrollAnswer;
    if (code == TextHookBeforeChar)
        return hookBeforeAnswer;
    return 0;
}

inline uint32_t Pixel(DxDraw::DxSurface* surface, int x, int y)
{
    uint32_t value;
    std::memcpy(&value, surface->PixelAddress(x, y), 4);
    return value;
}

inline void SetPixel(DxDraw::DxSurface* surface, int x, int y, uint32_t value)
{
    std::memcpy(surface->PixelAddress(x, y), &value, 4);
}

// Pixels are B, G, R, T in memory: as a word T << 24 | R << 16 | G << 8 | B.
constexpr uint32_t Bgrt(uint32_t b, uint32_t g, uint32_t r, uint32_t t)
{
    return t << 24 | r << 16 | g << 8 | b;
}

class TextTest : public ::testing::Test {
protected:
    // Surface size and font height; the text block's box is the whole surface.
    void Make(int width, int height, int fontHeight, uint32_t flags = 0)
    {
        surface = CreateSurface(32);
        ASSERT_TRUE(surface->Create(width, height));
        font = new DxFont;
        ASSERT_TRUE(font->Init(u"ＭＳ ゴシック", fontHeight));
        data.pFont = font;
        data.m_Flags = flags;
        data.m_Box = RECT{0, 0, width, height};
        data.m_TextColour = 0x0000FF;
        data.m_ShadowColour = 0x00FF00;
        data.m_EdgeColour = 0xFF0000;
        surface->DirtyRect() = RECT{0, 0, 0, 0};
    }

    void SetUp() override
    {
        passes.clear();
        hookCalls.clear();
        hookScrollAnswer = 0;
        hookBeforeAnswer = 0;
        DxFont::SetBlitObserver(&RecordPass);
    }

    void TearDown() override
    {
        DxFont::SetBlitObserver(nullptr);
        if (font)
            DxFont::Release(font);
        if (surface)
            surface->Release();
    }

    // Every pixel of the surface: opaque, with a different value per row and column.
    void Pattern()
    {
        for (int y = 0; y < surface->GetHeight(); ++y)
            for (int x = 0; x < surface->GetWidth(); ++x)
                SetPixel(surface, x, y, Bgrt(x & 0xFF, y & 0xFF, 0x55, 0));
    }

    synthetic::Scope syntheticFont;
    DxDraw::DxSurface* surface = nullptr;
    DxFont* font = nullptr;
    TextData data;
};

}  // namespace texttest
