/*
 * Checks how errors are recorded and shown: formatted text is put into an exception record, thrown
 * or copied out, then written as debug lines or shown in a message box. Most tests build a raiser
 * from a source and a line, let it fill a second record, and pass that one to the reporter. Scoped
 * capture objects stand in for the debug output and the box, so each must exist before the call it
 * observes. Several tests pin the lengths at which long text is cut.
 */
#include "lib/exception.h"

#include "platform/debug.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Turns a terminated pointer into a string so that the checks compare text instead of addresses;
// the pointer must not be null.
std::u16string Str(const char16_t* s) { return s; }

TEST(ExceptionRecord, DefaultIsEmptyAndZeroed)
{
    ExceptionHandle record;
    EXPECT_EQ(Str(record.Source), u"");
    EXPECT_EQ(Str(record.Message), u"");
    EXPECT_EQ(record.Line, 0);
    EXPECT_EQ(record.Ptr, nullptr);
    EXPECT_EQ(record.Type, 0);
}

TEST(ExceptionRecord, RaiseCarriesEveryField)
{
    try {
        RaiseException(u"act", 123, 0, u"ACT: %s %d", u"満杯", 112);
        FAIL() << "nothing thrown";
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(Str(e.Source), u"act");
        EXPECT_EQ(e.Line, 123);
        EXPECT_EQ(e.Type, 0);
        EXPECT_EQ(e.Ptr, nullptr);
        EXPECT_EQ(Str(e.Message), u"ACT: 満杯 112");
    }
}

TEST(ExceptionRecord, FormatCopiesIntoOut)
{
    ExceptionHandle raiser(u"script/scr_gui", 7);
    ExceptionHandle out;
    int marker = 0;
    // Narrow bytes go in through %hs and come out as UTF-16: the six bytes here become the three
    // characters expected below.
    ExceptionHandle* result = raiser.Format(&out, 1, &marker, u"%hs", "\x83\x65\x83\x58\x83\x67");
    EXPECT_EQ(result, &out);
    EXPECT_EQ(Str(out.Source), u"script/scr_gui");
    EXPECT_EQ(out.Line, 7);
    EXPECT_EQ(out.Type, 1);
    EXPECT_EQ(out.Ptr, &marker);
    EXPECT_EQ(Str(out.Message), u"テスト");
}

TEST(ExceptionRecord, LongTextIsCut)
{
    std::u16string longSource(400, u's');
    std::u16string longMessage(400, u'm');
    try {
        RaiseException(longSource.c_str(), 1, 0, u"%s", longMessage.c_str());
        FAIL() << "nothing thrown";
    } catch (const ExceptionHandle& e) {
        // Of 400 units 255 remain in each field; overlong text loses its tail and the exception is
        // still thrown.
        EXPECT_EQ(Str(e.Source), longSource.substr(0, 255));
        EXPECT_EQ(Str(e.Message), longMessage.substr(0, 255));
    }
}

TEST(ExceptionReport, SixLines)
{
    ExceptionHandle raiser(u"main", 42);
    ExceptionHandle record;
    raiser.Format(&record, 0, nullptr, u"ファイルがありません");
    DebugCapture capture;
    ReportException(record);
    // A null pointer prints as two hex digits per byte, so 16 zeros where pointers have 8 bytes.
    std::u16string zeros(sizeof(void*) * 2, u'0');
    std::vector<std::u16string> expected = {
        u"Exception Error:\n",
        u"    Type: 0\n",
        u"  Source: main\n",
        u"    Line: 42\n",
        u"     Ptr: " + zeros + u"\n",
        u" Message: ファイルがありません\n",
    };
    EXPECT_EQ(capture.Writes(), expected);
}

TEST(ExceptionReport, QuietEndWritesNothing)
{
    ExceptionHandle raiser(u"main", 1);
    ExceptionHandle record;
    raiser.Format(&record, 1, nullptr, u"Quit");
    DebugCapture capture;
    ReportException(record);
    EXPECT_TRUE(capture.Writes().empty());
}

