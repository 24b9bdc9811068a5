/*
 * Checks save slots, the quick-save ring, global flags and the stored system data by driving the
 * game's functions and then reading or damaging save.dat through a separate SQL connection. Saves
 * take their state from globals such as CurrentPage, the variable snapshot and the stage records,
 * so a test sets those first and then looks at the raw rows. A load goes the other way: the
 * globals are filled with other values beforehand, so that what is found afterwards must have come
 * from the file. System data has to be loaded before a slot is used, because that load creates the
 * file and its tables. Many tests end by checking that SaveDatabase.OpenCount() is 0, so that
 * neither success nor failure leaves a connection behind.
 */
#include "save_test_support.h"

#include "game/backlog.h"
#include "game/common_data.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "game/save/thumbnail.h"
#include "game/stage_state.h"
#include "lib/sqlite.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/variables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <thread>

namespace {

// The page of each of 91..100 (-1 for an empty number), read by the test's own SQL.
std::vector<int> RingPages(const std::string& path)
{
    std::vector<int> pages;
    for (int number = 91; number <= 100; ++number) {
        // Empty numbers return no row instead of failing, so gaps in the ring stay visible as -1.
        // More than one row for a number would break the ring, hence the check below.
        auto rows = Query(path, "SELECT header FROM entry WHERE number=?;", { number });
        EXPECT_LE(rows.size(), 1u) << number;
        int page = -1;
        if (!rows.empty()) {
            // Copies the page out of the raw header bytes, since the string's buffer gives no
            // alignment guarantee for reading an int in place.
            std::memcpy(&page, rows[0][0]->data() + offsetof(SAVEDATA2, page), 4);
        }
        pages.push_back(page);
    }
    return pages;
}

// The folder member is constructed before SetUp runs, so LoadSystemData already works on the
// temporary folder and creates the tables the slots need.
class SaveSlotsTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
    }

    // A quick save whose header carries page as its mark.
    void QuickSaveMarked(int page)
    {
        CurrentPage = uint32_t(page);
        // ASSERT in a helper leaves only the helper: after a failed save the test is marked failed
        // but carries on.
        ASSERT_EQ(QuickSave(), 1);
    }

    // Stores into a chosen slot with page as the mark, so RingPages can tell where that row has
    // moved to.
    void SaveMarked(int number, int page)
    {
        CurrentPage = uint32_t(page);
        ASSERT_EQ(SaveToSlot(number, u""), 1);
    }

    SaveFolder folder;
};

// Each quick save enters at 91 and pushes the older ones up by one. With 10 saves page 1 is gone
// and 91..99 hold 10 down to 2; number 100 stays empty throughout.
TEST_F(SaveSlotsTest, TheRingKeepsTheNineNewestQuickSaves)
{
    struct Case {
        int saves;
        std::vector<int> pages;  // of 91..100
    } cases[] = {
        { 1, { 1, -1, -1, -1, -1, -1, -1, -1, -1, -1 } },
        { 9, { 9, 8, 7, 6, 5, 4, 3, 2, 1, -1 } },
        { 10, { 10, 9, 8, 7, 6, 5, 4, 3, 2, -1 } },
        { 25, { 25, 24, 23, 22, 21, 20, 19, 18, 17, -1 } },
    };
    for (const Case& c : cases) {
        // Empties the slots between cases, so that the row left by 25 saves cannot mix with an
        // earlier count.
        Exec(folder.DbPath(), "DELETE FROM entry;");
        for (int i = 1; i <= c.saves; ++i)
            QuickSaveMarked(i);
        EXPECT_EQ(RingPages(folder.DbPath()), c.pages) << c.saves << " quick saves";
        // The result is one less than the slot number: the newest save sits in 91 and 90 is
        // returned. The next test shows the same with 92 and 91.
        EXPECT_EQ(FindNewestQuickSave(), 90);
    }
}

