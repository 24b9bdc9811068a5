// The glyph renderer over the IPA fonts: properties, not golden pictures.
#include "dxdraw/blit/blit.h"
#include "text_fixture.h"

#include <png.h>

#include <cstdlib>
#include <string>

using namespace texttest;

namespace {

// Global because the fonts that count are made inside DxFont, out of a test's reach. A test sets
// it to zero itself before counting.
int qtRenders = 0;

// The Qt font, counting its renders.
class CountingFont final : public Platform::Font {
public:
    // Takes ownership of a font that must not be null, as every method forwards to it unchecked.
    explicit CountingFont(std::unique_ptr<Platform::Font> inner) : inner_(std::move(inner)) {}
    int Height() const override { return inner_->Height(); }
    int Ascent() const override { return inner_->Ascent(); }
    int Advance(uint32_t c) const override { return inner_->Advance(c); }
    void Render(uint32_t c, uint8_t* samples, ptrdiff_t pitch, int width, int height) override
    {
        ++qtRenders;
        inner_->Render(c, samples, pitch, width, height);
    }

private:
    std::unique_ptr<Platform::Font> inner_;
};

// Passes a failed creation on as null instead of wrapping it, so the caller sees the same result
// as from the Qt maker itself.
std::unique_ptr<Platform::Font> MakeCounting(const LOGFONTW& logFont)
{
    auto inner = Platform::CreateQtFont(logFont);
    if (!inner)
        return nullptr;
    return std::make_unique<CountingFont>(std::move(inner));
}

// Runs DxFont over real fonts. The counting maker is installed before a test can call Make, so
// every font a test initialises goes through it, and TearDown puts the previous maker back.
class RealFontTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = Platform::SetFontMaker(&MakeCounting); }
    void TearDown() override
    {
        Platform::SetFontMaker(previous_);
        Drop();
    }
    // Releases the font and the surface, for a test that makes several.
    void Drop()
    {
        // Null checks and resets let TearDown follow a test that has already dropped everything,
        // or one that never called Make.
        if (font)
            DxFont::Release(font);
        if (surface)
            surface->Release();
        font = nullptr;
        surface = nullptr;
    }
    // Overwrites both pointers without releasing what they held, so a test calling this again must
    // call Drop first. The surface starts fully transparent, which InkRows relies on.
    void Make(int width, int height, const char16_t* face, int h, uint32_t flags)
    {
        surface = CreateSurface(32);
        ASSERT_TRUE(surface->Create(width, height));
        surface->Fill(nullptr, 0, 0);
        font = new DxFont;
        ASSERT_TRUE(font->Init(face, h));
        data.pFont = font;
        data.m_Flags = flags;
        data.m_Box = RECT{0, 0, width, height};
        data.m_Cursor = POINT{0, 0};
    }
    // Rows of the surface with any ink, as [first, last].
    std::pair<int, int> InkRows()
    {
        // Both stay -1 when nothing was drawn. A pixel's top byte is its transparency, so any
        // value but 255 counts as ink.
        int first = -1, last = -1;
        for (int y = 0; y < surface->GetHeight(); ++y)
            for (int x = 0; x < surface->GetWidth(); ++x)
                if (Pixel(surface, x, y) >> 24 != 255) {
                    if (first < 0)
                        first = y;
                    last = y;
                }
        return {first, last};
    }

    DxDraw::DxSurface* surface = nullptr;
    DxFont* font = nullptr;
    TextData data;
    Platform::FontMaker previous_ = nullptr;
};

}  // namespace

TEST_F(RealFontTest, TheCacheRendersOnceForTwentyFivePasses)
{
    Make(128, 128, u"ＭＳ ゴシック", 32, 0x800F);
    // Set after Make, so that only renders caused by drawing are counted.
    qtRenders = 0;
    EXPECT_EQ(surface->DrawChar(&data, U'あ'), 1);
    EXPECT_EQ(qtRenders, 1);
    // Two draws of a second character add one render, which makes two in total.
    data.Begin(surface);
    surface->DrawChar(&data, U'い');
    surface->DrawChar(&data, U'い');
    data.End();
    EXPECT_EQ(qtRenders, 2);
}

