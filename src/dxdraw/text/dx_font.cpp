#include "dxdraw/text/dx_font.h"

#include "lib/check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFontHeight = 512;
constexpr int kOpaque = 2;
// What the renderer writes: coverage 0..15 in every channel.
constexpr uint32_t kGlyphInk = 0x0F0F0F;

DxFont::BlitObserver blitObserver = nullptr;

const Platform::Font* SelectedFont(DxDraw::HDC hdc)
{
    return static_cast<const Platform::Font*>(hdc->font);
}

}  // namespace

DxFont::DxFont()
{
    std::memset(&m_LogFont, 0, sizeof m_LogFont);
    m_LogFont.lfHeight = 16;
    m_LogFont.lfWeight = 400;
    m_LogFont.lfCharSet = 1;
    m_LogFont.lfPitchAndFamily = 1;
    std::u16string_view face = u"ＭＳ 明朝";
    std::copy(face.begin(), face.end(), m_LogFont.lfFaceName);
}

DxFont::~DxFont()
{
    m_WorkPicture.reset();
}

bool DxFont::Init(const char16_t* face, int height)
{
    LOGFONTW logFont;
    std::memset(&logFont, 0, sizeof logFont);
    logFont.lfHeight = height;
    logFont.lfWeight = 400;
    logFont.lfCharSet = 1;
    for (int i = 0; face && i < 31 && face[i]; ++i)
        logFont.lfFaceName[i] = face[i];
    return Create(&logFont);
}

bool DxFont::Create(const LOGFONTW* logFont)
{
    if (!MORUN_CHECK(m_nBeginCount == 0, "dxdraw/dxdraw", __LINE__))
        return false;
    if (m_WorkPicture) {
        if (m_WorkDC)
            m_WorkDC->font = nullptr;
        m_WorkPicture.reset();
        m_WorkDC = nullptr;
    }
    m_Font.reset();
    m_Font4x.reset();
    m_LogFont = *logFont;
    m_LogFont.lfFaceName[31] = 0;

    // Heights outside the range would make no picture or an enormous one.
    const int h = m_LogFont.lfHeight;
    if (h < 1 || h > kMaxFontHeight)
        return false;
    LOGFONTW large = m_LogFont;
    large.lfHeight = h * 4;
    m_Font4x = Platform::CreateFont(large);
    m_Font = Platform::CreateFont(m_LogFont);
    auto picture = std::make_unique<DxDraw::DxImage>(8);
    if (!m_Font || !m_Font4x || !picture->Create(4 * (h + h / 2), 4 * h)) {
        m_Font.reset();
        m_Font4x.reset();
        return false;
    }
    m_WorkPicture = std::move(picture);
    m_WorkDC = m_WorkPicture->GetDC();
    return true;
}

void DxFont::Destroy()
{
    if (!MORUN_CHECK(m_nBeginCount==0, "dxdraw/dxdraw", __LINE__))
        return;
    m_Font.reset();
    m_Font4x.reset();
    m_WorkPicture.reset();
    m_WorkDC = nullptr;
}

int DxFont::Release(DxFont* font)
{
    if (!font || font->m_nRefCount == 0)
        return 0;
    int count = --font->m_nRefCount;
    if (count == 0) {
        font->Destroy();
        delete font;
    }
    return count;
}

void DxFont::Begin(DxFontContext* context, DxDraw::DxSurface* target, uint32_t x4)
{
    // A font serves one text area at a time; a nested Begin only counts.
    if (m_nBeginCount++ != 0)
        return;
    context->x4 = x4;
    context->target = target;
    context->cachedChar = 0;
    context->hdc = m_WorkPicture ? m_WorkPicture->GetDC() : nullptr;
    context->previousFont = nullptr;
    if (DxDraw::HDC dc = context->hdc) {
        context->previousFont = dc->font;
        dc->font = x4 ? m_Font4x.get() : m_Font.get();
        dc->backMode = kOpaque;
        dc->backColour = 0;
        dc->textColour = kGlyphInk;
    }
}

void DxFont::End(DxFontContext* context)
{
    if (!MORUN_CHECK(m_nBeginCount, "dxdraw/dxdraw", __LINE__))
        return;
    if (--m_nBeginCount != 0)
        return;
    if (context->hdc) {
        context->hdc->font = context->previousFont;
        if (m_WorkPicture)
            m_WorkPicture->ReleaseDC();
    }
    context->hdc = nullptr;
    context->cachedChar = 0;
}

void DxFont::RenderGlyph(DxFontContext* context, uint32_t codePoint)
{
    if (!context->hdc || !m_WorkPicture)
        return;
    DxDraw::DxImage& picture = *m_WorkPicture;
    const int width = picture.GetWidth(), height = picture.GetHeight();
    std::memset(picture.GetBits(), 0, size_t(picture.GetStride()) * size_t(height));
    auto* font = const_cast<Platform::Font*>(SelectedFont(context->hdc));
    if (font)
        font->Render(codePoint, picture.PixelAddress(0, 0), picture.GetPitch(), width, height);
}

void DxFont::DrawChar(DxFontContext* context, int x, int y, uint32_t codePoint, uint32_t colour,
                      const SIZE* cell, RECT* drawn)
{
    // A second text area's nested Begin leaves its context without the work picture.
    if (!MORUN_CHECK(context->hdc, "dxdraw/dxdraw", __LINE__)) {
        if (drawn)
            *drawn = RECT{0, 0, 0, 0};
        return;
    }
    if (context->cachedChar != codePoint) {
        RenderGlyph(context, codePoint);
        context->cachedChar = codePoint;
    }
    BlitGlyph(context, x, y, colour, cell, drawn);
}

void DxFont::BlitGlyph(DxFontContext* context, int x, int y, uint32_t colour, const SIZE* cell,
                       RECT* drawn)
{
    if (blitObserver)
        blitObserver(x, y, colour);
    DxDraw::DxSurface* target = context->target;
    RECT g{x, y, x + cell->cx, y + cell->cy};
    RECT bounds{0, 0, 0, 0};
    if (target && target->HasPixels() && m_WorkPicture)
        bounds = RECT{0, 0, target->GetWidth(), std::abs(target->GetHeight())};
    g.left = std::max(g.left, bounds.left);
    g.top = std::max(g.top, bounds.top);
    g.right = std::min(g.right, bounds.right);
    g.bottom = std::min(g.bottom, bounds.bottom);
    if (g.left >= g.right || g.top >= g.bottom) {
        if (drawn)
            *drawn = RECT{0, 0, 0, 0};
        return;
    }

    // A measured advance may be wider than the work picture holds: the glyph is cut there.
    const int scale = context->x4 ? 4 : 1;
    const int srcX = g.left - x, srcY = g.top - y;
    const int width = std::min(g.right - g.left, m_WorkPicture->GetWidth() / scale - srcX);
    const int rows = std::min(g.bottom - g.top, m_WorkPicture->GetHeight() / scale - srcY);
    if (width > 0 && rows > 0) {
        const uint8_t* src = m_WorkPicture->PixelAddress(scale * srcX, scale * srcY);
        uint8_t* dst = target->PixelAddress(g.left, g.top);
        if (context->x4)
            BlendGlyph4x4(rows, colour, dst, target->GetPitch(), src, m_WorkPicture->GetPitch(),
                          width, 0);
        else
            BlendGlyphGray(rows, colour, dst, target->GetPitch(), src, m_WorkPicture->GetPitch(),
                           width, 1);
    }
    if (drawn)
        *drawn = g;
}

void DxFont::SetBlitObserver(BlitObserver observer)
{
    blitObserver = observer;
}
