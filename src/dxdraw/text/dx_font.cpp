// DxFont: the faces at the text's height and four times it, the work picture and its one-glyph
// cache, and the blit of a cached glyph onto the target surface.
#include "dxdraw/text/dx_font.h"

#include "lib/check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bounds the work picture: at 512 it is 4 * (512 + 256) = 3072 samples wide and 2048 high.
constexpr int kMaxFontHeight = 512;
constexpr int kOpaque = 2;
// What the renderer writes: coverage 0..15 in every channel.
constexpr uint32_t kGlyphInk = 0x0F0F0F;

// One observer for the whole program, shared by every font; null means none is called.
DxFont::BlitObserver blitObserver = nullptr;

// The device context keeps its font as an untyped pointer, so the cast holds only while a
// Platform::Font, or null, is selected there, as Begin does.
const Platform::Font* SelectedFont(DxDraw::HDC hdc)
{
    return static_cast<const Platform::Font*>(hdc->font);
}

// The sums of 4 x 4 blocks along four sample rows (each sample 0..15, so a block's sum fits a
// byte and so does every partial sum on the way).
void SumBlocks(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
               uint8_t* out, int blocks)
{
    int b = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; b + 4 <= blocks; b += 4) {
        auto load = [b](const uint8_t* r) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 4 * b));
        };
        // Adds the four rows byte by byte. A byte then holds one column's sum, at most 4 * 15 =
        // 60.
        __m128i s = _mm_add_epi8(_mm_add_epi8(load(r0), load(r1)), _mm_add_epi8(load(r2), load(r3)));
        // Folds neighbouring columns together: byte 0 of each lane becomes columns 0 + 1 and byte
        // 2 becomes columns 2 + 3, at most 120 each, so nothing carries into the next byte.
        s = _mm_add_epi32(s, _mm_srli_epi32(s, 8));
        // Adds the two halves into byte 0, at most 240, and masks off the partial sums left in the
        // upper bytes.
        s = _mm_and_si128(_mm_add_epi32(s, _mm_srli_epi32(s, 16)), low);
        // The two packs narrow four 32-bit sums to four bytes; with sums of at most 240 neither of
        // them saturates.
        s = _mm_packs_epi32(s, s);
        s = _mm_packus_epi16(s, s);
        const int four = _mm_cvtsi128_si32(s);
        std::memcpy(out + b, &four, 4);
    }
#endif
    // Takes the up to three blocks left over, or the whole row without SSE2, and gives the same
    // sums.
    for (; b < blocks; ++b) {
        uint32_t k = 0;
        for (const uint8_t* r : {r0, r1, r2, r3})
            k += r[4 * b] + r[4 * b + 1] + r[4 * b + 2] + r[4 * b + 3];
        out[b] = uint8_t(k);
    }
}

// Samples 0..15 to coverage 0..240.
void ScaleSamples(const uint8_t* samples, uint8_t* out, int count)
{
    int x = 0;
#if defined(__SSE2__)
    // Samples use the low four bits of each byte, so a 16-bit shift moves none across bytes.
    for (; x + 16 <= count; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi8(0x0F)), 4));
    }
#endif
    // A sample of 15 becomes 240, the same full coverage that a block of sixteen such samples sums
    // to, so both sizes blend alike.
    for (; x < count; ++x)
        out[x] = uint8_t((samples[x] & 0x0F) << 4);
}

}  // namespace

DxFont::DxFont()
{
    // The zero fill also ends the face name, since the copy below writes no terminator.
    std::memset(&m_LogFont, 0, sizeof m_LogFont);
    m_LogFont.lfHeight = 16;
    m_LogFont.lfWeight = 400;
    m_LogFont.lfCharSet = 1;
    m_LogFont.lfPitchAndFamily = 1;
    std::u16string_view face = u"ＭＳ 明朝";
    std::copy(face.begin(), face.end(), m_LogFont.lfFaceName);
}

// Members go in reverse order of declaration, which would free the faces before the picture. The
// explicit reset drops the picture first, while a face still selected in its device context
// exists.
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
    // Stops at 31 units so that the last element of the zeroed name stays the terminator; a null
    // face leaves the name empty.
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
    m_CoverageScale = 0;
    m_Styled.Clear();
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
    m_CoverageScale = 0;
    m_Styled.Clear();
}