TEST_F(RealFontTest, KanaUsesTheFullRangeOfSamples)
{
    for (uint32_t flags : {0u, TextFlagRender4x}) {
        Make(64, 64, u"ＭＳ ゴシック", 32, flags);
        // RenderGlyph needs the DC that Begin puts into the context. The samples stay in the work
        // picture after End and are read from there.
        data.Begin(surface);
        font->RenderGlyph(&data.m_Context, U'あ');
        data.End();
        DxDraw::DxImage* work = font->WorkPicture();
        int seen[256] = {};
        for (int y = 0; y < work->GetHeight(); ++y)
            for (int x = 0; x < work->GetWidth(); ++x)
                ++seen[*work->PixelAddress(x, y)];
        // Samples have sixteen levels, 0 to 15. A missing level would mean coarser smoothing, and
        // a higher one would overflow the coverage sums, which reckon with at most 15 per sample.
        for (int v = 0; v <= 15; ++v)
            EXPECT_GT(seen[v], 0) << "flags " << flags << " sample " << v;
        for (int v = 16; v < 256; ++v)
            EXPECT_EQ(seen[v], 0);
        Drop();
    }
}

// The passes blend from coverage made once per glyph: the same pixels as the blenders give
// straight from the work picture.
TEST_F(RealFontTest, PassesEqualTheBlendersOnTheWorkPicture)
{
    // Neither value asks for bold, shadow or edge, so the character is a single text pass and can
    // be compared with a single blender call.
    for (uint32_t flags : {0u, TextFlagRender4x}) {
        Make(64, 64, u"ＭＳ 明朝", 32, flags);
        DxDraw::DxSurface* reference = CreateSurface(32);
        ASSERT_TRUE(reference->Create(64, 64));
        // The ground's transparency, opaque first and then fully transparent; Fill takes the
        // opposite, opacity, hence 255 - t.
        for (uint32_t t : {0u, 255u}) {
            surface->Fill(nullptr, 0x123456, 255 - t);
            reference->Fill(nullptr, 0x123456, 255 - t);
            data.m_Cursor = POINT{0, 0};
            // The box corner is where the glyph lands with the cursor at 0,0, so the reference
            // blends at the same pixel 3,5.
            data.m_Box = RECT{3, 5, 64, 64};
            data.m_TextColour = 0x3080F0;
            surface->DrawChar(&data, U'霧');
            // The work picture still holds the glyph after the character.
            DxDraw::DxImage* work = font->WorkPicture();
            if (flags)
                BlendGlyph4x4(32, 0x3080F0, reference->PixelAddress(3, 5), reference->GetPitch(),
                              work->PixelAddress(0, 0), work->GetPitch(), 32, 0);
            else
                BlendGlyphGray(32, 0x3080F0, reference->PixelAddress(3, 5), reference->GetPitch(),
                               work->PixelAddress(0, 0), work->GetPitch(), 32, 1);
            int inked = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    ASSERT_EQ(Pixel(surface, x, y), Pixel(reference, x, y)) << x << "," << y;
                    // Pixel 0,0 lies outside the box and keeps the ground colour, so a difference
                    // from it means ink. This keeps two blank surfaces from passing as equal.
                    inked += Pixel(surface, x, y) != Pixel(surface, 0, 0);
                }
            EXPECT_GT(inked, 100);
        }
        reference->Release();
        Drop();
    }
}

