// MessageToken: one record of typed text (a character, or a change of the wait, colour or style),
// and the builder that turns a line with the hero-name macros "#1" and "#2" into records.
#pragma once

#include <cstdint>

namespace TextScript {

enum : uint32_t {
    MessageTokenEnd = 0,
    MessageTokenChar = 1,        // one UTF-16 unit
    MessageTokenWait = 2,        // milliseconds after each character
    MessageTokenColour = 4,      // COLORREF, red in the low byte
    MessageTokenBold = 5,        // 0 or not 0
    MessageTokenWaitSwitch = 6,  // 0 or not 0
    MessageTokenOwnedBlock = 7,  // a block made with new uint8_t[], freed with the record
    MessageTokenShadow = 8,
    MessageTokenEdge = 9,
};

struct MessageToken {
    uint32_t type;
    uintptr_t value;  // wide enough for the owned block's address

    MessageToken() : type(0), value(0) {}
    MessageToken(uint32_t t, uintptr_t v) : type(t), value(v) {}
    ~MessageToken() { FreeBlock(); }
    // A copy would free an owned block twice.
    MessageToken(const MessageToken&) = delete;
    MessageToken& operator=(const MessageToken&) = delete;

    // Replaces the record, freeing a block it owned.
    void Set(uint32_t t, uintptr_t v)
    {
        FreeBlock();
        type = t;
        value = v;
    }

private:
    void FreeBlock()
    {
        if (type == MessageTokenOwnedBlock)
            delete[] reinterpret_cast<uint8_t*>(value);
    }
};

// Writes the text's characters into out, "#1" and "#2" replaced by the hero's names, then the
// closing record; at most n - 1 characters, the rest dropped. Returns the address after the
// closing record (out itself when n < 1). A name met again inside its own expansion is kept
// as the two characters, so names that name themselves or each other stop.
MessageToken* BuildMessageTokens(void* node, MessageToken* out, int n, const char16_t* text);

}  // namespace TextScript
