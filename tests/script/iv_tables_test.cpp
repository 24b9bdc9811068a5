/*
 * Checks how a numeric value picks a script label through the two tables of an iv.txt: conditional
 * judge records are tried first, and when none holds the value indexes the 20 jump lines. A test
 * builds the file as a string and loads it into a ScriptStateGroup. The jump tests then compile a
 * script that has the labels and either call JudgeJump directly or run an .IVG command. Others
 * read the tables back, or load malformed records and follow the error to where it is reported.
 * Conditions read the shared LiveVariables, which outlives a group, so cases clear or reset it
 * between them.
 */
#include "script_test_util.h"

#include "platform/debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ScriptTest;
using TextScript::ScriptError2;
using TextScript::ScriptStateGroup;
using TextScript::ScriptStateNode;

namespace {

// An "iv.txt": 20 jump lines ("J0" to "J19" unless given) and then the judge records.
std::string IvFile(const std::string& records, const std::vector<std::string>& lines = {})
{
    std::string out;
    for (size_t i = 0; i < 20; ++i)
        out += (i < lines.size() ? lines[i] : "J" + std::to_string(i)) + "\n";
    return out + records;
}

// A page for every label the tables below jump to.
std::string LabelScript()
{
    std::string out = ".DOF\n";
    // MISSING and NOTHERE get no page here; the missing-label cases depend on that.
    for (int i = 0; i < 20; ++i)
        out += "\n.LAB J" + std::to_string(i) + "\n";
    for (const char* name : { "A", "B", "C" })
        out += std::string("\n.LAB ") + name + "\n";
    return out;
}

using Vars = std::map<std::string, int32_t>;

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// One jump: the tables' text, the variables, the value to judge and what must come of it. With
// error set, label holds the bracketed tail of the message, such as [20], and not a page.
struct JudgeCase {
    const char* name;
    std::string records;
    // Set after the script is compiled. A name left out is read as 0 by the conditions.
    Vars vars;
    int32_t value;
    std::string label; // the label reached, or the error's message
    bool error = false;
    std::vector<std::string> lines = {};
};

// The fixed front of the message. The text that was looked for follows in brackets, so value 20
// without a jump line gives this plus [20].
const char* NotFound = "ラベルが見つかりません。";

std::vector<JudgeCase> JudgeCases()
{
    // Record 1 leads to A, so with value 1 a condition that holds shows as A and one that fails
    // shows as J1 from the jump table.
    const std::string x = "#1\nA\n";
    // A negative value counts back from the 20 lines: -1 gives 19 and -20 gives 0, while -21 falls
    // outside. The strict comparisons are >> and <<. A lone = uses up the character after it, so
    // in "TURN =5" the 5 is gone and the empty right operand reads as 0: TURN 0 holds and TURN 5
    // fails. A minus sign is no part of a number: "X >= -1" compares with an empty operand, and
    // "-1 << X" meets the minus as its operator and does not hold.
    return {
        { "the jump table answers 0", "", {}, 0, "J0" },
        { "the jump table answers 19", "", {}, 19, "J19" },
        { "-1 is the last jump line", "", {}, -1, "J19" },
        { "-20 is the first jump line", "", {}, -20, "J0" },
        { "20 has no jump line", "", {}, 20, "[20]", true },
        { "-21 has no jump line", "", {}, -21, "[-21]", true },
        { "a record without conditions answers its id", "#3\nA\n", {}, 3, "A" },
        { "other ids go to the jump table", "#3\nA\n", {}, 4, "J4" },

        { "duplicate ids: the first that holds", "#3\nA\nX == 1\n#3\nB\nY == 1\n", { { "X", 1 }, { "Y", 1 } }, 3, "A" },
        { "duplicate ids: the second holds", "#3\nA\nX == 1\n#3\nB\nY == 1\n", { { "X", 0 }, { "Y", 1 } }, 3, "B" },
        { "duplicate ids: neither holds", "#3\nA\nX == 1\n#3\nB\nY == 1\n", { { "X", 0 }, { "Y", 0 } }, 3, "J3" },

        { "== holds", x + "X == 5\n", { { "X", 5 } }, 1, "A" },
        { "== fails", x + "X == 4\n", { { "X", 5 } }, 1, "J1" },
        { "= and any character", x + "X =!5\n", { { "X", 5 } }, 1, "A" },
        { "= and a blank", x + "X = 5\n", { { "X", 5 } }, 1, "A" },
        { ">> holds", x + "X >> 4\n", { { "X", 5 } }, 1, "A" },
        { ">> fails", x + "X >> 5\n", { { "X", 5 } }, 1, "J1" },
        { ">= holds", x + "X >= 5\n", { { "X", 5 } }, 1, "A" },
        { ">= fails", x + "X >= 6\n", { { "X", 5 } }, 1, "J1" },
        { "<< holds", x + "X << 6\n", { { "X", 5 } }, 1, "A" },
        { "<< fails", x + "X << 5\n", { { "X", 5 } }, 1, "J1" },
        { "<= holds", x + "X <= 5\n", { { "X", 5 } }, 1, "A" },
        { "<= fails", x + "X <= 4\n", { { "X", 5 } }, 1, "J1" },
        { "<> holds", x + "X <> 4\n", { { "X", 5 } }, 1, "A" },
        { "<> fails", x + "X <> 5\n", { { "X", 5 } }, 1, "J1" },
        { "a single > never holds", x + "X > 4\n", { { "X", 5 } }, 1, "J1" },
        { "an unknown operator never holds", x + "X ?5\n", { { "X", 5 } }, 1, "J1" },
        { "comparisons are signed", x + "X << 0\n", { { "X", -1 } }, 1, "A" },
        { "a variable on the right", x + "X >= Y\n", { { "X", 5 }, { "Y", 5 } }, 1, "A" },
        { "lower-case names", x + "x == y\n", { { "X", 2 }, { "Y", 2 } }, 1, "A" },
        { "a missing variable is 0", x + "NOPE == 0\n", {}, 1, "A" },
        { "every condition must hold", x + "X == 5\nY == 1\n", { { "X", 5 }, { "Y", 0 } }, 1, "J1" },
        { "eight conditions", x + Repeat("X == 5\n", 8), { { "X", 5 } }, 1, "A" },
        { "comments, blanks and the rest of lines are skipped",
            "// note\n\n  #1 rest is ignored\n\n// before the label\n  a extra words\n\t X == 5 trailing\n\n// c\nY == 0 // c\n",
            { { "X", 5 }, { "Y", 0 } }, 1, "A" },

        { "a record's label that is missing", "#1\nMISSING\n", {}, 1, "[MISSING]", true },
        { "a jump line's label that is missing", "", {}, 2, "[NOTHERE]", true, { "J0", "J1", "nothere" } },
        { "an empty jump line", "", {}, 5, "[]", true, { "J0", "J1", "J2", "J3", "J4", "   // nothing" } },
        { "a jump line's text may hold 1023 units", "", {}, 0, "J0", false, { "J0 " + std::string(1023, 't') } },
        { "a longer jump line's text is cut", "", {}, 0, "J0", false, { "J0 " + std::string(5000, 't') } },

        // Operands that are empty read as 0.
        { "= takes the right operand's first character", x + "TURN =5\n", { { "TURN", 0 } }, 1, "A" },
        { "= takes it: 5 is not compared", x + "TURN =5\n", { { "TURN", 5 } }, 1, "J1" },
        { "= at the line end", x + "X =\n", { { "X", 0 } }, 1, "A" },
        { "= at the end of the text", x + "X =", { { "X", 0 } }, 1, "A" },
        { "a minus sign ends the right operand", x + "X >= -1\n", { { "X", 0 } }, 1, "A" },
        { "a minus sign ends it: -5 is below 0", x + "X >= -1\n", { { "X", -5 } }, 1, "J1" },
        { "a minus sign on the left is the operator", x + "-1 << X\n", { { "X", 5 } }, 1, "J1" },
        { "no left operand", x + "== 0\n", {}, 1, "A" },
        { "no left operand, compared with 1", x + "== 1\n", {}, 1, "J1" },
        { "a blank right operand", x + "X ==  \t\n", { { "X", 0 } }, 1, "A" },
        { "no right operand at the end", x + "X >=", { { "X", 0 } }, 1, "A" },
        { "a full-width right operand", x + "X == \x82\x4F\n", { { "X", 0 } }, 1, "A" },
        { "a full-width right operand is not 1", x + "X == \x82\x50\n", { { "X", 1 } }, 1, "J1" },
        { "no operator never holds", x + "X\n", { { "X", 0 } }, 1, "J1" },
    };
}

class ScriptJudgeJump : public ScriptFixture {
};

TEST_F(ScriptJudgeJump, ValuesPickTheirLabels)
{
    for (const JudgeCase& c : JudgeCases()) {
        SCOPED_TRACE(c.name);
        // Cases reuse the names X and Y, and one counts on a variable being absent, so nothing may
        // carry over from the case before.
        Reset();
        ScriptStateGroup group;
        std::string iv = IvFile(c.records, c.lines);
        // A label without a page is no load error: the missing-label cases must get past this line
        // too and fail at the jump.
        ASSERT_NO_THROW(group.LoadIVTables(iv.data(), iv.size(), u"iv.txt"));
        std::string script = LabelScript();
        group.Compile(script.data(), script.size(), u"test.txt");
        for (auto& [name, value] : c.vars)
            LiveVariables.Set(Utf8ToUtf16(name).c_str(), value);
        // A returned node is right only with error false, a ScriptError2 only with error true.
        try {
            ScriptStateNode* target = group.JudgeJump(c.value);
            ASSERT_NE(target, nullptr);
            EXPECT_FALSE(c.error);
            // The jump answers the page break in front of the label, so the label's name is the
            // first parameter of the node after it.
            EXPECT_EQ(target->m_kind, CommandPageBreak);
            EXPECT_EQ(Utf8(target->Next()->Param(0)), c.label);
        } catch (const ScriptError2& error) {
            EXPECT_TRUE(c.error);
            // A direct call has no command to point at, so the line is 0. Under .IVG the report
            // carries the command's line instead.
            EXPECT_EQ(error.m_line, 0u);
            EXPECT_EQ(Utf8(error.m_message), NotFound + c.label);
        }
    }
}

TEST_F(ScriptJudgeJump, TheTablesHoldWhatTheFileSays)
{
    ScriptStateGroup group;
    std::string iv = IvFile("#7 x\nlab\nFLAG >= 2\n3 <> other\n", { "first text // comment", "Second", "third " + std::string(2000, 't') });
    group.LoadIVTables(iv.data(), iv.size(), u"iv.txt");
    ASSERT_EQ(group.JumpTable().m_count, 20);
    EXPECT_EQ(Utf8(group.JumpTable().GetAt(0)->m_label), "FIRST");
    // The comment is cut off, but the blank in front of it stays part of the text.
    EXPECT_EQ(Utf8(group.JumpTable().GetAt(0)->m_text), "text ");
    EXPECT_EQ(Utf8(group.JumpTable().GetAt(1)->m_label), "SECOND");
    EXPECT_EQ(Utf8(group.JumpTable().GetAt(1)->m_text), "");
    // Of the 2000 characters given, 1023 are kept.
    EXPECT_EQ(Utf8(group.JumpTable().GetAt(2)->m_text), std::string(1023, 't'));

    ASSERT_EQ(group.JudgeTable().m_count, 1);
    TextScript::IVJUDGETABLENODE* record = group.JudgeTable().Head();
    // The "x" after "#7" is ignored.
    EXPECT_EQ(record->m_id, 7u);
    EXPECT_EQ(Utf8(record->m_label), "LAB");
    ASSERT_EQ(record->m_count, 2);
    EXPECT_EQ(Utf8(record->m_conditions[0].m_left), "FLAG");
    // An operator is stored as one character: >= becomes ']' here and <> becomes '!' below.
    EXPECT_EQ(record->m_conditions[0].m_operator, ']');
    EXPECT_EQ(Utf8(record->m_conditions[0].m_right), "2");
    // Operands are kept as upper-case text, so a number stays the string "3" and is not converted
    // on loading.
    EXPECT_EQ(Utf8(record->m_conditions[1].m_left), "3");
    EXPECT_EQ(record->m_conditions[1].m_operator, '!');
    EXPECT_EQ(Utf8(record->m_conditions[1].m_right), "OTHER");

    // Prepare makes every variable the conditions name; numbers name none.
    LiveVariables.Set(u"FLAG", 4);
    // A variable that exists keeps its value: FLAG stays 4, while OTHER is made with 0 and the
    // operands 2 and 3 add nothing.
    group.Prepare();
    EXPECT_EQ(Variables(LiveVariables), (Vars { { "FLAG", 4 }, { "OTHER", 0 } }));
}

TEST_F(ScriptJudgeJump, AFileWithAHeaderAndFewerLines)
{
    // After the header only three lines: the other jump entries are empty.
    std::string iv = std::string(1, '\0') + std::string(127, '\n') + "a\nb\nc";
    ScriptStateGroup group;
    // The zero byte in front marks a header of 1 + 127 = 128 bytes. Its line ends must not be
    // taken for jump lines, or "c" would not be entry 2.
    group.LoadIVTables(iv.data(), iv.size(), u"iv.txt");
    ASSERT_EQ(group.JumpTable().m_count, 20);
    EXPECT_EQ(Utf8(group.JumpTable().GetAt(2)->m_label), "C");
    EXPECT_EQ(Utf8(group.JumpTable().GetAt(3)->m_label), "");
    EXPECT_EQ(group.JudgeTable().m_count, 0);
}

struct BrokenTableCase {
    const char* name;
    std::string records;
    int line;
    std::vector<std::string> lines = {};
};

std::vector<BrokenTableCase> BrokenTableCases()
{
    return {
        { "a record without #", "A\n", 21 },
        { "text after comment lines, before the first record", "// c\n\n  ;2\n#1\nA\n", 23 },
        { "nine conditions", "#1\nA\n" + Repeat("X == 1\n", 9), 31 },
    };
}

TEST_F(ScriptJudgeJump, BrokenTablesAreFormatErrors)
{
    for (const BrokenTableCase& c : BrokenTableCases()) {
        SCOPED_TRACE(c.name);
        ScriptStateGroup group;
        std::string iv = IvFile(c.records, c.lines);
        DebugCapture capture;
        // Without this flag a load that succeeds would skip the checks in the handler and go
        // unnoticed there.
        bool thrown = false;
        try {
            group.LoadIVTables(iv.data(), iv.size(), u"iv.txt");
        } catch (const ExceptionHandle& record) {
            thrown = true;
            EXPECT_EQ(Utf8(record.Source), "iv.txt");
            EXPECT_EQ(record.Line, c.line);
            EXPECT_EQ(record.Type, 0);
            EXPECT_EQ(Utf8(record.Message), "書式が違います");
        }
        EXPECT_TRUE(thrown);
        // One failure has to show the same line and message in three places: the exception, the
        // debug text and LastCompileError.
        EXPECT_EQ(Utf8(capture.Text()), "iv.txt(" + std::to_string(c.line) + "): Compile Error: 書式が違います\n");
        EXPECT_EQ(group.LastCompileError().m_line, static_cast<uint32_t>(c.line));
        EXPECT_EQ(Utf8(group.LastCompileError().m_message), "書式が違います");
        LiveVariables.Clear();
    }
}

// Each numbered page stores its own number in HIT and leaves for FIN, so HIT tells after a run
// which page the .IVG reached. The text in before moves the .IVG down to a later line.
std::string IvgScript(const std::string& before)
{
    std::string out = before + ".IVG TURN\n";
    for (int i = 0; i < 20; ++i)
        out += "\n.LAB J" + std::to_string(i) + "\n.PST HIT = " + std::to_string(i) + "\n.JMP FIN\n";
    return out + "\n.LAB FIN\n";
}

TEST_F(ScriptJudgeJump, IvgJumpsByAVariable)
{
    ScriptStateGroup group;
    std::string iv = IvFile("#2\nJ7\nFLAG == 1\n");
    group.LoadIVTables(iv.data(), iv.size(), u"iv.txt");
    std::string script = IvgScript("");
    group.Compile(script.data(), script.size(), u"test.txt");
    // Drops what loading and compiling may have left, so the FLAG found after the run was made by
    // the run itself.
    LiveVariables.Clear();

    // Record 2 asks for FLAG == 1. FLAG is still 0, so value 2 falls through to jump line J2.
    LiveVariables.Set(u"TURN", 2);
    EXPECT_EQ(group.Run(ScriptStateGroup::FromStart), 0);
    EXPECT_EQ(Variables(LiveVariables), (Vars { { "FLAG", 0 }, { "HIT", 2 }, { "TURN", 2 } }));

    // Now the record holds, and its label J7 wins over jump line J2 for the same TURN.
    LiveVariables.Set(u"FLAG", 1);
    EXPECT_EQ(group.Run(ScriptStateGroup::FromStart), 0);
    EXPECT_EQ(LiveVariables.Find(0, u"HIT")->m_value, 7);
}

TEST_F(ScriptJudgeJump, IvgErrorsCarryItsLine)
{
    const struct {
        const char* name;
        std::vector<std::string> lines;
        int32_t turn;
        std::u16string message;
    } cases[] = {
        { "a missing label", { "NOTHERE" }, 0, u"ラベルが見つかりません。[NOTHERE]" },
        { "a value beyond the table", {}, 40, u"ラベルが見つかりません。[40]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptStateGroup group;
        std::string iv = IvFile("", c.lines);
        group.LoadIVTables(iv.data(), iv.size(), u"iv.txt");
        // IVG is on line 3: its node has line 4.
        std::string script = IvgScript("\n.DOF\n");
        group.Compile(script.data(), script.size(), u"test.txt");
        LiveVariables.Set(u"TURN", c.turn);
        DebugCapture capture;
        // Run delivers the failed jump as an ExceptionHandle with a line, where a direct JudgeJump
        // throws a ScriptError2.
        try {
            group.Run(ScriptStateGroup::FromStart);
            ADD_FAILURE() << "no error";
        } catch (const ExceptionHandle& record) {
            EXPECT_EQ(record.Line, 4);
            EXPECT_EQ(Utf8(record.Message), Utf8(c.message));
        }
        EXPECT_EQ(Utf8(capture.Text()), Utf8(u"test.txt(4): Runtime Error: " + c.message + u"\n"));
        LiveVariables.Clear();
    }
}

}
