// The Qt font backend behind platform/qt/font.h.
#include "platform/qt/font.h"

#include "platform/lru_cache.h"
#include "platform/message_box.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Platform {
namespace {

struct FaceAlias {
    const char16_t* face;
    const char16_t* family;
};

// The faces the game names, in both spellings, and the IPA families with their metrics.
constexpr FaceAlias kFaceAliases[] = {
    {u"ＭＳ 明朝", u"IPAMincho"},       {u"ＭＳ ゴシック", u"IPAGothic"},
    {u"ＭＳ Ｐゴシック", u"IPAPGothic"}, {u"ＭＳ Ｐ明朝", u"IPAPMincho"},
    {u"MS Mincho", u"IPAMincho"},       {u"MS Gothic", u"IPAGothic"},
    {u"MS PGothic", u"IPAPGothic"},     {u"MS PMincho", u"IPAPMincho"},
};

constexpr int kMaxHeight = 512;

QString CodePointText(uint32_t codePoint)
{
    char16_t units[2];
    qsizetype count = 1;
    if (codePoint <= 0xFFFF) {
        units[0] = char16_t(codePoint);
    } else if (codePoint <= 0x10FFFF) {
        codePoint -= 0x10000;
        units[0] = char16_t(0xD800 + (codePoint >> 10));
        units[1] = char16_t(0xDC00 + (codePoint & 0x3FF));
        count = 2;
    } else {
        units[0] = 0xFFFD;
    }
    return QString(reinterpret_cast<const QChar*>(units), count);
}

// Coverage 0..255 to the samples 0..15, rounded: (v * 15 + 127) / 255, the division done by
// shifts (exact for these values).
inline uint8_t QuantiseCoverage(uint32_t v)
{
    const uint32_t x = v * kFullCoverage + 127;
    return uint8_t((x + 1 + (x >> 8)) >> 8);
}

void QuantiseRow(const uint8_t* from, uint8_t* to, int count)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), fifteen = _mm_set1_epi16(kFullCoverage);
    const __m128i half = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    auto quantise = [&](__m128i v) {
        const __m128i q = _mm_add_epi16(_mm_mullo_epi16(v, fifteen), half);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(q, one), _mm_srli_epi16(q, 8)), 8);
    };
    for (; x + 16 <= count; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i lo = quantise(_mm_unpacklo_epi8(v, zero)), hi = quantise(_mm_unpackhi_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < count; ++x)
        to[x] = QuantiseCoverage(from[x]);
}

// Glyph bitmaps come from the face's rasteriser through QRawFont: QPainter would draw glyphs
// above 64 pixels (the four-times faces) as outlines, ten times slower. Rendered glyphs are kept
// so that a page drawn again does not rasterise again.
class QtFont final : public Font {
public:
    QtFont(const QFont& font, int height)
        : font_(font), metrics_(font), raw_(QRawFont::fromFont(font)), height_(height)
    {
        ascent_ = metrics_.ascent();
    }

    int Height() const override { return height_; }
    int Ascent() const override { return ascent_; }

    int Advance(uint32_t codePoint) const override
    {
        if (const int* advance = advances_.Find(codePoint))
            return *advance;
        return advances_.Insert(codePoint, metrics_.horizontalAdvance(CodePointText(codePoint)), sizeof(int));
    }

    void Render(uint32_t codePoint, uint8_t* samples, ptrdiff_t pitch, int width,
                int height) override
    {
        if (width <= 0 || height <= 0)
            return;
        for (int y = 0; y < height; ++y)
            std::memset(samples + y * pitch, 0, size_t(width));
        const Glyph& glyph = Rendered(codePoint);
        const int x0 = std::max(0, glyph.left), x1 = std::min(width, glyph.left + glyph.width);
        const int y0 = std::max(0, glyph.top), y1 = std::min(height, glyph.top + glyph.height);
        if (x0 >= x1)
            return;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* from = &glyph.samples[size_t(y - glyph.top) * glyph.width + (x0 - glyph.left)];
            std::memcpy(samples + y * pitch + x0, from, size_t(x1 - x0));
        }
    }

