// What the message views need from the frame step above them: the wait between characters, the
// input held on the current frame and the hero's names. The game installs its own when it starts;
// without one the views draw their text at once and the name macros expand to nothing.
#pragma once

#include <cstdint>

namespace TextScript {

class MessageHost {
public:
    virtual ~MessageHost() = default;
    // Waits ms milliseconds or until input, frame by frame; the input word that ended it, or 0.
    virtual uint32_t WaitTime(uint32_t ms, uint32_t flags) = 0;
    // The held input word of the current frame.
    virtual uint32_t HeldInput() = 0;
    // 1 the family name ("#1"), 2 the given name ("#2"): at most HeroNameLength units, ended
    // by a NUL when shorter.
    virtual const char16_t* HeroName(int which) = 0;
};

constexpr int HeroNameLength = 64;

// The frame step's wait flags and the input bits the views test.
constexpr uint32_t MessageWaitFlags = 3;      // ends on a click press or while skip keys are held
constexpr uint32_t MessageInputCtrl = 0xC0000;  // either Ctrl: the typing is skipped

// Null removes the host.
void SetMessageHost(MessageHost* host);
MessageHost* GetMessageHost();

}  // namespace TextScript
