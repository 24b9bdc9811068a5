/*
 * Feeds byte strings to the script lexer and compares the tokens, their values and the line count
 * after each one. A table of cases drives yylex, which must either return the expected token or
 * throw ScriptError2 for a bad keyword. The LexReader tests go one level lower and call the
 * character readers directly, including push-back and comment skipping. Read position, pushed-back
 * characters and line count belong to the ScriptStateGroup, so LexStart has to come before the
 * first read. The last test covers how ScriptError2 formats and cuts its message.
 */
#include "script/lexer.h"
#include "script/script_error.h"
#include "script/script_group.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using TextScript::ScriptError2;
using TextScript::ScriptStateGroup;

namespace {

// Code page 932 bytes used below.
const std::string A = "\x82\xA0";      // あ
const std::string I = "\x82\xA2";      // い
const std::string U = "\x82\xA4";      // う
const std::string Wide = "\x81\x40";   // full-width space
const std::string Sharp = "\x81\x94";  // ＃
const std::string Kan = "\x8A\xBF";    // 漢
const std::string HighLead = "\xE0\x40"; // 漾, a lead byte from the upper range

// Stands where a token number would be and means that yylex must throw. Such an entry ends its
// case, since nothing is read after the error.
constexpr int Error = -1;

struct Expected {
    int token;
    std::u16string value; // the value's text; empty with hasValue false for none
    bool hasValue;
    int line;             // the line count after the token was read
};

Expected Tok(int token, int line) { return { token, u"", false, line }; }
// Identifiers leave the lexer in upper case, so the expected text has to be written that way
// whatever the input's case.
Expected Word(std::u16string text, int line) { return { ScriptToken::WORD, std::move(text), true, line }; }
Expected Text(std::u16string text, int line) { return { ScriptToken::TEXT, std::move(text), true, line }; }
Expected SharpLine(std::u16string text, int line) { return { ScriptToken::SHARPLINE, std::move(text), true, line }; }
Expected SlashLine(std::u16string text, int line) { return { ScriptToken::SLASHLINE, std::move(text), true, line }; }
Expected Nl(int line) { return Tok(ScriptToken::NL, line); }
Expected End(int line) { return Tok(ScriptToken::End, line); }
// For an error, value is the exception's message and line is the exception's line, not the lexer's
// count.
Expected BadKeyword(int line) { return { Error, u"コマンド名が違います。", true, line }; }

struct Case {
    std::string name;
    // A case with a zero byte inside gives the length explicitly, as a plain literal would stop at
    // that byte.
    std::string bytes;
    std::vector<Expected> tokens;
};

std::string WithHeader(const std::string& body)
{
    // The header holds text and line ends that must never be read or counted.
    std::string header(1, '\0');
    while (header.size() < ScriptStateGroup::HeaderSize)
        header += "x\n";
    // The size starts at 1 and grows by 2, so it stays odd and overshoots an even HeaderSize by
    // one. The cut makes the header exact, so that the body begins right after it.
    header.resize(ScriptStateGroup::HeaderSize);
    return header + body;
}

struct KeywordRow {
    const char* name;
    int token;
};

// The keywords in their search order with their token numbers.
const KeywordRow Keywords[] = {
    { "GRP", 265 }, { "CHR", 266 }, { "CHL", 267 }, { "LAB", 289 }, { "WAV", 269 },
    { "PST", 274 }, { "SEL", 262 }, { "RMS", 263 }, { "CLM", 264 }, { "LGR", 268 },
    { "VOI", 270 }, { "FLS", 293 }, { "JMP", 271 }, { "RJP", 272 }, { "PJP", 273 },
    { "RSP", 275 }, { "RST", 276 }, { "RSX", 277 }, { "SFS", 278 }, { "DON", 279 },
    { "DOF", 280 }, { "TOF", 281 }, { "IVG", 282 }, { "SSL", 283 }, { "END", 284 },
    { "END1", 285 }, { "END2", 286 }, { "SED", 287 }, { "DGR", 288 }, { "S1A", 294 },
    { "S1B", 295 }, { "S1M", 296 }, { "S2A", 297 }, { "S2B", 298 }, { "S2M", 299 },
};

std::vector<Case> Cases()
{
    using namespace ScriptToken;
    // A line that begins with a double-byte character is a message, and following lines that begin
    // the same way are joined to it; a blank, a command or an empty line ends it. Its line count
    // includes the line ends inside, so three joined lines give 3. With no line end after it, the
    // pushed-back one lowers the count from 1 to 0, and reading it as NL brings back 1. Full-width
    // sharp lines are decoded from code page 932, while a four-slash line turns each byte into one
    // unit, so 0x82 0xA0 stays two units.
    std::vector<Case> cases = {
        { "empty", "", { End(1) } },
        { "words and numbers", "abc 123\n", { Word(u"ABC", 1), Word(u"123", 1), Nl(2), End(2) } },
        { "blanks and tabs skipped", " \t a\t\n", { Word(u"A", 1), Nl(2), End(2) } },
        { "the text ends at its NUL", std::string("a\0b\n", 4), { Word(u"A", 1), End(1) } },

        { "header skipped, lines counted after it", WithHeader(".GRP a\nb\n"),
            { Tok(GRP, 1), Word(u"A", 1), Nl(2), Word(u"B", 2), Nl(3), End(3) } },
        { "header only", WithHeader(""), { End(1) } },
        { "text shorter than its header", std::string("\0ab\ncd", 6), { End(1) } },
        { "a lone NUL", std::string(1, '\0'), { End(1) } },

        { "LF line ends", "a\nb\n\nc", { Word(u"A", 1), Nl(2), Word(u"B", 2), Nl(3), Nl(4), Word(u"C", 4), End(4) } },
        { "CR LF line ends", "a\r\nb\r\n\r\nc", { Word(u"A", 1), Nl(2), Word(u"B", 2), Nl(3), Nl(4), Word(u"C", 4), End(4) } },
        { "lone CR line ends", "a\rb\r\rc", { Word(u"A", 1), Nl(2), Word(u"B", 2), Nl(3), Nl(4), Word(u"C", 4), End(4) } },
        { "lone CR before CR LF", "a\r\r\nb", { Word(u"A", 1), Nl(2), Nl(3), Word(u"B", 3), End(3) } },
        { "CR as the last byte", "a\r", { Word(u"A", 1), Nl(2), End(2) } },

        { "message", A + I + "\n", { Text(u"あい", 1), Nl(2), End(2) } },
        { "message from a full-width space", Wide + A + "\n", { Text(u"　あ", 1), Nl(2), End(2) } },
        { "message from an upper-range lead byte", HighLead + "\n", { Text(u"漾", 1), Nl(2), End(2) } },
        { "half-width katakana is a single byte", "\xB1\n", { Tok(0xB1, 1), Nl(2), End(2) } },
        { "message lines joined", A + "\n" + I + "\n" + U + "\n.JMP x\n",
            { Text(u"あ\nい\nう", 3), Nl(4), Tok(JMP, 4), Word(u"X", 4), Nl(5), End(5) } },
        { "message lines joined across CR LF", A + "\r\n" + I + "\r\n\r\n",
            { Text(u"あ\nい", 2), Nl(3), Nl(4), End(4) } },
        { "message then an indented line", A + "\n " + I + "\n",
            { Text(u"あ", 1), Nl(2), Text(u"い", 2), Nl(3), End(3) } },
        { "message then a command", A + "\n.VOI v1\n",
            { Text(u"あ", 1), Nl(2), Tok(VOI, 2), Word(u"V1", 2), Nl(3), End(3) } },
        { "message absorbs a full-width sharp line", A + "\n" + Sharp + "x\n",
            { Text(u"あ\n＃x", 2), Nl(3), End(3) } },
        // The line end pushed back after the message is counted again when it is read.
        { "message at the end without a line end", A, { Text(u"あ", 0), Nl(1), End(1) } },
        { "joined message at the end without a line end", A + "\n" + I, { Text(u"あ\nい", 1), Nl(2), End(2) } },

        { "full-width sharp line", Sharp + " " + Kan + "\nabc\n",
            { SharpLine(u" 漢", 1), Nl(2), Word(u"ABC", 2), Nl(3), End(3) } },
        { "full-width sharp line at the end", Sharp + "x", { SharpLine(u"x", 1), End(1) } },
        { "full-width sharp after blanks", "  " + Sharp + "\n", { SharpLine(u"", 1), Nl(2), End(2) } },

        { "comment after a word", "a // note\nb", { Word(u"A", 1), Nl(2), Word(u"B", 2), End(2) } },
        { "comment line", "// " + A + "\n\n", { Nl(2), Nl(3), End(3) } },
        { "empty comment", "//\nx\n", { Nl(2), Word(u"X", 2), Nl(3), End(3) } },
        { "three-slash comment", "/// .GRP\n", { Nl(2), End(2) } },
        { "comment without a line end", "a //c", { Word(u"A", 1), End(1) } },
        { "bare comment at the end", "//", { End(1) } },
        { "four slashes", "//// rest" + A + "\n", { SlashLine(u" rest\u0082\u00A0", 1), Nl(2), End(2) } },
        { "four slashes at the end", "//////", { SlashLine(u"//", 1), End(1) } },
        { "single slash", "a/b\n", { Word(u"A", 1), Tok('/', 1), Word(u"B", 1), Nl(2), End(2) } },
        { "single slash at the end", "/", { Tok('/', 1), End(1) } },

        { "keyword in upper case", ".GRP a\n", { Tok(GRP, 1), Word(u"A", 1), Nl(2), End(2) } },
        { "keyword in lower case", ".grp a\n", { Tok(GRP, 1), Word(u"A", 1), Nl(2), End(2) } },
        { "keyword in mixed case", ".gRp a\n", { Tok(GRP, 1), Word(u"A", 1), Nl(2), End(2) } },
        { "keyword at the end", ".TOF", { Tok(TOF, 1), End(1) } },
        { "keyword with more characters", ".GRPX a\n", { BadKeyword(1) } },
        { "END with a digit attached", ".END12\n", { BadKeyword(1) } },
        { "keyword from an underscore", "._GRP\n", { BadKeyword(1) } },
        { "unknown keyword on a later line", "a\n\n.foo\n", { Word(u"A", 1), Nl(2), Nl(3), BadKeyword(3) } },
        { "unknown keyword over CR LF", "\r\n.Zz\r\n", { Nl(2), BadKeyword(2) } },
        { "dot and digits", ".123 a\n", { Word(u"123", 1), Word(u"A", 1), Nl(2), End(2) } },
        { "dot and a blank", ". a\n", { Tok(' ', 1), Word(u"A", 1), Nl(2), End(2) } },
        { "dot and a line end", ".\nb", { Tok('\n', 2), Word(u"B", 2), End(2) } },
        { "dot and at sign", ".@", { Tok('@', 1), End(1) } },
        { "dot and a lead byte", "." + A + "\n", { Tok(0x82, 1), Tok(0xA0, 1), Nl(2), End(2) } },
        { "dot at the end", ".", { End(1) } },

        { "digits then letters", "12ab\n", { Word(u"12", 1), Word(u"AB", 1), Nl(2), End(2) } },
        { "identifier with underscore, at sign and digits", "a_b@c9 x\n", { Word(u"A_B@C9", 1), Word(u"X", 1), Nl(2), End(2) } },
        { "at sign then a name", "@voice01\n", { Tok(AT, 1), Word(u"VOICE01", 1), Nl(2), End(2) } },
        { "operators", "a=1<2>3+4-5\n",
            { Word(u"A", 1), Tok('=', 1), Word(u"1", 1), Tok('<', 1), Word(u"2", 1), Tok('>', 1),
              Word(u"3", 1), Tok('+', 1), Word(u"4", 1), Tok('-', 1), Word(u"5", 1), Nl(2), End(2) } },
        { "underscore cannot begin a word", "_a\n", { Tok('_', 1), Word(u"A", 1), Nl(2), End(2) } },

        { "over-long number is cut", std::string(2000, '7') + "\nx",
            { Word(std::u16string(1023, u'7'), 1), Nl(2), Word(u"X", 2), End(2) } },
        { "over-long identifier is cut", std::string(1500, 'q') + " z",
            { Word(std::u16string(1023, u'Q'), 1), Word(u"Z", 1), End(1) } },
        { "over-long keyword", "." + std::string(1100, 'G') + "\n", { BadKeyword(1) } },
        { "over-long full-width sharp line is cut", Sharp + std::string(1500, 'x') + "\nb",
            { SharpLine(std::u16string(1023, u'x'), 1), Nl(2), Word(u"B", 2), End(2) } },
        [] {
            std::string line;
            // These are 1100 characters in 2200 bytes. The limit of 1023 counts decoded units, not
            // bytes, and no character is split by the cut.
            for (int i = 0; i < 1100; ++i)
                line += Kan;
            return Case { "over-long double-byte sharp line is cut", Sharp + line + "\n",
                { SharpLine(std::u16string(1023, u'漢'), 1), Nl(2), End(2) } };
        }(),
        { "over-long four-slash line is cut", "////" + std::string(1500, 'y'),
            { SlashLine(std::u16string(1023, u'y'), 1), End(1) } },
        [] {
            std::string text;
            std::u16string joined;
            // The message is 3000 characters joined by 2999 line ends, 5999 units in all, far
            // beyond the 1023 at which words and sharp lines are cut. The 2999 line ends inside
            // raise the count from 1 to 3000, and the last one is read as NL at 3001.
            for (int i = 0; i < 3000; ++i) {
                text += A + "\n";
                joined += i ? u"\nあ" : u"あ";
            }
            return Case { "long message is kept whole", text, { Text(joined, 3000), Nl(3001), End(3001) } };
        }(),
    };

    for (const KeywordRow& row : Keywords) {
        // Lower case goes in while the table holds upper case, so each row also proves that the
        // match ignores case. The word behind it shows that the keyword took no character too
        // many.
        std::string lower = row.name;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        cases.push_back({ std::string("keyword ") + row.name, "." + lower + " w\n",
            { Tok(row.token, 1), Word(u"W", 1), Nl(2), End(2) } });
    }
    // A message line's end at every place within and across the eight-byte steps of its search.
    const struct {
        const char* name;
        std::string bytes;
        bool ended;  // a line end, not the end of the text
    } ends[] = { { "\\n", "\n", true }, { "\\r\\n", "\r\n", true }, { "\\r", "\r", true },
        { "the end", "", false }, { "a zero byte", std::string("\0m\n", 3), false } };
    // The first character takes two bytes, so the messages run from 2 to 19 bytes and their ends
    // fall on both sides of the boundaries at 8 and 16.
    for (int n = 0; n < 18; ++n) {
        for (const auto& end : ends) {
            std::u16string text = u"あ" + std::u16string(size_t(n), u'm');
            std::string bytes = A + std::string(size_t(n), 'm') + end.bytes;
            // A real line end is counted when read and uncounted when pushed back, which leaves 1.
            // At the end of the text or at a zero byte nothing was counted, so the push-back
            // leaves 0. The "m" behind the zero byte must not show up in the message.
            int line = end.ended ? 1 : 0;
            cases.push_back({ "message of " + std::to_string(n + 2) + " bytes ending with " + end.name, bytes,
                { Text(text, line), Nl(line + 1), End(line + 1) } });
        }
    }
    return cases;
}

// Keeps failure output readable: characters outside printable ASCII appear as their decimal codes,
// and output past 80 characters is cut.
std::string Describe(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += (c >= 0x20 && c < 0x7F) ? std::string(1, char(c)) : "\\u" + std::to_string(unsigned(c));
    return out.size() > 80 ? out.substr(0, 80) + "..." : out;
}

TEST(ScriptLexer, TokenSequences)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy: the sanitizer sees any read past the text.
        std::unique_ptr<char[]> bytes(new char[c.bytes.size()]);
        memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
        ScriptStateGroup group;
        group.LexStart(bytes.get(), c.bytes.size());

