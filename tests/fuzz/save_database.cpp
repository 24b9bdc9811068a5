// fuzz-link: morun_game
// save.dat as the save module meets it: a hostile database built from the input's choices (tables
// missing, columns of other types or missing, rows missing or twice, odd and duplicate slot
// numbers, NULLs, texts, numbers and blobs around the sizes the readers hold to, WAL and other
// journal modes, a trigger that fails or ignores a write, a unique index, a few bytes of the
// file changed afterwards) or the input's bytes as the file, then the game's operations on it in
// an order the input chooses.
//
// After every operation no database use may be left open. A save that reports success must
// load back the same page, stage records and variables, and a quick save that does must be the
// newest slot; a save that fails must leave every row of the file as it was. The system data
// written must read back as the name lists say.
#include "fuzz_support.h"
#include "game/backlog.h"
#include "game/common_data.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "game/save/thumbnail.h"
#include "game/stage_state.h"
#include "lib/exception.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/variables.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Makes the working folder on the first call and returns the same path from then on. The process
// id in its name keeps fuzz processes running side by side from sharing one save.dat.
const fs::path& Folder()
{
    static fs::path folder = [] {
        // In memory where the system has such a folder: every commit syncs the file.
        std::error_code error;
        fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path path = base / ("morun-fuzz-save-" + std::to_string(getpid()));
        fs::create_directories(path);
        // The exit handler captures nothing, so it needs a static to read. `folder` would not do:
        // its construction ends after the handler is registered, so it is destroyed before the
        // handler runs. This string is built before that and outlives the handler's run.
        static std::string removeAtExit;
        removeAtExit = path.string();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        return path;
    }();
    return folder;
}

fs::path DbPath() { return Folder() / "save.dat"; }

// Removes the side files along with save.dat. SQLite finds a journal or WAL by name, so one left
// by an earlier input could be applied to the next input's database. Passing an error code makes a
// failed removal no exception.
void RemoveFiles()
{
    std::error_code ignored;
    for (const char* suffix : { "", "-journal", "-wal", "-shm" })
        fs::remove(Folder() / (std::string("save.dat") + suffix), ignored);
}

// ---- building the file

const char* const GlobalTables[] = {
    "CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT, value_bin BLOB)",
    nullptr,
    "CREATE TABLE global (id TEXT, name BLOB, value_text BLOB, value_bin TEXT)",
    "CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT)",
    "CREATE TABLE global (id, name, value_text, value_bin)",
    "CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT, value_bin INTEGER) STRICT",
    "CREATE TABLE global (name TEXT PRIMARY KEY, id INTEGER, value_text TEXT, value_bin BLOB) WITHOUT ROWID",
    "CREATE VIEW global AS SELECT 3 AS id, 'COMMON' AS name, NULL AS value_text, x'00' AS value_bin",
};

// Build draws one index, and a null entry makes Exec do nothing, which gives a file without this
// table. A shape without value_data also makes InsertEntry's statement fail to prepare, so such a
// table stays empty.
const char* const EntryTables[] = {
    "CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, backlog BLOB, value_data BLOB)",
    nullptr,
    "CREATE TABLE entry (id TEXT, number TEXT, header TEXT, backlog INTEGER, value_data REAL)",
    "CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, backlog BLOB)",
    "CREATE TABLE entry (id, number, header, backlog, value_data)",
    "CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header INTEGER, backlog BLOB, value_data BLOB) STRICT",
    "CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER CHECK(number < 100), header BLOB, backlog BLOB,"
    " value_data BLOB)",
    "CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER NOT NULL, header BLOB NOT NULL, backlog BLOB,"
    " value_data BLOB NOT NULL)",
};

