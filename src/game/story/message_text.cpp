/*
 * Builds the final text of a message line and the backlog entry kept for it. Text is counted in
 * UTF-16 units, and ordinary characters and inserted names are held to the same
 * MessageLineCapacity. LineVoiceNode finds the neighbouring voice node, BacklogVoiceName makes a
 * name of it, and AppendBacklogEntry stores both strings in BacklogList, which owns its entries.
 */
#include "game/story/message_text.h"

#include "game/backlog.h"
#include "game/globals.h"
#include "platform/text.h"
#include "script/script_node.h"

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Appends as much of text as fits, dropping a high surrogate whose partner would not.
void AppendBounded(std::u16string& out, std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // The subtraction cannot wrap, since out never grows past the capacity.
        const size_t room = MessageLineCapacity - out.size();
        if (room == 0)
            return;
        // With 1022 units written there is room for one more, so a pair ends the text here.
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && room < 2)
            return;
        out.push_back(text[i]);
    }
}

std::u16string_view StoredName(const char16_t* name)
{
    if (!name)
        return {};
    size_t length = 0;
    // The bound is tested first, so a name that fills all 64 units is not read past its end.
    while (length < HeroNameCapacity && name[length])
        ++length;
    return std::u16string_view(name, length);
}

}  // namespace

std::u16string ReplaceHeroNames(const char16_t* text, const char16_t* familyName, const char16_t* givenName)
{
    std::u16string out;
    if (!text)
        return out;
    const std::u16string_view family = StoredName(familyName);
    const std::u16string_view given = StoredName(givenName);
    // Inserted names are not scanned again: a "#2" inside the family name stays as it is.
    for (const char16_t* p = text; *p && out.size() < MessageLineCapacity;) {
        if (p[0] == u'#' && (p[1] == u'1' || p[1] == u'2')) {
            AppendBounded(out, p[1] == u'1' ? family : given);
            p += 2;
            continue;
        }
        // A pair is taken whole so that the cut never falls between its halves.
        const size_t unit = IsHighSurrogate(p[0]) && p[1] ? 2 : 1;
        if (MessageLineCapacity - out.size() < unit)
            break;
        out.append(p, unit);
        p += unit;
    }
    return out;
}

bool LineStartsOnFirstRow(const std::u16string& line) { return !line.empty() && line[0] == u'\u3010'; }

TextScript::ScriptStateNode* LineVoiceNode(TextScript::ScriptStateNode* line)
{
    if (TextScript::ScriptStateNode* before = line->Previous(); before && before->m_kind == CommandVOI)
        return before;
    TextScript::ScriptStateNode* after = line->Next();
    if (!after || after->m_kind != CommandVOI)
        return nullptr;
    if (TextScript::ScriptStateNode* following = after->Next(); following && following->m_kind == CommandMessage)
        return nullptr;
    return after;
}

std::u16string BacklogVoiceName(TextScript::ScriptStateNode* voiceNode)
{
    if (!voiceNode || !voiceNode->Param(0))
        return {};
    std::u16string name = voiceNode->Param(0);
    if (EqualsIgnoreCase16(name, u"00"))
        return {};
    // This changes the copy; the node's parameter keeps its case.
    for (char16_t& c : name)
        c = AsciiUpper16(c);
    return name;
}

void AppendBacklogEntry(std::u16string text, std::u16string voice)
{
    if (!BacklogList)
        BacklogList = std::make_unique<std::vector<BacklogEntry*>>();
    auto* entry = new BacklogEntry{std::move(text), std::move(voice)};
    BacklogList->push_back(entry);
    // The 61st entry pushes out the first. The list holds raw pointers, so the entry is deleted
    // before its slot is erased.
    while (BacklogList->size() > BacklogCapacity) {
        delete BacklogList->front();
        BacklogList->erase(BacklogList->begin());
    }
}