namespace {

// The passes as the text drawing defines them: each blends the glyph's coverage at its offset,
// one after the other, pixel by pixel.
struct ModelPass {
    int dx, dy;
    int colour;  // 0 shadow, 1 edge, 2 text
};

// Lists passes from bottom to top: shadow, edge, text. Bit 1 is bold and adds a column to the
// right, bit 2 is shadow, bits 4 and 8 both give an edge, and 8 also leaves out the text. Flags
// 0x7 give 12 shadow, 11 edge and 2 text passes, 25 in all; 0xF gives the same without the text,
// 23.
std::vector<ModelPass> ModelPasses(uint32_t flags)
{
    const bool bold = flags & 1, shadow = flags & 2, edge = flags & 0xC;
    std::vector<ModelPass> p;
    if (shadow) {
        // With an edge the shadow becomes the edge's ring moved by 1,1: this centre pass and the
        // eight around it.
        p.push_back({1, 1, 0});
        if (edge) {
            for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}})
                p.push_back({dx, dy, 0});
            if (bold)
                for (int dy = 0; dy < 3; ++dy)
                    p.push_back({3, dy, 0});
        } else if (bold) {
            p.push_back({2, 1, 0});
        }
    }
    if (edge) {
        for (auto [dx, dy] : {std::pair{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}})
            p.push_back({dx, dy, 1});
        if (bold)
            for (int dy = -1; dy < 2; ++dy)
                p.push_back({2, dy, 1});
    }
    if (!(flags & 8)) {
        p.push_back({0, 0, 2});
        if (bold)
            p.push_back({1, 0, 2});
    }
    return p;
}

// Blends one pixel of coverage k, 0 to 240, where px[3] holds transparency t. At four times the
// size the weight is t + k, at most 255, so on clear ground (t = 255) even k = 16 gives the pure
// ink colour; on opaque ground it is just k.
void ModelBlend(uint8_t* px, int k, bool x4, uint32_t colourRef)
{
    const int t = px[3];
    const int w = x4 ? std::min(255, t + k) : k;
    // The colour has red in its low byte while the pixel starts with blue, so 0x30C0F0 becomes the
    // bytes 30, C0, F0.
    const int ink[3] = {int(colourRef >> 16) & 255, int(colourRef >> 8) & 255, int(colourRef) & 255};
    // One division over the whole sum: dividing the two terms apart would round differently, and
    // the comparison is byte for byte.
    for (int c = 0; c < 3; ++c)
        px[c] = uint8_t((px[c] * (255 - w) + w * ink[c]) / 255);
    // Opaque ground stays opaque: t = 0 gives 255 - 255 = 0 for any k. Clear ground with k = 240
    // ends at 255 - 240 = 15.
    px[3] = uint8_t(255 - ((255 - t) * (255 - k) + 255 * k) / 255);
}

}  // namespace

