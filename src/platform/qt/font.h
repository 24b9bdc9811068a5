// Fonts for the glyph renderer: face aliases, cell-height sizing, coverage samples, advances and
// the list of Japanese fixed-pitch families. Qt stays behind this header, so a test can put a
// font of known shapes in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The logical font record the text code keeps (field order and sizes as on Windows).
struct LOGFONTW {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char16_t lfFaceName[32];
};
static_assert(sizeof(LOGFONTW) == 92);

namespace Platform {

// Largest coverage sample a font writes (full ink).
constexpr uint8_t kFullCoverage = 15;

// One face at one cell height: every glyph fits in rows 0..height-1, the baseline at Ascent().
class Font {
public:
    virtual ~Font() = default;
    virtual int Height() const = 0;
    virtual int Ascent() const = 0;
    // Horizontal advance of the code point in pixels (what a text extent reports).
    virtual int Advance(uint32_t codePoint) const = 0;
    // Writes every sample of the width x height picture: 0 empty .. kFullCoverage full, the
    // glyph's cell with its top-left corner at (0, 0). pitch is the signed step to the next row.
    virtual void Render(uint32_t codePoint, uint8_t* samples, ptrdiff_t pitch, int width,
                        int height) = 0;
};

// The family a face name is drawn with: the Japanese system faces map to the IPA fonts.
std::u16string ResolveFaceName(const std::u16string& face);

// A font for the record, its lfHeight the cell height (1..512); null when it cannot be made.
std::unique_ptr<Font> CreateFont(const LOGFONTW& logFont);

// The Qt font maker itself, whatever maker is set.
std::unique_ptr<Font> CreateQtFont(const LOGFONTW& logFont);

// Tests replace the font maker; null puts the Qt one back. Returns the previous maker.
using FontMaker = std::unique_ptr<Font> (*)(const LOGFONTW& logFont);
FontMaker SetFontMaker(FontMaker maker);

// Families for Japanese text that a settings list offers: outline faces of fixed pitch (half and
// full widths count), no vertical "@" faces; named as the system names them.
std::vector<std::u16string> EnumerateJapaneseFonts();

} // namespace Platform
