// The glyph renderer: a face at the text's height and at four times it, a grey work picture that
// holds the last glyph drawn (the cache), and the two blenders that lay it onto a 32-bit surface
// in a text colour.
#pragma once

#include "dxdraw/surface/surface.h"
#include "dxdraw/text/styled_glyph.h"
#include "platform/lru_cache.h"
#include "platform/qt/font.h"
#include "platform/window_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a text area's drawing holds while its font is begun.
struct DxFontContext {
    uint32_t x4;                   // glyphs rendered at four times the size
    DxDraw::DxSurface* target;     // where the glyphs go
    DxDraw::HDC hdc;               // the work picture's device context
    const void* previousFont;      // the font selected in it before, put back at the end
    uint32_t cachedChar;           // the code point the work picture holds; 0 for none
};

class DxFont {
public:
    DxFont();
    ~DxFont();
    DxFont(const DxFont&) = delete;
    DxFont& operator=(const DxFont&) = delete;

    // Height 1..512; a face of up to 31 units. False when the font cannot be made.
    bool Init(const char16_t* face, int height);
    bool Create(const LOGFONTW* logFont);
    void Destroy();
    int AddRef() { return ++m_nRefCount; }
    // The new count; at 0 the font is destroyed and deleted, or, while it is begun, at its last
    // End.
    static int Release(DxFont* font);

    void Begin(DxFontContext* context, DxDraw::DxSurface* target, uint32_t x4);
    void End(DxFontContext* context);
    void RenderGlyph(DxFontContext* context, uint32_t codePoint);
    void DrawChar(DxFontContext* context, int x, int y, uint32_t codePoint, uint32_t colour,
                  const SIZE* cell, RECT* drawn);
    void BlitGlyph(DxFontContext* context, int x, int y, uint32_t colour, const SIZE* cell,
                   RECT* drawn);
    // All passes of one character at once, as DrawChar for each pass in turn would draw them;
    // drawn gets each pass's rectangle. colours are the blocks' COLORREFs. False, with nothing
    // done, where the passes must go one by one (no work picture in the context, no target).
    bool DrawPasses(DxFontContext* context, int x, int y, uint32_t codePoint, const GlyphPass* passes, int count,
                    uint32_t styleFlags, const uint32_t colours[GlyphBlockCount], const SIZE* cell, RECT* drawn);
    // Styled glyphs kept, for tests.
    size_t KeptGlyphs() const { return m_Styled.Size(); }

    const LOGFONTW& GetLogFont() const { return m_LogFont; }
    int Height() const { return m_LogFont.lfHeight; }
    // True when the faces and the work picture exist.
    bool IsCreated() const { return m_WorkPicture != nullptr; }
    // The face at the height, or at four times it; null before a successful Create.
    const Platform::Font* Face(bool x4) const { return x4 ? m_Font4x.get() : m_Font.get(); }
    DxDraw::DxImage* WorkPicture() const { return m_WorkPicture.get(); }
    int BeginCount() const { return m_nBeginCount; }
    int RefCount() const { return m_nRefCount; }

    // Tests follow every glyph pass (its position and colour) through this.
    using BlitObserver = void (*)(int x, int y, uint32_t colour);
    static void SetBlitObserver(BlitObserver observer);

private:
    // BlitGlyph's blend of the rendered glyph at (x, y), cut to the target; the rectangle drawn.
    RECT BlendRendered(DxFontContext* context, int x, int y, uint32_t colour, const SIZE* cell);

    LOGFONTW m_LogFont;
    std::unique_ptr<DxDraw::DxImage> m_WorkPicture;
    DxDraw::HDC m_WorkDC = nullptr;
    // The coverage k of every destination pixel the work picture gives (the sums of its 4 x 4
    // blocks, or each sample x 16), made once per rendered glyph for its up to 25 passes.
    std::vector<uint8_t> m_Coverage;
    int m_CoverageWidth = 0;
    int m_CoverageScale = 0;  // 4 or 1 as made; 0 for none
    // Glyphs by code point, size and style, each drawn from its runs once made; the least
    // recently used goes when the cache is full.
    Platform::LruCache<uint64_t, StyledGlyph> m_Styled{kKeptStyledGlyphs, kKeptStyledBytes};
    static constexpr size_t kKeptStyledGlyphs = 512;
    static constexpr size_t kKeptStyledBytes = size_t{8} << 20;
    std::unique_ptr<Platform::Font> m_Font;
    std::unique_ptr<Platform::Font> m_Font4x;
    int m_nRefCount = 1;
    int m_nBeginCount = 0;
};

// Glyph blenders over rows x width destination pixels. BlendGlyph4x4 sums the 4 x 4 samples under
// each pixel; BlendGlyphGray takes one sample x 16. colour is a COLORREF (red in the low byte).
// Mode 1 weighs the colour by the coverage; mode 0 also by the pixel's transparency, so text on a
// transparent pixel takes its colour outright.
void BlendGlyph4x4(int rows, uint32_t colour, uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src,
                   ptrdiff_t srcPitch, int width, int mode);
void BlendGlyphGray(int rows, uint32_t colour, uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src,
                    ptrdiff_t srcPitch, int width, int mode);
// One pixel (blue, green, red, T) with coverage k > 0.
void BlendGlyphPixel(uint8_t* pixel, uint32_t k, int mode, uint32_t colour);
// The same blend with the coverage k (0..240) given per pixel.
void BlendGlyphCoverage(int rows, uint32_t colour, uint8_t* dst, ptrdiff_t dstPitch,
                        const uint8_t* coverage, ptrdiff_t coveragePitch, int width, int mode);