// The RAISE kinds fail in different ways. ABORT undoes the current statement, FAIL keeps the rows
// that statement had already changed, and ROLLBACK ends the whole transaction. IGNORE reports no
// error at all, so a write seems to succeed while the row stays as it was. Those with a WHEN
// clause let other numbers through, so a sequence of writes can be stopped partway.
const char* const Triggers[] = {
    "CREATE TRIGGER t BEFORE UPDATE ON entry BEGIN SELECT RAISE(ABORT, 'no'); END",
    "CREATE TRIGGER t BEFORE INSERT ON entry BEGIN SELECT RAISE(FAIL, 'no'); END",
    "CREATE TRIGGER t BEFORE DELETE ON entry BEGIN SELECT RAISE(ROLLBACK, 'no'); END",
    "CREATE TRIGGER t AFTER UPDATE OF number ON entry WHEN NEW.number = 91 BEGIN SELECT RAISE(ABORT, 'no'); END",
    "CREATE TRIGGER t BEFORE UPDATE ON global BEGIN SELECT RAISE(ABORT, 'no'); END",
    "CREATE TRIGGER t BEFORE UPDATE OF value_data ON entry BEGIN SELECT RAISE(IGNORE); END",
    "CREATE TRIGGER t BEFORE UPDATE OF number ON entry BEGIN SELECT RAISE(IGNORE); END",
    "CREATE TRIGGER t BEFORE INSERT ON entry WHEN NEW.number = 100 BEGIN SELECT RAISE(IGNORE); END",
    "CREATE TRIGGER t BEFORE DELETE ON entry BEGIN SELECT RAISE(IGNORE); END",
    "CREATE TRIGGER t BEFORE UPDATE ON global BEGIN SELECT RAISE(IGNORE); END",
};

// Created after the rows are in. If these already hold the same number or name twice, creating the
// unique index fails and the file is simply left without it.
const char* const Indexes[] = {
    "CREATE UNIQUE INDEX n ON entry(number)",
    "CREATE UNIQUE INDEX g ON global(name)",
    "CREATE INDEX h ON entry(header)",
};

// Used both for the rows that are built and for the slots the operations ask for, so the two often
// meet. The smallest int is written as a subtraction because 2147483648 does not fit an int
// literal.
const int SlotNumbers[] = { 1, 2, 5, 50, 90, 91, 92, 93, 97, 98, 99, 100, 0, -1, 101, 2147483647, -2147483647 - 1 };
// Lengths in steps of one, such as 55, 56 and 57, so that a reader's length check meets the sizes
// on both sides of a limit.
const size_t BlobSizes[] = { 0, 1, 2, 55, 56, 57, 2307, 2308, 2309, 65575, 65576, 65795, 65796, 65797, 131592 };

// Turns the front part of the input's choices into a database file. It shares the provider with
// the operations that follow, so whatever it leaves unread drives those. Adding, dropping or
// reordering a draw gives existing corpus inputs a different meaning.
class Builder {
public:
    explicit Builder(FuzzedDataProvider& input) : in(input) {}

    void Build()
    {
        sqlite3* db = nullptr;
        // SQLite usually hands out a connection even when opening fails, so it has to be closed on
        // that path too.
        if (sqlite3_open(DbPath().c_str(), &db) != SQLITE_OK) {
            sqlite3_close(db);
            return;
        }
        handle = db;
        static const char* const encodings[] = { "", "PRAGMA encoding='UTF-16le'", "PRAGMA encoding='UTF-16be'" };
        static const char* const pages[] = { "", "PRAGMA page_size=512", "PRAGMA page_size=65536" };
        Exec(encodings[in.ConsumeIntegralInRange(0, 2)]);
        Exec(pages[in.ConsumeIntegralInRange(0, 2)]);
        const int global = in.ConsumeIntegralInRange(0, int(std::size(GlobalTables)) - 1);
        const int entry = in.ConsumeIntegralInRange(0, int(std::size(EntryTables)) - 1);
        Exec(GlobalTables[global]);
        Exec(EntryTables[entry]);
        for (const char* name : { "SCENE", "ALBUM", "COMMON" }) {
            int copies = in.ConsumeIntegralInRange(0, 7);
            // Favours the ordinary case: a draw of 0 gives no row, 7 gives two rows of the same
            // name, and 1 to 6 give one.
            copies = copies == 0 ? 0 : copies == 7 ? 2 : 1;
            for (int i = 0; i < copies; ++i)
                InsertGlobal(name);
        }
        const int rows = in.ConsumeIntegralInRange(0, 12);
        for (int i = 0; i < rows; ++i)
            InsertEntry();
        // Each of the low four bits switches one extra on: 1 a trigger, 2 an index, 4 a journal
        // mode, 8 the patched bytes. A value of 9, for example, gives a trigger and patches. They
        // are applied after the rows, so an insert trigger cannot keep the builder's own rows out.
        const uint8_t extras = in.ConsumeIntegral<uint8_t>();
        if (extras & 1)
            Exec(Triggers[in.ConsumeIntegralInRange(0, int(std::size(Triggers)) - 1)]);
        if (extras & 2)
            Exec(Indexes[in.ConsumeIntegralInRange(0, int(std::size(Indexes)) - 1)]);
        // WAL is recorded in the file itself, so it still holds when the game opens the database
        // with its own connection.
        static const char* const journals[] = { "PRAGMA journal_mode=WAL", "PRAGMA journal_mode=PERSIST",
                                                "PRAGMA journal_mode=TRUNCATE", "PRAGMA journal_mode=MEMORY" };
        if (extras & 4)
            Exec(journals[in.ConsumeIntegralInRange(0, 3)]);
        // Closing comes before PatchFile so that the patches land on the finished file. In WAL
        // mode, closing the last connection also normally moves the logged pages into save.dat.
        sqlite3_close(db);
        handle = nullptr;
        // A few bytes of the file changed afterwards.
        if (extras & 8)
            PatchFile();
    }

private:
    // Null and empty strings mean that nothing was chosen. Errors are dropped, for example from a
    // trigger on a table that was not created.
    void Exec(const char* sql)
    {
        if (sql && *sql)
            sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
    }