        // Set by a wrong token or an expected error. The tokens after that would only repeat the
        // same failure, so the loop ends and the check past the end is left out.
        bool failed = false;
        for (size_t i = 0; i < c.tokens.size() && !failed; ++i) {
            const Expected& want = c.tokens[i];
            SCOPED_TRACE("token " + std::to_string(i));
            // A fresh value for each token keeps the text of the one before from being taken for
            // this one's.
            ScriptTokenValue value;
            value.pointer = &group;
            if (want.token == Error) {
                try {
                    yylex(&value, &group);
                    ADD_FAILURE() << "no error raised";
                } catch (const ScriptError2& error) {
                    EXPECT_EQ(std::u16string(error.m_message), want.value);
                    EXPECT_EQ(error.m_line, uint32_t(want.line));
                }
                failed = true;
                continue;
            }
            int token = yylex(&value, &group);
            EXPECT_EQ(token, want.token);
            EXPECT_EQ(group.LexLine(), want.line);
            if (want.hasValue) {
                // A string must not be built from a null pointer, so a missing value is reported
                // here and the comparison is skipped.
                if (value.text == nullptr) {
                    ADD_FAILURE() << "no value";
                } else {
                    EXPECT_EQ(Describe(value.text), Describe(want.value));
                    // Describe may cut both sides to the same 80 characters, so the whole text is
                    // compared as well. A 1023-unit word needs this.
                    EXPECT_EQ(std::u16string(value.text), want.value);
                }
                bool inBuffer = value.text == ScriptTokenBuffer;
                // Sharp and slash lines lie in the shared ScriptTokenBuffer. Words and messages
                // must have storage of their own.
                EXPECT_EQ(inBuffer, token == ScriptToken::SHARPLINE || token == ScriptToken::SLASHLINE);
            } else {
                EXPECT_EQ(value.text, nullptr);
            }
            // The caller releases the text of these two kinds. A text in the shared buffer must
            // not be passed to FreeTokenText.
            if (token == ScriptToken::WORD || token == ScriptToken::TEXT)
                FreeTokenText(value.text);
            failed = token != want.token;
        }
        // Reading on after the end must answer End again and leave the line count alone.
        if (!failed && !c.tokens.empty() && c.tokens.back().token == ScriptToken::End) {
            ScriptTokenValue value;
            EXPECT_EQ(yylex(&value, &group), ScriptToken::End);
            EXPECT_EQ(yylex(&value, &group), ScriptToken::End);
            EXPECT_EQ(group.LexLine(), c.tokens.back().line);
        }
    }
}

