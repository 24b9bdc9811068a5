// The debug window over a compiled script and prepared stage records, driven by the dialog script.
#include "game/game_test_support.h"

#include "game/dialogs/debug_window.h"
#include "game/stage_state.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "script/script_group.h"
#include "script/variables.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// Lines: message 1, page break 2, label GOAL 3, message 4, label NOBREAK 5, message 6.
const std::u16string Script = u"＊A\n\n.LAB GOAL\n＊B\n.LAB NOBREAK\n＊C\n";

// Opens the protected current node to the tests, so a script position can be set without running
// the script.
class TestGroup : public TextScript::ScriptStateGroup {
public:
    void SetCurrent(TextScript::ScriptStateNode* node) { m_currentNode = node; }
};

// Holds a compiled script, the values the window may write to, and the scripted answers for its
// dialogs and boxes.
class DebugWindowTest : public testing::Test {
protected:
    // The variable tables and the stage records are globals, so leftovers of an earlier test must
    // go before each run.
    void SetUp() override
    {
        ResetGameGlobals();
        LiveVariables.Clear();
        VariableSnapshot.Clear();
        ClearStageState();
        // The script is compiled from CP932 bytes, so the UTF-16 text is converted first.
        std::string bytes = Utf16ToCp932(Script);
        group.Compile(bytes.data(), bytes.size(), u"test.txt");
        // The target points at members of this fixture. What the window sets is therefore read
        // straight from pendingJump and pendingLabel after it closes.
        target = {&group, &pendingJump, &pendingLabel, &scenes};
    }
    // Checks shared by the tests: no dialog or box came unasked, and no queued answer was left
    // over. A box that failed to appear is thus noticed even if a test does not list the boxes.
    void TearDown() override
    {
        EXPECT_EQ(script.UnexpectedCount(), 0);
        EXPECT_EQ(boxes.UnexpectedCount(), 0);
        EXPECT_EQ(boxes.PendingAnswers(), 0u);
        LiveVariables.Clear();
        VariableSnapshot.Clear();
    }
    // Joins each box as "caption:text" in the order shown, so one comparison covers wording, order
    // and number.
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& box : boxes.Shown())
            texts.push_back(box.caption + u":" + box.text);
        return texts;
    }

    TestGroup group;
    int32_t pendingJump = 0;
    std::u16string pendingLabel;
    std::vector<std::u16string> scenes;
    DebugWindowTarget target;
    DialogScript script;
    MessageBoxScript boxes;
};

TEST_F(DebugWindowTest, PageInformationFollowsTheStageRecords)
{
    struct Case {
        uint8_t background;
        const char16_t *grp, *chr;
    };
    // The same name BG01 is stored each time and the value decides where it shows: 0 and 1 give
    // fixed words, 2 puts the name in the background field, 3 puts it in the character field, and
    // 7 shows Static in both.
    const Case cases[] = {{0, u"Black", u"-----"}, {1, u"White", u"-----"}, {2, u"BG01", u"-----"}, {3, u"-----", u"BG01"}, {7, u"Static", u"Static"}};
    for (const Case& c : cases) {
        SetStageRecord(StageBackground, c.background, u"BG01");
        script.Expect(DebugWindowDialogId).Inspect([&](Dialog& d) {
            EXPECT_EQ(d.Text(IDC_DEBUG_GRP), c.grp) << int(c.background);
            EXPECT_EQ(d.Text(IDC_DEBUG_CHR), c.chr) << int(c.background);
        }).Escape();
        // The inspection runs inside this call, so its references to the case are still valid.
        ShowDebugWindow(target);
    }
    SetStageRecord(StageChl, 1, u"CHL1");
    SetStageRecord(StageBgm, 0, u"");
    // The two sound records differ in their value: 1 shows as nothing playing, while 2 shows the
    // name with the loop mark.
    SetStageRecord(StageSe1, 1, u"ONCE");
    SetStageRecord(StageSe2, 2, u"RAIN");
    // Makes the script's second node the current one, from which the window takes the line it
    // shows.
    group.SetCurrent(group.Head()->Next());
    script.Expect(DebugWindowDialogId).Inspect([&](Dialog& d) {
        EXPECT_EQ(d.Caption(), u"デバッグウィンドウ");
        EXPECT_EQ(d.Text(IDC_DEBUG_LINE), u"2");  // the page break's line minus 1
        EXPECT_EQ(d.Text(IDC_DEBUG_CHL), u"CHL1");
        EXPECT_EQ(d.Text(IDC_DEBUG_WAV), u"-----");
        EXPECT_EQ(d.Text(IDC_DEBUG_S1), u"-----");
        EXPECT_EQ(d.Text(IDC_DEBUG_S2), u"RAIN (Loop)");
    }).Escape();
    ShowDebugWindow(target);
    // Before the story's first command no node has run.
    group.SetCurrent(nullptr);
    script.Expect(DebugWindowDialogId).Inspect([&](Dialog& d) { EXPECT_EQ(d.Text(IDC_DEBUG_LINE), u"-----"); }).Escape();
    ShowDebugWindow(target);
}

