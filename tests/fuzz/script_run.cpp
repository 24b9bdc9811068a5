// fuzz-link: morun_game
// Compiled scripts run by the interpreter, with the story's commands carried out by stand-ins
// that keep the game's flow (pages, choices and their labels, the turn selection's computed
// jump, endings, scene flags, the stage records and hero names of each command) without a
// stage. The input is the script, "iv.txt", where the run starts, and then the player's answers
// at each page, choice and turn selection: go on, pick an item, step back, back to the title,
// load a page. A run is bounded in steps; a title or load request must leave the snapshot equal
// to the live variables, and the records a save would store must stay bounded.
#include "fuzz_support.h"
#include "game/backlog.h"
#include "game/common_data.h"
#include "game/globals.h"
#include "game/save/save_slots.h"
#include "game/stage_state.h"
#include "game/story/menu_layouts.h"
#include "game/story/message_text.h"
#include "game/story/story_commands.h"
#include "lib/exception.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/script_group.h"
#include "script/variables.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TextScript::ScriptStateGroup;
using TextScript::ScriptStateNode;

// Steps is cleared once for each input, not for each run, so the up to three runs of one input
// share this limit. Without it, a script that jumps to its own label, as one of the seeds does,
// would not end.
constexpr int StepLimit = 4000;

FuzzedDataProvider* Answers = nullptr;
int Steps = 0;

// Gives 0 to count - 1, and 0 once the input is used up, so a short input goes on at its waits and
// takes the first item. The count must be at least 1: the provider aborts on a range whose end
// lies below its start.
int Answer(int count) { return Answers->remaining_bytes() ? Answers->ConsumeIntegralInRange(0, count - 1) : 0; }

class FuzzGroup final : public ScriptStateGroup {
public:
    ScriptStateNode* NewNode() override;
    std::vector<std::u16string> sceneList;
};

const char16_t* Text(const char16_t* text) { return text ? text : u""; }

// What the player may do at a wait: 0 goes on.
void PlayerAtWait()
{
    // Four of the twelve answers interrupt the run, the other eight go on. A byte of 13 gives 13 %
    // 12 = 1, a step back.
    switch (Answer(12)) {
    case 1:
        throw ScriptException { ScriptException::StepBack };
    case 2:
        throw ScriptException { ScriptException::BackToTitle };
    case 3:
        throw ScriptException { ScriptException::LoadSlot };
    case 4:
        throw ScriptException { ScriptException::RetypeLine };
    default:
        break;
    }
}

class FuzzNode final : public ScriptStateNode {
public:
    ScriptStateNode* Execute() override
    {
        if (++Steps > StepLimit)
            throw ScriptException { ScriptException::BackToTitle };
        try {
            return Carry();
        } catch (TextScript::ScriptError2& error) {
            // An error raised while a command is carried out gets the line of its node. A choice
            // may know the line of the item at fault, so a nonzero line from it is kept.
            if (m_kind != CommandSEL || error.m_line == 0)
                error.m_line = m_line;
            throw;
        }
    }

private:
    FuzzGroup* App() const { return static_cast<FuzzGroup*>(Group()); }

    ScriptStateNode* PageBreak()
    {
        const bool pageBreak = m_kind == CommandPageBreak;
        if (pageBreak)
            SetPageReadFlag(CurrentPage);
        // The wait comes before the snapshot and the page change. A request thrown here skips
        // both, and CurrentPage still names the old page, which a page break has by then marked as
        // read.
        PlayerAtWait();
        SnapshotVariables();
        // CommandSED in replay waits and takes the snapshot as a page break does, but sets no read
        // flag, keeps CurrentPage and gives no next node.
        if (!pageBreak)
            return nullptr;
        CurrentPage = m_page;
        return Next();
    }