// Every style, at both sizes of rendering, on every blend path, over pixels of every kind of
// transparency and over the glyphs before it (neighbours overlap, lines cross the surface's
// edges): the same bytes as the passes drawn one after the other.
TEST_F(RealFontTest, EveryStyleEqualsItsPassesOneByOne)
{
    // The blit path is shared by the whole program, so it is put back at the end.
    const BlitPath before = ActiveBlitPath();
    const std::u32string text = U"霧あgjＡ,｡鬱yう";
    for (uint32_t render : {0u, TextFlagRender4x}) {
        Make(120, 70, u"ＭＳ 明朝", 24, render);
        DxDraw::DxSurface* model = CreateSurface(32);
        ASSERT_TRUE(model->Create(120, 70));
        for (uint32_t style = 0; style < 16; ++style) {
            for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2}) {
                // A path that cannot be selected is skipped, not failed.
                if (!SetBlitPath(path))
                    continue;
                // Opaque, transparent and half-transparent ground in stripes, some noise in it.
                uint32_t seed = 12345 + style;
                for (int y = 0; y < 70; ++y)
                    for (int x = 0; x < 120; ++x) {
                        // A fixed generator in wrapping unsigned arithmetic; every path of a style
                        // starts from the same seed and so gets the same ground.
                        seed = seed * 1103515245 + 12345;
                        // The stripe index runs 0 to 3: at y = 0, x = 0 is clear, x = 7 opaque,
                        // and x = 14 and 21 take random transparency.
                        const uint32_t t = (x / 7 + y / 5) % 4 == 0 ? 255 : (x / 7 + y / 5) % 4 == 1 ? 0 : seed >> 24;
                        const uint32_t v = (seed >> 8 & 0xFFFFFF) | t << 24;
                        SetPixel(surface, x, y, v);
                        SetPixel(model, x, y, v);
                    }
                data.m_Flags = render | style;
                data.m_TextColour = 0x30C0F0;
                data.m_ShadowColour = 0x102040;
                data.m_EdgeColour = 0xF08010;
                data.Begin(surface);
                // Two lines: the first starts left of the surface, the second runs off its right
                // and bottom edges; each character overlaps the one before.
                for (int line = 0; line < 2; ++line) {
                    int x = line ? 40 : -9, y = line ? 50 : -5;
                    for (char32_t c : text) {
                        const SIZE cell = data.CharAdvance(nullptr, c);
                        // Renders the glyph straight into the work picture, so the model reads raw
                        // samples and does not depend on the drawing under test.
                        font->RenderGlyph(&data.m_Context, c);
                        // Zero is what the outermost End leaves here; the draw below must not
                        // count on the glyph rendered by this direct call.
                        data.m_Context.cachedChar = 0;
                        DxDraw::DxImage* work = font->WorkPicture();
                        const int scale = render ? 4 : 1;
                        // The cell may be larger than the picture, and samples outside it must not
                        // be read. At height 24 and four times the size the picture's 144 x 96
                        // samples hold 36 x 24 pixels.
                        const int cw = std::min<int>(cell.cx, work->GetWidth() / scale);
                        const int ch = std::min<int>(cell.cy, work->GetHeight() / scale);
                        auto coverage = [&](int u, int v) {
                            // Both sizes give the same scale: sixteen samples of up to 15 sum to
                            // 240, and a single sample times 16 reaches 240 too.
                            int k = 0;
                            for (int j = 0; j < scale; ++j)
                                for (int i = 0; i < scale; ++i)
                                    k += *work->PixelAddress(scale * u + i, scale * v + j);
                            return render ? k : k * 16;
                        };
                        for (const ModelPass& p : ModelPasses(style)) {
                            const uint32_t colour = p.colour == 0   ? data.m_ShadowColour
                                                    : p.colour == 1 ? data.m_EdgeColour
                                                                    : data.m_TextColour;
                            for (int v = 0; v < ch; ++v)
                                for (int u = 0; u < cw; ++u) {
                                    const int px = x + p.dx + u, py = y + p.dy + v;
                                    // The model clips pixel by pixel, while the drawn side has to
                                    // clip whole glyphs at the left, top, right and bottom edges.
                                    if (px < 0 || py < 0 || px >= 120 || py >= 70)
                                        continue;
                                    // Zero coverage must be skipped, not blended: at four times
                                    // the size, k = 0 over clear ground would still weigh t = 255
                                    // and replace the pixel's colour.
                                    if (const int k = coverage(u, v))
                                        ModelBlend(model->PixelAddress(px, py), k, render, colour);
                                }
                        }
                        // Right and bottom lie far beyond the 120 x 70 surface, so the surface's
                        // own edges do the clipping and not the box.
                        data.m_Box = RECT{x, y, 1000, 1000};
                        data.m_Cursor = POINT{0, 0};
                        ASSERT_EQ(DxDraw::DrawCharEffects(surface, &data, c, &cell), 1);
                        // Three pixels less than the cell's width makes neighbours overlap, so
                        // glyphs blend over ink as well as ground. On the first line each also
                        // sits two rows lower than the last.
                        x += cell.cx - 3;
                        if (line == 0)
                            y += 2;
                    }
                }
                data.End();
                int inked = 0;
                for (int y = 0; y < 70; ++y)
                    for (int x = 0; x < 120; ++x) {
                        // The whole surface is compared, so a stray write outside the glyphs fails
                        // as well.
                        ASSERT_EQ(Pixel(surface, x, y), Pixel(model, x, y))
                            << "style " << style << " 4x " << render << " path " << BlitPathName(path) << " at "
                            << x << "," << y;
                        inked += Pixel(surface, x, y) != Pixel(surface, 119, 0);
                    }
                EXPECT_GT(inked, 500);
            }
        }
        model->Release();
        Drop();
    }
    SetBlitPath(before);
}