TEST(ScriptLexer, KeywordTableOrder)
{
    // Stops the test on a size mismatch, since the loop indexes both tables with the same i.
    ASSERT_EQ(ScriptKeywordCount, int(std::size(Keywords)));
    for (int i = 0; i < ScriptKeywordCount; ++i) {
        std::u16string name;
        for (const char* p = Keywords[i].name; *p; ++p)
            name += char16_t(*p);
        // The token cases look keywords up by name and would pass in another order; comparing row
        // by row pins the order too.
        EXPECT_EQ(std::u16string(ScriptKeywordTable[i].name), name) << i;
        EXPECT_EQ(ScriptKeywordTable[i].token, Keywords[i].token) << i;
    }
}

class LexReader : public ::testing::Test {
protected:
    // Copies the text to a block of its exact size, held by the fixture because the tests go on
    // reading after Start returns. A test may call it again to begin a new text on the same group.
    void Start(const std::string& text)
    {
        m_bytes.reset(new char[text.size()]);
        memcpy(m_bytes.get(), text.data(), text.size());
        m_group.LexStart(m_bytes.get(), text.size());
    }

    // Takes the reader as a member pointer so that the plain and the comment-skipping one share
    // this loop. It stops at 0, the end of the text.
    std::string ReadAll(int (ScriptStateGroup::*reader)())
    {
        std::string out;
        for (int c; (c = (m_group.*reader)()) != 0;)
            out += char(c);
        return out;
    }

