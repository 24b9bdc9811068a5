/*
 * Compiles small scripts, runs them, and checks the path taken by the line numbers of the nodes
 * that ran. TracingGroup makes TracingNode objects, whose Execute logs to Trace and then acts
 * itself or passes on to the base class. A table gives each script its start page and variables,
 * with the expected path, result, error, debug text and final variables. The trace, the variables,
 * the snapshot, the page, the replay mode and the random generator live outside the group, so they
 * must be set after Compile and before Run.
 */
#include "script_test_util.h"

#include "lib/helpers.h"
#include "platform/debug.h"
#include "platform/format.h"
#include "script/interpreter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace ScriptTest;
using TextScript::ScriptError2;
using TextScript::ScriptStateGroup;
using TextScript::ScriptStateNode;

namespace {

// Nodes only append to it, so a test that reads it has to clear it before the run.
std::vector<int> Trace;

// Records the line of every node it runs. Page breaks do what the game's page wait does for
// the run (the page number and the snapshot); messages beginning with "＊" act as game commands
// that leave the run.
class TracingNode : public ScriptStateNode {
public:
    // Returns the node to run next, or leaves by an exception.
    ScriptStateNode* Execute() override
    {
        // Logged before anything else, so a node that throws is in the trace too, as its last
        // entry.
        Trace.push_back(m_line);
        if (m_kind == CommandPageBreak) {
            CurrentPage = m_page;
            // A step back restores this snapshot. In the StepBack script X is 1 here, becomes 11,
            // is put back to 1, and ends as 1 + 10 + 100 = 111.
            SnapshotVariables();
            return Next();
        }
        if (m_kind != CommandMessage)
            return ScriptStateNode::Execute();
        std::u16string text = Param(0);
        // The third character is the code to throw, so "＊T3" throws 3. The table expects 0 to end
        // the run with result 1, 1 with result 2, and 3 or 7 with 0. With the first two the
        // snapshot takes over the live variables; with the others it stays as it was.
        if (text.size() == 3 && text.substr(0, 2) == u"＊T")
            throw ScriptException { text[2] - u'0' };
        // The flag belongs to the node and is set before the throw, so the message passes on its
        // second visit. Without it the run would step back forever.
        if (text == u"＊ONCE2" && !m_thrown) {
            m_thrown = true;
            throw ScriptException { ScriptException::StepBack };
        }
        // Type 0 is reported in the debug output, while type 1 below ends the run without any
        // text.
        if (text == u"＊FATAL")
            RaiseException(u"act", 12, 0, u"fatal %d", 1);
        if (text == u"＊QUIT")
            RaiseException(u"act", 13, 1, u"Quit");
        if (text == u"＊ERROR")
            throw ScriptError2(77, u"game error");
        return Next();
    }

private:
    bool m_thrown { false };
};

// Supplies the nodes for Compile and counts how often the run reports its end.
class TracingGroup : public ScriptStateGroup {
public:
    ScriptStateNode* NewNode() override
    {
        auto* node = new TracingNode;
        node->m_owner = this;
        node->m_line = static_cast<uint16_t>(LexLine());
        return node;
    }
    // Called once for runs that return a result, also when a fatal record or a quit ended them,
    // and not at all for those that fail with a runtime error.
    void OnRunEnd() override { ++runEnds; }