TEST_F(RealFontTest, DescendersAreDrawnWhole)
{
    for (const char16_t* face : {u"ＭＳ ゴシック", u"ＭＳ 明朝"}) {
        for (int h : {24, 32}) {
            for (uint32_t flags : {0x0u, 0x8000u}) {
                int baseline = 0;
                // The H must come first, as its last row is the baseline for the letters after it.
                // Looping over a literal also visits its closing zero, which is skipped below.
                for (char32_t c : U"Hgjpqyぐ") {
                    if (!c)
                        continue;
                    Make(3 * h, 3 * h, face, h, flags);
                    // Leaves a margin of h on each side, so that ink outside the cell would land
                    // on the surface and be seen. At h = 24 the ink must stay within rows 24 to
                    // 47.
                    data.m_Box = RECT{h, h, 3 * h, 3 * h};
                    surface->DrawChar(&data, c);
                    auto [first, last] = InkRows();
                    EXPECT_GE(first, h);
                    EXPECT_LT(last, 2 * h) << "h " << h << " U+" << std::hex << int(c);
                    // The Latin descenders reach below the foot of the H.
                    if (c == U'H') {
                        baseline = last;
                    } else if (c != U'ぐ') {
                        // The kana is left out here because it need not reach below the H; it is
                        // only checked for staying inside the cell.
                        EXPECT_GE(last, baseline + 2) << "h " << h << " U+" << std::hex << int(c);
                    }
                    // Nothing of the glyph lies below its cell in the work picture (taller
                    // than the cell at the text's size), so nothing was cut.
                    if (flags == 0) {
                        // Only at the text's own size is there room below the cell: the picture is
                        // 4h high, so rows 24 to 95 must be empty at h = 24. At four times the
                        // size the cell fills the full height.
                        DxDraw::DxImage* work = font->WorkPicture();
                        for (int y = h; y < work->GetHeight(); ++y)
                            for (int x = 0; x < work->GetWidth(); ++x)
                                ASSERT_EQ(*work->PixelAddress(x, y), 0) << x << "," << y;
                    }
                    Drop();
                }
            }
        }
    }
}

namespace {

// Writes the surface as an opaque RGB PNG.
bool WritePng(DxDraw::DxSurface* surface, const char* path)
{
    const int w = surface->GetWidth(), h = surface->GetHeight();
    // The product is formed in size_t, not int. Rows are packed without padding, matching the
    // stride of w * 3 given to libpng.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Surface bytes run blue, green, red, transparency; the first three are reversed and
            // the last is dropped.
            const uint8_t* p = surface->PixelAddress(x, y);
            uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
        }
    // The simplified libpng interface wants a zeroed structure with its version set. Writing
    // returns nonzero on success.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path, 0, rgb.data(), w * 3, nullptr) != 0;
}

}  // namespace

