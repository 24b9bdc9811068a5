/*
 * Turns text into message records by a recursive walk. One writer is shared by the whole
 * recursion, so an expanded name uses up the same room as the text around it.
 */
#include "dxdraw/message/message_token.h"

#include "dxdraw/message/message_host.h"

#include <cstddef>

namespace TextScript {

namespace {

struct TokenWriter {
    MessageToken* next;
    int room;  // character records left
};

// expanding: bit 1 << which for each name being expanded on the current path.
void Expand(const char16_t* text, size_t limit, unsigned expanding, TokenWriter& writer)
{
    MessageHost* host = GetMessageHost();
    size_t i = 0;
    while (i < limit && text[i] != 0 && writer.room > 0) {
        const char16_t c = text[i];
        // A name may fill its limit with no NUL, so the look-ahead is bounded first.
        if (c == u'#' && i + 1 < limit && (text[i + 1] == u'1' || text[i + 1] == u'2')) {
            const int which = text[i + 1] - u'0';
            const unsigned bit = 1u << which;
            // With name 1 set to "A#1", the text "#1" gives A, # and 1: the inner macro finds its
            // bit set and is written as plain characters.
            if (!(expanding & bit)) {
                i += 2;
                const char16_t* name = host ? host->HeroName(which) : nullptr;
                if (name)
                    Expand(name, HeroNameLength, expanding | bit, writer);
                continue;
            }
        }
        writer.next->Set(MessageTokenChar, c);
        ++writer.next;
        --writer.room;
        ++i;
    }
}

}  // namespace

MessageToken* BuildMessageTokens(void*, MessageToken* out, int n, const char16_t* text)
{
    if (n < 1)
        return out;
    // One record is held back for the end: n = 4 and "hello" give h, e, l and the closing record.
    TokenWriter writer{out, n - 1};
    if (text)
        Expand(text, SIZE_MAX, 0, writer);
    writer.next->Set(MessageTokenEnd, 0);
    return writer.next + 1;
}

}  // namespace TextScript
