/*
 * Feeds command lines to the tokenizer and compares the tokens with literal lists, then checks
 * that BuildCommandLine and the tokenizer undo each other. Tokens drains a CmdLine for both kinds
 * of check. Cases with response files write them into a TempDir first, and Expand puts its path
 * where the line says $D. The other checks look at side effects: the descriptor held while a
 * response file is being read, and the message box and exit code when one is missing.
 */
#include "lib/cmdline.h"

#include "platform/command_line.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Copies each token as soon as Next returns it, so the result does not depend on how long the
// returned pointer stays valid.
std::vector<std::u16string> Tokens(const std::u16string& line)
{
    CmdLine cmd(line.c_str());
    std::vector<std::u16string> out;
    while (const char16_t* token = cmd.Next()) {
        out.emplace_back(token);
        // Stops a tokenizer that never ends after 1001 tokens; the check below then fails instead
        // of the loop filling memory.
        if (out.size() > 1000)
            break;
    }
    // Once done, it stays done.
    EXPECT_EQ(cmd.Next(), nullptr);
    return out;
}

struct TokenCase {
    const char* label;
    std::u16string line;
    std::vector<std::pair<const char*, std::string>> files;  // response files, bytes as stored
    std::vector<std::u16string> expected;
};

TEST(CmdLine, TokenTable)
{
    const std::u16string longWord(300, u'x');
    const std::string longWordBytes(300, 'y');
    // In a\\"b c" the first backslash is plain and the second escapes the quote, so no quoted
    // piece opens and the blank splits the line into a\"b and c. Inside quotes a backslash escapes
    // nothing: "a\b\" closes at its second quote and keeps both backslashes.
    const TokenCase cases[] = {
        {"blanks and a quoted blank", u"a \"b c\" d", {}, {u"a", u"b c", u"d"}},
        {"tabs and leading blanks", u"  \t a\tb", {}, {u"a", u"b"}},
        {"trailing blanks", u"a b   \t", {}, {u"a", u"b"}},
        {"nothing", u"   ", {}, {}},
        {"backslash quote outside quotes", u"\\\"x\\y", {}, {u"\"x\\y"}},
        {"backslashes inside quotes", u"\"a\\b\\\" c", {}, {u"a\\b\\", u"c"}},
        {"two backslashes before a quote", u"a\\\\\"b c\"", {}, {u"a\\\"b", u"c"}},
        {"backslash at the end", u"x\\", {}, {u"x\\"}},
        {"quoted and unquoted pieces join", u"\"ab\"cd ef\"g h\"i", {}, {u"abcd", u"efg hi"}},
        {"empty quotes", u"a \"\" b \"\"", {}, {u"a", u"", u"b", u""}},
        {"unterminated quote", u"go \"on and on", {}, {u"go", u"on and on"}},
        {"long argument comes whole", longWord + u" next", {}, {longWord, u"next"}},
        {"response file in the middle", u"head @$D/two.rsp tail", {{"two.rsp", "-w\n-s\n"}}, {u"head", u"-w", u"-s", u"tail"}},
        {"response file last", u"head @$D/two.rsp", {{"two.rsp", "-w\n-s"}}, {u"head", u"-w", u"-s"}},
        {"response file last with blanks after", u"@$D/two.rsp  ", {{"two.rsp", "-w\n-s\n"}}, {u"-w", u"-s"}},
        {"quoted response file name", u"\"@$D/with space.rsp\" z", {{"with space.rsp", "in"}}, {u"in", u"z"}},
        {"two response files", u"@$D/a.rsp @$D/b.rsp", {{"a.rsp", "1"}, {"b.rsp", "2 3"}}, {u"1", u"2", u"3"}},
        {"empty response file", u"@$D/empty.rsp z", {{"empty.rsp", ""}}, {u"z"}},
        {"blank response file", u"@$D/blank.rsp z", {{"blank.rsp", " \r\n\t\n\n"}}, {u"z"}},
        {"no nesting", u"@$D/outer.rsp", {{"outer.rsp", "@inner.rsp x"}}, {u"@inner.rsp", u"x"}},
        {"CR LF line ends", u"@$D/crlf.rsp end", {{"crlf.rsp", "-a\r\n\"b c\"\r\n-d\r\n"}}, {u"-a", u"b c", u"-d", u"end"}},
        {"lone CR stays", u"@$D/cr.rsp", {{"cr.rsp", "a\rb"}}, {u"a\rb"}},
        {"quote cut by the line end", u"@$D/q.rsp", {{"q.rsp", "\"a b\nc\" d"}}, {u"a b", u"c d"}},
        {"quote cut by the file end", u"@$D/q.rsp", {{"q.rsp", "x \"a b"}}, {u"x", u"a b"}},
        {"escaped quote in a file", u"@$D/e.rsp", {{"e.rsp", "\\\"q\\r"}}, {u"\"q\\r"}},
        {"code page 932 file", u"@$D/sjis.rsp", {{"sjis.rsp", "\x93\xfa\x96\x7b \xb1\xb2"}}, {u"日本", u"ｱｲ"}},
        // The second byte of 表 is 0x5C: it must not act as a backslash before the quote.
        {"trail byte 0x5C", u"@$D/hyou.rsp", {{"hyou.rsp", "\x95\x5c\"x y\""}}, {u"表x y"}},
        {"lead byte before a line end", u"@$D/cut.rsp", {{"cut.rsp", "a\x93\nb"}}, {u"a\u30FB", u"b"}},
        {"lead byte at the file end", u"@$D/cut.rsp", {{"cut.rsp", "a\x93"}}, {u"a\u30FB"}},
        {"long argument in a file comes whole", u"@$D/long.rsp", {{"long.rsp", longWordBytes + "\nz"}},
         {std::u16string(300, u'y'), u"z"}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh directory for each case, since names such as q.rsp and cut.rsp occur twice with
        // different bytes.
        TempDir dir;
        for (const auto& [name, bytes] : c.files)
            dir.Write(name, bytes);
        EXPECT_EQ(Tokens(dir.Expand(c.line)), c.expected);
    }
}

TEST(CmdLine, ReadsFileTokensDirectly)
{
    TempDir dir;
    FILE* file = std::fopen(dir.Write("f.rsp", "  one\n\n two ").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // One string serves all three calls: after "one" it must hold exactly "two", so a read
    // replaces the old text.
    std::u16string token;
    ASSERT_NE(CmdLineReadFileToken(token, file), nullptr);
    EXPECT_EQ(token, u"one");
    ASSERT_NE(CmdLineReadFileToken(token, file), nullptr);
    EXPECT_EQ(token, u"two");
    EXPECT_EQ(CmdLineReadFileToken(token, file), nullptr);
    std::fclose(file);
}

// The iterator itself holds /proc/self/fd open while counting, so each result includes that
// descriptor. It cancels out when two results are compared.
size_t OpenDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(CmdLine, OpenResponseFileIsClosedWithTheObject)
{
    TempDir dir;
    dir.Write("two.rsp", "-w -s");
    std::u16string line = dir.Expand(u"@$D/two.rsp");
    size_t before = OpenDescriptors();
    {
        CmdLine cmd(line.c_str());
        // Takes one of the two tokens, so -s is still unread and the file must still be open at
        // the next check.
        ASSERT_NE(cmd.Next(), nullptr);
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

MessageBoxScript* childBoxes = nullptr;

// Writes to stderr, the stream EXPECT_EXIT matches against its pattern. The type is in hex, and
// the last field is 1 for a box without an owner.
void PrintChildBoxes()
{
    for (const ShownMessageBox& box : childBoxes->Shown())
        std::fprintf(stderr, "box{%s}{%s}{%x}{%d}\n", Utf16ToUtf8(box.text).c_str(), Utf16ToUtf8(box.caption).c_str(),
                     unsigned(box.type), box.owner == nullptr ? 1 : 0);
}

TEST(CmdLineDeathTest, MissingResponseFileEndsWithCode1AfterTheBox)
{
    TempDir dir;
    std::u16string line = dir.Expand(u"-w @$D/missing.rsp -s");
    // The braces are escaped because this text is used as a regular expression.
    std::string expected = "box\\{File not found '" + dir.Path().string() + "/missing.rsp'\\}\\{Error\\}\\{30\\}\\{1\\}";
    // The statement runs in a child process. The first Next yields -w; the second meets the
    // missing file and ends the process with code 1, which runs the exit handler. The script is
    // made with new so that it still exists when the handler prints it.
    EXPECT_EXIT(
        {
            childBoxes = new MessageBoxScript;
            childBoxes->Answer(IDOK);
            std::atexit(PrintChildBoxes);
            CmdLine cmd(line.c_str());
            cmd.Next();
            cmd.Next();
        },
        ::testing::ExitedWithCode(1), expected);
}

TEST(CommandLine, QuotesAwkwardArguments)
{
    const char* argv[] = {
        "/opt/morun/morun", "a b", "", "\"", "a\\\"b", "\\\\server\\share\\", "trailing\\", "x\\\\\"y", "tab\there",
        "日本語 パス", "\"quoted with space\"", "\\\" \\", "-w", "\xF0\x9F\x98\x80", "\\\\\"\"\\ \"",
    };
    int argc = int(std::size(argv));
    std::vector<std::u16string> expected;
    for (const char* arg : argv)
        expected.push_back(Utf8ToUtf16(arg));
    EXPECT_EQ(Tokens(BuildCommandLine(argc, argv)), expected);
    EXPECT_EQ(BuildCommandLine(2, argv), u"/opt/morun/morun \"a b\"");
    EXPECT_EQ(BuildCommandLine(0, argv), u"");
}

TEST(CommandLine, RandomArgumentsRoundTrip)
{
    // The fixed seed gives the same arguments on every run, so a failing round can be repeated.
    std::mt19937 random(12345);
    // Blanks, quotes and backslashes come up often, and there is no @, which could turn an
    // argument into a response file.
    const char alphabet[] = {'a', ' ', '\t', '"', '\\', 'z', '-'};
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> args(1 + random() % 5);
        for (std::string& arg : args) {
            size_t length = random() % 8;
            for (size_t i = 0; i < length; ++i)
                arg += alphabet[random() % std::size(alphabet)];
        }
        std::vector<const char*> argv;
        std::vector<std::u16string> expected;
        for (const std::string& arg : args) {
            // Borrows the text held in args, which must not change until the line is built.
            argv.push_back(arg.c_str());
            expected.push_back(Utf8ToUtf16(arg));
        }
        std::u16string line = BuildCommandLine(int(argv.size()), argv.data());
        ASSERT_EQ(Tokens(line), expected) << Utf16ToUtf8(line);
    }
}

} // namespace
