// One character into a 32-bit surface: the hook, the advance, wrap and scroll inside the box,
// then the shadow, edge and body passes.
#include "dxdraw/text/text_data.h"

#include "lib/check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Moves the box's pixels (inside the surface) up by dy rows; a negative dy moves them down.
void ScrollBox(DxDraw::DxSurface* surface, const RECT& box, int dy)
{
    const int left = std::max(box.left, 0);
    const int right = std::min(box.right, surface->GetWidth());
    const int top = std::max(box.top, 0);
    const int bottom = std::min(box.bottom, std::abs(surface->GetHeight()));
    const int distance = std::abs(dy);
    // When the distance is at least the visible height, no row would survive the move, so nothing
    // is copied.
    if (left >= right || bottom - top <= distance || dy == 0)
        return;
    const size_t bytes = size_t(right - left) * 4;
    // Rows are copied in the direction of travel, so each is read before it is overwritten. Moving
    // up by 16, row 0 takes row 16 first; moving down has to start at the bottom.
    if (dy > 0) {
        for (int y = top; y + dy < bottom; ++y)
            std::memmove(surface->PixelAddress(left, y), surface->PixelAddress(left, y + dy), bytes);
    } else {
        for (int y = bottom - 1; y - distance >= top; --y)
            std::memmove(surface->PixelAddress(left, y), surface->PixelAddress(left, y - distance),
                         bytes);
    }
}

}  // namespace

namespace DxDraw {

int DxSurface32::DrawChar(TextData* pData, uint32_t character)
{
    // A hook that returns 1 has dealt with the character itself: nothing is measured or drawn, and
    // Begin has not been called yet, so no End is owed.
    if (pData->m_Hook && pData->m_Hook(pData, this, TextHookBeforeChar, character) == 1)
        return 1;
    // Everything below reads the font; a text without one draws nothing.
    if (!MORUN_CHECK(pData->pFont, "dxdraw/dxsurface", __LINE__))
        return 0;
    if (!pData->pFont->IsCreated())
        return 0;

    // DrawCharEffects opens its own Begin and End inside this pair, so the calls nest.
    pData->Begin(this);
    const SIZE measured = pData->CharAdvance(pData->m_Context.hdc, character);
    const int advance = measured.cx + pData->m_CharSpacing;
    const int lineStep = measured.cy + pData->m_LineSpacing;
    // These are references, so a box or cursor changed by a hook counts in the steps after it.
    RECT& box = pData->m_Box;
    POINT& cursor = pData->m_Cursor;

    // The cursor is relative to the box. In a box 100 wide, a cursor at 92 with an advance of 12
    // wraps, while an advance of 8 fits exactly and stays.
    if (cursor.x + advance > box.right - box.left) {
        cursor.y += lineStep;
        cursor.x = 0;
        if (pData->m_Hook)
            pData->m_Hook(pData, this, TextHookWrapped, character);
    }
    if (cursor.y >= box.bottom - box.top) {
        // A hook that returns non-zero prevents only the moving of pixels. The cursor still goes
        // back one line and the bottom strip is still cleared: with a height of 48 and a step of
        // 16, y goes from 48 to 32.
        if (!pData->m_Hook || pData->m_Hook(pData, this, TextHookBeforeScroll, 0) == 0) {
            if (GetDC()) {
                ScrollBox(this, box, lineStep);
                ReleaseDC();
            }
        }
        cursor.y -= lineStep;
        // The strip stays inside the box even when a line is taller than the box.
        RECT strip{box.left, std::max({box.top, 0, box.bottom - lineStep}), box.right, box.bottom};
        // Opacity 0 makes the strip fully transparent, not opaque black. The whole box is then
        // marked dirty because the scroll moved its other rows too.
        Fill(&strip, 0, 0);
        AddDirtyRect(&box);
    }

    const int result = DrawCharEffects(this, pData, character, &measured);
    pData->End();
    return result;
}

int DrawCharEffects(DxSurface* surface, TextData* pData, uint32_t codePoint, const SIZE* cell)
{
    if (!surface->GetDC())
        return 0;
    POINT& cursor = pData->m_Cursor;
    if (codePoint == 10) {
        cursor.x = 0;
        cursor.y += cell->cy;
        if (pData->m_Hook)
            pData->m_Hook(pData, surface, TextHookLineFeed, codePoint);
        surface->ReleaseDC();
        return 1;
    }

    const int x = pData->m_Box.left + cursor.x;
    const int y = pData->m_Box.top + cursor.y;
    const uint32_t flags = pData->m_Flags;
    const bool bold = flags & TextFlagBold;
    const bool shadow = flags & TextFlagShadow;
    const bool edge = flags & (TextFlagEdge | TextFlagEdgeOnly);

    pData->Begin(surface);
    GlyphPass passes[kMaxGlyphPasses];
    const int count = GlyphPasses(flags, passes);
    const uint32_t colours[GlyphBlockCount] = {pData->m_ShadowColour, pData->m_EdgeColour, pData->m_TextColour};
    RECT drawn[kMaxGlyphPasses];
    if (pData->pFont->DrawPasses(&pData->m_Context, x, y, codePoint, passes, count, flags, colours, cell, drawn)) {
        for (int i = 0; i < count; ++i)
            surface->AddDirtyRect(&drawn[i]);
    } else {
        for (int i = 0; i < count; ++i)
            DrawGlyph(surface, pData, x + passes[i].dx, y + passes[i].dy, codePoint, colours[passes[i].block], cell);
    }
    pData->End();
    cursor.x += cell->cx;

    const int w = cell->cx + (bold ? 1 : 0) + (shadow ? 1 : 0);
    const int hh = cell->cy + (shadow ? 1 : 0);
    RECT dirty = edge ? RECT{x - 1, y - 1, x - 1 + w + 2, y - 1 + hh + 2} : RECT{x, y, x + w, y + hh};
    surface->AddDirtyRect(&dirty);
    if (pData->m_Hook)
        pData->m_Hook(pData, surface, TextHookAfterChar, codePoint);
    surface->ReleaseDC();
    return 1;
}

void DrawGlyph(DxSurface* surface, TextData* pData, int x, int y, uint32_t codePoint,
               uint32_t colour, const SIZE* cell)
{
    RECT drawn;
    pData->pFont->DrawChar(&pData->m_Context, x, y, codePoint, colour, cell, &drawn);
    // Each pass also adds the rectangle the font hands back, besides the one DrawCharEffects works
    // out from the cell.
    surface->AddDirtyRect(&drawn);
}

}  // namespace DxDraw