int DxFont::Release(DxFont* font)
{
    if (!font || font->m_nRefCount == 0)
        return 0;
    int count = --font->m_nRefCount;
    if (count == 0) {
        // While begun, Destroy refuses (a failed check) and the font lives until its last End.
        font->Destroy();
        if (font->m_nBeginCount == 0)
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
    // Forces the first DrawChar to render, because the picture may still hold a glyph made with
    // the other face.
    context->cachedChar = 0;
    // Stays null for a font that was not created; DrawChar then refuses to draw.
    context->hdc = m_WorkPicture ? m_WorkPicture->GetDC() : nullptr;
    context->previousFont = nullptr;
    if (DxDraw::HDC dc = context->hdc) {
        context->previousFont = dc->font;
        dc->font = x4 ? m_Font4x.get() : m_Font.get();
        dc->backMode = kOpaque;
        dc->backColour = 0;
        // The ink is 15 per channel, not 255, which is what lets SumBlocks add sixteen samples
        // within a byte.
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
    // Released while it was in use: it goes with its last End.
    if (m_nRefCount == 0) {
        Destroy();
        delete this;
    }
}

// Renders the glyph into the work picture with the selected face, then reduces the whole picture
// to one coverage byte per destination pixel. The passes that follow only blend those bytes.
void DxFont::RenderGlyph(DxFontContext* context, uint32_t codePoint)
{
    if (!context->hdc || !m_WorkPicture)
        return;
    DxDraw::DxImage& picture = *m_WorkPicture;
    const int width = picture.GetWidth(), height = picture.GetHeight();
    // The face writes every sample, the cleared ones too.
    if (auto* font = const_cast<Platform::Font*>(SelectedFont(context->hdc)))
        font->Render(codePoint, picture.PixelAddress(0, 0), picture.GetPitch(), width, height);
    else
        std::memset(picture.GetBits(), 0, size_t(picture.GetStride()) * size_t(height));
    // At four times the size a destination pixel covers 4 x 4 samples. For h = 16 the 96 x 64
    // picture gives 24 x 16 coverage values, or 96 x 64 when the scale is 1.
    const int scale = context->x4 ? 4 : 1;
    const int columns = width / scale, rows = height / scale;
    m_Coverage.resize(size_t(columns) * size_t(rows));
    m_CoverageWidth = columns;
    // Records which scale the coverage was made for; BlitGlyph compares it with its context's
    // before using the bytes.
    m_CoverageScale = scale;
    const ptrdiff_t pitch = picture.GetPitch();
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s0 = picture.PixelAddress(0, scale * y);
        uint8_t* out = &m_Coverage[size_t(y) * columns];
        if (scale == 4)
            SumBlocks(s0, s0 + pitch, s0 + 2 * pitch, s0 + 3 * pitch, out, columns);
        else
            ScaleSamples(s0, out, columns);
    }
}

void DxFont::DrawChar(DxFontContext* context, int x, int y, uint32_t codePoint, uint32_t colour,
                      const SIZE* cell, RECT* drawn)
{
    // A second text area's nested Begin leaves its context without the work picture.
    if (!MORUN_CHECK(context->hdc, "dxdraw/dxdraw", __LINE__)) {
        // An empty rectangle tells the caller that no pixel changed.
        if (drawn)
            *drawn = RECT{0, 0, 0, 0};
        return;
    }
    // Shadow, edge and body passes repeat one character at several offsets and colours, so only
    // the first of them renders.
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
    const RECT g = BlendRendered(context, x, y, colour, cell);
    if (drawn)
        *drawn = g;
}

RECT DxFont::BlendRendered(DxFontContext* context, int x, int y, uint32_t colour, const SIZE* cell)
{
    DxDraw::DxSurface* target = context->target;
    RECT g{x, y, x + cell->cx, y + cell->cy};
    RECT bounds{0, 0, 0, 0};
    if (target && target->HasPixels() && m_WorkPicture)
        bounds = RECT{0, 0, target->GetWidth(), std::abs(target->GetHeight())};
    g.left = std::max(g.left, bounds.left);
    g.top = std::max(g.top, bounds.top);
    g.right = std::min(g.right, bounds.right);
    g.bottom = std::min(g.bottom, bounds.bottom);
    if (g.left >= g.right || g.top >= g.bottom)
        return RECT{0, 0, 0, 0};

    // A measured advance may be wider than the work picture holds: the glyph is cut there.
    const int scale = context->x4 ? 4 : 1;
    const int srcX = g.left - x, srcY = g.top - y;
    const int width = std::min(g.right - g.left, m_WorkPicture->GetWidth() / scale - srcX);
    const int rows = std::min(g.bottom - g.top, m_WorkPicture->GetHeight() / scale - srcY);
    if (width > 0 && rows > 0) {
        uint8_t* dst = target->PixelAddress(g.left, g.top);
        const ptrdiff_t dstPitch = target->GetPitch(), srcPitch = m_WorkPicture->GetPitch();
        if (m_CoverageScale == scale) {
            // What BlendGlyph4x4 and BlendGlyphGray would take from the picture, taken once.
            BlendGlyphCoverage(rows, colour, dst, dstPitch,
                               &m_Coverage[size_t(srcY) * m_CoverageWidth + srcX], m_CoverageWidth,
                               width, context->x4 ? 0 : 1);
        } else if (context->x4) {
            BlendGlyph4x4(rows, colour, dst, dstPitch, m_WorkPicture->PixelAddress(4 * srcX, 4 * srcY),
                          srcPitch, width, 0);
        } else {
            BlendGlyphGray(rows, colour, dst, dstPitch, m_WorkPicture->PixelAddress(srcX, srcY),
                           srcPitch, width, 1);
        }
    }
    return g;
}

bool DxFont::DrawPasses(DxFontContext* context, int x, int y, uint32_t codePoint, const GlyphPass* passes, int count,
                        uint32_t styleFlags, const uint32_t colours[GlyphBlockCount], const SIZE* cell, RECT* drawn)
{
    DxDraw::DxSurface* target = context->target;
    if (!context->hdc || !m_WorkPicture || !target || !target->HasPixels())
        return false;
    const int targetWidth = target->GetWidth(), targetHeight = std::abs(target->GetHeight());
    for (int i = 0; i < count; ++i) {
        const int px = x + passes[i].dx, py = y + passes[i].dy;
        if (blitObserver)
            blitObserver(px, py, colours[passes[i].block]);
        const RECT g{std::max(px, 0), std::max(py, 0), std::min(px + cell->cx, targetWidth),
                     std::min(py + cell->cy, targetHeight)};
        drawn[i] = g.left >= g.right || g.top >= g.bottom ? RECT{0, 0, 0, 0} : g;
    }

    // What the work picture holds of the cell: a wider advance cuts the glyph there.
    const int scale = context->x4 ? 4 : 1;
    const int width = std::clamp(int(cell->cx), 0, m_WorkPicture->GetWidth() / scale);
    const int height = std::clamp(int(cell->cy), 0, m_WorkPicture->GetHeight() / scale);
    const uint64_t key = uint64_t(codePoint & 0x1FFFFF) | uint64_t(styleFlags & 0xF) << 21 |
                         uint64_t(context->x4 ? 1 : 0) << 25 | uint64_t(width) << 26 | uint64_t(height) << 42;
    StyledGlyph* glyph = m_Styled.Find(key);
    if (!glyph) {
        // A glyph seen once goes pass by pass; its runs are made when it comes again.
        if (context->cachedChar != codePoint || m_CoverageScale != scale) {
            RenderGlyph(context, codePoint);
            context->cachedChar = codePoint;
        }
        StyledGlyph seen;
        seen.cell.resize(size_t(width) * size_t(height));
        // A cell of no width (a font one pixel high) keeps nothing.
        for (int row = 0; width > 0 && row < height; ++row)
            std::memcpy(seen.cell.data() + size_t(row) * width, m_Coverage.data() + size_t(row) * m_CoverageWidth,
                        size_t(width));
        const size_t bytes = seen.Bytes();
        m_Styled.Insert(key, std::move(seen), bytes);
        for (int i = 0; i < count; ++i)
            BlendRendered(context, x + passes[i].dx, y + passes[i].dy, colours[passes[i].block], cell);
        return true;
    }
    if (!glyph->built) {
        BuildStyledGlyph(glyph->cell.data(), width, width, height, passes, count, *glyph);
        glyph->built = true;
        std::vector<uint8_t>().swap(glyph->cell);
        m_Styled.Resize(key, glyph->Bytes());
    }
    BlendStyledGlyph(*glyph, target->PixelAddress(0, 0), target->GetPitch(), targetWidth, targetHeight, x, y, colours,
                     context->x4 ? 0 : 1);
    return true;
}

void DxFont::SetBlitObserver(BlitObserver observer)
{
    blitObserver = observer;
}