    // Makes a block of the wanted size from little input: zeros, one repeated byte, or up to 64
    // input bytes repeated. With "abc" and a size of 7 the last gives "abcabca". Once the input
    // has run out `given` is empty, the loop is skipped and the block stays zero, which also
    // avoids a modulo by zero.
    std::string Bytes(size_t size)
    {
        std::string bytes(size, '\0');
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            break;
        case 1:
            std::fill(bytes.begin(), bytes.end(), char(in.ConsumeIntegral<uint8_t>()));
            break;
        default: {
            std::string given = in.ConsumeBytesAsString(std::min<size_t>(size, 64));
            for (size_t i = 0; i < size && !given.empty(); ++i)
                bytes[i] = given[i % given.size()];
            break;
        }
        }
        return bytes;
    }

    // A slot header as the game writes one, with the input's page and records.
    std::string Header(size_t size)
    {
        // The record is copied out as raw bytes below, so it is cleared as a whole, padding
        // included. The same input then always gives the same header.
        auto record = std::make_unique<SAVEDATA2>();
        std::memset(record.get(), 0, sizeof(SAVEDATA2));
        record->page = in.ConsumeIntegral<uint32_t>();
        std::string comment = in.ConsumeBytesAsString(40);
        std::memcpy(record->comment, comment.data(), std::min(comment.size(), sizeof record->comment));
        std::string stage = in.ConsumeBytesAsString(5 * sizeof(StageRecord));
        // One copy fills the five stage records, so it relies on them lying one after another in
        // SAVEDATA2, starting with `background`. When less input is left, the later ones stay
        // zero.
        std::memcpy(&record->background, stage.data(), stage.size());
        std::string bytes(reinterpret_cast<const char*>(record.get()), sizeof(SAVEDATA2));
        // Cuts the record or pads it with zeros. A header of the wrong length therefore still
        // begins with believable fields, which gets further into a reader than noise does.
        bytes.resize(size, '\0');
        return bytes;
    }

    // One value of the kinds a column may hold, bound at index.
    void BindValue(sqlite3_stmt* statement, int index, bool header)
    {
        // Draws 4 to 7 all reach the default case, so half of the values are blobs, the kind the
        // value columns normally hold.
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            sqlite3_bind_null(statement, index);
            break;
        case 1:
            sqlite3_bind_int64(statement, index, in.ConsumeIntegral<int64_t>());
            break;
        case 2: {
            std::string text = in.ConsumeRandomLengthString(80);
            // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the string
            // ends with this block, before the statement is stepped.
            sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case 3:
            // A real number that equals a slot number. A column declared INTEGER turns it into the
            // integer 91, while one declared without a type keeps it as a real, so the type of the
            // number depends on the table chosen.
            sqlite3_bind_double(statement, index, 91.0);
            break;
        default: {
            size_t size = BlobSizes[in.ConsumeIntegralInRange(0, int(std::size(BlobSizes)) - 1)];
            // Half of the time the listed size is replaced by one from 0 to 300, which reaches
            // lengths between those in the list.
            if (in.ConsumeBool())
                size = in.ConsumeIntegralInRange<size_t>(0, 300);
            std::string bytes = header && in.ConsumeBool() ? Header(size) : Bytes(size);
            sqlite3_bind_blob(statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }

    void InsertGlobal(const char* name)
    {
        sqlite3_stmt* statement = nullptr;
        // Preparing fails when the table is missing, lacks value_bin or is a view. The return then
        // comes before BindValue, so no input is used up for a row that cannot exist.
        if (sqlite3_prepare_v2(handle, "INSERT INTO global(name, value_bin) VALUES(?, ?)", -1, &statement, nullptr)
            != SQLITE_OK)
            return;
        sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
        BindValue(statement, 2, false);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }

    void InsertEntry()
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "INSERT INTO entry(number, header, backlog, value_data) VALUES(?, ?, ?, ?)",
                               -1, &statement, nullptr)
            != SQLITE_OK)
            return;
        // Draws 0 to 6 take a listed slot number, 7 the text "91", and 8 or 9 a value of any kind.
        // An INTEGER column converts that text to the number 91, but a TEXT or untyped column
        // keeps it as text.
        const int kind = in.ConsumeIntegralInRange(0, 9);
        if (kind < 7)
            sqlite3_bind_int(statement, 1, SlotNumbers[in.ConsumeIntegralInRange(0, int(std::size(SlotNumbers)) - 1)]);
        else if (kind == 7)
            sqlite3_bind_text(statement, 1, "91", -1, SQLITE_STATIC);
        else
            BindValue(statement, 1, false);
        BindValue(statement, 2, true);
        BindValue(statement, 3, false);
        BindValue(statement, 4, false);
        // A row refused by a CHECK, NOT NULL or STRICT rule is just left out.
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }

    void PatchFile()
    {
        // Mode "r+b" changes bytes in place; a "w" mode would empty the file first.
        FILE* file = std::fopen(DbPath().c_str(), "r+b");
        if (!file)
            return;
        std::fseek(file, 0, SEEK_END);
        long size = std::ftell(file);
        const int patches = in.ConsumeIntegralInRange(1, 4);
        for (int i = 0; i < patches && size > 0; ++i) {
            // The loop's test of `size` keeps `size - 1` from wrapping on an empty file. A file of
            // 8192 bytes gives offsets 0 to 8191, so a patch replaces a byte and never lengthens
            // the file.
            long at = long(in.ConsumeIntegralInRange<uint32_t>(0, uint32_t(size - 1)));
            uint8_t byte = in.ConsumeIntegral<uint8_t>();
            std::fseek(file, at, SEEK_SET);
            std::fwrite(&byte, 1, 1, file);
        }
        std::fclose(file);
    }

    FuzzedDataProvider& in;
    sqlite3* handle = nullptr;
};

