// fuzz-link: morun_dxdraw
// Characters of any code point through DrawChar, with random flags, boxes, cursors, spacing and
// font heights, on a small surface, with the synthetic font.
#include "../dxdraw/text/synthetic_font.h"
#include "dxdraw/text/text_data.h"
#include "fuzz_support.h"
#include "platform/debug.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Reader cuts the input into typed values: first the surface size, font height and text settings,
// then four bytes per character, one for hookAnswers and three for the code. Hook gets its answers
// from that global, so it is set before each DrawChar. A final width measurement runs for every
// input that got a surface.
struct Reader {
    const uint8_t* data;
    size_t size;
    template <typename T>
    T Take()
    {
        // Starting from zero makes short input harmless to the caller: missing bytes read as 0,
        // and an empty Reader keeps giving 0.
        T value{};
        size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

uint8_t hookAnswers = 0;

// Code 0 gets 1 only if the low three bits are all set, code 4 gets bit 3, other codes get 0. With
// 0x08 only code 4 is answered with 1.
int Hook(TextData*, DxDraw::DxSurface*, int code, uint32_t)
{
    // Bit 0 answers code 0 (take the character) one time in 8, bit 1 keeps the pixels on a scroll.
    if (code == 0)
        return (hookAnswers & 7) == 7;
    if (code == 4)
        return (hookAnswers >> 3) & 1;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static synthetic::Scope font;
    DebugCapture quiet;
    Reader in{data, size};
    // The remainder plus 1 keeps the height within 1 to 64: a byte of 255 gives 63 + 1 = 64.
    const int height = 1 + in.Take<uint8_t>() % 64;
    const int width = 1 + in.Take<uint8_t>() % 96;
    const int surfaceHeight = 1 + in.Take<uint8_t>() % 96;

    DxDraw::DxSurface* surface = CreateSurface(32);
    if (!surface->Create(width, surfaceHeight)) {
        surface->Release();
        return 0;
    }
    auto* dxFont = new DxFont;
    dxFont->Init(u"ＭＳ ゴシック", height);
    TextData text;
    text.pFont = dxFont;
    text.m_Flags = in.Take<uint16_t>();
    // Braces fix the order of evaluation, so the bytes fill left, top, right and bottom in turn.
    // Even after the 64 added below the box may be inverted: left 127, right -128 + 64 = -64.
    text.m_Box = RECT{in.Take<int8_t>(), in.Take<int8_t>(), in.Take<int8_t>(), in.Take<int8_t>()};
    text.m_Box.right += 64;
    text.m_Box.bottom += 64;
    text.m_Cursor = POINT{in.Take<int8_t>(), in.Take<int8_t>()};
    text.m_CharSpacing = in.Take<int8_t>();
    text.m_LineSpacing = in.Take<int8_t>();
    text.m_TextColour = in.Take<uint32_t>();
    text.m_Hook = in.Take<uint8_t>() & 1 ? &Hook : nullptr;
    const bool holdBegin = in.Take<uint8_t>() & 1;
    if (holdBegin)
        text.Begin(surface);
    while (in.size >= 4) {
        hookAnswers = in.Take<uint8_t>();
        uint32_t c = in.Take<uint8_t>();
        // The code has 24 bits, so it can go beyond 0x10FFFF, the last Unicode code point.
        c |= uint32_t(in.Take<uint16_t>()) << 8;
        const int result = surface->DrawChar(&text, c);
        fuzz_support::Check(result == 0 || result == 1);
        // DrawChar must leave the begin count as it found it: 1 under the outer Begin, 0 without
        // it.
        fuzz_support::Check(dxFont->BeginCount() == (holdBegin ? 1 : 0));
    }
    if (holdBegin)
        text.End();
    // A surrogate pair, a letter and a lone high surrogate at the very end. No terminator follows,
    // so looking for its partner would read past the array.
    const char16_t line[] = {0xD83D, 0xDE00, u'A', 0xD800};
    text.Begin(surface);
    text.TextWidth(nullptr, line, 4);
    text.End();
    DxFont::Release(dxFont);
    surface->Release();
    return 0;
}