TEST_F(SaveSlotsTest, ManualSavesAndGapsMoveAlongWithTheRing)
{
    // A manual save may take a ring number; the quick save that follows moves it to 92 like a
    // quick save of its own.
    SaveMarked(91, 500);
    QuickSaveMarked(1);
    EXPECT_EQ(RingPages(folder.DbPath()), (std::vector<int> { 1, 500, -1, -1, -1, -1, -1, -1, -1, -1 }));

    SaveMarked(95, 700);
    QuickSaveMarked(2);
    // The row at 95 moves to 96 although 94 was empty: the shift keeps gaps and does not close
    // them up.
    EXPECT_EQ(RingPages(folder.DbPath()), (std::vector<int> { 2, 1, 500, -1, -1, 700, -1, -1, -1, -1 }));

    DeleteSaveSlot(91);
    // With 91 deleted the newest is the row in 92, which is reported as 91.
    EXPECT_EQ(FindNewestQuickSave(), 91);
    EXPECT_FALSE(SaveSlotExists(91));
    EXPECT_TRUE(SaveSlotExists(92));
    // Slot 10 lies outside 91..100, so saving there must leave the ring as it is.
    SaveMarked(10, 3);
    EXPECT_EQ(RingPages(folder.DbPath()), (std::vector<int> { -1, 1, 500, -1, -1, 700, -1, -1, -1, -1 }));
    EXPECT_EQ(Query(folder.DbPath(), "SELECT number FROM entry WHERE number<91;").size(), 1u);
}

TEST_F(SaveSlotsTest, TheHeaderIsWrittenByteForByte)
{
    // SYSTEMTIME puts the weekday third, before the day of the month, so 6 is the weekday and 19
    // the day.
    SYSTEMTIME time = { 2026, 12, 6, 19, 5, 42, 7, 123 };
    // Holds the clock still while it lives; without it the 16 time bytes at offset 40 would differ
    // on each run.
    FixedLocalTime fixed(time);
    CurrentPage = 77;
    SetStageRecord(StageBackground, StageBackgroundGrp, u"BG10000");
    SetStageRecord(StageChl, 1, u"A000100");
    SetStageRecord(StageBgm, 1, u"BGM01");
    SetStageRecord(StageSe1, 2, u"RAIN");
    SetStageRecord(StageSe2, 1, u"DOOR");
    StagePicture stage(0x336699);
    // The comment, the stage records, the page and the picture must all be in place before this
    // call, which gathers them into one header.
    ASSERT_EQ(SaveToSlot(12, u"はじまり"), 1);

    // The golden record, built from the layout's rules.
    std::string golden(65796, '\0');
    // The comment is stored in CP932, so its length in bytes and not in UTF-16 units decides how
    // much of the zeroed field is replaced.
    std::string comment = Utf16ToCp932(u"はじまり");
    golden.replace(4, comment.size(), comment);
    golden.replace(40, 16, BytesOf(time));
    uint32_t page = 77;
    golden.replace(56, 4, BytesOf(page));
    // These ten words take the 40 bytes from 60 to 99. The picture after them is 140 by 105 at 4
    // bytes a pixel, 58800 bytes, and so ends at 58900.
    const uint32_t header[10] = { 40, 140, 105, 0x00200001, 0, 0, 0, 0, 0, 0 };
    golden.replace(60, 40, std::string(reinterpret_cast<const char*>(header), 40));
    for (size_t i = 0; i < 58800; i += 4)
        golden.replace(100 + i, 4, "\x99\x66\x33\x00", 4);  // blue, green, red, opaque
    const char* records[5][2] = { { "\2", "BG10000" }, { "\1", "A000100" }, { "\1", "BGM01" }, { "\2", "RAIN" },
        { "\1", "DOOR" } };
    // Each record takes 32 bytes, a kind byte and then the name; the rest stays zero. Record 2
    // starts at 65636 + 64 = 65700, and the fifth ends at 65796, the size of the header.
    for (int r = 0; r < 5; ++r)
        golden.replace(65636 + 32 * r, 1 + std::strlen(records[r][1]), std::string(records[r][0]) + records[r][1]);

    auto rows = Query(folder.DbPath(), "SELECT header, backlog, typeof(value_data) FROM entry WHERE number=12;");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], golden);
    EXPECT_EQ(rows[0][1], std::nullopt);
    // No variable was set, yet the column must hold a blob and not NULL.
    EXPECT_EQ(*rows[0][2], "blob");

    // The dialog's reads.
    char listed[56];
    ASSERT_TRUE(ReadSaveHeader(12, listed));
    // This read covers the first 56 bytes and stops just before the page field.
    EXPECT_EQ(std::string(listed, 56), golden.substr(0, 56));
    std::vector<char> area(ThumbnailAreaBytes);
    ASSERT_TRUE(ReadSaveThumbnail(12, area.data()));
    EXPECT_EQ(std::string(area.begin(), area.end()), golden.substr(60, ThumbnailAreaBytes));
    EXPECT_FALSE(ReadSaveHeader(13, listed));
    // listed still held slot 12's header, so zeros here show that a failed read clears the buffer
    // and leaves no other slot's data in it.
    EXPECT_EQ(std::string(listed, 56), std::string(56, '\0'));
}

