/*
 * Checks the life of a DxFont and of the TextData that draws with it: default record, accepted and
 * refused heights, reference counting, and the pairing of Begin with End. A TextData counts its
 * own nested Begins, while the font is begun once for the outermost one, which fills the data's
 * context with a DC of the font's work picture; the last End empties it again. Plain tests build
 * their own font, and the TEST_F ones share the fixture's surface, font, data and recorded passes.
 * Misuse is checked through the assertion text it reports, and must leave both counts at zero.
 */
#include "text_fixture.h"

#include "platform/debug.h"

#include <string>

using namespace texttest;

TEST(DxFontRecord, DefaultsAndInit)
{
    synthetic::Scope scope;
    DxFont font;
    const LOGFONTW& lf = font.GetLogFont();
    EXPECT_EQ(lf.lfHeight, 16);
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_EQ(lf.lfCharSet, 1);
    EXPECT_EQ(lf.lfPitchAndFamily, 1);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"ＭＳ 明朝");
    EXPECT_EQ(font.RefCount(), 1);
    EXPECT_EQ(font.BeginCount(), 0);
    EXPECT_FALSE(font.IsCreated());

    // A face longer than the record holds keeps its first 31 units.
    std::u16string longFace(40, u'あ');
    // Init resets the pitch from its default of 1 to 0 but keeps weight and character set, which
    // the checks below tell apart.
    ASSERT_TRUE(font.Init(longFace.c_str(), 24));
    EXPECT_EQ(std::u16string(font.GetLogFont().lfFaceName), longFace.substr(0, 31));
    EXPECT_EQ(font.GetLogFont().lfPitchAndFamily, 0);
    EXPECT_EQ(font.GetLogFont().lfWeight, 400);
    EXPECT_EQ(font.GetLogFont().lfCharSet, 1);

    // The work picture is 4h high and 6h wide, the width rounded down to a multiple of four:
    // height 33 gives 198, so 196, and height 1 gives 6, so 4.
    struct Size {
        int h, width, height;
    } sizes[] = {{8, 48, 32}, {24, 144, 96}, {32, 192, 128}, {33, 196, 132}, {1, 4, 4}};
    for (const auto& s : sizes) {
        // The same font is initialised again without a Destroy between, so each Init must replace
        // the picture and both faces of the one before.
        ASSERT_TRUE(font.Init(u"ＭＳ 明朝", s.h)) << s.h;
        EXPECT_EQ(font.WorkPicture()->GetBitCount(), 8);
        EXPECT_EQ(font.WorkPicture()->GetWidth(), s.width) << s.h;
        EXPECT_EQ(font.WorkPicture()->GetHeight(), s.height) << s.h;
        EXPECT_EQ(font.Face(false)->Height(), s.h);
        EXPECT_EQ(font.Face(true)->Height(), 4 * s.h);
    }
}

TEST(DxFontRecord, RefusesHeightsOutsideTheRange)
{
    synthetic::Scope scope;
    for (int h : {0, -1, -24, 513, 1 << 20}) {
        DxFont font;
        EXPECT_FALSE(font.Init(u"ＭＳ ゴシック", h)) << h;
        EXPECT_FALSE(font.IsCreated());
    }
}

TEST_F(TextTest, FontsOfRefusedHeightsDrawNothing)
{
    // A refused Init leaves a font that DrawChar cannot begin, so it returns 0, and neither count
    // may stay raised by the attempt.
    Make(64, 64, 8);
    Pattern();
    for (int h : {0, -8, 600}) {
        EXPECT_FALSE(font->Init(u"ＭＳ ゴシック", h));
        EXPECT_EQ(surface->DrawChar(&data, U'A'), 0) << h;
        EXPECT_EQ(data.m_BeginCount, 0);
        EXPECT_EQ(font->BeginCount(), 0);
    }
    EXPECT_EQ(Pixel(surface, 0, 0), Bgrt(0, 0, 0x55, 0));
    EXPECT_TRUE(passes.empty());
}

