// The backlog screen: the session's lines again over a dark shade, scrolled by rows, with a
// face beside each voiced line that plays the voice once more when clicked.
#pragma once

#include "platform/window_types.h"

#include <cstdint>
#include <string>
#include <vector>

struct BacklogEntry;

constexpr int BacklogRowUnits = 46;   // a row breaks after this many UTF-16 units
constexpr int BacklogRowsShown = 25;  // rows of 24 pixels in the 600-pixel view

struct BacklogVoiceSpot {
    RECT rect;  // content coordinates: row 0 at y 0
    const char16_t* voice;
};

// The rows of the entries: pointers into their texts, a null pointer after each entry. Each
// entry with a voice adds a spot at its first row.
std::vector<const char16_t*> BuildBacklogRows(const std::vector<BacklogEntry*>& entries,
                                              std::vector<BacklogVoiceSpot>* spots);

// Modal until InputCancel; a ScriptException from a frame is thrown on after the tear-down.
void RunBacklogScreen();
