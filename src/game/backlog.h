// The session's backlog: the lines typed so far, oldest first, kept in BacklogList.
#pragma once

#include <string>

struct BacklogEntry {
    std::u16string text;   // the line as typed, the hero's names already put in
    std::u16string voice;  // the voice name in upper case; empty when the line had none
};

// Frees every entry of BacklogList and leaves the list empty (made when there is none).
void ClearBacklogList();