// ---- looking into the file with a connection of our own

// Every row of every table, as text: what a failed save must not change.
std::optional<std::string> DumpRows()
{
    sqlite3* db = nullptr;
    // Opened read-only, so that looking at the rows neither creates a missing file nor writes to
    // an existing one. No text is returned when the file cannot be read, and two such results
    // compare equal.
    if (sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    std::string out;
    bool ok = true;
    // Sorting by the first two columns keeps the text independent of where rows happen to lie in
    // the file, as a rolled back write may move pages but not change rows.
    for (const char* sql : { "SELECT * FROM global ORDER BY 1, 2", "SELECT * FROM entry ORDER BY 1, 2" }) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            // A table that cannot be queried leaves a mark instead of failing the dump, so the
            // other table is still compared.
            out += "(none)";
            continue;
        }
        int result;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // The type has to be read first, because asking for a value as text may convert it
                // and leave its type undefined. The size is asked for last, so that it belongs to
                // the form just fetched.
                int type = sqlite3_column_type(statement, c);
                const void* bytes = type == SQLITE_BLOB ? sqlite3_column_blob(statement, c)
                                                        : static_cast<const void*>(sqlite3_column_text(statement, c));
                int size = sqlite3_column_bytes(statement, c);
                // The type goes in front so that equal looking values stay apart: the integer 91
                // becomes "1:91|", the text "91" becomes "3:91|" and NULL becomes "5:|".
                out += std::to_string(type) + ":";
                if (bytes)
                    out.append(static_cast<const char*>(bytes), size_t(size));
                out += "|";
            }
            out += "\n";
        }
        // Any end other than SQLITE_DONE means that reading broke off, for instance on a damaged
        // page. A partial dump would not be a fair comparison, so the whole result is dropped.
        ok = ok && result == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    if (!ok)
        return std::nullopt;
    return out;
}

// ---- the game's state

