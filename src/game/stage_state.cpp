/*
 * Holds the five stage records and converts their names between UTF-16 and the CP932 bytes they
 * store. SetStageRecord and CopyStageRecord both leave the last byte NUL, and StageRecordName
 * widens whatever comes before the first NUL.
 */
#include "game/stage_state.h"

#include "lib/exception.h"
#include "platform/text.h"

#include <cstring>

StageRecord StageBackground = {};
StageRecord StageChl = {};
StageRecord StageBgm = {};
StageRecord StageSe1 = {};
StageRecord StageSe2 = {};

size_t Cp932CutLength(std::string_view bytes, size_t maxBytes)
{
    size_t length = 0;
    while (length < bytes.size()) {
        // A character is taken whole or not at all. One single-byte character and 15 double-byte
        // ones make 31 bytes; with a limit of 30 the cut falls at 29. A lead byte at the very end,
        // without its second byte, is dropped too.
        size_t next = length + (IsLeadByte932(static_cast<unsigned char>(bytes[length])) ? 2 : 1);
        if (next > maxBytes || next > bytes.size())
            break;
        length = next;
    }
    return length;
}

std::string NarrowCut(std::u16string_view text, size_t maxBytes)
{
    std::string narrow = Utf16ToCp932(text);
    narrow.resize(Cp932CutLength(narrow, maxBytes));
    return narrow;
}

void SetStageRecord(StageRecord& record, uint8_t kind, std::u16string_view name)
{
    std::string narrow = Utf16ToCp932(name);
    size_t length = Cp932CutLength(narrow, StageRecordNameBytes);
    if (length < narrow.size())
        DebugPrintf(u"stage record cut to %d bytes\n", static_cast<int>(length));
    std::memset(record.bytes, 0, sizeof record.bytes);
    record.bytes[0] = static_cast<char>(kind);
    std::memcpy(record.bytes + 1, narrow.data(), length);
}

std::u16string StageRecordName(const StageRecord& record)
{
    const char* name = record.bytes + 1;
    return Cp932ToUtf16(std::string_view(name, strnlen(name, sizeof record.bytes - 1)));
}

void CopyStageRecord(StageRecord& record, const void* stored)
{
    std::memcpy(record.bytes, stored, sizeof record.bytes);
    record.bytes[sizeof record.bytes - 1] = 0;
}

void ClearStageState()
{
    for (StageRecord* record : { &StageBackground, &StageChl, &StageBgm, &StageSe1, &StageSe2 })
        *record = {};
}
