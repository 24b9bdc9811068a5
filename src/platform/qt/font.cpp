#include "platform/qt/font.h"

#include "platform/message_box.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <array>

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

// Coverage 0..255 to the samples 0..15, rounded.
const std::array<uint8_t, 256>& QuantiseTable()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[v] = uint8_t((v * kFullCoverage + 127) / 255);
        return t;
    }();
    return table;
}

class QtFont final : public Font {
public:
    QtFont(const QFont& font, int height) : font_(font), metrics_(font), height_(height)
    {
        ascent_ = metrics_.ascent();
    }

    int Height() const override { return height_; }
    int Ascent() const override { return ascent_; }

    int Advance(uint32_t codePoint) const override
    {
        return metrics_.horizontalAdvance(CodePointText(codePoint));
    }

    void Render(uint32_t codePoint, uint8_t* samples, ptrdiff_t pitch, int width,
                int height) override
    {
        if (width <= 0 || height <= 0)
            return;
        if (scratch_.width() < width || scratch_.height() < height) {
            scratch_ = QImage(width, height, QImage::Format_Alpha8);
        }
        scratch_.fill(0);
        {
            QPainter painter(&scratch_);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            painter.setFont(font_);
            painter.setPen(QColor(0, 0, 0, 255));
            painter.drawText(QPointF(0, ascent_), CodePointText(codePoint));
        }
        const auto& quantise = QuantiseTable();
        for (int y = 0; y < height; ++y) {
            const uint8_t* from = scratch_.constScanLine(y);
            uint8_t* to = samples + y * pitch;
            for (int x = 0; x < width; ++x)
                to[x] = quantise[from[x]];
        }
    }

private:
    QFont font_;
    QFontMetrics metrics_;
    int height_;
    int ascent_ = 0;
    QImage scratch_;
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
        if (family.startsWith(u'@') || !IsFixedPitch(family))
            continue;
        result.push_back(family.toStdU16String());
    }
    return result;
}

} // namespace Platform
