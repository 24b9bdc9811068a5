/*
 * Moves the running story and the session's shared data between the globals and save.dat. All
 * database work here runs under a SaveDbGuard on SaveDatabase; nested opens only count, so a
 * function that holds a guard while it calls another one here joins both into one transaction. A
 * guard must be ended by its Close, since leaving the scope in another way marks the burst failed
 * and the last close rolls it back. A save writes VariableSnapshot, not LiveVariables, while a
 * load fills LiveVariables and then takes the snapshot anew.
 */
#include "game/save/save_slots.h"

#include "game/backlog.h"
#include "game/common_data.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/thumbnail.h"
#include "game/stage_state.h"
#include "lib/exception.h"
#include "platform/clock.h"
#include "script/interpreter.h"
#include "script/variables.h"

#include <cstring>
#include <memory>

int32_t PendingLoadSlot = 0;

namespace {

// Runs one save; at the outermost level a database failure is reported and gives 0. The
// failed burst has been rolled back by then.
template <class Work>
int ReportFailedSave(Work work)
{
    // Inside an open burst the failure has to reach the caller that owns the transaction. Caught
    // here, it would be reported as rolled back while that burst was still open.
    if (SaveDatabase.OpenCount() > 0) {
        work();
        return 1;
    }
    // The guards inside work are gone before the handler runs, which is why the box can say that
    // nothing was saved. Exceptions of other types pass through.
    try {
        work();
        return 1;
    } catch (const SaveDbError& record) {
        ErrorBox(MainWindow, u"エラー", u"セーブできませんでした。何も保存されていません。\n%s", record.Message);
        return 0;
    }
}

void SaveToSlotInOpenDb(int number, const char16_t* comment)
{
    SaveDbGuard guard(SaveDatabase);
    auto record = std::make_unique<SAVEDATA2>();
    // The zeros give the comment its NUL and stand for "no thumbnail" when WriteSaveThumbnail
    // finds no picture.
    std::memset(record.get(), 0, sizeof(SAVEDATA2));
    // At most 35 bytes are copied, so comment[35] stays 0.
    std::string narrow = NarrowCut(comment ? comment : u"", SaveCommentBytes - 1);
    std::memcpy(record->comment, narrow.data(), narrow.size());
    GetLocalTime(&record->time);
    record->page = CurrentPage;
    WriteSaveThumbnail(*record);
    CopyStageRecord(record->background, &StageBackground);
    CopyStageRecord(record->chl, &StageChl);
    CopyStageRecord(record->bgm, &StageBgm);
    CopyStageRecord(record->se1, &StageSe1);
    CopyStageRecord(record->se2, &StageSe2);
    SaveDatabase.WriteEntryHeader(number, record.get());
    SaveDatabase.ClearEntryBacklog(number);
    SaveDatabase.WriteEntryVariables(number, &VariableSnapshot);
    guard.Close();
}

void AppendNames(std::vector<std::u16string>& list, const std::vector<uint8_t>& blob)
{
    for (std::u16string& name : ParseNameListBlob(blob.data(), blob.size()))
        list.push_back(std::move(name));
}

}

int SaveToSlot(int number, const char16_t* comment)
{
    return ReportFailedSave([&] { SaveToSlotInOpenDb(number, comment); });
}

void LoadFromSlot(int number)
{
    SaveDbGuard guard(SaveDatabase);
    auto record = std::make_unique<SAVEDATA2>();
    // The header is read before the first global changes, so a slot that raises here leaves the
    // story in memory as it was.
    SaveDatabase.ReadEntryHeader(number, record.get());
    StartPage = static_cast<int32_t>(record->page);
    CopyStageRecord(StageBackground, &record->background);
    CopyStageRecord(StageChl, &record->chl);
    CopyStageRecord(StageBgm, &record->bgm);
    CopyStageRecord(StageSe1, &record->se1);
    CopyStageRecord(StageSe2, &record->se2);
    ClearBacklogList();
    // Reading only sets the variables stored in the slot; without the clear, others would keep
    // their values from the story before.
    LiveVariables.Clear();
    SaveDatabase.ReadEntryVariables(number, &LiveVariables);
    // Has to follow the read: the next save writes the snapshot, which must hold the loaded
    // values.
    SnapshotVariables();
    guard.Close();
}

namespace {

bool ReadHeaderPart(int number, size_t offset, void* out, size_t size)
{
    // Zeroed before the open, so out holds defined bytes even when the open raises.
    std::memset(out, 0, size);
    SaveDbGuard guard(SaveDatabase);
    bool found = SaveDatabase.ReadEntryHeaderPart(number, offset, out, size);
    guard.Close();
    // A row with fewer than size bytes also counts as not found; this wipes whatever was copied
    // from it.
    if (!found)
        std::memset(out, 0, size);
    return found;
}

}

bool ReadSaveHeader(int number, void* out)
{
    return ReadHeaderPart(number, 0, out, SaveHeaderListBytes);
}

