/*
 * Keeps the records of what the stage shows in step with the picture commands and reads the
 * characters back out of them. Names go in through SetStageRecord, which narrows, cuts and
 * zero-fills. Emptying a record may clear just its kind byte and leave the old name behind it, so
 * the kind has to be tested before the name is used. A character drawn over an existing picture is
 * added by decoding the CHL record, appending to the list and encoding the whole again.
 */
#include "game/stage_state.h"

#include "lib/exception.h"
#include "platform/text.h"

#include <cstring>
#include <string>

StageRecord StageBackground = {};
StageRecord StageChl = {};
StageRecord StageBgm = {};
StageRecord StageSe1 = {};
StageRecord StageSe2 = {};

// Walks from the start, because a CP932 trail byte can't be told from a single-byte character by
// itself. With two double-byte characters and maxBytes 3 the length goes to 2, the next step would
// reach 4, and 2 is returned. A lead byte at the very end without its trail byte is left out too.
size_t Cp932CutLength(std::string_view bytes, size_t maxBytes)
{
    size_t length = 0;
    while (length < bytes.size()) {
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
    // Clearing first leaves no rest of a longer earlier name, and since at most 30 bytes are
    // copied from byte 1 on, byte 31 stays the NUL.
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
    // The kind byte is taken as it was stored, so readers of a record must cope with kinds that
    // have no constant.
    record.bytes[sizeof record.bytes - 1] = 0;
}

void ClearStageState()
{
    for (StageRecord* record : { &StageBackground, &StageChl, &StageBgm, &StageSe1, &StageSe2 })
        *record = {};
}

bool GrpCodeComposes(std::u16string_view code) { return code.size() == 7 || code.size() == 9; }

bool CharacterCodeHasBackground(std::u16string_view code)
{
    // The size test matters for "A0": its cut field "0" differs from "00" and would otherwise pass
    // as a background. On an empty code substr would throw.
    return code.size() >= 3 && code.substr(1, 2) != u"00";
}

void RecordGrpCode(std::u16string_view code)
{
    if (!GrpCodeComposes(code))
        return;
    SetStageRecord(StageBackground, StageBackgroundGrp, code);
    StageChl.bytes[0] = 0;
}

namespace {

constexpr char16_t ChrTag = u'R';
constexpr char16_t ChlTag = u'L';

// CHR "A000100" followed by CHL "B000200" becomes "RA000100 LB000200".
std::u16string EncodeCharacters(const std::vector<StageCharacter>& characters, size_t first)
{
    std::u16string text;
    for (size_t i = first; i < characters.size(); ++i) {
        if (!text.empty())
            text += u' ';
        text += characters[i].kind == 3 ? ChrTag : ChlTag;
        text += characters[i].code;
    }
    return text;
}

// Keeps the newest characters that fit the record: the oldest are the ones most likely covered.
void StoreCharacters(const std::vector<StageCharacter>& characters)
{
    size_t first = 0;
    // A 7-character code takes 8 bytes with its tag, so three take 26 with their spaces and a
    // fourth would make 35, over the 30 allowed. The newest character is kept whatever its length;
    // SetStageRecord cuts it if need be.
    while (first + 1 < characters.size() && Utf16ToCp932(EncodeCharacters(characters, first)).size() > StageRecordNameBytes)
        ++first;
    if (first > 0)
        DebugPrintf(u"stage record keeps the last %d characters\n", static_cast<int>(characters.size() - first));
    SetStageRecord(StageChl, StageChlList, EncodeCharacters(characters, first));
}

}  // namespace

void RecordCharacterCode(std::u16string_view code, int kind)
{
    if (CharacterCodeHasBackground(code)) {
        // Its background covers whatever was drawn before.
        if (kind == 3) {
            SetStageRecord(StageBackground, StageBackgroundChr, code);
            StageChl.bytes[0] = 0;
        } else {
            // The background record stays as it is, since this code is replayed over it.
            SetStageRecord(StageChl, StageChlCode, code);
        }
        return;
    }
    // With no characters recorded yet, a CHL fits as a plain code and a CHR over black can become
    // the background itself. A CHR over any other background has to start a list, as a plain code
    // reads back as CHL.
    if (StageRecordKind(StageChl) == 0) {
        if (kind == 4) {
            SetStageRecord(StageChl, StageChlCode, code);
            return;
        }
        // A CHR record is drawn over black.
        if (StageRecordKind(StageBackground) == StageBackgroundBlack) {
            SetStageRecord(StageBackground, StageBackgroundChr, code);
            return;
        }
    }
    // A single CHL code comes back as one entry of kind 4, so adding to it turns the record into a
    // list that still begins with that character.
    std::vector<StageCharacter> characters = StageChlCharacters();
    characters.push_back({kind, std::u16string(code)});
    StoreCharacters(characters);
}

std::vector<StageCharacter> StageChlCharacters()
{
    std::vector<StageCharacter> characters;
    const uint8_t kind = StageRecordKind(StageChl);
    if (kind == 0)
        return characters;
    const std::u16string name = StageRecordName(StageChl);
    if (kind != StageChlList) {
        characters.push_back({4, name});
        return characters;
    }
    size_t at = 0;
    while (at < name.size()) {
        size_t end = name.find(u' ', at);
        if (end == std::u16string::npos)
            end = name.size();
        const std::u16string_view entry = std::u16string_view(name).substr(at, end - at);
        // Empty entries from doubled spaces, a tag without a code and unknown tags are dropped.
        if (entry.size() > 1 && (entry[0] == ChrTag || entry[0] == ChlTag))
            characters.push_back({entry[0] == ChrTag ? 3 : 4, std::u16string(entry.substr(1))});
        at = end + 1;
    }
    return characters;
}