struct Stored {
    uint32_t page;
    // In the order of StageRecords, which both Running and SameAsLoaded use as the index.
    StageRecord records[5];
    std::vector<std::pair<std::u16string, int32_t>> variables;
};

// Takes only the integer variables, as pairs of name and value in the table's own order. Comparing
// two results therefore compares that order as well.
std::vector<std::pair<std::u16string, int32_t>> Integers(const VariableTable& table)
{
    std::vector<std::pair<std::u16string, int32_t>> out;
    for (const auto& entry : table.All())
        if (entry.second->m_type == ScriptVariable::Integer)
            out.emplace_back(entry.second->m_name, entry.second->m_value);
    return out;
}

// MakeStoryState writes through these pointers, Running copies from them and SameAsLoaded compares
// with them, so the order matters only in that it is the same everywhere.
StageRecord* StageRecords[] = { &StageBackground, &StageChl, &StageBgm, &StageSe1, &StageSe2 };

// What a save of the running story stores, as a load gives it back.
Stored Running()
{
    Stored s;
    // Must run before the save is read back, because loading overwrites the same globals. The page
    // is taken from CurrentPage here but is expected in StartPage after a load.
    s.page = CurrentPage;
    for (int i = 0; i < 5; ++i) {
        s.records[i] = *StageRecords[i];
        // MakeStoryState may fill a record to its last byte. A load is expected to give it back
        // ending in zero, so the expectation is cut in the same way.
        s.records[i].bytes[sizeof s.records[i].bytes - 1] = 0;
    }
    s.variables = Integers(VariableSnapshot);
    return s;
}

// Compares the globals after a load with what Running took before the save. The variables must be
// in the live table and in the snapshot alike, since a load is expected to fill both.
bool SameAsLoaded(const Stored& s)
{
    if (uint32_t(StartPage) != s.page)
        return false;
    for (int i = 0; i < 5; ++i)
        if (std::memcmp(StageRecords[i], &s.records[i], sizeof(StageRecord)) != 0)
            return false;
    return Integers(LiveVariables) == s.variables && Integers(VariableSnapshot) == s.variables;
}

// A story's state at a save: page, stage records and variables from the input. Names are ASCII
// and CP932 letters of at most 127 bytes, as scripts give them.
void MakeStoryState(FuzzedDataProvider& in)
{
    CurrentPage = in.ConsumeIntegral<uint32_t>();
    for (StageRecord* record : StageRecords) {
        std::string bytes = in.ConsumeBytesAsString(sizeof record->bytes);
        // The input may give fewer bytes than the record holds, so clearing first keeps remains of
        // the previous story state out of the rest.
        std::memset(record->bytes, 0, sizeof record->bytes);
        std::memcpy(record->bytes, bytes.data(), bytes.size());
    }
    VariableSnapshot.Clear();
    const int count = in.ConsumeIntegralInRange(0, 6);
    static const char16_t* const letters[] = { u"A", u"b", u"Z9", u"_", u"あ", u"漢字", u"ｶﾅ", u"@" };
    for (int i = 0; i < count; ++i) {
        std::u16string name;
        const int parts = in.ConsumeIntegralInRange(1, 70);
        for (int p = 0; p < parts; ++p) {
            std::u16string piece = letters[in.ConsumeIntegralInRange(0, 7)];
            // The limit counts CP932 bytes, not UTF-16 units, so the joined name is converted
            // before the piece is added. With a limit of 127, a name of 126 bytes stops there when
            // the two kanji, four bytes, come next.
            if (Utf16ToCp932(name + piece).size() > VariableNameBytes)
                break;
            name += piece;
        }
        VariableSnapshot.Set(name.c_str(), in.ConsumeIntegral<int32_t>());
    }
}

// Picks among an empty comment, one-byte and two-byte text of some length, and a mix ending in a
// character that has no CP932 form and takes two UTF-16 units.
std::u16string Comment(FuzzedDataProvider& in)
{
    static const char16_t* const comments[] = { u"", u"セーブ", u"0123456789012345678901234567890123456789",
                                                u"ああああああああああああああああああ", u"a\u3042\U0001F600" };
    return comments[in.ConsumeIntegralInRange(0, 4)];
}

int Slot(FuzzedDataProvider& in) { return SlotNumbers[in.ConsumeIntegralInRange(0, int(std::size(SlotNumbers)) - 1)]; }

// Called after operations that threw as well as those that returned, since an early way out is
// where a use of the database is most easily left open.
void CheckClosed()
{
    FUZZ_CHECK(SaveDatabase.OpenCount() == 0);
    FUZZ_CHECK(SaveDatabase.Connection() == nullptr);
}