    ScriptStateNode* Carry()
    {
        switch (m_kind) {
        case CommandMessage: {
            // The length is checked after the names are put in, since they can make the line
            // longer than it is in the script.
            std::u16string line = ReplaceHeroNames(Param(0), CommonData.familyName, CommonData.givenName);
            FUZZ_CHECK(line.size() <= MessageLineCapacity);
            AppendBacklogEntry(line, BacklogVoiceName(LineVoiceNode(this)));
            return Next();
        }
        case CommandPageBreak:
            return PageBreak();
        case CommandSED:
            return SceneReplayMode ? PageBreak() : Next();
        case CommandGRP:
            SetStageRecord(StageBackground, StageBackgroundGrp, Text(Param(0)));
            if (!HasAlbumEntry(Param(0)) && AlbumList)
                AlbumList->push_back(Text(Param(0)));
            return Next();
        case CommandCHR:
            SetStageRecord(StageBackground, StageBackgroundChr, Text(Param(0)));
            return Next();
        case CommandCHL:
            SetStageRecord(StageChl, 1, Text(Param(0)));
            return Next();
        case CommandWAV:
            SetStageRecord(StageBgm, 1, Text(Param(0)));
            return Next();
        case CommandS1A:
        case CommandS1B:
        case CommandS2A:
        case CommandS2B:
            // This needs the command values to run on in threes. With S1B one past S1A the second
            // value is 1 % 3 + 1 = 2; with S2A three past it, 3 % 3 + 1 = 1 again, now in the
            // other record.
            SetStageRecord(m_kind <= CommandS1M ? StageSe1 : StageSe2, uint8_t((m_kind - CommandS1A) % 3 + 1),
                           Text(Param(0)));
            return Next();
        case CommandSEL: {
            std::vector<ChoiceItem> items = CollectChoices(this);
            // An empty list would also break the pick below, as Answer needs a count of at least
            // 1.
            FUZZ_CHECK(!items.empty() && items.size() <= MaxChoices);
            ChoiceFrame(int(items.size()));
            PlayerAtWait();
            const ChoiceItem& item = items[size_t(Answer(int(items.size())))];
            if (ScriptStateNode* target = Group()->FindLabel(item.label.c_str()))
                return target;
            throw TextScript::ScriptError2(item.line, u"ラベルが見つかりません。[%s]", item.label.c_str());
        }
        case CommandSFS:
            AddSceneName(App()->sceneList, Param(0));
            return Next();
        case CommandSSL: {
            std::vector<TurnButton> buttons = TurnButtonLayout();
            FUZZ_CHECK(!buttons.empty());
            PlayerAtWait();
            StageBackground.bytes[0] = 0;
            // The jump is computed from the result value of the picked button, not from its index
            // in the layout.
            return Group()->JudgeJump(buttons[size_t(Answer(int(buttons.size())))].result);
        }
        case CommandEND:
        case CommandEND1:
        case CommandEND2:
            // An ending leaves by the same exception as the player's way back to the title, so it
            // is held to the same snapshot rule.
            throw ScriptException { ScriptException::BackToTitle };
        default:
            return ScriptStateNode::Execute();
        }
    }
};

// The owner set here is what lets FuzzNode::App cast its group down without a check. The line is
// the lexer's at the moment the node is made, kept in 16 bits.
ScriptStateNode* FuzzGroup::NewNode()
{
    auto* node = new FuzzNode;
    node->m_owner = this;
    node->m_line = static_cast<uint16_t>(LexLine());
    node->m_page = 0;
    return node;
}

// The variables a run leaves behind: what the snapshot holds after a title or load request.
std::vector<std::pair<std::u16string, int32_t>> Integers(const VariableTable& table)
{
    // Entries of other types are left out, so a difference in them does not fail the comparison.
    std::vector<std::pair<std::u16string, int32_t>> out;
    for (const auto& entry : table.All())
        if (entry.second->m_type == ScriptVariable::Integer)
            out.emplace_back(entry.second->m_name, entry.second->m_value);
    return out;
}

