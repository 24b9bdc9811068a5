/*
 * Compiles short scripts held in memory and compares the resulting node lists, written out as
 * text, with expected ones. Tables of scripts feed loops that build a group, call Compile, and
 * turn its list into strings through DescribeAll and Describe. Failing scripts are checked through
 * the thrown record, the captured debug output and the nodes left in the list. The later tests
 * count pool and arena records before and after, to show where nodes and operands live and that
 * they are given back. LiveVariables is shared by all groups, since compiling declares variables
 * there, so tests that compare it need it empty at the start.
 */
#include "script_test_util.h"

#include "platform/debug.h"
#include "script/compiler.h"
#include "script/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef MORUN_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace ScriptTest;
using TextScript::ScriptStateGroup;
using TextScript::ScriptStateNode;

namespace {

// Adds nothing but its own dynamic type, which lets a dynamic_cast tell these nodes from plain
// ScriptStateNode objects.
class MadeNode : public ScriptStateNode {
};

// Makes its own node type, as the game does, and counts what it made.
class FactoryGroup : public ScriptStateGroup {
public:
    ScriptStateNode* NewNode() override
    {
        auto* node = new MadeNode;
        node->m_owner = this;
        node->m_line = static_cast<uint16_t>(LexLine());
        ++made;
        return node;
    }
    // Counts calls, so comparing it with m_count shows whether a node reached the list by another
    // way.
    int made { 0 };
};

// Gives each kind a fixed name for the expected strings. RETURN, MESSAGE and PAGEBREAK are also
// covered, although scripts do not write them as dotted commands.
const char* KindName(uint8_t kind)
{
    switch (kind) {
    case CommandReturn: return "RETURN";
    case CommandMessage: return "MESSAGE";
    case CommandGRP: return "GRP";
    case CommandCHR: return "CHR";
    case CommandCHL: return "CHL";
    case CommandLAB: return "LAB";
    case CommandWAV: return "WAV";
    case CommandPST: return "PST";
    case CommandSEL: return "SEL";
    case CommandRMS: return "RMS";
    case CommandCLM: return "CLM";
    case CommandLGR: return "LGR";
    case CommandVOI: return "VOI";
    case CommandJMP: return "JMP";
    case CommandRJP: return "RJP";
    case CommandPJP: return "PJP";
    case CommandRSP: return "RSP";
    case CommandRST: return "RST";
    case CommandRSX: return "RSX";
    case CommandSFS: return "SFS";
    case CommandDON: return "DON";
    case CommandDOF: return "DOF";
    case CommandTOF: return "TOF";
    case CommandIVG: return "IVG";
    case CommandSSL: return "SSL";
    case CommandEND: return "END";
    case CommandEND1: return "END1";
    case CommandEND2: return "END2";
    case CommandSED: return "SED";
    case CommandDGR: return "DGR";
    case CommandPageBreak: return "PAGEBREAK";
    case CommandFLS: return "FLS";
    case CommandS1A: return "S1A";
    case CommandS1B: return "S1B";
    case CommandS1M: return "S1M";
    case CommandS2A: return "S2A";
    case CommandS2B: return "S2B";
    case CommandS2M: return "S2M";
    }
    // A kind without a case becomes "?", so it shows up as a text mismatch instead of stopping the
    // test.
    return "?";
}

// "KIND line [op c] [page n] [params a|b]", with message line ends shown as "\n".
std::string Describe(const ScriptStateNode& node)
{
    // The kind and the line are always written; the operator, page and operands follow only when
    // the node has them.
    std::string out = std::string(KindName(node.m_kind)) + " " + std::to_string(node.m_line);
    // Zero means no operator; otherwise the value is the character itself, such as '=' or '<'.
    if (node.m_operator)
        out += std::string(" op ") + char(node.m_operator);
    // Page 0 means not numbered and prints nothing. The failed compile below relies on this: its
    // page breaks read "PAGEBREAK 2" with no page.
    if (node.m_page)
        out += " page " + std::to_string(node.m_page);
    // Follows the cells in operand order, so the cells SCORE and 10 become " [SCORE|10]". A node
    // without cells gets no brackets at all.
    for (ParamCell* cell = node.m_parameters; cell; cell = cell->m_next) {
        out += cell == node.m_parameters ? " [" : "|";
        std::string text = Utf8(cell->m_value->m_value);
        // Ends because the replacement is a backslash and an n, which holds no line feed to be
        // found again.
        for (size_t at; (at = text.find('\n')) != std::string::npos;)
            text.replace(at, 1, "\\n");
        out += text;
        // These two checks run for each operand that is described, so any test that prints a list
        // also verifies that its cells hold a single value of type 1.
        EXPECT_EQ(cell->m_value->m_type, 1u);
        EXPECT_EQ(cell->m_secondValue, nullptr);
        // Only the last cell closes the bracket that the first one opened.
        if (!cell->m_next)
            out += "]";
    }
    return out;
}

// Walks from Head through Next, so the order of the strings is list order and the closing RETURN
// node is included.
std::vector<std::string> DescribeAll(const ScriptStateGroup& group)
{
    std::vector<std::string> out;
    for (ScriptStateNode* node = group.Head(); node; node = node->Next())
        out.push_back(Describe(*node));
    return out;
}

// Mostly used to push a command down to a known line; a count of 0 gives an empty string.
std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Kept as raw bytes so it can be joined to scripts that are already encoded. A line beginning with
// it counts as blank when it has a line end, and is a syntax error when the text stops before one.
const std::string Sharp = "\x81\x94";

// One script and the whole node list it must give, the end node included.
struct CompileCase {
    const char* name;
    // Encoded bytes rather than UTF-16. A std::string carries its length, so scripts may contain
    // NUL bytes.
    std::string script;
    // In the form that Describe writes, compared as a whole, so an extra node fails as well as a
    // missing one.
    std::vector<std::string> nodes;
};

std::vector<CompileCase> CompileCases()
{
    return {
        { "empty file", "", { "RETURN 1" } },
        { "one blank line", "\n", { "PAGEBREAK 2 page 1", "RETURN 2" } },
        { "a command on line n gets n + 1", Repeat(".DOF\n", 9) + ".GRP X\n",
            { "DOF 2", "DOF 3", "DOF 4", "DOF 5", "DOF 6", "DOF 7", "DOF 8", "DOF 9", "DOF 10", "GRP 11 [X]",
                "RETURN 11" } },
        { "a message on lines 10 to 12 gets 13",
            Repeat(".DOF\n", 9) + Sjis(u"あ\nい\nう\n") + ".TOF\n",
            { "DOF 2", "DOF 3", "DOF 4", "DOF 5", "DOF 6", "DOF 7", "DOF 8", "DOF 9", "DOF 10",
                "MESSAGE 13 [あ\\nい\\nう]", "TOF 14", "RETURN 14" } },
        { "full-width space begins a message", Sjis(u"　あ\n"), { "MESSAGE 2 [　あ]", "RETURN 2" } },
        { "an indented line after a message is its own", Sjis(u"あ\n い\n"),
            { "MESSAGE 2 [あ]", "MESSAGE 3 [い]", "RETURN 3" } },
        { "a last message without a line end compiles", Sjis(u"あ"), { "MESSAGE 1 [あ]", "RETURN 1" } },
        { "a command between messages makes no page", Sjis(u"あ\n.DOF\nい\n"),
            { "MESSAGE 2 [あ]", "DOF 3", "MESSAGE 4 [い]", "RETURN 4" } },
        { "a comment line between messages is a page", Sjis(u"あ\n// note\nい\n"),
            { "MESSAGE 2 [あ]", "PAGEBREAK 3 page 1", "MESSAGE 4 [い]", "RETURN 4" } },
        { "every kind of blank line makes one page",
            Sjis(u"あ\n\n  \t\n// c\n/// c\n") + Sharp + " x\n//// y\n" + Sjis(u"い\nう\n"),
            // The page break is made after the next token: the message ending on line 9.
            { "MESSAGE 2 [あ]", "PAGEBREAK 9 page 1", "MESSAGE 10 [い\\nう]", "RETURN 10" } },
        { "a page at the start of the file", Sjis(u"\nあ\n"),
            { "PAGEBREAK 2 page 1", "MESSAGE 3 [あ]", "RETURN 3" } },
        { "a page break before a command takes the command's line", "\n\n\n.GRP A\n",
            { "PAGEBREAK 4 page 1", "GRP 5 [A]", "RETURN 5" } },
        { "a page break at the end takes the last line", "\n\n",
            { "PAGEBREAK 3 page 1", "RETURN 3" } },
        { "pages are numbered in order", Sjis(u"あ\n\nい\n\n\nう\n\n"),
            { "MESSAGE 2 [あ]", "PAGEBREAK 3 page 1", "MESSAGE 4 [い]", "PAGEBREAK 6 page 2", "MESSAGE 7 [う]",
                "PAGEBREAK 8 page 3", "RETURN 8" } },
        { "at sign with a name is a voice", "@v001\n@ V002\n", { "VOI 2 [V001]", "VOI 3 [V002]", "RETURN 3" } },
        { "CR LF and lone CR count like LF", Sjis(u"あ\r\nい\r\n\r\n.GRP A\r.GRP B\r\n"),
            { "MESSAGE 3 [あ\\nい]", "PAGEBREAK 4 page 1", "GRP 5 [A]", "GRP 6 [B]", "RETURN 6" } },
        { "a header is skipped", std::string(1, '\0') + std::string(127, '\n') + ".GRP A\n",
            { "GRP 2 [A]", "RETURN 2" } },
        { "the text ends at a NUL", std::string(".GRP A\n\0.GRP B\n", 15), { "GRP 2 [A]", "RETURN 2" } },
        { "lines wrap at 65536", std::string(65534, '\n') + ".GRP A\n",
            { "PAGEBREAK 65535 page 1", "GRP 0 [A]", "RETURN 0" } },
    };
}

// Runs each table row through a group of its own, so neither lines, pages nor the count of made
// nodes carry over from the row before.
TEST(ScriptCompiler, ScriptsCompileToNodes)
{
    for (const CompileCase& c : CompileCases()) {
        // Adds the row's name to any failure inside the loop body, as all rows share the same
        // checks.
        SCOPED_TRACE(c.name);
        FactoryGroup group;
        // Data and size are passed instead of a C string, so bytes after an embedded NUL are
        // handed over too. An exception here ends the test, and later rows do not run.
        ASSERT_NO_THROW(group.Compile(c.script.data(), c.script.size(), u"test.txt"));
        EXPECT_EQ(DescribeAll(group), c.nodes);
        // Every node, the end node included, comes from the group's factory.
        EXPECT_EQ(group.made, group.m_count);
        for (ScriptStateNode* node = group.Head(); node; node = node->Next())
            EXPECT_NE(dynamic_cast<MadeNode*>(node), nullptr);
        // There is no fixture here, so the shared table is emptied by hand after each script.
        LiveVariables.Clear();
    }
}

// The second command directly follows the seven given bytes in memory, with no NUL between them,
// so reading past the size would add a "GRP 3 [B]" node.
TEST(ScriptCompiler, CompilesOnlyTheGivenBytes)
{
    const std::string text = ".GRP A\n.GRP B\n";
    ScriptStateGroup group;
    // 7 is the length of ".GRP A" with its line end.
    group.Compile(text.data(), 7, u"test.txt");
    EXPECT_EQ(DescribeAll(group), (std::vector<std::string> { "GRP 2 [A]", "RETURN 2" }));
    EXPECT_EQ(Utf8(group.FileName()), "test.txt");
}

// Pages are numbered over the whole list, also when a compile appends to nodes already there; a
// compile that fails numbers none of the nodes it made.
TEST(ScriptCompiler, PagesAreNumberedInListOrder)
{
    // Gives four nodes, with pages 1 and 2; the second script adds four more. Lines start again
    // with each compile, while page numbers go on, so the break in the second script is page 3.
    const std::string first = "\n.GRP A\n\n";
    const std::string second = ".GRP B\n\n.GRP C\n";
    ScriptStateGroup group;
    group.Compile(first.data(), first.size(), u"a.txt");
    group.Compile(second.data(), second.size(), u"b.txt");
    EXPECT_EQ(DescribeAll(group),
        (std::vector<std::string> { "PAGEBREAK 2 page 1", "GRP 3 [A]", "PAGEBREAK 4 page 2", "RETURN 4",
            "GRP 2 [B]", "PAGEBREAK 3 page 3", "GRP 4 [C]", "RETURN 4" }));

    // Makes a page break, a GRP and another page break before the GRP without an operand fails.
    // With the eight nodes already there, that leaves 8 + 3 = 11.
    const std::string broken = "\n.GRP D\n\n.GRP\n";
    DebugCapture capture;
    EXPECT_THROW(group.Compile(broken.data(), broken.size(), u"c.txt"), ExceptionHandle);
    std::vector<std::string> nodes = DescribeAll(group);
    // Must stop the test on a mismatch, because the indexes and the iterator offset below reach
    // into the vector.
    ASSERT_EQ(nodes.size(), 11u);
    // The nodes of the earlier compiles keep their lines and pages after the failure.
    EXPECT_EQ(nodes[3], "RETURN 4");
    EXPECT_EQ(nodes[5], "PAGEBREAK 3 page 3");
    // The list ends without a RETURN, as the failed compile never got to its end node.
    EXPECT_EQ(std::vector<std::string>(nodes.begin() + 8, nodes.end()),
        (std::vector<std::string> { "PAGEBREAK 2", "GRP 3 [D]", "PAGEBREAK 4" }));
}

// Every keyword with each of its operand forms; line i of the script gives the i-th node.
struct KeywordLine {
    // UTF-16 so operands can be written in Japanese; the joined script is encoded once, before
    // compiling.
    std::u16string source;
    std::string node; // without the line
};

const KeywordLine KeywordLines[] = {
    { u".GRP BG01", "GRP [BG01]" },
    { u".GRP BG01 bg02", "GRP [BG01|BG02]" },
    { u".grp lower", "GRP [LOWER]" },
    { u".CHR ch01", "CHR [CH01]" },
    { u".CHL cl01", "CHL [CL01]" },
    { u".LAB here", "LAB [HERE]" },
    { u".WAV bgm01", "WAV [BGM01]" },
    { u".PST score = 10", "PST op = [SCORE|10]" },
    { u".PST score + 1", "PST op + [SCORE|1]" },
    { u".PST count - 2", "PST op - [COUNT|2]" },
    { u".SEL yes はい", "SEL [YES|はい]" },
    { u".RMS あいう", "RMS [あいう]" },
    { u".CLM かき", "CLM [かき]" },
    { u".LGR lg01", "LGR [LG01]" },
    { u".VOI v001", "VOI [V001]" },
    { u"@v002", "VOI [V002]" },
    { u".FLS f1", "FLS [F1]" },
    { u".JMP there", "JMP [THERE]" },
    { u".RJP r1", "RJP [R1]" },
    { u".PJP flag1 = 3 target", "PJP op = [FLAG1|3|TARGET]" },
    { u".PJP flag2 < other target", "PJP op < [FLAG2|OTHER|TARGET]" },
    { u".PJP flag3 > 0 target", "PJP op > [FLAG3|0|TARGET]" },
    { u".RSP resetme", "RSP [RESETME]" },
    { u".RST a", "RST [A]" },
    { u".RSX B", "RSX [B]" },
    { u".SFS 1", "SFS [1]" },
    { u".DON donvar", "DON [DONVAR]" },
    { u".DOF", "DOF" },
    { u".TOF", "TOF" },
    { u".IVG turn", "IVG [TURN]" },
    { u".SSL 2", "SSL [2]" },
    { u".END", "END" },
    { u".END 1", "END [1]" },
    { u".END1", "END1" },
    { u".END1 x", "END1 [X]" },
    { u".END2", "END2" },
    { u".END2 y", "END2 [Y]" },
    { u".SED", "SED" },
    { u".DGR d1", "DGR [D1]" },
    { u".S1A s1", "S1A [S1]" },
    { u".S1B s2", "S1B [S2]" },
    { u".S1M", "S1M" },
    { u".S2A s3", "S2A [S3]" },
    { u".S2B s4", "S2B [S4]" },
    { u".S2M", "S2M" },
};

// Both tests compare the whole variable table, so they run on the shared fixture instead of a
// plain TEST.
class ScriptCompilerKeywords : public ScriptFixture {
};

// Joins all rows into one script and works out the expected list alongside it, so each keyword is
// also compiled in the middle of others.
TEST_F(ScriptCompilerKeywords, EveryKeywordMakesItsNode)
{
    std::u16string script;
    std::vector<std::string> expected;
    // Counted up before use: the first row takes 2, because its node is made after its line end.
    int line = 1;
    for (const KeywordLine& row : KeywordLines) {
        script += row.source + u"\n";
        std::string node = row.node;
        // Splits at the first space only, to put the line between the kind and the rest. "PST op =
        // [SCORE|10]" becomes "PST", the line, and " op = [SCORE|10]"; "DOF" has no space and gets
        // an empty rest.
        size_t space = node.find(' ');
        std::string kind = node.substr(0, space);
        std::string rest = space == std::string::npos ? "" : node.substr(space);
        expected.push_back(kind + " " + std::to_string(++line) + rest);
    }
    // The end node shares the line of the last command, as nothing is read after its line end.
    expected.push_back("RETURN " + std::to_string(line));

    // Every keyword of the lexer's table appears.
    for (const ScriptKeyword& keyword : ScriptKeywordTable) {
        std::u16string name = keyword.name;
        bool found = false;
        for (const KeywordLine& row : KeywordLines) {
            // Drops the leading dot and stops before the first space: ".GRP BG01" has its space at
            // 4, so 3 characters are taken. Without a space, npos - 1 is still far beyond the
            // text, and substr takes all that is left, as in ".DOF".
            std::u16string command = row.source.substr(1, row.source.find(u' ') - 1);
            // Case is ignored because the table also has a lower-case row.
            found = found || EqualsIgnoreCase16(command, name);
        }
        EXPECT_TRUE(found) << Utf8(name);
    }

    std::string bytes = Sjis(script);
    ScriptStateGroup group;
    group.Compile(bytes.data(), bytes.size(), u"test.txt");
    EXPECT_EQ(DescribeAll(group), expected);

    // PJP declares its variable and a named value, PST, RSP and DON their variable; numbers,
    // labels and other operands declare nothing.
    EXPECT_EQ(Variables(LiveVariables),
        (std::map<std::string, int32_t> { { "COUNT", 0 }, { "DONVAR", 0 }, { "FLAG1", 0 }, { "FLAG2", 0 },
            { "FLAG3", 0 }, { "OTHER", 0 }, { "RESETME", 0 }, { "SCORE", 0 } }));
}

// Compiling declares names but runs nothing, so the "+ 1" has no effect and SCORE stays 7. The
// script writes it in lower case and still reaches the same entry; only OTHER is new and starts at
// 0.
TEST_F(ScriptCompilerKeywords, DeclaringKeepsExistingValues)
{
    LiveVariables.Set(u"SCORE", 7);
    const std::string text = ".PST score + 1\n.PJP score = other L\n";
    ScriptStateGroup group;
    group.Compile(text.data(), text.size(), u"test.txt");
    EXPECT_EQ(Variables(LiveVariables), (std::map<std::string, int32_t> { { "OTHER", 0 }, { "SCORE", 7 } }));
}

// One script that must fail, with the state expected in each place the failure can be seen.
struct BrokenCase {
    const char* name;
    std::string script;
    std::u16string message;
    // The line in the thrown record, which can differ from the one in the debug text: many errors
    // print -1 there and have the true line only here.
    int line;
    // The whole captured output with its line end, so a second message would fail the case.
    std::u16string debugLine;
    int nodesLeft; // nodes in the list after the failure
    // The default lets the rows leave it out; only the case with the long name sets it.
    std::u16string fileName = u"test.txt";
};

// Longer than a debug line can be, so the cut falls inside the name and the error text behind it
// is never printed.
const std::u16string LongName(150, u'n');

std::vector<BrokenCase> BrokenCases()
{
    return {
        { "a last command line without a line end", ".GRP A", u"syntax error", 1, u"test.txt(-1): syntax error\n", 0 },
        { "a missing operand", "\n.GRP\n", u"syntax error", 3, u"test.txt(-1): syntax error\n", 1 },
        { "SSL without an operand", ".SSL\n", u"syntax error", 2, u"test.txt(-1): syntax error\n", 0 },
        { "an operand too many", Sjis(u"あ\n.GRP A B C\n"), u"syntax error", 2, u"test.txt(-1): syntax error\n", 1 },
        { "a word where a message belongs", ".SEL L1 NOTTEXT\n", u"syntax error", 1, u"test.txt(-1): syntax error\n", 0 },
        { "a wrong comparison", ".PJP A ! 1 L\n", u"syntax error", 1, u"test.txt(-1): syntax error\n", 0 },
        { "a comparison in an assignment", ".PST A < 1\n", u"syntax error", 1, u"test.txt(-1): syntax error\n", 0 },
        { "a word without a command", "ABC\n", u"syntax error", 1, u"test.txt(-1): syntax error\n", 0 },
        { "a stray slash after a page", "\n/\n", u"syntax error", 2, u"test.txt(-1): syntax error\n", 1 },
        { "a blank after the dot", ". GRP A\n", u"syntax error", 1, u"test.txt(-1): syntax error\n", 0 },
        { "a full-width sharp line at the end", Sharp + "x", u"syntax error", 1, u"test.txt(-1): syntax error\n", 0 },
        { "a four-slash line at the end", "////x", u"syntax error", 1, u"test.txt(-1): syntax error\n", 0 },
        { "an unknown keyword", ".DOF\n\n.XYZ A\n", u"コマンド名が違います。", 3,
            u"test.txt(3): Compile Error: コマンド名が違います。\n", 1 },
        { "a keyword with a letter attached", ".GRPX A\n", u"コマンド名が違います。", 1,
            u"test.txt(1): Compile Error: コマンド名が違います。\n", 0 },
        { "a two-letter RST operand", ".DOF\n.RST AB\n", u"変数名は１文字にして下さい", 3,
            u"test.txt(-1): 変数名は１文字にして下さい\n", 1 },
        { "a two-letter RSX operand", ".RSX\t12\n", u"変数名は１文字にして下さい", 2,
            u"test.txt(-1): 変数名は１文字にして下さい\n", 0 },
        { "a debug line too long is cut at its end", ".GRP\n", u"syntax error", 2,
            LongName.substr(0, 126) + u"\n", 0, LongName },
    };
}

class ScriptCompilerErrors : public ScriptFixture {
};

// Catches the record by hand, as EXPECT_THROW would not let its fields be compared.
TEST_F(ScriptCompilerErrors, BrokenScriptsStopWithTheirError)
{
    for (const BrokenCase& c : BrokenCases()) {
        SCOPED_TRACE(c.name);
        ScriptStateGroup group;
        DebugCapture capture;
        // Without the flag, a script that compiled after all would skip the checks in the handler
        // and go unnoticed there.
        bool thrown = false;
        try {
            group.Compile(c.script.data(), c.script.size(), c.fileName.c_str());
        } catch (const ExceptionHandle& record) {
            thrown = true;
            // The record keeps up to 255 characters of the name. The 150 of LongName fit, so here
            // it is whole even though the debug line is cut after 126.
            EXPECT_EQ(Utf8(record.Source), Utf8(c.fileName.substr(0, 255)));
            EXPECT_EQ(record.Line, c.line);
            EXPECT_EQ(record.Type, 0);
            EXPECT_EQ(Utf8(record.Message), Utf8(c.message));
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(Utf8(capture.Text()), Utf8(c.debugLine));
        // The count must agree with the nodes still linked after the failure.
        EXPECT_EQ(group.m_count, c.nodesLeft);
        // The group dies at the end of each round, so a pointer left here would dangle.
        EXPECT_EQ(CompilingScriptGroup, nullptr);
    }
}

TEST_F(ScriptCompilerErrors, AScriptErrorIsKeptAsTheLastCompileError)
{
    const std::string text = "\n\n.nope\n";
    ScriptStateGroup group;
    DebugCapture capture;
    EXPECT_THROW(group.Compile(text.data(), text.size(), u"a.txt"), ExceptionHandle);
    EXPECT_EQ(group.LastCompileError().m_line, 3u);
    EXPECT_EQ(Utf8(group.LastCompileError().m_message), "コマンド名が違います。");
}

TEST_F(ScriptCompilerErrors, ARejectedRstDeclaresNothingAndLeavesNoNode)
{
    // The PST before it has declared its variable; the RST node is dropped with its operand.
    const std::string text = ".PST V = 1\n.RST XY\n";
    ScriptStateGroup group;
    DebugCapture capture;
    EXPECT_THROW(group.Compile(text.data(), text.size(), u"a.txt"), ExceptionHandle);
    // No RETURN follows, as the compile stopped before the end node.
    EXPECT_EQ(DescribeAll(group), (std::vector<std::string> { "PST 2 op = [V|1]" }));
    // V is 0 and not 1: the declaration happens while compiling, the assignment only when the node
    // runs.
    EXPECT_EQ(Variables(LiveVariables), (std::map<std::string, int32_t> { { "V", 0 } }));
}

// Takes five nodes from the pool: a root, two children and two siblings. It frees one sibling and
// one child on their own, then the root with what still hangs on it, and expects the free count to
// be back where it was.
TEST(ScriptNodes, ParameterTreesAreFreedWhole)
{
    FixHeapChunk* chunk = ParamNodePool.ChunkAt(0);
    // Read before the first allocation, as it is the value the end of the test compares with.
    uint32_t before = chunk->FreeCount();
    ParamNode* left = NewParamNode(1, u"l", nullptr, nullptr);
    ParamNode* right = NewParamNode(1, u"r", nullptr, nullptr);
    ParamNode* root = NewParamNode(1, u"root", left, right);
    EXPECT_EQ(left->m_parent, root);
    EXPECT_EQ(right->m_parent, root);
    root->m_nextSibling = NewParamNode(1, u"s1", nullptr, nullptr);
    root->m_nextSibling->m_nextSibling = NewParamNode(2, u"s2", nullptr, nullptr);
    // Linking by plain assignment does not set the parent, unlike the children passed to
    // NewParamNode, so it is set here.
    root->m_nextSibling->m_parent = root;

    ParamNode* sibling = root->m_nextSibling;
    // Taking out the first sibling must close the gap, leaving "s2" as the next one, and cut the
    // link back to the root.
    ParamNode::Unlink(root, sibling);
    EXPECT_EQ(sibling->m_parent, nullptr);
    EXPECT_EQ(Utf8(root->m_nextSibling->m_value), "s2");
    sibling->Destroy();

    // The same call also takes out a child, and then clears the slot that held it.
    ParamNode::Unlink(root, right);
    EXPECT_EQ(root->m_secondChild, nullptr);
    EXPECT_EQ(right->m_parent, nullptr);
    right->Destroy();

    // The left child and "s2" are still attached, so both must be freed here for the count to
    // match.
    root->Destroy();
    EXPECT_EQ(chunk->FreeCount(), before);
}

// A node of the arena deleted on its own leaves the list alone; the pool records it was given go
// back to their pools, and its own memory is off limits to the address sanitizer.
TEST(ScriptNodes, ANodeDroppedBeforeLinkingLeavesTheListAlone)
{
    FixHeapChunk* cells = ParamCellPool.ChunkAt(0);
    FixHeapChunk* values = ParamNodePool.ChunkAt(0);
    const uint32_t freeCells = cells->FreeCount();
    const uint32_t freeValues = values->FreeCount();
    ScriptStateGroup group;
    const std::string text = ".GRP A\n";
    group.Compile(text.data(), text.size(), u"a.txt");
    ScriptRecordArena& arena = group.RecordArena();
    // Comes from the factory but is not linked: only the compiled nodes are in the list.
    ScriptStateNode* loose = group.NewNode();
    EXPECT_TRUE(arena.Holds(loose));
    // Without an arena argument the cell is taken from the pool, like the value.
    loose->AddParam(NewParamNode(1, u"x", nullptr, nullptr));
    char16_t* word = arena.CopyText(u"y", 1);
    ParamNode* value = ArenaParamNode(arena, 1, word);
    // Passing the arena puts this cell there as well, so the operand costs the pools nothing.
    loose->AddParam(value, arena);
    // The second operand's cell, fetched now because the node cannot be read after the delete.
    ParamCell* cell = loose->m_parameters->m_next;
    // One less and not two, although the node has two operands.
    EXPECT_EQ(cells->FreeCount(), freeCells - 1);
    EXPECT_EQ(values->FreeCount(), freeValues - 1);
    delete loose;
    EXPECT_EQ(cells->FreeCount(), freeCells);
    EXPECT_EQ(values->FreeCount(), freeValues);
#ifdef MORUN_ARENA_ASAN
    // The pointers serve only as addresses here; what they pointed to is gone.
    for (const void* retired : { static_cast<const void*>(loose), static_cast<const void*>(cell),
             static_cast<const void*>(value), static_cast<const void*>(word) })
        EXPECT_TRUE(__asan_address_is_poisoned(retired));
#else
    (void)cell;
#endif
    EXPECT_EQ(DescribeAll(group), (std::vector<std::string> { "GRP 2 [A]", "RETURN 2" }));
}

}

namespace {

// A node factory that runs dry after a number of nodes, as an exhausted pool does.
class DryGroup : public ScriptStateGroup {
public:
    explicit DryGroup(int nodes) : m_left(nodes) {}
    // Counts down on each call: with 2 the first two calls give nodes, and from the third on the
    // result is null, also after m_left has gone below zero.
    ScriptStateNode* NewNode() override { return m_left-- > 0 ? ScriptStateGroup::NewNode() : nullptr; }

private:
    int m_left;
};

// Gives the tests that run out of memory or count records a suite name; the behaviour is the
// fixture's.
class ScriptCompilerMemory : public ScriptFixture {
};

// Running out of nodes mid-script, or for the end node, is the parser's fatal error.
TEST_F(ScriptCompilerMemory, ExhaustedPoolsAreAFatalCompileError)
{
    // Needs four nodes, three commands and the end. Limits 0 to 3 therefore fail at each possible
    // node, and 4 would let the compile succeed.
    const std::string text = ".DOF\n.GRP A\n.GRP B\n";
    const struct {
        int nodes;
        int line;
    } cases[] = { { 0, 2 }, { 1, 3 }, { 2, 4 }, { 3, 4 } };  // the line the lexer has reached
    for (const auto& c : cases) {
        DryGroup group(c.nodes);
        DebugCapture capture;
        bool thrown = false;
        try {
            group.Compile(text.data(), text.size(), u"dry.txt");
        } catch (const ExceptionHandle& record) {
            thrown = true;
            // The limit is added to the message because this loop has no trace for its cases.
            EXPECT_EQ(Utf8(record.Source), "dry.txt") << c.nodes;
            EXPECT_EQ(record.Line, c.line) << c.nodes;
            EXPECT_EQ(record.Type, 0);
            EXPECT_EQ(Utf8(record.Message), "memory exhausted");
        }
        EXPECT_TRUE(thrown) << c.nodes;
        EXPECT_EQ(Utf8(capture.Text()), "dry.txt(-1): memory exhausted\n");
        // The nodes made before the failure stay linked, and the failed one is not counted.
        EXPECT_EQ(group.m_count, c.nodes);
        // Has to be reset on this path too, before the local group is destroyed.
        EXPECT_EQ(CompilingScriptGroup, nullptr);
    }
}

// A script's nodes, cells, values and texts are records of its group's arena, none a pool block or
// a heap string; the teardown gives the pools back exactly what the game's code lent them.
TEST_F(ScriptCompilerMemory, CompiledRecordsLiveInTheGroupsArena)
{
    const std::string text = Sjis(u"あ\nい\n\n.SEL L1 ") + Sjis(u"「はい」\n.PST F = 1\n.GRP A B\n.DOF\n");
    // The free counts are taken before the group exists, so that they show what it borrows and
    // gives back.
    FixHeapChunk* cells = ParamCellPool.ChunkAt(0);
    FixHeapChunk* values = ParamNodePool.ChunkAt(0);
    FixHeapChunk* nodes = NodePool.ChunkAt(0);
    const uint32_t freeCells = cells->FreeCount();
    const uint32_t freeValues = values->FreeCount();
    const uint32_t freeNodes = nodes->FreeCount();

    // On the heap so that its teardown can happen before the last counts are read.
    auto* group = new ScriptStateGroup;
    group->Compile(text.data(), text.size(), u"a.txt");
    ASSERT_EQ(DescribeAll(*group), (std::vector<std::string> { "MESSAGE 3 [あ\\nい]", "PAGEBREAK 4 page 1",
        "SEL 5 [L1|「はい」]", "PST 6 op = [F|1]", "GRP 7 [A|B]", "DOF 8", "RETURN 8" }));
    // Straight after the compile nothing has been taken from the three pools.
    EXPECT_EQ(cells->FreeCount(), freeCells);
    EXPECT_EQ(values->FreeCount(), freeValues);
    EXPECT_EQ(nodes->FreeCount(), freeNodes);

    ScriptRecordArena& arena = group->RecordArena();
    // Seven nodes, RETURN included. The operands also come to seven: one for the message and two
    // each for SEL, PST and GRP. PAGEBREAK, DOF and RETURN have none. Each operand takes one cell,
    // one value and one text.
    EXPECT_EQ(arena.Count(ScriptRecordArena::Node), 7u);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Cell), 7u);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Value), 7u);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Text), 7u);
    for (ScriptStateNode* node = group->Head(); node; node = node->Next()) {
        EXPECT_TRUE(arena.Holds(node));
        for (ParamCell* cell = node->m_parameters; cell; cell = cell->m_next) {
            EXPECT_TRUE(arena.Holds(cell));
            EXPECT_TRUE(arena.Holds(cell->m_value));
            EXPECT_TRUE(cell->m_value->m_inArena);
            // The characters are checked as well as the value that points to them.
            EXPECT_TRUE(arena.Holds(cell->m_value->m_value));
        }
    }

    // A value and a cell from the pools, given to a node of the arena, go back with the group.
    group->Head()->AddParam(NewParamNode(1, u"extra", nullptr, nullptr));
    // The added operand takes one cell and one value from the pools, though its node is an arena
    // record.
    EXPECT_EQ(cells->FreeCount(), freeCells - 1);
    EXPECT_EQ(values->FreeCount(), freeValues - 1);
    // Must release pool records hanging on arena nodes too, not just drop the arena's memory.
    delete group;
    EXPECT_EQ(cells->FreeCount(), freeCells);
    EXPECT_EQ(values->FreeCount(), freeValues);
    EXPECT_EQ(nodes->FreeCount(), freeNodes);
}

