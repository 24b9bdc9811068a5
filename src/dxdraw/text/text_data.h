// The parameter block of a text area (box, cursor, colours, effects, spacing, font, hook) and the
// steps that place one character in it: measure, wrap, scroll, then the glyph passes.
#pragma once

#include "dxdraw/surface/surface.h"
#include "dxdraw/text/dx_font.h"
#include "platform/window_types.h"

#include <cstdint>

struct TextData;

// Effect flags.
constexpr uint32_t TextFlagBold = 0x1;          // a second body pass one pixel to the right
constexpr uint32_t TextFlagShadow = 0x2;        // one pixel right and down
constexpr uint32_t TextFlagEdge = 0x4;          // an outline in the edge colour
constexpr uint32_t TextFlagEdgeOnly = 0x8;      // the outline without the body
constexpr uint32_t TextFlagMeasure = 0x10;      // advances measured by the face
constexpr uint32_t TextFlagRender4x = 0x8000;   // glyphs rendered at four times the size

// Hook codes.
constexpr int TextHookBeforeChar = 0;  // 1 = taken by the hook, nothing drawn
constexpr int TextHookAfterChar = 1;
constexpr int TextHookWrapped = 2;
constexpr int TextHookLineFeed = 3;
constexpr int TextHookBeforeScroll = 4;  // not 0 = leave the pixels unscrolled

using TextHook = int (*)(TextData* pData, DxDraw::DxSurface* surface, int code, uint32_t character);

struct TextData {
    int m_CharSpacing;
    int m_LineSpacing;
    int m_BeginCount;
    DxFontContext m_Context;
    RECT m_Box;           // in the target surface
    POINT m_Cursor;       // from the box's top-left corner
    uint32_t m_TextColour;    // COLORREF, red in the low byte
    uint32_t m_ShadowColour;
    uint32_t m_EdgeColour;
    uint32_t m_Flags;
    uint32_t m_Status[2];
    TextHook m_Hook;
    DxFont* pFont;        // not owned

    TextData();

    void Begin(DxDraw::DxSurface* target);
    void End();
    // {advance, line height}. A null hdc takes the begun font context's.
    SIZE CharAdvance(DxDraw::HDC hdc, uint32_t codePoint);
    // The sum of advance + character spacing over the code points of length units.
    int TextWidth(DxDraw::HDC hdc, const char16_t* text, int length);
};

namespace DxDraw {
// The glyph passes of one character at the cursor (or its line feed); 0 when the surface's device
// context cannot be made.
int DrawCharEffects(DxSurface* surface, TextData* pData, uint32_t codePoint, const SIZE* cell);
// One glyph through the text's font, its rectangle added to the surface's dirty rectangle.
void DrawGlyph(DxSurface* surface, TextData* pData, int x, int y, uint32_t codePoint,
               uint32_t colour, const SIZE* cell);
}  // namespace DxDraw