private:
    struct Glyph {
        int left = 0, top = 0, width = 0, height = 0;  // in the cell, the baseline at the ascent
        std::vector<uint8_t> samples;
    };

    static constexpr size_t kKeptGlyphs = 512;
    static constexpr size_t kKeptGlyphBytes = size_t{16} << 20;
    static constexpr size_t kKeptAdvances = 4096;

    const Glyph& Rendered(uint32_t codePoint)
    {
        if (const Glyph* kept = glyphs_.Find(codePoint))
            return *kept;
        Glyph glyph;
        const QList<quint32> indexes = raw_.glyphIndexesForString(CodePointText(codePoint));
        if (!indexes.isEmpty()) {
            QImage map = raw_.alphaMapForGlyph(indexes[0], QRawFont::PixelAntialiasing);
            if (!map.isNull() && map.format() != QImage::Format_Alpha8)
                map = map.convertToFormat(QImage::Format_Alpha8);
            if (!map.isNull()) {
                const QRectF bounds = raw_.boundingRect(indexes[0]);
                glyph.left = int(std::lround(bounds.x()));
                glyph.top = ascent_ + int(std::lround(bounds.y()));
                glyph.width = map.width();
                glyph.height = map.height();
                glyph.samples.resize(size_t(glyph.width) * glyph.height);
                for (int y = 0; y < glyph.height; ++y)
                    QuantiseRow(map.constScanLine(y), &glyph.samples[size_t(y) * glyph.width], glyph.width);
            }
        }
        const size_t bytes = sizeof(Glyph) + glyph.samples.size();
        return glyphs_.Insert(codePoint, std::move(glyph), bytes);
    }

    QFont font_;
    QFontMetrics metrics_;
    QRawFont raw_;
    int height_;
    int ascent_ = 0;
    LruCache<uint32_t, Glyph> glyphs_{kKeptGlyphs, kKeptGlyphBytes};
    mutable LruCache<uint32_t, int> advances_{kKeptAdvances, kKeptAdvances * sizeof(int)};
};

QFont MakeQFont(const QString& family, const LOGFONTW& logFont, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    int weight = logFont.lfWeight <= 0 ? 400 : std::clamp(int(logFont.lfWeight), 100, 900);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    // No merging: a glyph the face lacks draws the face's own box, whatever else is installed.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias |
                                               QFont::NoFontMerging));
    return font;
}

}  // namespace

std::unique_ptr<Font> CreateQtFont(const LOGFONTW& logFont)
{
    int height = logFont.lfHeight;
    if (height < 1 || height > kMaxHeight)
        return nullptr;
    EnsureGuiApplication();
    size_t length = 0;
    while (length < 31 && logFont.lfFaceName[length])
        ++length;
    QString family = QString::fromStdU16String(
        ResolveFaceName(std::u16string(logFont.lfFaceName, length)));
    // A face the machine lacks is drawn as the Japanese system's font mapper would: with the
    // Gothic face, not with whatever Latin font fontconfig would put in its place.
    if (!QFontDatabase::hasFamily(family))
        family = QStringLiteral("IPAGothic");

    // The height is the cell (ascent plus descent), as the Windows faces were sized; the IPA
    // faces reach further than their em, so the em is made smaller until the cell fits.
    QFont font = MakeQFont(family, logFont, height);
    QFontMetricsF exact(font);
    double cell = exact.ascent() + exact.descent();
    int pixelSize = height;
    if (cell > height)
        pixelSize = std::max(1, int(height * double(height) / cell));
    for (;;) {
        font = MakeQFont(family, logFont, pixelSize);
        QFontMetrics metrics(font);
        if (pixelSize == 1 || metrics.ascent() + metrics.descent() <= height)
            break;
        --pixelSize;
    }
    return std::make_unique<QtFont>(font, height);
}

namespace {

FontMaker currentMaker = nullptr;

// Fontconfig marks the Japanese monospaced faces "dual" (half and full widths), which Qt does not
// count as fixed pitch; so pitch is judged by the widths of a few Latin letters.
bool IsFixedPitch(const QString& family)
{
    if (QFontDatabase::isFixedPitch(family))
        return true;
    QFont font(family);
    font.setPixelSize(32);
    font.setStyleStrategy(QFont::NoFontMerging);
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(QChar(u'M'));
    for (char16_t c : u"iW.l1 ") {
        if (c && metrics.horizontalAdvance(QChar(c)) != width)
            return false;
    }
    return width > 0;
}

} // namespace

std::u16string ResolveFaceName(const std::u16string& face)
{
    for (const auto& alias : kFaceAliases)
        if (face == alias.face)
            return alias.family;
    return face;
}

std::unique_ptr<Font> CreateFont(const LOGFONTW& logFont)
{
    return currentMaker ? currentMaker(logFont) : CreateQtFont(logFont);
}

FontMaker SetFontMaker(FontMaker maker)
{
    FontMaker previous = currentMaker;
    currentMaker = maker;
    return previous;
}

std::vector<std::u16string> EnumerateJapaneseFonts()
{
    EnsureGuiApplication();
    std::vector<std::u16string> result;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese)) {
        // Outline faces only, as TrueType was asked for.
        if (family.startsWith(u'@') || !QFontDatabase::isSmoothlyScalable(family) ||
            !IsFixedPitch(family))
            continue;
        result.push_back(family.toStdU16String());
    }
    return result;
}

} // namespace Platform
