// bench-link: morun_dxdraw
// Characters a second through DrawChar at height 32 in the game's styles, with the one-glyph
// cache hit (a repeated character) and missed (a running text; kanji never seen before), beside
// QPainter drawing the same characters into an ARGB32 image; and a full backlog page redrawn
// (25 lines of 576 pixels).
#include "dxdraw/text/text_data.h"
#include "platform/message_box.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const std::u16string kText = u"今日はいい天気ですね。図書館へ行こうか、それともまっすぐ帰ろうか。"
                             u"あの日の約束を、まだ覚えている？夜桜の下で待っています。";

struct Target {
    DxDraw::DxSurface* surface = nullptr;
    DxFont* font = nullptr;
    TextData data;

    Target(int h, uint32_t flags, int boxWidth = 760)
    {
        EnsureGuiApplication();
        surface = CreateSurface(32);
        surface->Create(800, 600);
        surface->Fill(nullptr, 0x203040, 255);
        font = new DxFont;
        font->Init(u"ＭＳ ゴシック", h);
        data.pFont = font;
        data.m_Flags = flags;
        data.m_Box = RECT{20, 20, 20 + boxWidth, 580};
        data.m_TextColour = 0xFFFFFF;
        data.m_ShadowColour = 0x000000;
        data.m_EdgeColour = 0x402010;
    }
    ~Target()
    {
        DxFont::Release(font);
        surface->Release();
    }
    // Back to the box's start once it is full, so every character draws the same work.
    void Draw(uint32_t c)
    {
        if (data.m_Cursor.y + data.pFont->Height() > data.m_Box.bottom - data.m_Box.top)
            data.m_Cursor = POINT{0, 0};
        surface->DrawChar(&data, c);
    }
};

enum class Glyphs { Repeated, Text, Cold };

// Repeated: one character, the work picture's glyph reused. Text: a running text, each character
// rendered into the work picture from the face's kept bitmaps. Cold: more distinct kanji than the
// face keeps, each rasterised anew.
void DrawChars(benchmark::State& state, uint32_t flags, Glyphs glyphs)
{
    Target t(32, flags);
    size_t i = 0;
    // A held Begin keeps the cache across characters, as when a line is typed without a pause.
    t.data.Begin(t.surface);
    for (auto _ : state) {
        if (glyphs == Glyphs::Repeated)
            t.Draw(u'あ');
        else if (glyphs == Glyphs::Text)
            t.Draw(kText[i % kText.size()]);
        else
            t.Draw(0x4E00 + uint32_t(i % 4096));
        ++i;
    }
    t.data.End();
    state.SetItemsProcessed(state.iterations());
}

void QPainterChars(benchmark::State& state)
{
    EnsureGuiApplication();
    QImage image(800, 600, QImage::Format_ARGB32);
    image.fill(0xFF203040);
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(29);
    font.setStyleStrategy(QFont::NoFontMerging);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    size_t i = 0;
    int x = 20, y = 50;
    for (auto _ : state) {
        painter.drawText(QPointF(x, y), QString(QChar(kText[i])));
        i = (i + 1) % kText.size();
        x += 32;
        if (x > 760) {
            x = 20;
            y = y > 540 ? 50 : y + 32;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The backlog screen draws its page at once: 25 lines of 576 pixels at 0x8010.
void BacklogPage(benchmark::State& state)
{
    Target t(24, 0x8010, 576);
    t.data.m_LineSpacing = 0;
    // 576 pixels of full-width characters at height 24.
    std::u16string line = kText.substr(0, 576 / 24);
    for (auto _ : state) {
        t.data.m_Cursor = POINT{0, 0};
        t.surface->Fill(&t.data.m_Box, 0, 0);
        for (int row = 0; row < 25; ++row) {
            for (char16_t c : line)
                t.surface->DrawChar(&t.data, c);
            t.data.m_Cursor = POINT{0, (row + 1) * 22};
        }
    }
    state.SetItemsProcessed(state.iterations() * 25 * int64_t(line.size()));
}


// Collects the rates so that the ratios to QPainter can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

BENCHMARK(QPainterChars)->Name("QPainter/ARGB32");
BENCHMARK_CAPTURE(DrawChars, 0x3_text, 0x3, Glyphs::Text)->Name("DrawChar/0x3/text");
BENCHMARK_CAPTURE(DrawChars, 0x3_repeated, 0x3, Glyphs::Repeated)->Name("DrawChar/0x3/repeated");
BENCHMARK_CAPTURE(DrawChars, 0x3_cold, 0x3, Glyphs::Cold)->Name("DrawChar/0x3/cold");
BENCHMARK_CAPTURE(DrawChars, 0x8003_text, 0x8003, Glyphs::Text)->Name("DrawChar/0x8003/text");
BENCHMARK_CAPTURE(DrawChars, 0x8003_repeated, 0x8003, Glyphs::Repeated)->Name("DrawChar/0x8003/repeated");
BENCHMARK_CAPTURE(DrawChars, 0x8003_cold, 0x8003, Glyphs::Cold)->Name("DrawChar/0x8003/cold");
BENCHMARK_CAPTURE(DrawChars, 0x8010_text, 0x8010, Glyphs::Text)->Name("DrawChar/0x8010/text");
BENCHMARK_CAPTURE(DrawChars, 0x8010_repeated, 0x8010, Glyphs::Repeated)->Name("DrawChar/0x8010/repeated");
BENCHMARK_CAPTURE(DrawChars, 0x8013_text, 0x8013, Glyphs::Text)->Name("DrawChar/0x8013/text");
BENCHMARK_CAPTURE(DrawChars, 0x8007_text, 0x8007, Glyphs::Text)->Name("DrawChar/0x8007(25 passes)/text");
BENCHMARK_CAPTURE(DrawChars, 0x8007_repeated, 0x8007, Glyphs::Repeated)->Name("DrawChar/0x8007(25 passes)/repeated");
BENCHMARK_CAPTURE(DrawChars, 0x8007_cold, 0x8007, Glyphs::Cold)->Name("DrawChar/0x8007(25 passes)/cold");
BENCHMARK_CAPTURE(DrawChars, 0x7_repeated, 0x7, Glyphs::Repeated)->Name("DrawChar/0x7(25 passes)/repeated");
BENCHMARK(BacklogPage)->Name("BacklogPage/25x576/0x8010")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto reference = reporter.rates.find("QPainter/ARGB32");
    if (reference != reporter.rates.end() && reference->second > 0) {
        std::printf("\nrate beside QPainter (%.0f chars/s):\n", reference->second);
        for (const auto& [name, rate] : reporter.rates)
            if (name != reference->first)
                std::printf("  %-40s %10.0f chars/s  x%.2f\n", name.c_str(), rate, rate / reference->second);
    }
    benchmark::Shutdown();
    return 0;
}