// A name read from at most NameListNameBytes stored bytes, each widened to at most one unit.
bool ValidName(const std::u16string& name) { return !name.empty() && name.size() <= NameListNameBytes; }

// Empties both lists before loading, so that the names checked below come from this load and not
// from an earlier step. A load that throws is accepted for a damaged file, and the checks are then
// skipped.
void LoadSystem(std::vector<std::u16string>& sceneList)
{
    sceneList.clear();
    AlbumList = std::make_unique<std::vector<std::u16string>>();
    try {
        LoadSystemData(sceneList);
    } catch (const ExceptionHandle&) {
        return;
    }
    // SaveSystem draws lastSlot from this same range, so a value it stores passes here when read
    // back.
    FUZZ_CHECK(CommonData.lastSlot >= -1 && CommonData.lastSlot <= 98);
    // A zero at index 63 means that either name ends within its first 63 units.
    FUZZ_CHECK(CommonData.familyName[63] == 0 && CommonData.givenName[63] == 0);
    for (const std::u16string& name : sceneList)
        FUZZ_CHECK(ValidName(name));
    for (const std::u16string& name : *AlbumList)
        FUZZ_CHECK(ValidName(name));
}

// A save into a slot: loads back as saved when it reports success, changes no row when not.
void Save(int number, const std::u16string& comment)
{
    // Both the expected state and the dump must be taken before SaveToSlot: the load below
    // replaces the globals, and the save itself may change the rows.
    Stored saved = Running();
    std::optional<std::string> before = DumpRows();
    int result = SaveToSlot(number, comment.c_str());
    CheckClosed();
    if (result == 0) {
        FUZZ_CHECK(DumpRows() == before);
        return;
    }
    FUZZ_CHECK(result == 1);
    try {
        LoadFromSlot(number);
    } catch (const ExceptionHandle&) {
        // A load may throw on a damaged file elsewhere, but not here: the save has just claimed
        // that this slot is good.
        FUZZ_CHECK(false);
    }
    CheckClosed();
    FUZZ_CHECK(SameAsLoaded(saved));
}

// Follows the same pattern as Save, except that the slot is chosen by QuickSave, so the result is
// looked up through the newest quick save.
void Quick()
{
    Stored saved = Running();
    std::optional<std::string> before = DumpRows();
    int result = QuickSave();
    CheckClosed();
    if (result == 0) {
        FUZZ_CHECK(DumpRows() == before);
        return;
    }
    FUZZ_CHECK(result == 1);
    int newest = -2;
    try {
        newest = FindNewestQuickSave();
        LoadFromSlot(QuickSaveNewest);
    } catch (const ExceptionHandle&) {
        FUZZ_CHECK(false);
    }
    CheckClosed();
    // FindNewestQuickSave gives a number one lower than the slot that LoadFromSlot takes, hence
    // the subtraction.
    FUZZ_CHECK(newest == QuickSaveNewest - 1);
    FUZZ_CHECK(SameAsLoaded(saved));
}

void SaveSystem(std::vector<std::u16string>& sceneList, FuzzedDataProvider& in)
{
    if (!AlbumList)
        AlbumList = std::make_unique<std::vector<std::u16string>>();
    // The names are made from arbitrary bytes, so they may be empty, badly formed or already
    // present in the list.
    if (in.ConsumeBool())
        sceneList.push_back(Cp932ToUtf16(in.ConsumeRandomLengthString(40)));
    if (in.ConsumeBool())
        AlbumList->push_back(Cp932ToUtf16(in.ConsumeRandomLengthString(8)));
    CommonData.lastSlot = in.ConsumeIntegralInRange(-1, 98);
    // Flips bits in one of the first 2048 flag bytes; a drawn zero leaves it unchanged.
    CommonData.flags[in.ConsumeIntegralInRange(0, 2047)] ^= in.ConsumeIntegral<uint8_t>();
    // These copies are needed because LoadSystem overwrites CommonData and replaces the album
    // list. The scene list needs none, as it is read back into a separate vector.
    const CommonDataRecord common = CommonData;
    const std::vector<std::u16string> album = *AlbumList;
    bool saved = true;
    try {
        SaveSystemData(sceneList);
    } catch (const ExceptionHandle&) {
        saved = false;
    }
    CheckClosed();
    if (!saved)
        return;
    // Read back, the names as the stored lists give them.
    std::vector<uint8_t> scenes = BuildNameListBlob(sceneList);
    std::vector<uint8_t> albumBlob = BuildNameListBlob(album);
    // Storing may change a name, so the lists in memory are not the measure. Building and parsing
    // the blob without a database gives the names that should come back from the file.
    std::vector<std::u16string> expectedScenes = ParseNameListBlob(scenes.data(), scenes.size());
    std::vector<std::u16string> expectedAlbum = ParseNameListBlob(albumBlob.data(), albumBlob.size());
    std::vector<std::u16string> loaded;
    LoadSystem(loaded);
    FUZZ_CHECK(loaded == expectedScenes);
    FUZZ_CHECK(*AlbumList == expectedAlbum);
    FUZZ_CHECK(std::memcmp(&CommonData, &common, sizeof common) == 0);
    // Later steps go on from the names as the file gives them, so another save starts from stored
    // data.
    sceneList = loaded;
}

