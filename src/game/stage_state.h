// What the stage shows, in five small records that the commands write, a save slot stores and
// a story run puts back: a kind byte, then a NUL-terminated CP932 name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct StageRecord {
    char bytes[32];
};
static_assert(sizeof(StageRecord) == 32 && alignof(StageRecord) == 1, "stored byte for byte in a save");

// Kinds of the background record; the others use 0 for none, 1 shown or played once, 2 looping.
constexpr uint8_t StageBackgroundBlack = 0;
constexpr uint8_t StageBackgroundWhite = 1;
constexpr uint8_t StageBackgroundGrp = 2;
constexpr uint8_t StageBackgroundChr = 3;

// Kinds of the CHL record: a CHL code, or the list of characters drawn over the background in
// turn (see StageChlCharacters).
constexpr uint8_t StageChlCode = 1;
constexpr uint8_t StageChlList = 2;

// Longest name a record keeps: bytes 1 to 30, so that byte 31 is always a NUL.
constexpr size_t StageRecordNameBytes = 30;

extern StageRecord StageBackground;
extern StageRecord StageChl;
extern StageRecord StageBgm;
extern StageRecord StageSe1;
extern StageRecord StageSe2;

// Narrows name to CP932 and stores it behind kind, cut to StageRecordNameBytes without
// splitting a double-byte character; the rest of the record is zero-filled.
void SetStageRecord(StageRecord& record, uint8_t kind, std::u16string_view name);
inline uint8_t StageRecordKind(const StageRecord& record) { return static_cast<uint8_t>(record.bytes[0]); }
// The name widened, read up to its NUL and never past the record.
std::u16string StageRecordName(const StageRecord& record);
// Copies 32 stored bytes into record, ending it with a NUL whatever they held.
void CopyStageRecord(StageRecord& record, const void* stored);
// Empties all five records.
void ClearStageState();

// Whether a GRP code has a length that composes a picture (7 or 9); any other draws nothing.
bool GrpCodeComposes(std::u16string_view code);
// Whether a character code's background field names a picture (not "00", present in full).
bool CharacterCodeHasBackground(std::u16string_view code);

// The records follow what a picture command leaves on the stage, so that a save loads back the
// picture the player saw. A GRP code that draws nothing changes no record.
void RecordGrpCode(std::u16string_view code);
// kind is the command's, 3 CHR or 4 CHL. A character without a background of its own is drawn
// over the picture already there, so it joins the characters kept in the CHL record.
void RecordCharacterCode(std::u16string_view code, int kind);

struct StageCharacter {
    int kind;  // 3 drawn as by CHR, 4 as by CHL
    std::u16string code;
};
// What the CHL record draws over the background, oldest first: none, its one CHL code, or its
// list (kind StageChlList: the codes separated by spaces, each after 'R' for CHR or 'L' for
// CHL). Any other kind not 0 counts as one CHL code.
std::vector<StageCharacter> StageChlCharacters();

// The CP932 form of text, cut to at most maxBytes without splitting a double-byte character.
std::string NarrowCut(std::u16string_view text, size_t maxBytes);
// The length of the longest prefix of bytes within maxBytes that ends on a character boundary.
size_t Cp932CutLength(std::string_view bytes, size_t maxBytes);
