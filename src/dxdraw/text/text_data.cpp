// TextData: begin and end of a text area's drawing, and the advances both rules give.
#include "dxdraw/text/text_data.h"

#include "lib/check.h"
#include "lib/helpers.h"

#include <cstddef>
#include <cstring>

TextData::TextData()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    m_TextColour = 0xFFFFFF;
}

void TextData::Begin(DxDraw::DxSurface* target)
{
    // Only the outermost Begin reaches the font, so the target of a nested call is ignored.
    if (m_BeginCount == 0 && pFont)
        pFont->Begin(&m_Context, target, m_Flags & TextFlagRender4x);
    ++m_BeginCount;
}

void TextData::End()
{
    if (!MORUN_CHECK(m_BeginCount, "dxdraw/dxdraw", __LINE__))
        return;
    // pFont must be the same font that Begin saw, or the begin counts of the two fonts no longer
    // match.
    if (--m_BeginCount == 0 && pFont)
        pFont->End(&m_Context);
}

SIZE TextData::CharAdvance(DxDraw::HDC hdc, uint32_t codePoint)
{
    if (!hdc) {
        MORUN_CHECK(hdc!=NULL || m_BeginCount!=0, "dxdraw/dxdraw", __LINE__);
        hdc = m_Context.hdc;
    }
    if (!pFont)
        return SIZE{0, 0};
    const int h = pFont->Height();
    if (!(m_Flags & TextFlagMeasure)) {
        // Code points below 0x100 and the half-width katakana take half the height, rounded down:
        // a height of 17 gives 8, other characters 17.
        const bool narrow = codePoint < 0x100 || (codePoint >= 0xFF61 && codePoint <= 0xFF9F);
        return SIZE{narrow ? h / 2 : h, h};
    }
    const bool x4 = m_Flags & TextFlagRender4x;
    // A device context without a font of ours measures with the face the flags select.
    const auto* face = hdc && hdc->font ? static_cast<const Platform::Font*>(hdc->font)
                                        : pFont->Face(x4);
    int advance = face ? face->Advance(codePoint) : 0;
    // The large face measures at four times the size; the division drops the fraction, so 67
    // becomes 16.
    if (x4)
        advance /= 4;
    return SIZE{advance, h};
}

int TextData::TextWidth(DxDraw::HDC hdc, const char16_t* text, int length)
{
    int width = 0;
    while (text && length > 0) {
        uint32_t codePoint = 0;
        const char16_t* next = Utf16NextCodePoint(text, length, &codePoint);
        // A surrogate pair uses up two units but counts as one character.
        length -= int(next - text);
        text = next;
        // The spacing is added after the last character too.
        width += CharAdvance(hdc, codePoint).cx + m_CharSpacing;
    }
    return width;
}