// Follows one slot through the whole path: live variables to snapshot, snapshot to row, and row
// back to the live variables, the snapshot, the stage and StartPage.
TEST_F(SaveSlotsTest, ASaveStoresTheSnapshotAndALoadPutsEverythingBack)
{
    LiveVariables.Set(u"A010", 1);
    LiveVariables.Set(u"REPR", 5);
    SnapshotVariables();
    LiveVariables.Set(u"A010", 99);  // changed after the last page wait: not saved
    LiveVariables.Set(u"LATE", 1);
    CurrentPage = 4;
    SetStageRecord(StageBackground, StageBackgroundChr, u"A010203");
    SetStageRecord(StageSe2, 2, u"RAIN");
    ASSERT_EQ(SaveToSlot(7, u"x"), 1);

    // From here to the load the state is made to differ from the slot in each part, with values
    // the slot lacks, to tell a replacement from a merge.
    ClearStageState();
    SetStageRecord(StageBgm, 1, u"OTHER");
    LiveVariables.Clear();
    LiveVariables.Set(u"STRAY", 3);
    BacklogList = std::make_unique<std::vector<BacklogEntry*>>();
    BacklogList->push_back(new BacklogEntry { u"line", u"VA001" });
    StartPage = -1;

    LoadFromSlot(7);
    EXPECT_EQ(StartPage, 4);
    EXPECT_EQ(StageRecordKind(StageBackground), StageBackgroundChr);
    EXPECT_EQ(StageRecordName(StageBackground), u"A010203");
    // OTHER was set after the save, and the slot holds no BGM, so the load has to clear the
    // record.
    EXPECT_EQ(StageRecordKind(StageBgm), 0);
    EXPECT_EQ(StageRecordName(StageSe2), u"RAIN");
    EXPECT_TRUE(BacklogList->empty());
    // Two variables, A010 and REPR: STRAY was dropped by the load, and LATE never entered the
    // snapshot.
    ASSERT_EQ(LiveVariables.Count(), 2u);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"A010")->m_value, 1);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"REPR")->m_value, 5);
    // The load refreshes the snapshot too; otherwise a save made before the next page wait would
    // store the variables of the earlier state.
    EXPECT_EQ(BuildVariablesBlob(LiveVariables), BuildVariablesBlob(VariableSnapshot));
}

TEST_F(SaveSlotsTest, APageZeroSaveLoadsFromTheStart)
{
    CurrentPage = 0;
    ASSERT_EQ(SaveToSlot(1, u""), 1);
    // A value other than 0 beforehand, so that the 0 below must come from the load.
    StartPage = 9;
    LoadFromSlot(1);
    EXPECT_EQ(StartPage, 0);  // the run starts from the head for page 0
}

TEST_F(SaveSlotsTest, LoadingAMissingOrDamagedSlotIsFatal)
{
    EXPECT_THROW(LoadFromSlot(30), ExceptionHandle);
    // A row that exists but whose header is only 100 bytes long, far short of the 65796 a save
    // writes.
    Exec(folder.DbPath(), "INSERT INTO entry(number, header) VALUES(31, zeroblob(100));");
    EXPECT_THROW(LoadFromSlot(31), ExceptionHandle);
    EXPECT_EQ(SaveDatabase.OpenCount(), 0);
}

TEST_F(SaveSlotsTest, StageRecordsWithoutANulAreEndedOnLoad)
{
    ASSERT_EQ(SaveToSlot(2, u""), 1);
    // Fill all five stored records with 32 letters and no NUL.
    auto rows = Query(folder.DbPath(), "SELECT header FROM entry WHERE number=2;");
    std::string header = *rows[0][0];
    // The 160 bytes cover five records of 32, kind bytes included, so none of them keeps a
    // terminator.
    header.replace(65636, 160, std::string(160, 'Q'));
    ExecWithBlob(folder.DbPath(), "UPDATE entry SET header=? WHERE number=2;", header);

    LoadFromSlot(2);
    for (const StageRecord* record : { &StageBackground, &StageChl, &StageBgm, &StageSe1, &StageSe2 }) {
        EXPECT_EQ(record->bytes[31], 0);
        // Byte 0 is the kind and byte 31 becomes the NUL, which leaves bytes 1 to 30 as the name:
        // 30 letters.
        EXPECT_EQ(StageRecordName(*record), std::u16string(30, u'Q'));
    }
}

