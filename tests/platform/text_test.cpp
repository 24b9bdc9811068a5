/*
 * Checks the conversions between CP932, UTF-8 and UTF-16 and the small UTF-16 string helpers.
 * CP932 decoding is tested twice: against a table of fixed cases, and against the system's iconv,
 * through a helper that puts a replacement character wherever iconv stops. Bad input must be
 * replaced, not rejected: by U+30FB when decoding CP932, by a question mark when encoding it, and
 * by U+FFFD in UTF-8.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <random>

namespace {

TEST(Cp932, ToUtf16)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and b is one. The embedded NUL needs an explicit length, or the string would end at it.
    const Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"backslash stays a backslash", "\x5C", u"\\"},
        {"tilde stays a tilde", "\x7E", u"~"},
        {"hiragana a", "\x82\xA0", u"あ"},
        {"wave dash is the full-width tilde", "\x81\x60", u"\uFF5E"},
        {"full-width space", "\x81\x40", u"\u3000"},
        {"full-width sharp", "\x81\x94", u"＃"},
        {"half-width katakana", "\xB1\xDF", u"\uFF71\uFF9F"},
        {"kanji", "\x93\xFA\x96\x7B", u"日本"},
        {"NEC special", "\x87\x40", u"\u2460"},
        {"invalid byte is replaced", "a\xFF" "b", u"a\u30FBb"},
        {"cut lead byte at the end", "a\x82", u"a\u30FB"},
        {"empty", "", u""},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cp932ToUtf16(c.bytes), c.expected) << c.name;

    // Long text, converted in large steps, with bad bytes between.
    std::string bytes;
    std::u16string expected;
    for (int i = 0; i < 20000; ++i) {
        bytes += i % 997 == 0 ? "\xFF" : "\x82\xA0x";
        expected += i % 997 == 0 ? u"\u30FB" : u"あx";
    }
    EXPECT_EQ(Cp932ToUtf16(bytes), expected);
    // The way back does not give the original bytes: a bad 0xFF has become U+30FB, which encodes
    // as 0x81 0x45. That happens in 21 of the 20000 steps, i = 0, 997 and so on up to 19940.
    std::string back;
    for (int i = 0; i < 20000; ++i)
        back += i % 997 == 0 ? "\x81\x45" : "\x82\xA0x";
    EXPECT_EQ(Utf16ToCp932(expected), back);
}

// The conversion as iconv gives it: each byte where iconv stops becomes U+30FB.
std::u16string IconvReference(const std::string& bytes)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    std::u16string out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Input must convert to at most 1024 units, since a full buffer also stops iconv and would
        // count as a bad byte. The tests pass at most 11 bytes.
        char16_t units[1024];
        char* src = const_cast<char*>(bytes.data() + pos);
        size_t inLeft = bytes.size() - pos;
        char* dst = reinterpret_cast<char*>(units);
        size_t outLeft = sizeof units;
        // Drops any state left from the last stop. The result of the next call is ignored, as
        // inLeft shows where it stopped: for a, 0xFF, b the first pass gives a, U+30FB replaces
        // one byte, and the second pass gives b.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &src, &inLeft, &dst, &outLeft);
        out.append(units, size_t(dst - reinterpret_cast<char*>(units)) / 2);
        pos = bytes.size() - inLeft;
        if (pos < bytes.size()) {
            out.push_back(u'\u30FB');
            ++pos;
        }
    }
    iconv_close(cd);
    return out;
}

// Every byte and byte pair, and random runs of bytes, convert as iconv converts them.
TEST(Cp932, AgreesWithIconvOnEveryPair)
{
    for (int b = 0; b < 256; ++b) {
        std::string one(1, char(b));
        ASSERT_EQ(Cp932ToUtf16(one), IconvReference(one)) << b;
        for (int t = 0; t < 256; ++t) {
            std::string two = { char(b), char(t) };
            ASSERT_EQ(Cp932ToUtf16(two), IconvReference(two)) << b << " " << t;
        }
    }
    std::mt19937 random(932);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(random() % 12, '\0');
        // About a quarter of the draws come from 0x81 to 0x9F, which are lead bytes, so that
        // double-byte sequences turn up more often.
        for (char& c : bytes)
            c = char(random() % 4 == 0 ? 0x81 + random() % 0x1F : random() % 256);
        ASSERT_EQ(Cp932ToUtf16(bytes), IconvReference(bytes)) << i;
    }
}

TEST(Cp932, FromUtf16)
{
    EXPECT_EQ(Utf16ToCp932(u"あ\\~"), "\x82\xA0\x5C\x7E");
    EXPECT_EQ(Utf16ToCp932(u"\uFF5E"), "\x81\x60");
    // The emoji is a surrogate pair, and each of its two units gives a question mark.
    EXPECT_EQ(Utf16ToCp932(u"a\U0001F600b"), "a??b");  // no such character in the code page
    EXPECT_EQ(Utf16ToCp932(std::u16string(u"a\xD800" u"b")), "a?b");
    EXPECT_EQ(Utf16ToCp932(std::u16string(u"ab\xD800")), "ab?");
    EXPECT_EQ(Utf16ToCp932(std::u16string(u"\xDC00")), "?");
}

TEST(Cp932, LeadBytes)
{
    for (int c = 0; c < 256; ++c) {
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        EXPECT_EQ(IsLeadByte932(static_cast<unsigned char>(c)), lead) << c;
    }
}

TEST(Utf8, RoundTripAndRepair)
{
    std::u16string text = u"aé日\U0001F600";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");           // lone surrogate
    // One U+FFFD for each bad byte, not one for the sequence.
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAFz"), u"\uFFFD\uFFFDz");        // overlong form
    EXPECT_EQ(Utf8ToUtf16("\xE6\x97"), u"\uFFFD\uFFFD");          // cut sequence
    EXPECT_EQ(Utf8ToUtf16("\xF8\x88\x80"), u"\uFFFD\uFFFD\uFFFD");  // no lead byte of UTF-8
    EXPECT_EQ(Utf8ToUtf16("\xFF\x80\x80"), u"\uFFFD\uFFFD\uFFFD");
}

TEST(Text16, CopyAndCompare)
{
    char16_t buffer[4];
    StrCopy16(buffer, 4, u"abcdef");
    EXPECT_EQ(std::u16string(buffer), u"abc");
    StrCopy16(buffer, 4, static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(std::u16string(buffer), u"");
    EXPECT_EQ(StrICmp16(u"Label_1", u"LABEL_1"), 0);
    // Holds only after folding: as they stand, a is 0x61 and B is 0x42.
    EXPECT_LT(StrICmp16(u"a", u"B"), 0);
    EXPECT_TRUE(EqualsIgnoreCase16(u"gRp", u"GRP"));
    EXPECT_FALSE(EqualsIgnoreCase16(u"ä", u"Ä"));  // only ASCII letters fold
}

} // namespace