TEST(DxFontRecord, ReleaseDeletesAtZero)
{
    // The font must come from new because Release deletes it. It starts with one reference, so
    // AddRef answers 2.
    auto* font = new DxFont;
    EXPECT_EQ(font->AddRef(), 2);
    EXPECT_EQ(DxFont::Release(font), 1);
    EXPECT_EQ(DxFont::Release(font), 0);  // destroyed and deleted; ASan sees a leak otherwise
    EXPECT_EQ(DxFont::Release(nullptr), 0);
}

TEST_F(TextTest, AFontReleasedWhileBegunLivesUntilItsLastEnd)
{
    Make(32, 32, 8);
    data.Begin(surface);
    {
        DebugCapture capture;
        // The count reaches zero while a Begin is open, so Release reports the assertion but
        // leaves the deletion to the last End.
        EXPECT_EQ(DxFont::Release(font), 0);
        EXPECT_NE(capture.Text().find(u"Assert(m_nBeginCount==0);\nFile dxdraw/dxdraw"), std::u16string::npos);
    }
    // The reference behind this pointer is given up; only data.pFont still leads to the font.
    font = nullptr;
    // Still whole: the open text draws on with it.
    EXPECT_EQ(data.pFont->BeginCount(), 1);
    EXPECT_TRUE(data.pFont->IsCreated());
    EXPECT_EQ(surface->DrawChar(&data, U'A'), 1);
    EXPECT_FALSE(passes.empty());
    // The last End deletes it (the sanitizers see a leak otherwise).
    data.End();
    // The font is gone after that End, so the pointer left in data must not be used again.
    data.pFont = nullptr;
}

TEST_F(TextTest, BeginSelectsTheFaceOnceAndEndPutsBackThePrevious)
{
    Make(32, 32, 8, TextFlagRender4x);
    DxDraw::DxImage* work = font->WorkPicture();
    EXPECT_EQ(work->GetDCCount(), 1);  // kept for the picture's life
    data.Begin(surface);
    data.Begin(surface);
    EXPECT_EQ(data.m_BeginCount, 2);
    // The second Begin raises only the data's count; the font stays at one, and its picture hands
    // out one extra DC, not two.
    EXPECT_EQ(font->BeginCount(), 1);
    DxFontContext& context = data.m_Context;
    EXPECT_EQ(context.x4, TextFlagRender4x);
    EXPECT_EQ(context.target, surface);
    ASSERT_NE(context.hdc, nullptr);
    EXPECT_EQ(context.hdc->font, font->Face(true));
    EXPECT_EQ(context.hdc->textColour, 0x0F0F0Fu);
    EXPECT_EQ(work->GetDCCount(), 2);
    // A marker to show which End clears the context: the inner one must leave it, the outer one
    // must set it to 0.
    context.cachedChar = U'x';
    data.End();
    EXPECT_EQ(context.cachedChar, U'x');
    // Kept aside so that the deselected face can still be checked once the last End is through
    // with the context.
    DxDraw::HDC dc = context.hdc;
    data.End();
    EXPECT_EQ(font->BeginCount(), 0);
    EXPECT_EQ(context.cachedChar, 0u);
    EXPECT_EQ(dc->font, nullptr);
    EXPECT_EQ(work->GetDCCount(), 1);

    // The face is chosen at the outermost Begin, so the changed flags take effect with the next
    // one.
    data.m_Flags = 0;
    data.Begin(surface);
    EXPECT_EQ(data.m_Context.hdc->font, font->Face(false));
    data.End();
}

