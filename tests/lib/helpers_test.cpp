#include "lib/helpers.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(EncodeUtf16, BmpAndSupplementary)
{
    char16_t out[2] = {0, 0};
    EXPECT_EQ(EncodeUtf16(out, 0x1F600), 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    out[1] = 0x1234;
    EXPECT_EQ(EncodeUtf16(out, 0xFFFF), 1);
    EXPECT_EQ(out[0], 0xFFFF);
    EXPECT_EQ(out[1], 0x1234);  // untouched
    EXPECT_EQ(EncodeUtf16(out, 0x10FFFF), 2);
    EXPECT_EQ(out[0], 0xDBFF);
    EXPECT_EQ(out[1], 0xDFFF);
}

struct NextCase {
    const char* label;
    std::u16string text;  // the units handed over; a NUL is appended after them
    int length;
    uint32_t codePoint;
    int advance;  // units; -1 for null
};

TEST(Utf16NextCodePoint, Cases)
{
    const NextCase cases[] = {
        {"ascii", u"A", -1, 0x41, 1},
        {"bmp max", u"\uFFFF", 1, 0xFFFF, 1},
        {"pair", u"\xD83D\xDE00", -1, 0x1F600, 2},
        {"pair bounded", u"\xD83D\xDE00", 2, 0x1F600, 2},
        {"high cut by length 1", u"\xD83D\xDE00", 1, 0xD83D, 1},
        {"lone high at the end", u"\xD83D", -1, 0xD83D, 1},
        {"lone high in the middle", u"\xD83Dx", -1, 0xD83D, 1},
        {"high before high", u"\xD83D\xD83D\xDE00", -1, 0xD83D, 1},
        {"lone low", u"\xDE00x", -1, 0xDE00, 1},
        {"empty by length", u"A", 0, 0, -1},
        {"high, length 0", u"\xD83D", 0, 0, -1},
        {"NUL unbounded", u"", -1, 0, 1},
    };
    for (const NextCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A heap copy of exactly the units and the NUL, so a read past them shows up under ASan.
        std::vector<char16_t> units(c.text.begin(), c.text.end());
        units.push_back(0);
        uint32_t codePoint = 0;
        const char16_t* after = Utf16NextCodePoint(units.data(), c.length, &codePoint);
        if (c.advance < 0) {
            EXPECT_EQ(after, nullptr);
            continue;
        }
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after - units.data(), c.advance);
        EXPECT_EQ(codePoint, c.codePoint);
    }
}

TEST(Utf16NextCodePoint, BoundedTextWithoutNul)
{
    // A lone high surrogate as the last unit of a bounded text: nothing after it is read.
    auto units = std::make_unique<char16_t[]>(2);
    units[0] = u'a';
    units[1] = 0xD800;
    uint32_t codePoint = 0;
    const char16_t* p = Utf16NextCodePoint(units.get(), 2, &codePoint);
    EXPECT_EQ(codePoint, u'a');
    p = Utf16NextCodePoint(p, 1, &codePoint);
    EXPECT_EQ(codePoint, 0xD800u);
    EXPECT_EQ(p, units.get() + 2);
}

TEST(Utf16DisplayWidth, Cases)
{
    struct Case {
        std::u16string text;
        int width;
    } cases[] = {
        {u"", 0},
        {u"ab漢", 4},
        {u"ｱ", 1},              // half-width katakana
        {u"\uFF61\uFF9F", 2},   // the ends of the half-width range
        {u"\uFF60\uFFA0", 4},   // just outside it
        {u"\u00FF\u0100", 3},
        {u"あいう", 6},
        {u"\xD83D\xDE00!", 3},  // a pair is one wide character
        {u"a\xD83D", 3},        // a lone high surrogate at the end
        {u"\xD83D" u"a", 3},    // and in the middle
    };
    for (const Case& c : cases) {
        std::vector<char16_t> units(c.text.begin(), c.text.end());
        units.push_back(0);
        EXPECT_EQ(Utf16DisplayWidth(units.data()), c.width) << "case " << (&c - cases);
    }
}

TEST(AnsiToWide, ConvertsLikeMultiByteToWideChar)
{
    char16_t out[8] = {};
    // "日本" in code page 932 and a half-width katakana.
    const char bytes[] = "\x93\xfa\x96\x7b\xb1";
    EXPECT_EQ(AnsiToWide(out, 8, bytes, 5), 3);
    EXPECT_EQ(std::u16string(out, 3), u"日本ｱ");
    // A negative count takes the NUL along.
    EXPECT_EQ(AnsiToWide(out, 8, "ab", -1), 3);
    EXPECT_EQ(std::u16string(out, 3), std::u16string(u"ab\0", 3));
    // Asking for the size writes nothing; too small a buffer fails.
    EXPECT_EQ(AnsiToWide(nullptr, 0, bytes, 5), 3);
    out[0] = u'x';
    EXPECT_EQ(AnsiToWide(out, 2, bytes, 5), 0);
    EXPECT_EQ(AnsiToWide(out, 8, bytes, 0), 0);
    // A lead byte alone, as the XML reader passes one at the end of its data.
    EXPECT_EQ(AnsiToWide(out, 8, "\x93", 1), 1);
}