// Two slots are stored first, then each case breaks one write and the file must come out with
// exactly these two unchanged.
TEST_F(SaveSlotsTest, AFailedWriteSavesNothingAndSaysSo)
{
    SaveMarked(91, 1);
    SaveMarked(5, 50);
    std::string before91 = *Query(folder.DbPath(), "SELECT header FROM entry WHERE number=91;")[0][0];
    struct Case {
        const char* what;
        const char* trigger;  // makes one write of the burst fail
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        int (*save)();
        const char* action;
        const char* text;  // said in the box
    };
    const char* const full = "RAISE(ABORT, 'database or disk is full')";
    const char* const full_text = "database or disk is full";
    // A write that a trigger of the file drops changes no row: that is no save either.
    const char* const dropped = "RAISE(IGNORE)";
    // SQLite's text for SQLITE_DONE: the statement ran to its end without an error, so the failure
    // can be told only from the number of rows changed.
    const char* const dropped_text = "no more rows available";
    const Case cases[] = {
        { "the header of a new slot", "BEFORE INSERT ON entry", [] { return SaveToSlot(6, u""); }, full, full_text },
        { "the variables of a slot", "BEFORE UPDATE OF value_data ON entry", [] { return SaveToSlot(5, u""); }, full,
          full_text },
        { "the last move of the ring", "BEFORE UPDATE OF number ON entry WHEN NEW.number=91",
          [] { return QuickSave(); }, full, full_text },
        { "a dropped header of a new slot", "BEFORE INSERT ON entry", [] { return SaveToSlot(6, u""); }, dropped,
          dropped_text },
        { "a dropped header of a slot", "BEFORE UPDATE OF header ON entry", [] { return SaveToSlot(5, u""); }, dropped,
          dropped_text },
        { "dropped variables of a slot", "BEFORE UPDATE OF value_data ON entry", [] { return SaveToSlot(5, u""); },
          dropped, dropped_text },
        { "a dropped last move of the ring", "BEFORE UPDATE OF number ON entry WHEN NEW.number=91",
          [] { return QuickSave(); }, dropped, dropped_text },
    };
    for (const Case& c : cases) {
        // RAISE is allowed only inside a trigger. WHEN NEW.number=91 lets the other renumberings
        // pass and stops the row that is to become 91, so moves made before it have to be rolled
        // back.
        Exec(folder.DbPath(), std::string("CREATE TRIGGER fail ") + c.trigger + " BEGIN SELECT " + c.action + "; END;");
        // 999 marks the failing save: found in slot 5 or in the ring, it would show that part of
        // the burst was kept.
        CurrentPage = 999;
        MessageBoxScript boxes;
        boxes.Answer(IDOK);
        EXPECT_EQ(c.save(), 0) << c.what;
        ASSERT_EQ(boxes.Shown().size(), 1u) << c.what;
        EXPECT_EQ(boxes.Shown()[0].caption, u"エラー");
        EXPECT_NE(boxes.Shown()[0].text.find(u"何も保存されていません"), std::u16string::npos);
        EXPECT_NE(boxes.Shown()[0].text.find(Utf8ToUtf16(c.text)), std::u16string::npos)
            << Utf16ToUtf8(boxes.Shown()[0].text);
        EXPECT_EQ(SaveDatabase.OpenCount(), 0);
        // The next case creates a trigger of the same name, and the system data is saved after the
        // last one, so the trigger must go each time.
        Exec(folder.DbPath(), "DROP TRIGGER fail;");
        EXPECT_EQ(RingPages(folder.DbPath()), (std::vector<int> { 1, -1, -1, -1, -1, -1, -1, -1, -1, -1 })) << c.what;
        EXPECT_EQ(*Query(folder.DbPath(), "SELECT header FROM entry WHERE number=91;")[0][0], before91);
        // Slots 91 and 5 remain; a third row would be a half-made slot 6.
        EXPECT_EQ(Query(folder.DbPath(), "SELECT number FROM entry;").size(), 2u) << c.what;
        uint32_t page5 = 0;
        std::memcpy(&page5, Query(folder.DbPath(), "SELECT header FROM entry WHERE number=5;")[0][0]->data() + 56, 4);
        EXPECT_EQ(page5, 50u) << c.what;
    }
    // The session's end still commits.
    SetGlobalFlag(3);
    SaveSystemData({});
    std::string common = *Query(folder.DbPath(), "SELECT value_bin FROM global WHERE name='COMMON';")[0][0];
    EXPECT_EQ(uint8_t(common[260]), 0x10);
}