void SetComment(int number, const std::u16string& comment)
{
    std::string narrow = Utf16ToCp932(comment);
    try {
        SaveDbGuard guard(SaveDatabase);
        SaveDatabase.SetEntryComment(number, narrow.c_str());
        // Closing inside the try block lets an error raised by it be caught like one from the
        // update. When the update throws, this line is not reached and CheckClosed tests that the
        // guard still ended its use.
        guard.Close();
    } catch (const ExceptionHandle&) {
    }
    CheckClosed();
}

// Brings the globals used here back to a fixed start, so that an input behaves the same whatever
// ran before it in the process. AlbumList is null afterwards, which is why SaveSystem and
// LoadSystem make a new one.
void ResetState()
{
    // Uses may be nested, so one Abandon may not be enough; the loop goes on until the count is
    // zero.
    while (SaveDatabase.OpenCount() > 0)
        SaveDatabase.Abandon();
    ClearStageState();
    LiveVariables.Clear();
    VariableSnapshot.Clear();
    CurrentPage = 0;
    StartPage = 0;
    ClearBacklogList();
    BacklogList.reset();
    AlbumList.reset();
    std::memset(&CommonData, 0, sizeof CommonData);
    SetSaveThumbnailSources({});
}

// A small picture as the stage's, so that saves also make a thumbnail.
DxDraw::DxSurface* StagePicture()
{
    // Made once and kept for the life of the process, so that inputs share one surface.
    static DxDraw::DxSurface* picture = [] {
        DxDraw::DxSurface* surface = CreateSurface(32);
        surface->Create(7, 5);
        surface->Fill(nullptr, 0x3060C0, 255);
        return surface;
    }();
    return picture;
}