TEST(IsLeadByte, CodePage932Ranges)
{
    EXPECT_FALSE(isleadbyte(0x80));
    EXPECT_TRUE(isleadbyte(0x81));
    EXPECT_TRUE(isleadbyte(0x9F));
    EXPECT_FALSE(isleadbyte(0xA0));
    EXPECT_FALSE(isleadbyte(0xDF));
    EXPECT_TRUE(isleadbyte(0xE0));
    EXPECT_TRUE(isleadbyte(0xFC));
    EXPECT_FALSE(isleadbyte(0xFD));
    EXPECT_FALSE(isleadbyte('A'));
    EXPECT_TRUE(isleadbyte(static_cast<char>(0x82)));  // a plain char holding a lead byte
}

TEST(ReplacePathParts, Cases)
{
    struct Case {
        const char16_t* path;
        const char16_t* drive;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* extension;
        std::u16string expected;
    } cases[] = {
        // Keep everything.
        {u"C:\\game\\data\\save.dat", nullptr, nullptr, nullptr, nullptr, u"C:\\game\\data\\save.dat"},
        // The bare file name without extension.
        {u"C:\\game\\data\\save.dat", u"", u"", nullptr, u"", u"save"},
        // Drive and folder only: the program's folder from its path.
        {u"C:\\game\\morun.exe", nullptr, nullptr, u"", u"", u"C:\\game\\"},
        {u"/usr/games/morun/morun", nullptr, nullptr, u"", u"", u"/usr/games/morun/"},
        // Replaced parts; a missing dot and a missing separator are added.
        {u"/a/b/c.txt", nullptr, nullptr, u"d", u"png", u"/a/b/d.png"},
        {u"/a/b/c.txt", nullptr, u"x/y", nullptr, u".ini", u"x/y/c.ini"},
        {u"c.txt", u"D", nullptr, nullptr, nullptr, u"D:c.txt"},
        {u"c.txt", u"E:", u"\\root\\", nullptr, nullptr, u"E:\\root\\c.txt"},
        // The extension starts at the last dot of the name, not of the folder.
        {u"/a.b/c", nullptr, nullptr, nullptr, u".x", u"/a.b/c.x"},
        {u"/a/archive.tar.gz", u"", u"", nullptr, nullptr, u"archive.tar.gz"},
        {u"/a/archive.tar.gz", u"", u"", nullptr, u"", u"archive.tar"},
        {u"/a/.hidden", nullptr, nullptr, u"", nullptr, u"/a/.hidden"},
        {u"", nullptr, nullptr, nullptr, nullptr, u""},
        {u"mixed/sep\\name", nullptr, nullptr, u"", nullptr, u"mixed/sep\\"},
    };
    for (const Case& c : cases) {
        char16_t out[260];
        ReplacePathParts(out, 260, c.path, c.drive, c.folder, c.name, c.extension);
        EXPECT_EQ(std::u16string(out), c.expected) << "case " << (&c - cases);
    }
}