TEST_F(SaveSlotsTest, ABusyDatabaseFailsInsteadOfHanging)
{
    struct Case {
        // BEGIN IMMEDIATE still lets others read, so the save gets as far as its first write.
        // BEGIN EXCLUSIVE can stop it at an earlier read, so no least wait is asked for.
        const char* lock;
        std::chrono::milliseconds least;  // a held write lock keeps the first write busy to the limit
    } cases[] = {
        { "BEGIN IMMEDIATE;", std::chrono::milliseconds(SQLiteBusyLimitMilliseconds - 100) },
        { "BEGIN EXCLUSIVE;", std::chrono::milliseconds(0) },
    };
    for (const Case& c : cases) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(folder.DbPath().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.lock, nullptr, nullptr, nullptr), SQLITE_OK);
        MessageBoxScript boxes;
        boxes.Answer(IDOK);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(QuickSave(), 0) << c.lock;
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, c.least) << c.lock;
        EXPECT_LT(waited, std::chrono::seconds(30)) << c.lock;
        ASSERT_EQ(boxes.Shown().size(), 1u) << c.lock;
        EXPECT_NE(boxes.Shown()[0].text.find(u"locked"), std::u16string::npos) << Utf16ToUtf8(boxes.Shown()[0].text);
        EXPECT_EQ(SaveDatabase.OpenCount(), 0);
        // Gives the lock back before the next case; the quick save after the loop relies on it as
        // well.
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    EXPECT_EQ(QuickSave(), 1);
}

// Flag f lives in byte f / 8 under mask 0x80 >> (f % 8), highest bit first. 16382 gives byte 2047
// with remainder 6, so 0x02; 16384 would need byte 2048, one past the bitmap.
TEST(GlobalFlagTest, FlagsMapToTheirBitsAndStayInTheBitmap)
{
    SaveFolder folder;
    struct Case {
        int flag;
        int byte;       // -1: nothing is set
        uint8_t mask;
    } cases[] = {
        { 0, 0, 0x80 }, { 7, 0, 0x01 }, { 8, 1, 0x80 }, { 16382, 2047, 0x02 }, { 16383, 2047, 0x01 },
        { 16384, -1, 0 }, { -1, -1, 0 }, { 1 << 30, -1, 0 },
    };
    for (const Case& c : cases) {
        CommonData = {};
        SetGlobalFlag(c.flag);
        CommonDataRecord expected = {};
        if (c.byte >= 0)
            expected.flags[c.byte] = c.mask;
        // Comparing the whole record also catches a stray bit in another flag byte, in the names
        // or in lastSlot.
        EXPECT_EQ(BytesOf(CommonData), BytesOf(expected)) << c.flag;
        EXPECT_EQ(TestGlobalFlag(c.flag), c.byte >= 0 ? 1 : 0) << c.flag;
    }
}

// Pages share the bitmap with the other flags but end at 16382. Page 16383 can neither set its bit
// nor read it as a page, even once the prologue flag is set.
TEST(GlobalFlagTest, PagesNeverReachThePrologueFlag)
{
    SaveFolder folder;
    for (uint32_t page : { 16383u, 16384u, 0xFFFFFFFFu })
        SetPageReadFlag(page);
    EXPECT_EQ(TestGlobalFlag(PrologueFlag), 0);
    EXPECT_EQ(BytesOf(CommonData), BytesOf(CommonDataRecord {}));
    SetGlobalFlag(PrologueFlag);
    EXPECT_EQ(TestPageReadFlag(16383), 0);
    SetPageReadFlag(16382);
    EXPECT_EQ(TestPageReadFlag(16382), 1);
    SetPageReadFlag(0);
    EXPECT_EQ(TestPageReadFlag(0), 1);
}

class SystemDataTest : public testing::Test {
protected:
    // Puts memory into the state before a load. The load overwrites just what the file supplies,
    // so these values show through wherever a stored value is missing or short.
    void SetDefaults()
    {
        CommonData = {};
        CommonData.lastSlot = -1;
        StrCopy16(CommonData.familyName, 64, u"山田");
        StrCopy16(CommonData.givenName, 64, u"太郎");
        AlbumList = std::make_unique<std::vector<std::u16string>>();
    }

