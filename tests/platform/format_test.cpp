/*
 * Checks the UTF-16 printf-style formatter in three ways: a table of expected results, a
 * comparison with snprintf over many flag combinations, and calls with buffers too small for the
 * text. The first two go through FormatString16, which returns a string; the last calls Format16
 * on caller-owned buffers to pin down truncation, termination and the returned count.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The arguments differ in number and type from row to row, so each row wraps its own call in a
// lambda. run is a plain function pointer, so these lambdas cannot capture anything.
struct FormatCase {
    const char* name;
    std::u16string expected;
    std::u16string (*run)();
};

// Taking the arguments by value turns string literals into pointers before they are passed on.
std::u16string F(const char16_t* format, auto... args)
{
    return FormatString16(format, args...);
}

// Narrow strings are decoded as code page 932, but their width and precision count bytes before
// decoding: two kana take four bytes, so %-6hs adds two spaces, and %.2hs keeps one kana. Pointers
// print as upper-case hex padded to the full pointer size, without a prefix. A minus flag or a
// negative star width aligns left and overrides zero padding. %hd reduces its argument to 16 bits,
// so 65535 prints as -1. An unknown conversion is copied through, and a lone percent at the end is
// dropped.
const FormatCase kCases[] = {
    {"plain text", u"abc", [] { return F(u"abc"); }},
    {"percent", u"100%", [] { return F(u"100%%"); }},
    {"wide string", u"名前: 花子", [] { return F(u"名前: %s", u"花子"); }},
    {"wide string with l", u"x-y", [] { return F(u"%ls-%s", u"x", u"y"); }},
    {"null string", u"(null)", [] { return F(u"%s", static_cast<const char16_t*>(nullptr)); }},
    {"narrow cp932 string", u"あ\\", [] { return F(u"%hs", "\x82\xA0\x5C"); }},
    {"narrow ascii tilde", u"a~b", [] { return F(u"%hs", "a~b"); }},
    {"wide char", u"[ア]", [] { return F(u"[%c]", int(u'ア')); }},
    {"narrow char", u"[Z]", [] { return F(u"[%hc]", 'Z'); }},
    {"decimal", u"-42 7", [] { return F(u"%d %i", -42, 7); }},
    {"int minimum", u"-2147483648", [] { return F(u"%d", INT32_MIN); }},
    {"unsigned", u"4294967295", [] { return F(u"%u", 0xFFFFFFFFu); }},
    {"hex lower and upper", u"ff FF", [] { return F(u"%x %X", 255u, 255u); }},
    {"alternate hex", u"0x1f", [] { return F(u"%#x", 31u); }},
    {"width right", u"   42", [] { return F(u"%5d", 42); }},
    {"width left", u"42   |", [] { return F(u"%-5d|", 42); }},
    {"zero pad", u"00042", [] { return F(u"%05d", 42); }},
    {"zero pad negative", u"-0042", [] { return F(u"%05d", -42); }},
    {"zero pad hex", u"000000FF", [] { return F(u"%08X", 255u); }},
    {"left beats zero", u"7    |", [] { return F(u"%-05d|", 7); }},
    {"star width", u"    x", [] { return F(u"%*s", 5, u"x"); }},
    {"negative star width is left", u"x    |", [] { return F(u"%*s|", -5, u"x"); }},
    {"string width", u"  ab|ab  |", [] { return F(u"%4s|%-4s|", u"ab", u"ab"); }},
    {"string precision", u"abc", [] { return F(u"%.3s", u"abcdef"); }},
    {"narrow precision", u"ab", [] { return F(u"%.2hs", "abcdef"); }},
    {"narrow width counts bytes", u"あい  |  あ|", [] { return F(u"%-6hs|%4hs|", "\x82\xA0\x82\xA2", "\x82\xA0"); }},
    {"narrow precision counts bytes", u"あ", [] { return F(u"%.2hs", "\x82\xA0\x82\xA2"); }},
    {"int precision", u"007", [] { return F(u"%.3d", 7); }},
    {"plus and space", u"+5  5", [] { return F(u"%+d % d", 5, 5); }},
    {"long long", u"-9000000000", [] { return F(u"%lld", -9000000000LL); }},
    {"I64", u"9000000000", [] { return F(u"%I64d", 9000000000LL); }},
    {"size_t", u"123", [] { return F(u"%zu", size_t(123)); }},
    {"short", u"-1", [] { return F(u"%hd", 65535); }},
    {"pointer", std::u16string(sizeof(void*) * 2 - 2, u'0') + u"AB", [] { return F(u"%p", reinterpret_cast<void*>(0xAB)); }},
    {"null pointer", std::u16string(sizeof(void*) * 2, u'0'), [] { return F(u"%p", static_cast<void*>(nullptr)); }},
    {"unknown conversion kept", u"%q", [] { return F(u"%q"); }},
    {"lone percent at end", u"a", [] { return F(u"a%"); }},
};

TEST(Format16, Conversions)
{
    for (const auto& c : kCases)
        EXPECT_EQ(c.run(), c.expected) << c.name;
}

// Integer conversions agree with the C library's, the '#' flag included.
TEST(Format16, IntegersAgreeWithTheCLibrary)
{
    // The lists cross to 480 formats, or 432 once %d with '#' is skipped, each tried with seven
    // values. They cover the awkward rules of C: precision 0 prints nothing for a zero value,
    // though %#.0o still prints "0", and a given precision cancels the '0' flag.
    const char* flags[] = {"", "#", "#0", "-#", "0", "+", " ", "#-0"};
    const char* widths[] = {"", "1", "6"};
    const char* precisions[] = {"", ".0", ".1", ".4"};
    const char conversions[] = {'d', 'u', 'o', 'x', 'X'};
    const unsigned values[] = {0u, 1u, 7u, 8u, 255u, 0x80000000u, 0xFFFFFFFFu};
    for (const char* flag : flags)
        for (const char* width : widths)
            for (const char* precision : precisions)
                for (char conversion : conversions) {
                    if (conversion == 'd' && std::string(flag).find('#') != std::string::npos)
                        continue;  // '#' is undefined for %d
                    std::string format = std::string("%") + flag + width + precision + conversion;
                    // Widening unit by unit is enough because the format is pure ASCII.
                    std::u16string wideFormat(format.begin(), format.end());
                    for (unsigned v : values) {
                        char expected[64];
                        std::snprintf(expected, sizeof expected, format.c_str(), v);
                        std::string e = expected;
                        EXPECT_EQ(F(wideFormat.c_str(), v), std::u16string(e.begin(), e.end())) << format << " of " << v;
                    }
                }
}

TEST(Format16, CutsAtTheBufferAndAlwaysTerminates)
{
    struct Case {
        size_t capacity;
        std::u16string expected;
    };
    // The full text has 11 units, so capacity 12 is the first that holds it with its terminator;
    // capacity 11 loses the final 4.
    const Case cases[] = {{1, u""}, {2, u"a"}, {5, u"abcd"}, {11, u"abcdef-123"}, {12, u"abcdef-1234"}, {64, u"abcdef-1234"}};
    for (const auto& c : cases) {
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        size_t n = Format16(buffer, c.capacity, u"%s-%d", u"abcdef", 1234);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.capacity;
        // The count is what was stored, without the terminator, unlike snprintf, which returns the
        // length the full text would need.
        EXPECT_EQ(n, c.expected.size());
        // Nothing past the capacity is touched.
        for (size_t i = c.capacity; i < 64; ++i)
            ASSERT_EQ(buffer[i], u'#') << c.capacity;
    }
}

TEST(Format16, ZeroCapacityWritesNothing)
{
    // With no capacity there is no room even for the terminator, so the guard must survive.
    char16_t guard = u'#';
    EXPECT_EQ(Format16(&guard, 0, u"abc"), 0u);
    EXPECT_EQ(guard, u'#');
}

TEST(Format16, WidePaddingIsCutToo)
{
    char16_t buffer[8];
    // The full result would be 99 spaces and a 1; eight units hold seven spaces and the
    // terminator, so the digit never appears.
    Format16(buffer, 8, u"%100d", 1);
    EXPECT_EQ(std::u16string(buffer), u"       ");
}

} // namespace