TEST(ReplacePathParts, LongPartsComeWholeAndOnlyTheOutputIsCut)
{
    std::u16string folder(300, u'f');
    std::u16string path = u"/" + folder + u"/" + std::u16string(300, u'n') + u".ext";
    char16_t out[700];
    ReplacePathParts(out, 700, path.c_str(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(out), path);
    ReplacePathParts(out, 700, path.c_str(), nullptr, nullptr, u"", u"");
    EXPECT_EQ(std::u16string(out), u"/" + folder + u"/");

    char16_t small[8];
    ReplacePathParts(small, 8, u"/abc/defgh.txt", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(small), u"/abc/de");
}

class LoadFileTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(LoadFileTest, HeapBlockOfTheFileSize)
{
    dir.Write("data.bin", std::string("ab\0cd", 5));
    size_t size = 0;
    void* data = LoadFile(dir.File16("data.bin").c_str(), nullptr, 0, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(static_cast<char*>(data), 5), std::string("ab\0cd", 5));
    std::free(data);

    dir.Write("empty.bin", "");
    data = LoadFile(dir.File16("empty.bin").c_str(), nullptr, 0, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(data);
}

TEST_F(LoadFileTest, CallerBufferBounds)
{
    dir.Write("four.bin", "wxyz");
    std::u16string path = dir.File16("four.bin");
    size_t size = 99;
    char exact[4];
    EXPECT_EQ(LoadFile(path.c_str(), exact, sizeof exact, &size), exact);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(exact, 4), "wxyz");

    char roomy[8] = "-------";
    EXPECT_EQ(LoadFile(path.c_str(), roomy, sizeof roomy, nullptr), roomy);
    EXPECT_EQ(std::string(roomy, 8), std::string("wxyz---\0", 8));

    // Too big for the buffer: nothing is written, null comes back.
    auto tight = std::make_unique<char[]>(3);
    tight[0] = tight[1] = tight[2] = '.';
    size = 99;
    EXPECT_EQ(LoadFile(path.c_str(), tight.get(), 3, &size), nullptr);
    EXPECT_EQ(std::string(tight.get(), 3), "...");
    EXPECT_EQ(size, 99u);
}

TEST_F(LoadFileTest, MissingFileOrFolderGivesNull)
{
    size_t size = 7;
    EXPECT_EQ(LoadFile(dir.File16("missing").c_str(), nullptr, 0, &size), nullptr);
    EXPECT_EQ(LoadFile(Utf8ToUtf16(dir.Path().string()).c_str(), nullptr, 0, &size), nullptr);
    EXPECT_EQ(size, 7u);
}

TEST_F(LoadFileTest, ShortReadIsAFailure)
{
    // Files of the kernel's sysfs report a size of one page but hold a few bytes.
    const char* candidates[] = {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled"};
    for (const char* name : candidates) {
        std::error_code error;
        uintmax_t reported = std::filesystem::file_size(name, error);
        if (error)
            continue;
        std::ifstream in(name, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.empty() || content.size() >= reported)
            continue;
        size_t size = 0;
        EXPECT_EQ(LoadFile(Utf8ToUtf16(name).c_str(), nullptr, 0, &size), nullptr);
        std::vector<char> buffer(reported);
        EXPECT_EQ(LoadFile(Utf8ToUtf16(name).c_str(), buffer.data(), buffer.size(), &size), nullptr);
        return;
    }
    GTEST_SKIP() << "no file that reads shorter than its size";
}

TEST_F(LoadFileTest, FileSeek64Origins)
{
    dir.Write("ten.bin", "0123456789");
    PlatformFile file;
    ASSERT_TRUE(file.Open(dir.File16("ten.bin")));
    EXPECT_EQ(FileSeek64(file, 4, FILE_BEGIN), 4);
    EXPECT_EQ(FileSeek64(file, 3, FILE_CURRENT), 7);
    EXPECT_EQ(FileSeek64(file, -2, FILE_END), 8);
    EXPECT_EQ(FileSeek64(file, int64_t(1) << 33, FILE_BEGIN), int64_t(1) << 33);  // past the end is allowed
    EXPECT_EQ(FileSeek64(file, -1, FILE_BEGIN), -1);
    EXPECT_EQ(FileSeek64(file, 0, 7), -1);
    PlatformFile closed;
    EXPECT_EQ(FileSeek64(closed, 0, FILE_BEGIN), -1);
}

TEST(FindRectAt, EdgesAndOrder)
{
    const RECT rects[] = {{10, 10, 20, 20}, {0, 0, 100, 100}, {15, 15, 16, 16}};
    EXPECT_EQ(FindRectAt(rects, 3, 10, 10), 0);
    EXPECT_EQ(FindRectAt(rects, 3, 19, 19), 0);
    EXPECT_EQ(FindRectAt(rects, 3, 20, 15), 1);  // right edge of the first
    EXPECT_EQ(FindRectAt(rects, 3, 15, 20), 1);  // bottom edge of the first
    EXPECT_EQ(FindRectAt(rects, 3, 15, 15), 0);  // the first that holds it wins
    EXPECT_EQ(FindRectAt(rects, 3, 100, 50), -1);
    EXPECT_EQ(FindRectAt(rects, 3, -1, 50), -1);
    EXPECT_EQ(FindRectAt(rects, 0, 15, 15), -1);
    EXPECT_EQ(FindRectAt(rects, -5, 15, 15), -1);
}

TEST(Rand, FixedSequenceFromSeedOne)
{
    ResetRandForTesting();
    EXPECT_EQ(Rand(), 41);
    EXPECT_EQ(Rand(), 18467);
    EXPECT_EQ(Rand(), 6334);
    ResetRandForTesting();
    EXPECT_EQ(Rand(), 41);
}

TEST(Rand, ThreadsShareOneSequence)
{
    ResetRandForTesting();
    std::vector<int> expected;
    for (int i = 0; i < 4000; ++i)
        expected.push_back(Rand());
    ResetRandForTesting();
    std::vector<int> seen[4];
    std::vector<std::thread> threads;
    for (auto& out : seen)
        threads.emplace_back([&out] {
            for (int i = 0; i < 1000; ++i)
                out.push_back(Rand());
        });
    for (auto& t : threads)
        t.join();
    std::vector<int> all;
    for (auto& out : seen)
        all.insert(all.end(), out.begin(), out.end());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);  // no number lost or drawn twice
}

} // namespace