// The game's styles on one page; MORUN_TEXT_SAMPLE=<file.png> keeps the picture.
TEST_F(RealFontTest, SamplePageInTheGameStyles)
{
    Make(800, 600, u"ＭＳ ゴシック", 32, 0);
    // A dark gradient like a message window's backing.
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            SetPixel(surface, x, y, Bgrt(60 + y / 6, 30 + x / 20, 20, 0));
    struct Line {
        const char16_t* face;
        int h;
        uint32_t flags;
        uint32_t text, shadow, edge;
        const char16_t* words;
    } lines[] = {
        {u"ＭＳ ゴシック", 32, 0x8013, 0xFFFFFF, 0x000000, 0, u"「今日は、いい天気ですね」と彼女は言った。"},
        {u"ＭＳ ゴシック", 32, 0x8003, 0xFFFFFF, 0x404040, 0, u"選択肢：図書館へ行く／まっすぐ帰る"},
        {u"ＭＳ ゴシック", 24, 0x8010, 0xC0E0FF, 0, 0, u"バックログ：あの日の約束を、まだ覚えている？ gjpqy"},
        {u"ＭＳ 明朝", 32, 0x8004, 0xFFFFFF, 0, 0x803010, u"縁取り文字：夜桜の下で待っています。"},
        {u"ＭＳ 明朝", 32, 0x800F, 0x2060FF, 0x000000, 0xFFFFFF, u"影と縁と太字：ＡＢＣ　ｱｲｳｴｵ 123"},
        {u"ＭＳ ゴシック", 32, 0x0013, 0xFFFFFF, 0x000000, 0, u"等倍の描画：漢字とかなと English."},
        {u"ＭＳ Ｐゴシック", 24, 0x8013, 0xFFFFFF, 0x000000, 0, u"プロポーショナル：Ｐゴシックの文字幅で並べます。"},
    };
    int y = 20;
    for (const auto& line : lines) {
        // Reuses one font for every line. Init is refused while the font is begun, so it has to
        // come after the previous line's End and before the next Begin.
        ASSERT_TRUE(font->Init(line.face, line.h));
        data.m_Flags = line.flags;
        data.m_TextColour = line.text;
        data.m_ShadowColour = line.shadow;
        data.m_EdgeColour = line.edge;
        // Room for two text lines and the spacing of 8 between them, 72 pixels at height 32, in
        // case the words wrap.
        data.m_Box = RECT{40, y, 760, y + 2 * line.h + 8};
        data.m_Cursor = POINT{0, 0};
        data.m_LineSpacing = 8;
        data.Begin(surface);
        for (const char16_t* p = line.words; *p; ++p)
            EXPECT_EQ(surface->DrawChar(&data, *p), 1);
        data.End();
        // Something light was drawn on the line.
        int bright = 0;
        for (int yy = y; yy < y + line.h; ++yy)
            for (int x = 40; x < 760; ++x)
                bright += (Pixel(surface, x, yy) & 0xFF) > 150;
        EXPECT_GT(bright, 100) << y;
        // The cursor counts from the box's corner, so its y is 0 for an unwrapped line, and a
        // wrapped one pushes the next further down. An unwrapped first line takes y from 20 to 70.
        y += data.m_Cursor.y + line.h + 18;
    }
    // Without the variable nothing is written; with it, a failed write fails the test.
    if (const char* path = std::getenv("MORUN_TEXT_SAMPLE")) {
        EXPECT_TRUE(WritePng(surface, path));
    }
}

TEST_F(RealFontTest, OddCodePointsDrawSafely)
{
    for (uint32_t flags : {0x7u, 0x801Fu}) {
        Make(96, 96, u"ＭＳ 明朝", 24, flags);
        // Covers controls, lone surrogates, noncharacters, a character outside the basic plane,
        // values past the last code point 0x10FFFF, and a very wide dash. Each must count as drawn
        // and never move the cursor left of the box.
        for (uint32_t c : {0u, 1u, 9u, 0x7Fu, 0xD800u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x1F600u, 0x10FFFFu,
                           0x110000u, 0xFFFFFFFFu, 0x2E3Bu}) {
            // Every character starts at the corner, so its result does not depend on the widths of
            // those before it.
            data.m_Cursor = POINT{0, 0};
            EXPECT_EQ(surface->DrawChar(&data, c), 1) << std::hex << c;
            EXPECT_GE(data.m_Cursor.x, 0);
        }
        Drop();
    }
}