// An arena that runs out of any kind of record, at any point of a line, stops the compile with
// the parser's error at the line the lexer has reached, and keeps the nodes made before.
TEST_F(ScriptCompilerMemory, AnArenaThatRunsOutIsAFatalCompileError)
{
    // Needs four nodes with the end node, and three each of texts, values and cells: A, B and the
    // message.
    const std::string text = ".DOF\n.GRP A B\n" + Sjis(u"あ\n");
    const struct {
        ScriptRecordArena::Kind kind;
        size_t limit;
        int line;
        int nodesLeft;
    } cases[] = {
        { ScriptRecordArena::Node, 0, 2, 0 },   // the first node
        { ScriptRecordArena::Node, 3, 4, 3 },   // the end node
        { ScriptRecordArena::Text, 0, 2, 1 },   // the lexer's first word
        { ScriptRecordArena::Text, 2, 3, 2 },   // the message, read up to its last line
        { ScriptRecordArena::Value, 1, 3, 1 },  // the second operand
        { ScriptRecordArena::Cell, 0, 3, 1 },   // the first cell
        { ScriptRecordArena::Cell, 2, 4, 2 },   // the message's cell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " limit " << c.limit);
        ScriptStateGroup group;
        // Set before compiling. The limit is the number of records of that kind that can still be
        // made, so 0 fails on the first.
        group.RecordArena().SetLimit(c.kind, c.limit);
        DebugCapture capture;
        bool thrown = false;
        try {
            group.Compile(text.data(), text.size(), u"dry.txt");
        } catch (const ExceptionHandle& record) {
            thrown = true;
            EXPECT_EQ(record.Line, c.line);
            EXPECT_EQ(Utf8(record.Message), "memory exhausted");
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(Utf8(capture.Text()), "dry.txt(-1): memory exhausted\n");
        EXPECT_EQ(group.m_count, c.nodesLeft);
        // Holds whichever kind of record ran out.
        EXPECT_EQ(CompilingScriptGroup, nullptr);
    }

    // Running out after every possible number of records: the compile either fails cleanly or
    // holds the whole script, and the group always lets go of everything it made.
    const std::string story = Sjis(u"あ\n\n.SEL L1 「はい」\n.PST F = 1\n.PJP F > G L2\n.RST X\n");
    // The script makes seven nodes and nine operands: 1 for the message, 2 for SEL, 2 for PST, 3
    // for PJP and 1 for RST. Going up to 9 therefore covers each failing limit of each kind, and
    // also the first one that is enough.
    for (int kind = 0; kind < ScriptRecordArena::KindCount; ++kind) {
        for (size_t limit = 0; limit <= 9; ++limit) {
            ScriptStateGroup group;
            group.RecordArena().SetLimit(static_cast<ScriptRecordArena::Kind>(kind), limit);
            DebugCapture capture;
            try {
                group.Compile(story.data(), story.size(), u"dry.txt");
                // Success and failure are both allowed here, and the count tells them apart: a
                // compile that returns must have all seven nodes, one that throws must have fewer.
                EXPECT_EQ(group.m_count, 7) << kind << " " << limit;
            } catch (const ExceptionHandle& record) {
                EXPECT_EQ(Utf8(record.Message), "memory exhausted") << kind << " " << limit;
                EXPECT_LT(group.m_count, 7) << kind << " " << limit;
            }
            // Compiles that got as far as PST or PJP have declared variables, so the table is
            // emptied between rounds.
            LiveVariables.Clear();
        }
    }
}

} // namespace
