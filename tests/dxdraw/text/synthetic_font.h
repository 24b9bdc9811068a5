// A font of known shapes behind the platform's font interface, so layout, pass and blend tests do
// not depend on font files. Shapes are in units of an eighth of the face's height, so at height
// 8 a "dot" is one pixel at the text's size and a 4 x 4 block of samples at four times it.
#pragma once

#include "platform/qt/font.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace synthetic {

constexpr uint32_t kDot = U'.';             // one unit at (0, 0), full coverage
constexpr uint32_t kLevelBase = 0xE000;     // 0xE000 + v: two units square at coverage v
constexpr uint32_t kWide = 0x2E3B;          // three heights wide, full
constexpr uint32_t kEmpty = U' ';

inline int renderCount = 0;

class Font final : public Platform::Font {
public:
    explicit Font(int height) : height_(height) {}
    int Height() const override { return height_; }
    int Ascent() const override { return height_ * 3 / 4; }
    // Measured widths differ from the half/full rule, so tests see which one was used.
    int Advance(uint32_t c) const override
    {
        if (c == kWide)
            return 3 * height_;
        if (c == U'M')
            return height_;
        if (c == U'i')
            return height_ / 4;
        return c < 0x100 ? height_ / 2 : std::max(1, height_ - 2);
    }
    void Render(uint32_t c, uint8_t* samples, ptrdiff_t pitch, int width, int height) override
    {
        ++renderCount;
        const int unit = std::max(1, height_ / 8);
        int w = Advance(c), h = height_;
        uint8_t level = Platform::kFullCoverage;
        if (c == kDot) {
            w = h = unit;
        } else if (c >= kLevelBase && c <= kLevelBase + 15) {
            w = h = 2 * unit;
            level = uint8_t(c - kLevelBase);
        } else if (c == kEmpty) {
            w = 0;
        }
        for (int y = 0; y < height; ++y) {
            uint8_t* row = samples + y * pitch;
            std::memset(row, 0, width);
            if (y < h)
                std::memset(row, level, std::min(w, width));
        }
    }

private:
    int height_;
};

inline std::unique_ptr<Platform::Font> Make(const LOGFONTW& logFont)
{
    if (logFont.lfHeight < 1 || logFont.lfHeight > 512)
        return nullptr;
    return std::make_unique<Font>(logFont.lfHeight);
}

// Puts the synthetic font in place of Qt's while it lives.
class Scope {
public:
    Scope() : previous_(Platform::SetFontMaker(&Make)) { renderCount = 0; }
    ~Scope() { Platform::SetFontMaker(previous_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Platform::FontMaker previous_;
};

}  // namespace synthetic
