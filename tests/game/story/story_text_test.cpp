// The text side of message lines and the menus' layouts: the hero's names put in with their
// bounds, the voice a line keeps, the backlog's length, the choice places and the turn buttons.
#include "game/backlog.h"
#include "game/globals.h"
#include "game/story/menu_layouts.h"
#include "game/story/message_text.h"
#include "lib/exception.h"
#include "platform/text.h"
#include "script/script_group.h"
#include "script/variables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Checks the text and layout functions by direct calls, without a frame or a screen; this
// comparison lets EXPECT_EQ take a RECT. The HeroNames tests pass plain strings, while the
// StoryNodes tests compile a short script and hand its nodes to the functions that look up voices
// and choices. The variables and the backlog are globals shared by the tests, so the fixture
// clears the variables before and after each test and drops the backlog at the end.
static bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

std::u16string Repeat(std::u16string unit, size_t count)
{
    std::u16string out;
    for (size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

struct NameCase {
    const char* name;
    std::u16string text;
    std::u16string family;
    std::u16string given;
    std::u16string expected;
};

TEST(HeroNames, ReplacesOnlyTheTwoMacros)
{
    // In "##1" the first sharp stays and the second begins the macro. In the last case the family
    // name is "#2": an inserted name is not searched again, so the given name does not appear.
    const NameCase cases[] = {
        {"both", u"#1と#2", u"山田", u"太郎", u"山田と太郎"},
        {"other sharp kept", u"#3#a##1", u"山田", u"太郎", u"#3#a#山田"},
        {"sharp at the end", u"ね#", u"山田", u"太郎", u"ね#"},
        {"empty names", u"「#1#2」", u"", u"", u"「」"},
        {"names holding macros stay as typed", u"#1", u"#2", u"x", u"#2"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ReplaceHeroNames(c.text.c_str(), c.family.c_str(), c.given.c_str()), c.expected) << c.name;
}

TEST(HeroNames, CutsTheLineAtItsBufferWithoutSplittingAPair)
{
    const std::u16string pair = u"\U0001F600";
    // 1022 units, then a pair: the pair does not fit whole and is left out.
    std::u16string text = Repeat(u"あ", 1022) + pair + u"い";
    std::u16string out = ReplaceHeroNames(text.c_str(), u"", u"");
    EXPECT_EQ(out, Repeat(u"あ", 1022));

    // The names are cut the same way where they meet the end of the buffer.
    std::u16string family = Repeat(pair, 10);
    // From 1016 units, three pairs of two units reach 1022. A fourth would end at 1024, so the
    // name stops between pairs.
    text = Repeat(u"あ", 1016) + u"#1";
    out = ReplaceHeroNames(text.c_str(), family.c_str(), u"");
    EXPECT_EQ(out, Repeat(u"あ", 1016) + Repeat(pair, 3));
    EXPECT_EQ(out.size(), 1022u);

    // 600 macros of two letters make 1200 units. Plain letters may be cut anywhere, so the buffer
    // is filled to its last unit.
    text = Repeat(u"#1", 600);
    out = ReplaceHeroNames(text.c_str(), u"ab", u"");
    EXPECT_EQ(out.size(), MessageLineCapacity);
}

TEST(HeroNames, ReadsAStoredNameOnlyWithinItsField)
{
    // A field of 64 units without a NUL, followed by other memory.
    char16_t fields[2][HeroNameCapacity];
    for (auto& field : fields)
        for (char16_t& c : field)
            c = u'名';
    // Marks the memory behind the first field: a read running past its 64 units would bring an X
    // into the result.
    fields[1][0] = u'X';
    EXPECT_EQ(ReplaceHeroNames(u"#1", fields[0], u""), Repeat(u"名", HeroNameCapacity));
}

TEST(HeroNames, SpeakerLinesStartOnTheFirstRow)
{
    // A line that opens with the speaker's bracket starts on the first row; narration and an empty
    // line do not.
    EXPECT_TRUE(LineStartsOnFirstRow(u"【佳奈】「おはよう」"));
    EXPECT_FALSE(LineStartsOnFirstRow(u"　朝が来た。"));
    EXPECT_FALSE(LineStartsOnFirstRow(u""));
}

class StoryNodes : public testing::Test {
protected:
    void SetUp() override { LiveVariables.Clear(); }
    void TearDown() override
    {
        LiveVariables.Clear();
        BacklogList.reset();
    }

    // Compiles UTF-16 script text; the nodes in order.
    std::vector<TextScript::ScriptStateNode*> Compile(const std::u16string& text)
    {
        // The compiler is given CP932 bytes, so test scripts can use just the characters of that
        // code page.
        const std::string bytes = Utf16ToCp932(text);
        // The group owns the nodes. Compiling again replaces it, and pointers from an earlier call
        // must not be used after that.
        group = std::make_unique<TextScript::ScriptStateGroup>();
        group->Compile(bytes.data(), bytes.size(), u"test.txt");
        std::vector<TextScript::ScriptStateNode*> nodes;
        for (auto* node = group->Head(); node; node = node->Next())
            nodes.push_back(node);
        return nodes;
    }
    // The message nodes in order.
    std::vector<TextScript::ScriptStateNode*> Lines(const std::u16string& text)
    {
        std::vector<TextScript::ScriptStateNode*> lines;
        // Picks out pointers and leaves the nodes linked, so a voice command beside a line can
        // still be found from it.
        for (auto* node : Compile(text))
            if (node->m_kind == CommandMessage)
                lines.push_back(node);
        return lines;
    }

    std::unique_ptr<TextScript::ScriptStateGroup> group;
};

TEST_F(StoryNodes, AVoiceBetweenTwoLinesBelongsToTheLineAfterIt)
{
    auto lines = Lines(u"　零\n.VOI VA001\n【佳奈】「一」\n.VOI VA002\n【佳奈】「二」\n\n　三\n.VOI va003\n\n");
    ASSERT_EQ(lines.size(), 4u);
    // The first .VOI stands between two lines and goes to the second, so the first has none. The
    // last line has no line after it on its page and takes the .VOI that follows it, with the name
    // in upper case.
    EXPECT_EQ(LineVoiceNode(lines[0]), nullptr);
    EXPECT_EQ(BacklogVoiceName(LineVoiceNode(lines[1])), u"VA001");
    EXPECT_EQ(BacklogVoiceName(LineVoiceNode(lines[2])), u"VA002");
    EXPECT_EQ(BacklogVoiceName(LineVoiceNode(lines[3])), u"VA003");
}

TEST_F(StoryNodes, VoiceNamedZeroZeroRecordsNone)
{
    auto lines = Lines(u".VOI 00\n　一\n\n　二\n\n");
    ASSERT_EQ(lines.size(), 2u);
    // A .VOI 00 is still found as the line's node, but its name is recorded as empty. The second
    // line stands after a page break and finds no node at all.
    EXPECT_NE(LineVoiceNode(lines[0]), nullptr);
    EXPECT_EQ(BacklogVoiceName(LineVoiceNode(lines[0])), u"");
    EXPECT_EQ(LineVoiceNode(lines[1]), nullptr);
}

TEST_F(StoryNodes, BacklogKeepsTheNewestSixtyLines)
{
    for (int i = 0; i < 61; ++i)
        AppendBacklogEntry(u"line " + Utf8ToUtf16(std::to_string(i)), i == 60 ? u"VA001" : u"");
    ASSERT_EQ(BacklogList->size(), BacklogCapacity);
    EXPECT_EQ(BacklogList->front()->text, u"line 1");
    EXPECT_EQ(BacklogList->back()->text, u"line 60");
    EXPECT_EQ(BacklogList->back()->voice, u"VA001");
    ClearBacklogList();
}

TEST_F(StoryNodes, ChoicesArePlacedByTheirWidth)
{
    const std::u16string wide = Repeat(u"あ", 14);  // 448 pixels
    auto nodes = Compile(u".SEL L1 「はい」\n.SEL L2 " + wide + u"\n.SEL L3 「いいえ」\n\n");
    auto items = CollectChoices(nodes[0]);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, u"L1");
    // Four characters of 32 pixels are 128 wide, and centred in 720 they start at 296.
    EXPECT_EQ(items[0].width, 8 * 16);
    EXPECT_EQ(items[0].x, (720 - 128) / 2);
    EXPECT_EQ(items[0].y, 0);
    // A narrow text gets a box 416 wide, while the 448 of the wide one sets its own width. Both
    // are centred on x = 400. Rows are 42 apart and boxes 40 high.
    EXPECT_EQ(items[0].hit, (RECT{192, 148, 608, 188}));
    EXPECT_EQ(items[1].width, 448);
    EXPECT_EQ(items[1].x, 136);
    EXPECT_EQ(items[1].hit, (RECT{176, 190, 176 + 448, 230}));
    EXPECT_EQ(items[2].y, 84);
    EXPECT_EQ(items[2].hit, (RECT{192, 232, 608, 272}));

    const TEXANIM tallest = ChoiceFrame(3);
    EXPECT_EQ(tallest.width, 584);
    // Three rows of 42 less the gap of 2 after the last give 124; two rows give 82 and one gives
    // 40. The source's top stays at 240.
    EXPECT_EQ(tallest.height, 124);
    EXPECT_EQ(tallest.source, (RECT{72, 240, 656, 364}));
    EXPECT_EQ(ChoiceFrame(1).source, (RECT{72, 240, 656, 280}));
    EXPECT_EQ(ChoiceFrame(2).height, 82);
}

TEST_F(StoryNodes, AFourthChoiceIsAScriptErrorAtTheMenu)
{
    auto nodes = Compile(u"　問い\n.SEL L1 「一」\n.SEL L2 「二」\n.SEL L3 「三」\n.SEL L4 「四」\n\n");
    ASSERT_EQ(nodes[1]->m_kind, CommandSEL);
    // Collecting starts at the node passed in, so from the second .SEL there are three choices
    // left, which is allowed.
    EXPECT_EQ(CollectChoices(nodes[2]).size(), 3u);
    try {
        CollectChoices(nodes[1]);
        FAIL() << "four choices were taken";
    } catch (const TextScript::ScriptError2& error) {
        // The error carries the line of the first .SEL, where collecting began, not that of the
        // fourth.
        EXPECT_EQ(error.m_line, nodes[1]->m_line);
        EXPECT_EQ(std::u16string(error.m_message), u"SEL: 選択肢は３つまでにしてください。");
    }
}

TEST_F(StoryNodes, TurnButtonsFollowTheRouteVariables)
{
    struct Case {
        int a, b, c, d;
        std::vector<int> results;
    };
    // A010 = 1 or B010 = 2 joins buttons 1 and 2 into result 5, and D010 = 1 joins 3 and 4 into 6.
    const Case cases[] = {
        {0, 0, 0, 0, {1, 2, 3, 4}},
        {1, 0, 0, 0, {5, 3, 4}},
        {0, 2, 0, 1, {5, 6}},
        {0, 0, 0, 1, {1, 2, 6}},
    };
    for (const Case& c : cases) {
        // All four variables are set in each round, so no value is left from the case before.
        LiveVariables.Set(u"A010", c.a);
        LiveVariables.Set(u"B010", c.b);
        LiveVariables.Set(u"C010", c.c);
        LiveVariables.Set(u"D010", c.d);
        std::vector<int> results;
        int lastX = -1;
        for (const TurnButton& button : TurnButtonLayout()) {
            results.push_back(button.result);
            // The buttons must come from left to right without sharing a place. Starting at -1
            // allows the first to stand at x = 0.
            EXPECT_GT(button.x, lastX);
            EXPECT_EQ(button.hit.left, button.x);
            lastX = button.x;
        }
        EXPECT_EQ(results, c.results);
    }
    LiveVariables.Clear();
    // Variables that were never set count like zeros and give the four single buttons.
    EXPECT_EQ(TurnButtonLayout().size(), 4u);
}

}  // namespace