// Writes a string the way ConsumeRandomLengthString reads it: a doubled backslash stands for one,
// and a backslash before another character ends the string. So a\b becomes a\\b followed by a
// backslash and a space; without that end the string would swallow the bytes after it.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out + "\\ ";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::u16string story = u".WAV BGM01\n.GRP BG10000\n.VOI VA001\n【#1】「おはよう、#2」\n\n"
                           u".PST A010 = 1\n.PST TURN + 2\n.CHR A000100\n.S1B RAIN\n　二ページ目。\n\n"
                           u"　どちらへ行く？\n.SEL L1 「右へ」\n.SEL L2 「左へ」\n.SEL L3 「戻る」\n\n"
                           u".LAB L1\n　右の道。\n.SFS scene01\n.PJP A010 = 1 L3\n\n.END1\n\n"
                           u".LAB L2\n　左の道。\n.RJP L1\n.RJP L3\n.RJP L2\n\n"
                           u".LAB L3\n　戻った。\n.RST A\n.SSL 1\n\n.LAB R5\n.IVG TURN\n\n.END\n";
    std::string iv;
    // The rows cycle through L1, L2 and L3, except that row 5, which would be L3 by 5 % 3 = 2,
    // names R5.
    for (int i = 0; i < 20; ++i)
        iv += (i == 5 ? "R5" : "L" + std::to_string(1 + i % 3)) + "\n";
    iv += "#6\nL2\nA010 >= 1\nTURN == 2\n";
    std::string script = Utf16ToCp932(story);
    std::vector<std::string> seeds;
    // The lengths are given because the answers hold zero bytes. The provider takes numbers from
    // the end of the data, so these are read backwards: in the third string the final 2 becomes
    // the start byte, and the 2 before it is the first answer.
    const std::vector<std::string> answers { std::string(8, '\0'), std::string("\x01\x00\x05\x01\x02\x00\x01\x00", 8),
                                             std::string("\x02\x03\x00\x00\x03\x02\x02\x02", 8) };
    for (const std::string& tail : answers)
        seeds.push_back(Escaped(script) + Escaped(iv) + tail);
    seeds.push_back(Escaped(".LAB A\n.JMP A\n") + Escaped("") + std::string(4, '\0'));
    fuzz_support::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    FuzzedDataProvider input(data, size);
    const std::string script = input.ConsumeRandomLengthString(1 << 16);
    const std::string iv = input.ConsumeRandomLengthString(1 << 14);
    // Bit 7 turns on scene replay, bits 0 and 1 choose between the start and a page, and bits 2 to
    // 6 are the page. 0x16 has 2 in its low bits, so the run begins at page 0x16 >> 2 = 5.
    const uint8_t start = input.ConsumeIntegral<uint8_t>();
    SceneReplayMode = start & 0x80;
    Answers = &input;
    Steps = 0;
    ClearStageState();
    AlbumList = std::make_unique<std::vector<std::u16string>>();
    std::memset(&CommonData, 0, sizeof CommonData);
    std::memcpy(CommonData.familyName, u"山田", 6);
    // The given name holds name markers itself, so replacing #2 brings new markers into the line.
    // The byte counts include the terminator: four units and a zero make 10.
    std::memcpy(CommonData.givenName, u"#1#2", 10);

    {
        // The block ends the group's life before the globals its nodes work on are reset below.
        FuzzGroup group;
        bool compiled = true;
        try {
            group.Compile(script.data(), script.size(), u"_start.txt");
            group.LoadIVTables(iv.data(), iv.size(), u"iv.txt");
        } catch (const ExceptionHandle&) {
            // Refused input is an ordinary outcome: the runs are skipped, but the checks after
            // them still apply.
            compiled = false;
        }
        // From the start, or from a page as a load does; a load request runs again from a page.
        uint32_t page = (start & 3) == 0 ? ScriptStateGroup::FromStart : uint32_t((start >> 2) & 0x1F);
        for (int run = 0; compiled && run < 3; ++run) {
            int result = -1;
            try {
                result = group.Run(page);
            } catch (const ExceptionHandle&) {
                break;
            }
            FUZZ_CHECK(result >= 0 && result <= 2);
            if (result == 1 || result == 2)
                FUZZ_CHECK(Integers(LiveVariables) == Integers(VariableSnapshot));
            if (result != 2)
                break;
            // Up to 63, so a load can also ask for pages beyond the 31 that the start byte
            // reaches.
            page = uint32_t(Answer(64));
        }
        for (const std::u16string& scene : group.sceneList)
            for (char16_t c : scene)
                FUZZ_CHECK(!(c >= u'a' && c <= u'z'));
        // A zero byte must lie inside each record, or reading it as a string would run past its
        // end.
        for (const StageRecord* record : { &StageBackground, &StageChl, &StageBgm, &StageSe1, &StageSe2 })
            FUZZ_CHECK(std::memchr(record->bytes, 0, sizeof record->bytes) != nullptr);
    }
    // The process goes on to the next input, so nothing may carry over. Answers points to a local
    // of this call and would dangle.
    Answers = nullptr;
    SceneReplayMode = false;
    CurrentPage = 0;
    LiveVariables.Clear();
    VariableSnapshot.Clear();
    ClearBacklogList();
    AlbumList.reset();
    ClearStageState();
    return 0;
}