TEST_F(DebugWindowTest, ShowAndChangeVariables)
{
    LiveVariables.Set(u"FLAG", 7);
    // One answer for each box in order. Seven clicks bring seven boxes: showing an existing
    // variable brings none, and agreeing to make NEW brings two, the question and the notice after
    // it.
    boxes.Answer(IDOK);   // empty name
    boxes.Answer(IDOK);   // unknown
    boxes.Answer(IDOK);   // empty value
    boxes.Answer(IDNO);   // do not make NEW
    boxes.Answer(IDYES);  // make NEW
    boxes.Answer(IDOK);   // changed
    boxes.Answer(IDOK);   // changed
    // The steps share one open window, so the fields keep their text between clicks. A failed
    // lookup leaves the value 55 as typed, while "flag" finds FLAG and replaces it with 7. The No
    // to the first question must leave the table without NEW, which is inspected before the same
    // click is repeated for the Yes.
    script.Expect(DebugWindowDialogId)
        .Click(IDC_DEBUG_SHOW)
        .Type(IDC_DEBUG_VALUE, u"55")
        .Type(IDC_DEBUG_NAME, u"NONE")
        .Click(IDC_DEBUG_SHOW)
        .Inspect([](Dialog& d) { EXPECT_EQ(d.Text(IDC_DEBUG_VALUE), u"55"); })
        .Type(IDC_DEBUG_NAME, u"flag")
        .Click(IDC_DEBUG_SHOW)
        .Inspect([](Dialog& d) { EXPECT_EQ(d.Text(IDC_DEBUG_VALUE), u"7"); })
        .Type(IDC_DEBUG_VALUE, u"")
        .Click(IDC_DEBUG_CHANGE)
        .Type(IDC_DEBUG_NAME, u"NEW")
        .Type(IDC_DEBUG_VALUE, u"-12")  // digits only: "12"
        .Click(IDC_DEBUG_CHANGE)
        .Inspect([](Dialog&) { EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"NEW"), nullptr); })
        .Click(IDC_DEBUG_CHANGE)
        .Type(IDC_DEBUG_NAME, u"FLAG")
        .Type(IDC_DEBUG_VALUE, u"99999999999")
        .Click(IDC_DEBUG_CHANGE)
        .Escape();
    ShowDebugWindow(target);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"エラー:変数名を入力してください", u"エラー:変数がありません", u"エラー:数値を入力してください",
                                                         u"エラー:変数がありません。新たに現在の数値で追加しますか？",
                                                         u"エラー:変数がありません。新たに現在の数値で追加しますか？", u"変数:変更しました",
                                                         u"変数:変更しました"}));
    // Box 3 is the first question. It must offer Yes and No, as the two answers lead to different
    // results.
    EXPECT_EQ(boxes.Shown()[3].type, MB_YESNO);
    ASSERT_NE(LiveVariables.Find(ScriptVariable::Integer, u"NEW"), nullptr);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"NEW")->m_value, 12);
    // 99999999999 does not fit into 32 bits and is held at the largest value, 2147483647, instead
    // of wrapping round.
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"FLAG")->m_value, INT32_MAX);
    EXPECT_EQ(VariableSnapshot.Count(), 0u);  // only the live table changes
}