    // Declared before the group, so the bytes are destroyed after it.
    std::unique_ptr<char[]> m_bytes;
    ScriptStateGroup m_group;
};

TEST_F(LexReader, PushBackCountsLines)
{
    Start("a\nb");
    EXPECT_EQ(m_group.LexGetc(), 'a');
    EXPECT_EQ(m_group.LexGetc(), '\n');
    EXPECT_EQ(m_group.LexLine(), 2);
    // Pushing back a line end takes the count from 2 to 1, and reading it again restores 2.
    // Otherwise a lexer that looks one character ahead would count lines twice.
    m_group.LexUngetc('\n');
    EXPECT_EQ(m_group.LexLine(), 1);
    // The last character pushed back is read first, even one that was not in the text.
    m_group.LexUngetc('x');
    EXPECT_EQ(m_group.LexGetc(), 'x');
    EXPECT_EQ(m_group.LexGetc(), '\n');
    EXPECT_EQ(m_group.LexLine(), 2);
    EXPECT_EQ(m_group.LexGetc(), 'b');
    EXPECT_EQ(m_group.LexGetc(), 0);
}

TEST_F(LexReader, PushBackStackHoldsFourAndDropsMore)
{
    Start("z");
    // Four places are filled by 1 to 4 and the 5 is dropped. Reading takes them from the top,
    // 4321, and then goes on with the text.
    for (char c : std::string("12345"))
        m_group.LexUngetc(c);
    EXPECT_EQ(ReadAll(&ScriptStateGroup::LexGetc), "4321z");
}