// The Source and Message lines are cut to 127 units with their line end, never between the
// halves of a surrogate pair.
TEST(ExceptionReport, LongLinesAreCutButEnded)
{
    const std::u16string pair = u"\U0001F600";
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string kept;  // what the line keeps of the text
    };
    // Each label takes 10 units and the line end 1, which leaves 127 - 11 = 116 for the text.
    // After 115 x's only half a pair would fit, so the whole pair goes; after 114 it ends exactly
    // at 116.
    const Case cases[] = {
        {"plain", std::u16string(255, u'x'), std::u16string(116, u'x')},
        {"pair across the cut", std::u16string(115, u'x') + pair + u"yy", std::u16string(115, u'x')},
        {"pair before the cut", std::u16string(114, u'x') + pair + u"yy", std::u16string(114, u'x') + pair},
        {"exactly the room", std::u16string(116, u'x'), std::u16string(116, u'x')},
    };
    for (const auto& c : cases) {
        // The same text serves as source and message, so one case covers both lines.
        ExceptionHandle raiser(c.text.c_str(), 1);
        ExceptionHandle record;
        raiser.Format(&record, 0, nullptr, u"%s", c.text.c_str());
        DebugCapture capture;
        ReportException(record);
        // Stops the test here if lines are missing, since the checks below index into them.
        ASSERT_EQ(capture.Writes().size(), 6u) << c.name;
        EXPECT_EQ(capture.Writes()[2], u"  Source: " + c.kept + u"\n") << c.name;
        EXPECT_EQ(capture.Writes()[5], u" Message: " + c.kept + u"\n") << c.name;
        EXPECT_LE(capture.Writes()[5].size(), 127u) << c.name;
    }
}

TEST(DebugPrintf, CutsAt127Units)
{
    DebugCapture capture;
    std::u16string text(300, u'a');
    DebugPrintf(u"%s", text.c_str());
    DebugPrintf(u"%s(%d): Compile Error: %s\n", u"_start.txt", 12, u"構文エラー");
    ASSERT_EQ(capture.Writes().size(), 2u);
    // Unlike the report lines, a plain cut adds no line end: the write is just the first 127
    // units.
    EXPECT_EQ(capture.Writes()[0], text.substr(0, 127));
    EXPECT_EQ(capture.Writes()[1], u"_start.txt(12): Compile Error: 構文エラー\n");
}

TEST(ErrorBox, ShowsTheCaptionGivenAndTheFormattedText)
{
    MessageBoxScript boxes;
    // The answer is queued before the box opens, and ErrorBox hands it back as its result.
    boxes.Answer(IDOK);
    EXPECT_EQ(ErrorBox(nullptr, u"DirectSound", u"初期化に失敗しました (%X)", 0x88780078u), IDOK);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"DirectSound");
    EXPECT_EQ(boxes.Shown()[0].text, u"初期化に失敗しました (88780078)");
    EXPECT_EQ(boxes.Shown()[0].type, MB_OK);
    EXPECT_EQ(boxes.Shown()[0].owner, nullptr);

    std::u16string huge(3000, u'z');
    ErrorBox(nullptr, u"エラー", u"%s", huge.c_str());
    // Box text has its own, larger limit: 1023 of the 3000 units are kept.
    EXPECT_EQ(boxes.Shown()[1].text.size(), 1023u);
}

} // namespace

namespace {

// The library links without a window system: a box there goes to standard error.
TEST(ErrorBox, WithoutAWindowSystemWritesToStderr)
{
    // No scripted boxes exist in this scope, so the call takes the stderr path, joins caption and
    // text with a colon, and still returns IDOK.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ErrorBox(nullptr, u"DirectSound", u"初期化に失敗しました (%d)", 5), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DirectSound: 初期化に失敗しました (5)\n");
}

} // namespace