TEST_F(DebugWindowTest, JumpSetsThePendingLabelOrSaysWhyNot)
{
    // Three answers for three refusals: no label typed, an unknown label, and a label without a
    // page break right before it.
    boxes.Answer(IDOK);
    boxes.Answer(IDOK);
    boxes.Answer(IDOK);
    // The refused jumps leave the window open with nothing pending. The last jump is accepted and
    // closes the window itself, which is why no Escape follows.
    script.Expect(DebugWindowDialogId)
        .Click(IDC_DEBUG_JUMP)
        .Type(IDC_DEBUG_LABEL, u"MISSING")
        .Click(IDC_DEBUG_JUMP)
        .Type(IDC_DEBUG_LABEL, u"NOBREAK")
        .Click(IDC_DEBUG_JUMP)
        .Inspect([&](Dialog& d) {
            EXPECT_FALSE(d.Ended());  // the story goes on
            EXPECT_EQ(pendingJump, 0);
        })
        .Type(IDC_DEBUG_LABEL, u"goal")
        .Click(IDC_DEBUG_JUMP);
    ShowDebugWindow(target);
    EXPECT_EQ(script.Shown().at(0).result, 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"エラー:ラベル名を入力してください", u"エラー:指定したラベルがありません",
                                                         u"エラー:ラベルの直前にページ区切りがありません"}));
    EXPECT_EQ(pendingJump, 1);
    // The label is found without regard to case, but it is handed on as it was typed, not as the
    // script spells it.
    EXPECT_EQ(pendingLabel, u"goal");
}

TEST_F(DebugWindowTest, ListsAreSortedByTheListBox)
{
    // Names are padded on the left to eight characters, and a longer one stays whole. A space
    // sorts before a letter, so the padded B and c come ahead of the ten-letter name although it
    // starts with A.
    LiveVariables.Set(u"B", 2);
    LiveVariables.Set(u"AAAAAAAAAA", 1);
    LiveVariables.Set(u"c", 3);
    scenes = {u"scene_b", u"scene_a"};
    // The two lists open from inside this window, so their expectations follow it in the order of
    // the clicks.
    script.Expect(DebugWindowDialogId).Click(IDC_DEBUG_VARIABLES).Click(IDC_DEBUG_SCENES).Escape();
    script.Expect(VariableListDialogId).Inspect([](Dialog& d) {
        EXPECT_EQ(d.Caption(), u"変数一覧");
        ASSERT_EQ(d.Count(IDC_LIST_LINES), 3);
        EXPECT_EQ(d.ItemText(IDC_LIST_LINES, 0), u"       B : 2");
        EXPECT_EQ(d.ItemText(IDC_LIST_LINES, 1), u"       c : 3");
        EXPECT_EQ(d.ItemText(IDC_LIST_LINES, 2), u"AAAAAAAAAA : 1");
    }).Click(IDC_OK);
    script.Expect(VariableListDialogId).Inspect([](Dialog& d) {
        EXPECT_EQ(d.Caption(), u"シーン再生フラグ一覧");
        EXPECT_EQ(d.ItemText(IDC_LIST_LINES, 0), u"scene_a");
    }).Escape();
    ShowDebugWindow(target);
    ASSERT_EQ(script.Shown().size(), 3u);
    // Both lists give 0, whether closed by OK or by Escape.
    EXPECT_EQ(script.Shown()[1].result, 0);
    EXPECT_EQ(script.Shown()[2].result, 0);
}

TEST_F(DebugWindowTest, NothingWithoutAGroup)
{
    // An empty target has no group, and the function returns without opening a window.
    ShowDebugWindow(DebugWindowTarget{});
    EXPECT_TRUE(script.Shown().empty());
}

TEST_F(DebugWindowTest, LooksRightOnScreen)
{
    TempDir dir;
    // With the variable set the pictures are kept there for a look. Otherwise they go to the
    // temporary folder. No pixels are compared.
    const char* out = std::getenv("MORUN_DIALOG_PNG_DIR");
    std::string path = out ? out : dir.Path().string();
    SetStageRecord(StageBackground, 2, u"BG01");
    SetStageRecord(StageBgm, 1, u"BGM03");
    LiveVariables.Set(u"FLAG", 7);
    // The first node is made current so that the picture shows a line number and not the dashes.
    group.SetCurrent(group.Head());
    script.Expect(DebugWindowDialogId).Type(IDC_DEBUG_NAME, u"FLAG").SavePng(path + "/debug_window.png").Click(IDC_DEBUG_VARIABLES).Escape();
    script.Expect(VariableListDialogId).SavePng(path + "/variable_list.png").Click(IDC_OK);
    ShowDebugWindow(target);
}

} // namespace