TEST_F(LexReader, EndIsReadAgainAndAgain)
{
    Start("ab\r");
    EXPECT_EQ(ReadAll(&ScriptStateGroup::LexGetc), "ab\n");
    EXPECT_EQ(m_group.LexGetc(), 0);
    EXPECT_EQ(m_group.LexGetc(), 0);
    EXPECT_EQ(m_group.LexSkipLine(), 0);
    EXPECT_EQ(m_group.LexGetc(), 0);
    EXPECT_EQ(m_group.LexLine(), 2);
}

TEST_F(LexReader, NoCommentReader)
{
    Start("a/b//c d\r\ne//\n/");
    EXPECT_EQ(ReadAll(&ScriptStateGroup::LexGetcNoComment), "a/b\ne\n/");
    EXPECT_EQ(m_group.LexLine(), 3);
    // Here the comment runs into the end of the text, and the reader must answer 0 instead of
    // searching on.
    Start("x//never ends");
    EXPECT_EQ(ReadAll(&ScriptStateGroup::LexGetcNoComment), "x");
}

TEST_F(LexReader, SkipsAndLines)
{
    Start(" \t\r\n \tx \t\ny\nz");
    // LexSkipSpace crosses line ends and counts them, while LexSkipBlanks below stops in front of
    // one.
    m_group.LexSkipSpace();
    EXPECT_EQ(m_group.LexLine(), 2);
    EXPECT_EQ(m_group.LexGetc(), 'x');
    m_group.LexSkipBlanks();
    EXPECT_EQ(m_group.LexGetc(), '\n');
    // Starts at "y", passes the line end behind it and returns that line end, so the count goes
    // from 3 to 4 and "z" is next.
    EXPECT_EQ(m_group.LexSkipLine(), '\n');
    EXPECT_EQ(m_group.LexLine(), 4);
    EXPECT_EQ(m_group.LexGetc(), 'z');
}

