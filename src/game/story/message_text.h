// The text side of a message line: the hero's names put into the line, the row a line starts
// on, and the backlog entry the line leaves, with the voice that belongs to it.
#pragma once

#include <cstddef>
#include <string>

namespace TextScript {
class ScriptStateNode;
}

// Units a line may hold once the names are in, the closing NUL of its 1024-unit buffer aside.
constexpr size_t MessageLineCapacity = 1023;
// Units read from each stored name; a name without a NUL ends there.
constexpr size_t HeroNameCapacity = 64;
// Lines the backlog keeps; the oldest goes first.
constexpr size_t BacklogCapacity = 60;

// The line with every "#1" replaced by the family name and every "#2" by the given name; a "#"
// followed by anything else stays. Cut at MessageLineCapacity units, never inside a surrogate
// pair.
std::u16string ReplaceHeroNames(const char16_t* text, const char16_t* familyName, const char16_t* givenName);

// A line that begins with a speaker's name in 【】 starts on the first row; any other on the
// second.
bool LineStartsOnFirstRow(const std::u16string& line);

// The VOI node whose voice the message line plays: the one before it, else the one after it
// unless that one stands before another message line (it belongs to the line that follows it).
// Null when there is none.
TextScript::ScriptStateNode* LineVoiceNode(TextScript::ScriptStateNode* line);

// The voice the backlog keeps for the line: the voice node's name upper-cased, empty for none
// or for "00".
std::u16string BacklogVoiceName(TextScript::ScriptStateNode* voiceNode);

// Appends an entry to BacklogList (made when missing), freeing the oldest beyond
// BacklogCapacity.
void AppendBacklogEntry(std::u16string text, std::u16string voice);