    // Returns the text NULL both for a missing row and for a NULL value, so callers must test for
    // it before indexing into the bytes.
    std::string Stored(const char* name)
    {
        auto value = Query(folder.DbPath(), std::string("SELECT value_bin FROM global WHERE name='") + name + "';");
        return value.empty() || !value[0][0] ? std::string("NULL") : *value[0][0];
    }

    SaveFolder folder;
};

TEST_F(SystemDataTest, TheFirstSessionMakesTheFileWithTheDefaults)
{
    for (bool emptyFile : { false, true }) {
        // On the first pass there is no file yet and the failing call does no harm; on the second
        // it removes the database the first pass made.
        std::remove(folder.DbPath().c_str());
        if (emptyFile)
            folder.Dir().Write("save.dat", "");  // left by a crash while the file was first made
        SetDefaults();
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
        EXPECT_TRUE(scenes.empty());
        EXPECT_TRUE(AlbumList->empty());
        // An empty list is a single NUL, hence length 1. COMMON is 260 bytes before the flags plus
        // 2048 bytes of flags, 2308 in all.
        EXPECT_EQ(Shell(folder.DbPath(), "SELECT name, length(value_bin) FROM global ORDER BY id;"),
            "SCENE|1\nALBUM|1\nCOMMON|2308\n");
        EXPECT_EQ(Stored("COMMON"), BytesOf(CommonData));
        EXPECT_EQ(Stored("SCENE"), std::string(1, '\0'));
        EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    }
}

TEST_F(SystemDataTest, NamesFlagsScenesAndAlbumRoundTrip)
{
    SetDefaults();
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    StrCopy16(CommonData.familyName, 64, u"佐藤");
    CommonData.lastSlot = 41;
    SetGlobalFlag(5);
    SetGlobalFlag(PrologueFlag);
    scenes = { u"SCENE01", u"SCENE02" };
    *AlbumList = { u"BG1", u"EV2" };
    SaveSystemData(scenes);
    // A copy is needed because SetDefaults below overwrites CommonData before the comparison.
    CommonDataRecord saved = CommonData;
    // The length is passed because the value contains NULs: 8 + 8 bytes for the names and one for
    // the closing NUL make 17.
    EXPECT_EQ(Stored("SCENE"), std::string("SCENE01\0SCENE02\0\0", 17));
    EXPECT_EQ(Stored("ALBUM"), std::string("BG1\0EV2\0\0", 9));

    SetDefaults();
    std::vector<std::u16string> loaded;
    LoadSystemData(loaded);
    EXPECT_EQ(BytesOf(CommonData), BytesOf(saved));
    EXPECT_EQ(loaded, scenes);
    EXPECT_EQ(*AlbumList, (std::vector<std::u16string> { u"BG1", u"EV2" }));
    EXPECT_EQ(TestGlobalFlag(PrologueFlag), 1);
}

// The cases build on one another, since the file is not reset between them. The last changes only
// SCENE, so it still expects the family name stored by the case before it.
TEST_F(SystemDataTest, DamagedValuesReadAsFarAsTheyGo)
{
    SetDefaults();
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    struct Case {
        const char* what;
        const char* sql;
        int32_t lastSlot;
        std::u16string family;
        std::vector<std::u16string> scenes;
    } cases[] = {
        { "NULL values", "UPDATE global SET value_bin=NULL;", -1, u"山田", {} },
        { "a COMMON of 4 bytes", "UPDATE global SET value_bin=x'05000000' WHERE name='COMMON';", 5, u"山田", {} },
        { "lastSlot out of range", "UPDATE global SET value_bin=x'63000000' WHERE name='COMMON';", -1, u"山田", {} },
        { "a family name without its NUL", "UPDATE global SET value_bin=? WHERE name='COMMON';", -1,
            std::u16string(63, u'A'), {} },
        { "scenes without an end mark", "UPDATE global SET value_bin=? WHERE name='SCENE';", -1,
            std::u16string(63, u'A'), { u"S1" } },
    };
    // Four FF bytes read as lastSlot -1, and 64 letters of two bytes fill the family name with no
    // room for a NUL. The load ends it at the last unit, leaving 63, and the 132 bytes stop before
    // the given name.
    std::string familyWithoutNul = std::string("\xFF\xFF\xFF\xFF", 4);
    for (int i = 0; i < 64; ++i)
        familyWithoutNul += std::string("A\0", 2);
    for (const Case& c : cases) {
        // Statements with a parameter get a blob: S1 without any NUL for the scene list, the long
        // family name otherwise.
        if (std::strchr(c.sql, '?'))
            ExecWithBlob(folder.DbPath(), c.sql, std::string(c.what).find("scenes") == 0 ? "S1" : familyWithoutNul);
        else
            Exec(folder.DbPath(), c.sql);
        SetDefaults();
        std::vector<std::u16string> loaded;
        LoadSystemData(loaded);
        EXPECT_EQ(CommonData.lastSlot, c.lastSlot) << c.what;
        EXPECT_EQ(std::u16string(CommonData.familyName), c.family) << c.what;
        EXPECT_EQ(std::u16string(CommonData.givenName), u"太郎") << c.what;  // beyond every short value
        EXPECT_EQ(loaded, c.scenes) << c.what;
    }
}