bool ReadSaveThumbnail(int number, void* out)
{
    // The area begins at byte 60 and ends at 60 + 65576 = 65636, where the background record
    // starts.
    return ReadHeaderPart(number, offsetof(SAVEDATA2, thumbnailHeader), out, ThumbnailAreaBytes);
}

bool SaveSlotExists(int number)
{
    SaveDbGuard guard(SaveDatabase);
    bool exists = SaveDatabase.EntryExists(number);
    guard.Close();
    return exists;
}

void DeleteSaveSlot(int number)
{
    SaveDbGuard guard(SaveDatabase);
    SaveDatabase.DeleteEntry(number);
    guard.Close();
}

int FindNewestQuickSave()
{
    SaveDbGuard guard(SaveDatabase);
    // QuickSave puts the newest save into 91, so the lowest number with a row is the newest; slot
    // 91 gives index 90.
    int index = SaveDatabase.FindFirstQuickSave();
    guard.Close();
    return index;
}

int QuickSave()
{
    return ReportFailedSave([] {
        SaveDbGuard guard(SaveDatabase);
        // Written to slot 100 first, while the ring is still untouched. The guard inside is
        // nested, so its Close commits nothing yet.
        SaveToSlotInOpenDb(QuickSaveTemporary, u"");
        SaveDatabase.DeleteEntry(QuickSaveOldest);
        // Runs downwards so that each target is already free: 99 was deleted, then 98 becomes 99,
        // 97 becomes 98, and so on to 91, which becomes 92. That leaves 91 for the new save.
        for (int number = QuickSaveOldest - 1; number >= QuickSaveNewest; --number)
            SaveDatabase.RenumberEntry(number, number + 1);
        SaveDatabase.RenumberEntry(QuickSaveTemporary, QuickSaveNewest);
        guard.Close();
    });
}

void LoadSystemData(std::vector<std::u16string>& sceneList)
{
    if (!AlbumList)
        AlbumList = std::make_unique<std::vector<std::u16string>>();
    SaveDbGuard guard(SaveDatabase);
    if (!SaveDatabase.HasSchema()) {
        // The schema and its first values in one transaction: no file ever holds one without
        // the other.
        SaveDatabase.CreateSchema();
        SaveSystemData(sceneList);
        guard.Close();
        return;
    }
    // Starts from the values in memory because ReadCommon may copy fewer bytes than the record
    // has; the fields it does not reach keep these.
    CommonDataRecord stored = CommonData;
    SaveDatabase.ReadCommon(&stored);
    stored.familyName[63] = 0;
    stored.givenName[63] = 0;
    // Slot indexes run from 0 to 98; anything else reads as none.
    if (stored.lastSlot < -1 || stored.lastSlot > 98)
        stored.lastSlot = -1;
    CommonData = stored;
    AppendNames(sceneList, SaveDatabase.ReadScene());
    AppendNames(*AlbumList, SaveDatabase.ReadAlbum());
    guard.Close();
}

void SaveSystemData(const std::vector<std::u16string>& sceneList)
{
    SaveDbGuard guard(SaveDatabase);
    CommonDataRecord image = CommonData;
    SaveDatabase.WriteCommon(&image);
    std::vector<uint8_t> scenes = BuildNameListBlob(sceneList);
    SaveDatabase.WriteScene(scenes.data(), static_cast<int>(scenes.size()));
    // Even an empty list gives a blob of one NUL, so a missing AlbumList is stored as a list
    // without names.
    std::vector<uint8_t> album = BuildNameListBlob(AlbumList ? *AlbumList : std::vector<std::u16string>());
    SaveDatabase.WriteAlbum(album.data(), static_cast<int>(album.size()));
    guard.Close();
}

void ClearSceneList(std::vector<std::u16string>& sceneList)
{
    sceneList.clear();
    sceneList.reserve(256);
}

void SetGlobalFlag(int i)
{
    if (i < 0 || i >= GlobalFlagCount)
        return;
    // The highest bit of a byte comes first: flag 10 is bit 0x20 of byte 1, and flag 16383 is bit
    // 0x01 of byte 2047.
    CommonData.flags[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
}

int TestGlobalFlag(int i)
{
    if (i < 0 || i >= GlobalFlagCount)
        return 0;
    return (CommonData.flags[i / 8] & (0x80 >> (i % 8))) ? 1 : 0;
}

void SetPageReadFlag(uint32_t page)
{
    // Compared unsigned before the cast, so a page too large for an int cannot turn into a
    // negative flag number.
    if (page <= static_cast<uint32_t>(LastPageFlag))
        SetGlobalFlag(static_cast<int>(page));
}

int TestPageReadFlag(uint32_t page)
{
    return page <= static_cast<uint32_t>(LastPageFlag) ? TestGlobalFlag(static_cast<int>(page)) : 0;
}

void ClearVariables() { LiveVariables.Clear(); }

void ResetVariableSnapshot() { ClearSnapshotVariables(); }

void SetPendingLoadSlot(int index) { PendingLoadSlot = index; }