    int runEnds { 0 };
};

using Vars = std::map<std::string, int32_t>;
// Differs from the results 0, 1 and 2 that the table expects of Run.
constexpr int Failed = -1;

// What a run starts from and everything it must leave behind; the last two members can be left out
// of a row.
struct RunCase {
    const char* name;
    std::u16string script;
    // Either Start or the number of the page to resume at; 0 also means the beginning.
    uint32_t page;
    Vars before;
    // Lines in the order they ran, repeats included. RETURN has the line of the last command,
    // which is why many traces end in a pair such as 6, 6.
    std::vector<int> trace;
    int result;                   // Failed: a runtime error
    std::u16string error;         // its message
    int errorLine;
    std::u16string debug;         // the whole debug output
    Vars after;                   // the whole live table
    int runEnds;
    // An empty Vars is not the same as leaving it out: it demands an empty snapshot, while nullopt
    // skips the check.
    std::optional<Vars> snapshot = std::nullopt; // checked when given
    bool sceneReplay = false;
};

constexpr uint32_t Start = ScriptStateGroup::FromStart;

// Lines: PST 2, PAGEBREAK 3 (page 1), PST 4, PAGEBREAK 5 (page 2), PST 6, RETURN 6.
const std::u16string Pages = u".PST X + 1\n\n.PST X + 10\n\n.PST X + 100\n";
// Lines: PST 2, PAGEBREAK 3 (page 1), PST 4, message 5, PST 6, RETURN 6.
const std::u16string StepBack = u".PST X + 1\n\n.PST X + 10\n＊ONCE2\n.PST X + 100\n";
// Lines: the command 2, message 3, PAGEBREAK 4, LAB 5, message 6, RETURN 6.
std::u16string ToGoal(const std::u16string& command) { return command + u"\n＊A\n\n.LAB GOAL\n＊B\n"; }
// Lines: RJP 2, 3, 4; then pages at 5, 8 and 11 with labels at 6, 9 and 12; RETURN 13.
const std::u16string ThreeWays = u".RJP A\n.RJP B\n.RJP C\n\n.LAB A\n＊A\n\n.LAB B\n＊B\n\n.LAB C\n＊C\n";

// Builds the line that a runtime error prints, using the file name the test compiles with.
std::u16string RuntimeLine(int line, const std::u16string& message)
{
    return u"test.txt(" + Utf8ToUtf16(std::to_string(line)) + u"): Runtime Error: " + message + u"\n";
}

// The pointer goes through the same formatter, so the expectation need not spell out how a null
// one is printed.
std::u16string ExceptionLines(int type, const char16_t* source, int line, const char16_t* message)
{
    return FormatString16(u"Exception Error:\n    Type: %d\n  Source: %s\n    Line: %d\n     Ptr: %p\n Message: %s\n", type,
        source, line, nullptr, message);
}

// Makes the debug line too long: it is cut after 126 characters, while the message in the record
// must still hold the whole label.
const std::u16string LongLabel(150, u'L');

std::vector<RunCase> RunCases()
{
    // These texts are needed twice in a row of the table, as the record's message and inside the
    // debug line.
    const std::u16string noPage = u"再開できるページが見つかりません";
    const std::u16string noNumber = u"数値を指定してください。";
    const std::u16string noBreak = u"ラベルの直前にページ区切りがありません";
    const std::u16string threeRjp = u"RJP: ジャンプ先を３つ指定してください。";
    return {
        { "only the end node", u"", Start, {}, { 1 }, 0, u"", 0, u"", {}, 1, Vars {} },
        { "from the start", Pages, Start, {}, { 2, 3, 4, 5, 6, 6 }, 0, u"", 0, u"", { { "X", 111 } }, 1 },
        { "page 0 is the start", Pages, 0, {}, { 2, 3, 4, 5, 6, 6 }, 0, u"", 0, u"", { { "X", 111 } }, 1 },
        { "from a page", Pages, 1, {}, { 4, 5, 6, 6 }, 0, u"", 0, u"", { { "X", 110 } }, 1 },
        { "from the last page", Pages, 2, {}, { 6, 6 }, 0, u"", 0, u"", { { "X", 100 } }, 1 },
        { "a page that does not exist", Pages, 3, {}, {}, Failed, noPage, 3, RuntimeLine(3, noPage), {}, 0 },

        { "PST adds, subtracts and assigns, wrapping", u".PST X + 1\n.PST Y - 6\n.PST Z = 3\n.PST NEW + 4\n", Start,
            { { "X", 2147483647 }, { "Y", 5 }, { "Z", 9 } }, { 2, 3, 4, 5, 5 }, 0, u"", 0, u"",
            { { "NEW", 4 }, { "X", -2147483647 - 1 }, { "Y", -1 }, { "Z", 3 } }, 1 },
        { "PST of a name is an error at its line", u".DOF\n.PST X = Y\n", Start, {}, { 2, 3 }, Failed, noNumber, 3,
            RuntimeLine(3, noNumber), { { "X", 0 } }, 0 },
        { "PJP compares signed", ToGoal(u".PJP X < 0 GOAL"), Start, { { "X", -1 } }, { 2, 4, 5, 6, 6 }, 0, u"", 0, u"",
            { { "X", -1 } }, 1 },
        { "PJP that does not hold goes on", ToGoal(u".PJP X > Y GOAL"), Start, { { "X", 1 }, { "Y", 2 } },
            { 2, 3, 4, 5, 6, 6 }, 0, u"", 0, u"", { { "X", 1 }, { "Y", 2 } }, 1 },
        { "PJP reads a missing variable as 0", ToGoal(u".PJP NOPE = 0 GOAL"), Start, {}, { 2, 4, 5, 6, 6 }, 0, u"", 0,
            u"", {}, 1 },
        { "PST and PJP do nothing in a scene replay", u".PST X = 5\n" + ToGoal(u".PJP X = 5 GOAL"), Start, {},
            { 2, 3, 4, 5, 6, 7, 7 }, 0, u"", 0, u"", {}, 1, std::nullopt, true },
        { "PST and PJP outside a scene replay", u".PST X = 5\n" + ToGoal(u".PJP X = 5 GOAL"), Start, {},
            { 2, 3, 5, 6, 7, 7 }, 0, u"", 0, u"", { { "X", 5 } }, 1 },

        { "JMP runs the page of its label", ToGoal(u".JMP GOAL"), Start, {}, { 2, 4, 5, 6, 6 }, 0, u"", 0, u"", {}, 1 },
        { "JMP to a missing label", u".DOF\n.JMP NOWHERE\n", Start, {}, { 2, 3 }, Failed,
            u"ラベルが見つかりません。[NOWHERE]", 3, RuntimeLine(3, u"ラベルが見つかりません。[NOWHERE]"), {}, 0 },
        { "JMP to a label without a page break", u".JMP GOAL\n＊A\n.LAB GOAL\n", Start, {}, { 2 }, Failed, noBreak, 2,
            RuntimeLine(2, noBreak), {}, 0 },
        { "JMP to a label that is the first node", u".LAB GOAL\n.JMP GOAL\n", Start, {}, { 2, 3 }, Failed, noBreak, 3,
            RuntimeLine(3, noBreak), {}, 0 },
        { "a runtime error line too long is cut", u".JMP " + LongLabel + u"\n", Start, {}, { 2 }, Failed,
            u"ラベルが見つかりません。[" + LongLabel + u"]", 2,
            RuntimeLine(2, u"ラベルが見つかりません。[" + LongLabel + u"]").substr(0, 126) + u"\n", {}, 0 },

        { "RJP of a fresh generator takes the third", ThreeWays, Start, {}, { 2, 11, 12, 13, 13 }, 0, u"", 0, u"", {},
            1 },
        { "RJP twice", u".DOF\n.RJP A\n.RJP B\n", Start, {}, { 2, 3 }, Failed, threeRjp, 3, RuntimeLine(3, threeRjp),
            {}, 0 },
        { "RJP four times", u".RJP A\n.RJP B\n.RJP C\n.RJP D\n", Start, {}, { 2 }, Failed, threeRjp, 2,
            RuntimeLine(2, threeRjp), {}, 0 },
        { "RJP to a missing label", u".RJP A\n.RJP B\n.RJP C\n", Start, {}, { 2 }, Failed,
            u"ラベルが見つかりません。[C]", 2, RuntimeLine(2, u"ラベルが見つかりません。[C]"), {}, 0 },

        { "RSP clears one variable", u".RSP X\n.RSP NEW\n", Start, { { "X", 4 }, { "Y", 5 } }, { 2, 3, 3 }, 0, u"", 0,
            u"", { { "NEW", 0 }, { "X", 0 }, { "Y", 5 } }, 1 },
        { "RST clears the variables of its letter", u".RST a\n", Start, { { "A1", 1 }, { "AB", 2 }, { "B1", 3 } },
            { 2, 2 }, 0, u"", 0, u"", { { "A1", 0 }, { "AB", 0 }, { "B1", 3 } }, 1 },
        { "RSX clears the variables of the other letters", u".RSX A\n", Start,
            { { "A1", 1 }, { "AB", 2 }, { "B1", 3 } }, { 2, 2 }, 0, u"", 0, u"", { { "A1", 1 }, { "AB", 2 }, { "B1", 0 } },
            1 },
        { "CLM skips its run", u".CLM あ\n.CLM い\n.CLM う\n.DOF\n.CLM え\n", Start, {}, { 2, 5, 6, 6 }, 0, u"", 0, u"", {},
            1 },

        { "back to the title", u".PST X + 1\n＊T0\n.PST X + 1\n", Start, { { "X", 3 } }, { 2, 3 }, 1, u"", 0, u"",
            { { "X", 4 } }, 1, Vars { { "X", 4 } } },
        { "load a slot", u".PST X + 1\n＊T1\n.PST X + 1\n", Start, { { "X", 3 } }, { 2, 3 }, 2, u"", 0, u"",
            { { "X", 4 } }, 1, Vars { { "X", 4 } } },
        { "retype reaching the run", u".PST X + 1\n＊T3\n.PST X + 1\n", Start, { { "X", 3 } }, { 2, 3 }, 0, u"", 0, u"",
            { { "X", 4 } }, 1, Vars { { "X", 3 } } },
        { "an unknown code", u".PST X + 1\n＊T7\n", Start, { { "X", 3 } }, { 2, 3 }, 0, u"", 0, u"", { { "X", 4 } }, 1,
            Vars { { "X", 3 } } },
        { "a fatal record ends the run and is reported", u".DOF\n＊FATAL\n.DOF\n", Start, {}, { 2, 3 }, 0, u"", 0,
            ExceptionLines(0, u"act", 12, u"fatal 1"), {}, 1 },
        { "a quit request ends the run quietly", u".DOF\n＊QUIT\n.DOF\n", Start, {}, { 2, 3 }, 0, u"", 0, u"", {}, 1 },
        { "a game's script error keeps its line", u".DOF\n＊ERROR\n", Start, {}, { 2, 3 }, Failed, u"game error", 77,
            RuntimeLine(77, u"game error"), {}, 0 },

        { "step back runs the page again with its variables", StepBack, Start, {}, { 2, 3, 4, 5, 4, 5, 6, 6 }, 0, u"",
            0, u"", { { "X", 111 } }, 1, Vars { { "X", 1 } } },
        { "step back before the first page runs from the head", u".PST X + 1\n＊ONCE2\n.PST X + 100\n", Start,
            { { "X", 5 } }, { 2, 3, 2, 3, 4, 4 }, 0, u"", 0, u"", { { "X", 106 } }, 1, Vars { { "X", 5 } } },
        { "step back on a page the run started at", StepBack, 1, { { "X", 0 } }, { 4, 5, 4, 5, 6, 6 }, 0, u"", 0, u"",
            { { "X", 110 } }, 1, Vars { { "X", 0 } } },
    };
}

class ScriptRun : public ScriptFixture {
protected:
    // Also covers a run left by an unexpected exception, which would skip the reset inside the
    // loop and leave later tests in replay mode.
    void TearDown() override
    {
        SceneReplayMode = false;
        ScriptFixture::TearDown();
    }
};

TEST_F(ScriptRun, RunsEndTheWayTheirScriptsSay)
{
    for (const RunCase& c : RunCases()) {
        SCOPED_TRACE(c.name);
        // The fixture prepares each test, not each row, so the loop asks for a fresh state itself.
        Reset();
        TracingGroup group;
        std::string bytes = Sjis(c.script);
        ASSERT_NO_THROW(group.Compile(bytes.data(), bytes.size(), u"test.txt"));
        // As the game session does: the run starts from the variables it is given.
        LiveVariables.Clear();
        // Compiling has already declared names with 0. Clearing them first makes missing variables
        // really missing, as the NOPE and NEW cases need.
        for (auto& [name, value] : c.before)
            LiveVariables.Set(Utf8ToUtf16(name).c_str(), value);
        // Each row draws from the start of the sequence, so the RJP case does not depend on the
        // rows before it.
        ResetRandForTesting();
        SceneReplayMode = c.sceneReplay;
        Trace.clear();

        DebugCapture capture;
        // Keeps this value when Run throws, so the result column also tells whether it threw.
        int result = Failed;
        try {
            result = group.Run(c.page);
        } catch (const ExceptionHandle& record) {
            EXPECT_EQ(Utf8(record.Source), "test.txt");
            EXPECT_EQ(record.Line, c.errorLine);
            EXPECT_EQ(record.Type, 0);
            EXPECT_EQ(Utf8(record.Message), Utf8(c.error));
        }
        SceneReplayMode = false;
        EXPECT_EQ(result, c.result);
        // The path must match even when the run failed, up to the node that raised the error.
        EXPECT_EQ(Trace, c.trace);
        EXPECT_EQ(Utf8(capture.Text()), Utf8(c.debug));
        EXPECT_EQ(Variables(LiveVariables), c.after);
        EXPECT_EQ(group.runEnds, c.runEnds);
        if (c.snapshot) {
            EXPECT_EQ(Variables(VariableSnapshot), *c.snapshot);
        }
        // When the page is not found no node has run, so there is no last line to compare with.
        if (!Trace.empty()) {
            EXPECT_EQ(group.CurrentNode()->m_line, Trace.back());
        }
    }
}

// The record that ended a run stays for the caller until the next run; a quit is kept too.
TEST_F(ScriptRun, TheRecordThatEndedARunIsKeptForTheCaller)
{
    TracingGroup group;
    // Only the fatal and the quit script leave a record; running to the end or going back to the
    // title does not.
    const struct {
        const char16_t* script;
        bool kept;
        int type;
        int line;
    } runs[] = {
        {u".DOF\n＊FATAL\n.DOF\n", true, 0, 12},
        {u".DOF\n", false, 0, 0},
        {u".DOF\n＊QUIT\n.DOF\n", true, 1, 13},
        {u".PST X + 1\n＊T0\n", false, 0, 0},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(Utf8(run.script));
        TracingGroup one;
        std::string bytes = Sjis(run.script);
        ASSERT_NO_THROW(one.Compile(bytes.data(), bytes.size(), u"test.txt"));
        DebugCapture capture;
        one.Run(Start);
        // Stops the test on a mismatch, as the record is read through the optional next.
        ASSERT_EQ(one.EndRecord().has_value(), run.kept);
        if (run.kept) {
            EXPECT_EQ(one.EndRecord()->Type, run.type);
            EXPECT_EQ(one.EndRecord()->Line, run.line);
        }
    }
    // A later run of the same group starts without it.
    std::string fatal = Sjis(u".DOF\n＊FATAL\n\n.DOF\n");
    ASSERT_NO_THROW(group.Compile(fatal.data(), fatal.size(), u"test.txt"));
    DebugCapture capture;
    group.Run(Start);
    ASSERT_TRUE(group.EndRecord().has_value());
    // Page 1 starts behind the blank line, after the fatal message, so this run ends normally and
    // must drop the old record.
    group.Run(1);
    EXPECT_FALSE(group.EndRecord().has_value());
}

// Runs the same compiled group five times, so the branch taken depends on the generator alone.
TEST_F(ScriptRun, RandomJumpsFollowTheGenerator)
{
    TracingGroup group;
    std::string bytes = Sjis(ThreeWays);
    group.Compile(bytes.data(), bytes.size(), u"test.txt");
    // Reset once and not inside the loop, so that each run draws the next number.
    ResetRandForTesting();
    // 41, 18467, 6334, 26500, 19169 are the generator's first numbers.
    std::vector<int> labels;
    for (int i = 0; i < 5; ++i) {
        Trace.clear();
        EXPECT_EQ(group.Run(ScriptStateGroup::FromStart), 0);
        ASSERT_GE(Trace.size(), 2u);
        labels.push_back(Trace[2]); // the label reached
    }
    EXPECT_EQ(labels, (std::vector<int> { 12, 12, 9, 9, 12 }));
}

TEST_F(ScriptRun, RunSetsThePageAndPrepareClearsIt)
{
    TracingGroup group;
    std::string bytes = Sjis(u"＊A\n\n＊B\n\n＊C\n");
    group.Compile(bytes.data(), bytes.size(), u"test.txt");
    // Any value but 0 would do, to show that Prepare changes it.
    CurrentPage = 9;
    group.Prepare();
    EXPECT_EQ(CurrentPage, 0u);
    // Page breaks at lines 3 and 5; page 2 holds only C and the end.
    Trace.clear();
    EXPECT_EQ(group.Run(2), 0);
    EXPECT_EQ(Trace, (std::vector<int> { 6, 6 }));
    // No page break ran on this path, so the number was set by Run itself.
    EXPECT_EQ(CurrentPage, 2u);
}

// The formatted text would have 3002 characters with its brackets; 1023 remain, and the opening
// bracket shows that the end was cut.
TEST(ScriptErrors, MessagesAreCutToTheirBuffer)
{
    std::u16string longText(3000, u'x');
    ScriptError2 error(5, u"[%s]", longText.c_str());
    EXPECT_EQ(error.m_line, 5u);
    EXPECT_EQ(StrLen16(error.m_message), 1023u);
    EXPECT_EQ(error.m_message[0], u'[');
}

}