TEST_F(LexReader, RunsAreCutToTheirBuffer)
{
    Start("123456x");
    char digits[4];
    // Four bytes hold three digits and the terminator. The digits 456 are read and dropped, so the
    // next character is "x" and not the rest of the number.
    m_group.LexReadDigits(digits, sizeof digits);
    EXPECT_STREQ(digits, "123");
    EXPECT_EQ(m_group.LexGetc(), 'x');

    Start("Ab_@9-");
    char ident[16];
    // The readers keep the case as written, unlike the WORD tokens of yylex.
    m_group.LexReadIdent(ident, sizeof ident);
    EXPECT_STREQ(ident, "Ab_@9");
    EXPECT_EQ(m_group.LexGetc(), '-');

    Start("abcdef");
    char16_t wide[3];
    // The size counts units, not bytes: 3 leaves room for "ab" and the terminator, and the rest of
    // the name is still consumed.
    m_group.LexIdentToken(wide, 3);
    EXPECT_EQ(std::u16string(wide), u"ab");
    EXPECT_EQ(m_group.LexGetc(), 0);
}

TEST(ScriptError, FormatsAndCuts)
{
    ScriptError2 error(42, u"%s(%d)", u"ラベル", 7);
    EXPECT_EQ(error.m_line, 42u);
    EXPECT_EQ(std::u16string(error.m_message), u"ラベル(7)");

    std::u16string longText(3000, u'm');
    // Of the 3000 units 1023 remain, so an over-long argument shortens the message instead of
    // running past its end.
    ScriptError2 cut(1, u"%s", longText.c_str());
    EXPECT_EQ(std::u16string(cut.m_message), longText.substr(0, 1023));
}

}
