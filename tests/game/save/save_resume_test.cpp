// A save made at a page wait and loaded again resumes the story after that page's break with
// the slot's variables; one made before the first break runs it from the head.
#include "save_test_support.h"

#include "game/globals.h"
#include "game/save/save_slots.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/script_group.h"
#include "script/variables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TextScript::ScriptStateGroup;
using TextScript::ScriptStateNode;

// A page break does what the game's page wait does for saving: it records the page and takes
// the snapshot; then the player saves into the slot the test names.
int saveAtPage = -1;

class WaitingNode : public ScriptStateNode {
public:
    ScriptStateNode* Execute() override
    {
        if (m_kind != CommandPageBreak)
            return ScriptStateNode::Execute();
        CurrentPage = m_page;
        SnapshotVariables();
        if (int(m_page) == saveAtPage) {
            EXPECT_EQ(SaveToSlot(1, u""), 1);
        }
        return Next();
    }
};

class WaitingGroup : public ScriptStateGroup {
public:
    ScriptStateNode* NewNode() override
    {
        auto* node = new WaitingNode;
        node->m_owner = this;
        node->m_line = static_cast<uint16_t>(LexLine());
        return node;
    }
};

int32_t X() { return LiveVariables.Find(ScriptVariable::Integer, u"X")->m_value; }

TEST(SaveResumeTest, ALoadedSlotResumesAfterItsPageWithItsVariables)
{
    struct Case {
        int savedAt;     // the page whose wait saves; 0: before the first break
        int32_t atSave;  // X stored in the slot
        int32_t resumed; // X after running the loaded slot to the end
    } cases[] = {
        { 1, 1, 111 },   // resumes after break 1: + 10 + 100
        { 2, 11, 111 },  // after break 2: + 100
        { 0, 0, 111 },   // from the head, on the variables the run started with
    };
    const std::string script = Utf16ToCp932(u".PST X + 1\n\n.PST X + 10\n\n.PST X + 100\n");
    for (const Case& c : cases) {
        SaveFolder folder;
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
        WaitingGroup group;
        group.Compile(script.data(), script.size(), u"test.txt");
        LiveVariables.Set(u"X", 0);
        if (c.savedAt == 0) {
            CurrentPage = 0;
            SnapshotVariables();
            ASSERT_EQ(SaveToSlot(1, u""), 1);
        }
        saveAtPage = c.savedAt;
        EXPECT_EQ(group.Run(ScriptStateGroup::FromStart), 0);
        saveAtPage = -1;
        EXPECT_EQ(X(), 111);

        LoadFromSlot(1);
        EXPECT_EQ(StartPage, c.savedAt);
        EXPECT_EQ(X(), c.atSave) << "saved at page " << c.savedAt;
        EXPECT_EQ(group.Run(uint32_t(StartPage)), 0);
        EXPECT_EQ(X(), c.resumed) << "saved at page " << c.savedAt;
    }
}

}