// The session's end must not report a write of the system data that stored nothing: the rows
// are missing, or a trigger of the file drops the writes.
TEST_F(SystemDataTest, AWriteThatStoresNothingFails)
{
    // The first two leave an UPDATE with no row to match, the third drops each update silently.
    // SQLite reports no error for any of them, so SaveSystemData must notice that nothing changed.
    for (const char* damage : { "DELETE FROM global;", "DELETE FROM global WHERE name='ALBUM';",
                                "CREATE TRIGGER t BEFORE UPDATE ON global BEGIN SELECT RAISE(IGNORE); END;" }) {
        // The error_code form does not throw; each round needs a new file, as the damage of the
        // last one would remain.
        std::error_code ignored;
        std::filesystem::remove(folder.DbPath(), ignored);
        SetDefaults();
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
        Exec(folder.DbPath(), damage);
        SetGlobalFlag(7);
        EXPECT_THROW(SaveSystemData({ u"SCENE01" }), SaveDbError) << damage;
        EXPECT_EQ(SaveDatabase.OpenCount(), 0);
        // Nothing of the burst was kept.
        std::string common = Stored("COMMON");
        // Flag 7 would show as 0x01 in byte 260. The test for NULL comes first because that text
        // has only 4 characters.
        EXPECT_TRUE(common == "NULL" || uint8_t(common[260]) == 0) << damage;
    }
}

TEST_F(SystemDataTest, AFileOfAnotherKindIsAFatalRecordAndLeavesTheDatabaseClosed)
{
    // 4096 letters do not form a database header, so SQLite refuses the file, and the connection
    // must be closed on the way out of the exception.
    folder.Dir().Write("save.dat", std::string(4096, 'x'));
    SetDefaults();
    std::vector<std::u16string> scenes;
    EXPECT_THROW(LoadSystemData(scenes), ExceptionHandle);
    EXPECT_EQ(SaveDatabase.OpenCount(), 0);
}

// A record has a kind byte, 30 bytes of name and a NUL. 雨 takes two bytes in CP932, so G with 15
// of them is 31 bytes; cutting at 30 would split the last one, and 29 bytes are kept.
TEST(StageRecordTest, NamesAreCutAt30BytesOnACharacterBoundary)
{
    struct Case {
        std::u16string name;
        std::u16string kept;
    } cases[] = {
        { u"BG10000", u"BG10000" },
        { std::u16string(40, u'G'), std::u16string(30, u'G') },
        { std::u16string(30, u'G'), std::u16string(30, u'G') },
        { u"G" + std::u16string(15, u'雨'), u"G" + std::u16string(14, u'雨') },  // 31 bytes: the last one goes
        { std::u16string(15, u'雨'), std::u16string(15, u'雨') },
    };
    for (const Case& c : cases) {
        StageRecord record;
        // Filled with a nonzero byte first, so that the comparison of all 31 bytes shows whether
        // the rest of the name is really zeroed.
        std::memset(&record, 0x7F, sizeof record);
        SetStageRecord(record, 2, c.name);
        EXPECT_EQ(StageRecordKind(record), 2);
        EXPECT_EQ(StageRecordName(record), c.kept);
        std::string narrow = Utf16ToCp932(c.kept);
        EXPECT_EQ(std::string(record.bytes + 1, 31), narrow + std::string(31 - narrow.size(), '\0'));
    }
}

}