TEST_F(TextTest, ASecondTextAreaOnABegunFontDrawsNothing)
{
    Make(32, 32, 8);
    TextData other;
    other.pFont = font;
    other.m_Box = RECT{0, 0, 32, 32};
    data.Begin(surface);
    DebugCapture capture;
    // The font is already begun by data, so other gets no DC. DrawChar still returns 1, but it
    // reports the assertion and leaves the surface untouched.
    EXPECT_EQ(surface->DrawChar(&other, U'A'), 1);
    EXPECT_EQ(other.m_Context.hdc, nullptr);
    EXPECT_NE(capture.Text().find(u"Assert(context->hdc);\nFile dxdraw/dxdraw"), std::u16string::npos);
    EXPECT_EQ(Pixel(surface, 0, 0), 0u);
    data.End();
    EXPECT_EQ(font->BeginCount(), 0);
}

TEST_F(TextTest, FailedChecksReportTheirTexts)
{
    Make(32, 32, 8);
    // The lambdas capture nothing, so they convert to plain function pointers and get the
    // fixture's objects as arguments. Texts are matched exactly: the spaces around == tell Init's
    // assertion from Destroy's.
    struct Case {
        const char16_t* text;
        void (*act)(TextData& data, DxDraw::DxSurface* surface);
    } cases[] = {
        {u"Assert(m_nBeginCount == 0);\nFile dxdraw/dxdraw",
         [](TextData& d, DxDraw::DxSurface* s) {
             d.Begin(s);
             EXPECT_FALSE(d.pFont->Init(u"ＭＳ 明朝", 24));
             EXPECT_EQ(d.pFont->Height(), 8);  // left as it was
             d.End();
         }},
        {u"Assert(m_nBeginCount==0);\nFile dxdraw/dxdraw",
         [](TextData& d, DxDraw::DxSurface* s) {
             d.Begin(s);
             d.pFont->Destroy();
             EXPECT_TRUE(d.pFont->IsCreated());
             d.End();
         }},
        {u"Assert(m_nBeginCount);\nFile dxdraw/dxdraw",
         [](TextData& d, DxDraw::DxSurface*) { d.pFont->End(&d.m_Context); }},
        {u"Assert(m_BeginCount);\nFile dxdraw/dxdraw", [](TextData& d, DxDraw::DxSurface*) { d.End(); }},
        {u"Assert(hdc!=NULL || m_BeginCount!=0);\nFile dxdraw/dxdraw",
         [](TextData& d, DxDraw::DxSurface*) { EXPECT_EQ(d.CharAdvance(nullptr, U'A').cx, 4); }},
        {u"Assert(pData->pFont);\nFile dxdraw/dxsurface",
         [](TextData& d, DxDraw::DxSurface* s) {
             // Put back afterwards, since the loop and the fixture go on using the font.
             DxFont* kept = d.pFont;
             d.pFont = nullptr;
             EXPECT_EQ(s->DrawChar(&d, U'A'), 0);
             d.pFont = kept;
         }},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so that one case's text cannot satisfy the next.
        DebugCapture capture;
        c.act(data, surface);
        std::u16string text = capture.Text();
        EXPECT_NE(text.find(c.text), std::u16string::npos) << std::string(text.begin(), text.end());
        // Also proves that an End without a Begin does not take a count below zero.
        EXPECT_EQ(data.m_BeginCount, 0);
        EXPECT_EQ(font->BeginCount(), 0);
    }
    EXPECT_EQ(Pixel(surface, 0, 0), 0u);
}

TEST(TextDataRecord, StartsZeroedWithWhiteText)
{
    TextData data;
    EXPECT_EQ(data.m_TextColour, 0xFFFFFFu);
    EXPECT_EQ(data.m_ShadowColour, 0u);
    EXPECT_EQ(data.m_Flags, 0u);
    EXPECT_EQ(data.m_BeginCount, 0);
    EXPECT_EQ(data.m_Hook, nullptr);
    EXPECT_EQ(data.pFont, nullptr);
    EXPECT_EQ(data.m_Context.hdc, nullptr);
    EXPECT_EQ(data.m_Box.right, 0);
    EXPECT_EQ(data.m_Status[1], 0u);
}
