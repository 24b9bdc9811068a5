// Save slots 1 to 99, the quick-save ring in 91 to 99, the system data of every game session
// and the global flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int QuickSaveNewest = 91;
constexpr int QuickSaveOldest = 99;
constexpr int QuickSaveTemporary = 100;  // holds a new quick save inside its own transaction

// The global flags: flag n (0..16382) marks the page after page break n as read; the last flag
// says that the prologue may be skipped.
constexpr int GlobalFlagCount = 16384;
constexpr int PrologueFlag = 16383;
constexpr int LastPageFlag = 16382;

// The slot index a load request asks for (0-based).
extern int32_t PendingLoadSlot;

// Saves the running story into the slot: comment, time, page, thumbnail, stage records and the
// variable snapshot. Returns 1; 0 when the database failed, after an error box saying that
// nothing was saved (the slot keeps what it held). Inside a quick save a failure goes on to it.
int SaveToSlot(int number, const char16_t* comment);
// Puts back the slot's page (StartPage), stage records and variables and empties the backlog.
// A missing or damaged slot is a fatal record.
void LoadFromSlot(int number);
// The slot's first 56 header bytes (zero word, comment, time); zeros and false when it has none.
bool ReadSaveHeader(int number, void* out);
bool SaveSlotExists(int number);
// The slot's 65576-byte thumbnail area; zeros (no thumbnail) and false when it has none.
bool ReadSaveThumbnail(int number, void* out);
void DeleteSaveSlot(int number);
// The 0-based index of the newest quick save, or -1.
int FindNewestQuickSave();
// Saves into the ring's newest place and moves the others on, all in one transaction; the
// ninth oldest goes. Returns 1; 0 after the error box when nothing was saved.
int QuickSave();

// The session's start: the stored names, flags and last slot replace those in memory, and the
// stored scene names and album keys are appended to sceneList and AlbumList. A file without
// the schema (new, or cut short while it was first made) gets it with the values in memory.
void LoadSystemData(std::vector<std::u16string>& sceneList);
// The session's end: CommonData, the scene names and the album keys.
void SaveSystemData(const std::vector<std::u16string>& sceneList);
// Empties the list and makes room for 256 names.
void ClearSceneList(std::vector<std::u16string>& sceneList);

// Flags outside 0..16383 are not set and test as 0.
void SetGlobalFlag(int i);
int TestGlobalFlag(int i);
// The read mark of a page: pages beyond LastPageFlag have none, so they never touch the
// prologue flag.
void SetPageReadFlag(uint32_t page);
int TestPageReadFlag(uint32_t page);

// The game's end: the live variables, then the snapshot.
void ClearVariables();
void ResetVariableSnapshot();
void SetPendingLoadSlot(int index);