// Puts the mode byte in front: bit 0 marks the rest as raw file data after the operations, bit 1
// turns on the stage picture.
std::string Seed(uint8_t mode, const std::string& rest) { return std::string(1, char(mode)) + rest; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::vector<std::string> seeds;
    // Built files: the game's schema with a few rows, then operations.
    seeds.push_back(Seed(0, std::string(64, '\0')));
    // The lengths are given because the literals contain zero bytes; without them the string would
    // end at the first one and be empty.
    seeds.push_back(Seed(0, std::string("\0\0\0\0\0\x01\x03\x04\x04\x05\x06\x07\x08", 13) + std::string(200, '\x02')));
    seeds.push_back(Seed(0, std::string("\0\0\x06\x01\x01\x01\x0c\x05\x03", 9) + std::string(300, '\x05')));
    // A file the game made itself, as raw bytes.
    fuzz_support::QuietOutput quiet;
    RemoveFiles();
    // The game finds save.dat through UserFolder, so this has to name the same folder as DbPath
    // before the first call into the save module.
    UserFolder = Utf8ToUtf16(Folder().string());
    {
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
        scenes.push_back(u"SCENE01");
        AlbumList = std::make_unique<std::vector<std::u16string>>(std::vector<std::u16string> { u"BG1", u"EV2" });
        SaveSystemData(scenes);
        VariableSnapshot.Set(u"A010", 1);
        CurrentPage = 3;
        SaveToSlot(1, u"一");
        QuickSave();
        // Runs before the file is read below, so that no use of the database is still open while
        // its bytes are copied.
        ResetState();
    }
    FILE* file = std::fopen(DbPath().c_str(), "rb");
    if (file) {
        std::string bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        std::fclose(file);
        // The 16 bytes fill exactly the part that a raw input keeps for operations, so the
        // database's first byte lands at the start of the file. A different length would shift the
        // file's header and make it unreadable as a database.
        seeds.push_back(Seed(1, std::string(16, '\x03') + bytes));
    }
    RemoveFiles();
    fuzz_support::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_support::QuietOutput quiet;
    RemoveFiles();
    UserFolder = Utf8ToUtf16(Folder().string());
    ResetState();

    // Raw files: the operations come first, then the file's bytes.
    const bool raw = data[0] & 1;
    // A raw input of 5000 bytes splits into 1 mode byte, 16 bytes of operations and 4983 bytes of
    // file. A built one uses everything after the mode byte for choices.
    const size_t opsSize = raw ? std::min<size_t>(size - 1, 16) : size - 1;
    // The provider takes integers from the end of its range and byte strings from the front, which
    // matters when writing an input by hand.
    FuzzedDataProvider in(data + 1, opsSize);
    if (raw) {
        FILE* file = std::fopen(DbPath().c_str(), "wb");
        FUZZ_CHECK(file != nullptr);
        // With nothing left after the operations this leaves an empty file, which SQLite takes as
        // a new database.
        std::fwrite(data + 1 + opsSize, 1, size - 1 - opsSize, file);
        std::fclose(file);
    } else {
        Builder(in).Build();
    }
    // Must follow ResetState, which removes the picture source again.
    if (data[0] & 2)
        SetSaveThumbnailSources({ StagePicture, nullptr });

    // FUZZ_TRACE=1 prints what the file holds and each operation, to study an input.
    const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
    if (trace)
        std::system(("sqlite3 " + DbPath().string() + " '.schema' 'SELECT name, typeof(value_bin), length(value_bin) FROM global'"
                     " 'SELECT id, number, typeof(number), length(header), typeof(value_data) FROM entry'").c_str());
    // Kept across the steps, so that a save can add to the names an earlier load brought in.
    std::vector<std::u16string> sceneList;
    // Stops when the choices are used up, because the provider would then return the lowest value
    // for ever and only repeat operation 0. The limit of 8 bounds the time a long input can take.
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        const int operation = in.ConsumeIntegralInRange(0, 9);
        if (trace)
            std::fprintf(stderr, "operation %d\n", operation);
        switch (operation) {
        case 0:
            LoadSystem(sceneList);
            break;
        case 1: {
            uint8_t header[SaveHeaderListBytes];
            try {
                // When no header is found the caller must still get a list of zeros. The buffer
                // starts uninitialised, so the check also shows that the function cleared it.
                if (!ReadSaveHeader(Slot(in), header))
                    FUZZ_CHECK(std::all_of(header, header + sizeof header, [](uint8_t b) { return b == 0; }));
            } catch (const ExceptionHandle&) {
            }
            CheckClosed();
            break;
        }
        case 2: {
            // Allocated at exactly the area's size, so that a sanitizer can catch a write past its
            // end.
            auto area = std::make_unique<uint8_t[]>(ThumbnailAreaBytes);
            try {
                ReadSaveThumbnail(Slot(in), area.get());
            } catch (const ExceptionHandle&) {
            }
            CheckClosed();
            break;
        }
        case 3:
            // The slot may be absent or hold anything, so an exception is a proper answer; only a
            // database left open counts as an error.
            try {
                LoadFromSlot(Slot(in));
            } catch (const ExceptionHandle&) {
            }
            CheckClosed();
            break;
        case 4:
        // Saving has two of the ten numbers and so is picked twice as often as the operations with
        // one.
        case 5:
            MakeStoryState(in);
            Save(Slot(in), Comment(in));
            break;
        case 6:
            MakeStoryState(in);
            Quick();
            break;
        case 7:
            SetComment(Slot(in), Comment(in));
            break;
        case 8:
            SaveSystem(sceneList, in);
            break;
        case 9:
            try {
                if (in.ConsumeBool())
                    DeleteSaveSlot(Slot(in));
                else
                    SaveSlotExists(Slot(in));
                // Runs after either choice, so the search for the newest quick save also meets a
                // database from which a slot has just been deleted.
                FindNewestQuickSave();
            } catch (const ExceptionHandle&) {
            }
            CheckClosed();
            break;
        }
    }
    // Lets go of this input's state now, so that nothing of it is still held when the next one
    // deletes the files.
    ResetState();
    return 0;
}
