/*
 * Keeps the game's saves in one SQLite database, save.dat in the user folder, with a table of
 * named global blobs and a table of numbered slots. Work happens between Open and a matching Close
 * or Abandon; the pairs nest by a count, the outermost Open begins a transaction, and the last one
 * out commits it or rolls it back. Reads and writes in between run through a short-lived Statement
 * that turns a failed library call into a thrown SaveDbError. The functions at the end convert
 * name lists and script variables to and from NUL-terminated byte records.
 */
#include "game/save/save_db.h"

#include "game/assert_report.h"
#include "game/common_data.h"
#include "game/globals.h"
#include "lib/check.h"
#include "lib/sqlite.h"
#include "platform/format.h"
#include "platform/text.h"
#include "script/variables.h"

#include <sqlite3.h>

#include <cstdarg>
#include <cstring>

SaveDb SaveDatabase;

namespace {

constexpr const char16_t* Source = u"script/scr_gui";

// Formats like printf: callers pass UTF-16 text with %s and the library's narrow text with %hs.
SaveDbError SaveDbRecord(int line, const char16_t* format, ...)
{
    SaveDbError record;
    StrCopy16(record.Source, 256, Source);
    record.Line = line;
    va_list args;
    va_start(args, format);
    FormatV16(record.Message, 256, format, args);
    va_end(args);
    return record;
}

// The record of a failed library call, with the connection's own text.
SaveDbError LibraryError(SQLite3* db, int line)
{
    // The text belongs to the connection and the next library call may replace it, so it is copied
    // into the record at once.
    const void* text = db && db->Handle() ? sqlite3_errmsg16(db->Handle()) : nullptr;
    return SaveDbRecord(line, u"%s", text ? static_cast<const char16_t*>(text) : u"out of memory");
}

[[noreturn]] void RaiseLibraryError(SQLite3* db, int line)
{
    throw LibraryError(db, line);
}

// One prepared statement of an operation: every failure raises with the library's text and
// the line of the call that met it.
class Statement {
public:
    Statement(SQLite3* db, const char16_t* sql, int line) : m_db(db)
    {
        // Reached when an operation runs outside Open and Close. There is no connection to ask for
        // a message, so the text comes from the result code alone.
        if (!db || !db->Handle())
            throw SaveDbRecord(line, u"%hs", sqlite3_errstr(SQLITE_MISUSE));
        if (db->Prepare(m_statement.Receive(), sql, -1, nullptr) != SQLITE_OK)
            RaiseLibraryError(db, line);
    }
    ~Statement()
    {
        // Drops the pointers to the callers' buffers before the holder member lets go of the
        // statement.
        if (m_statement)
            sqlite3_clear_bindings(Handle());
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* Handle() const { return m_statement->Handle(); }

    // The result is ignored because sqlite3_reset repeats the error of the previous step; it does
    // not report a new one.
    void Reset() { sqlite3_reset(Handle()); }
    void BindInt(int index, int value, int line)
    {
        if (sqlite3_bind_int(Handle(), index, value) != SQLITE_OK)
            RaiseLibraryError(m_db, line);
    }
    // The bytes must stay valid until the step.
    void BindBlob(int index, const void* data, int size, int line)
    {
        if (sqlite3_bind_blob(Handle(), index, data, size, SQLITE_STATIC) != SQLITE_OK)
            RaiseLibraryError(m_db, line);
    }
    // True for a row, false when there is none; anything else (busy past the limit, I/O) raises.
    bool StepRow(int line)
    {
        int result = m_statement->Step();
        if (result == SQLITE_ROW)
            return true;
        if (result == SQLITE_DONE)
            return false;
        RaiseStepError(line);
    }
    // A write must finish.
    void StepDone(int line)
    {
        if (m_statement->Step() != SQLITE_DONE)
            RaiseStepError(line);
    }
    // A write of a row that must be there: one that changed nothing (the row is missing, or a
    // trigger of the file dropped the write) has not saved what it was given.
    void StepChanged(int line)
    {
        // The step comes first because sqlite3_changes counts the rows of the last completed
        // write. An UPDATE that stores the same bytes again still counts its row, so saving
        // unchanged data does not raise.
        StepDone(line);
        if (sqlite3_changes(m_db->Handle()) == 0)
            throw SaveDbRecord(line, u"%hs", sqlite3_errstr(SQLITE_DONE));
    }
    // The blob of column 0 of the current row; null with size 0 for NULL.
    const uint8_t* Blob(size_t* size) const
    {
        // SQLite gives a null pointer for an empty blob too, so callers cannot tell it from NULL.
        // The pointer lasts only until the statement is stepped, reset or finalized; callers copy
        // or parse the bytes before that.
        const void* bytes = sqlite3_column_blob(Handle(), 0);
        int count = sqlite3_column_bytes(Handle(), 0);
        *size = bytes && count > 0 ? static_cast<size_t>(count) : 0;
        return *size ? static_cast<const uint8_t*>(bytes) : nullptr;
    }

private:
    // A statement of the older interface tells the step's real error only after a reset.
    [[noreturn]] void RaiseStepError(int line)
    {
        sqlite3_reset(Handle());
        RaiseLibraryError(m_db, line);
    }

    SQLite3* m_db;
    InterfaceHolder<SQLite3Statement> m_statement;
};

// A statement whose only parameter, at index, is a slot number: a write that must finish, and
// with mustChange one that must change the slot's row.
void WriteForNumber(SQLite3* db, const char16_t* sql, int index, int number, int line, bool mustChange)
{
    Statement statement(db, sql, line);
    statement.Reset();
    statement.BindInt(index, number, line);
    if (mustChange)
        statement.StepChanged(line);
    else
        statement.StepDone(line);
}

// Whether a query on one slot number gives a row.
bool RowForNumber(SQLite3* db, const char16_t* sql, int number, int line)
{
    Statement statement(db, sql, line);
    statement.Reset();
    statement.BindInt(1, number, line);
    return statement.StepRow(line);
}

constexpr const char16_t* SelectHeaderSql = u"SELECT header FROM entry WHERE number=?;";
constexpr const char16_t* SelectNumberSql = u"SELECT number FROM entry WHERE number=?;";
constexpr const char16_t* UpdateHeaderSql = u"UPDATE entry SET header=? WHERE number=?;";

}

SaveDb::~SaveDb()
{
    // A process that ends inside a burst keeps nothing of it.
    if (db) {
        db->Close();
        db->Release();
        db = nullptr;
    }
}

// Only the outermost call touches the file; a nested one joins the transaction already running. If
// opening fails, Disconnect puts the count back to 0, so the next Open starts afresh and an
// Abandon for the failed one does nothing.
void SaveDb::Open()
{
    openCount += 1;
    if (openCount != 1)
        return;
    failed = false;
    db = new SQLite3;
    std::u16string path = UserFolder + u"/save.dat";
    if (db->Open(path.c_str()) != SQLITE_OK) {
        Disconnect(false);
        throw SaveDbRecord(__LINE__, u"セーブファイルを開けません\n");
    }
    if (db->Begin() != SQLITE_OK) {
        // Without the transaction every write would commit on its own.
        SaveDbError record = LibraryError(db, __LINE__);
        // The message must be read before Disconnect closes the connection that holds it.
        Disconnect(false);
        throw record;
    }
}

// Ends the transaction and returns the object to its unopened state, whatever the count was. A
// failed commit is remembered and thrown only at the very end, so that the connection is closed
// and the counters are cleared first and a later Open can work.
void SaveDb::Disconnect(bool commit)
{
    SaveDbError record;
    bool commitFailed = false;
    if (db && commit) {
        try {
            db->Commit();
        } catch (const ExceptionHandle& raised) {
            record = SaveDbError(raised);
            commitFailed = true;
        }
    }
    if (db) {
        // A commit that failed may leave the transaction open; nothing of it may stay.
        if ((!commit || commitFailed) && db->Handle() && !sqlite3_get_autocommit(db->Handle()))
            sqlite3_exec(db->Handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
        db->Close();
        db->Release();
        db = nullptr;
    }
    openCount = 0;
    failed = false;
    if (commitFailed)
        throw record;
}

// Inner calls only count down. If a nested user abandoned its part, the outermost Close rolls
// everything back and throws, although its own work went well: after Open, Open, Abandon, Close
// the count runs 1, 2, 1, 0 and nothing is saved.
void SaveDb::Close()
{
    // A Close without an Open is reported and must not take the count below 0, or the next Open
    // would not see 1 and would skip opening the file.
    if (openCount <= 0) {
        CheckFailed("openCount > 0", "script/scr_gui", __LINE__);
        return;
    }
    openCount -= 1;
    if (openCount != 0)
        return;
    if (failed) {
        Disconnect(false);
        throw SaveDbRecord(__LINE__, u"セーブは取り消されました");
    }
    Disconnect(true);
}

// The way out after an error, in place of Close. It marks the whole burst as failed, so outer
// users cannot commit half of the work; being noexcept, it can run while another exception is
// handled.
void SaveDb::Abandon() noexcept
{
    if (openCount <= 0)
        return;
    failed = true;
    openCount -= 1;
    if (openCount == 0)
        Disconnect(false);
}

// Needs an open database without these tables, since a plain CREATE TABLE fails on an existing
// one. It runs inside the transaction of Open, so tables and rows are committed together or not at
// all.
void SaveDb::CreateSchema()
{
    if (!db)
        throw SaveDbRecord(__LINE__, u"%hs", sqlite3_errstr(SQLITE_MISUSE));
    // One statement object serves the five statements.
    InterfaceHolder<SQLite3Statement> statement(new SQLite3Statement(db, nullptr));
    for (const char16_t* sql : {
             u"CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT, value_bin BLOB);",
             u"CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, backlog BLOB, value_data BLOB);" }) {
        if (statement->Prepare(sql, -1, nullptr) != SQLITE_OK)
            RaiseLibraryError(db, __LINE__);
        if (statement->Step() != SQLITE_DONE) {
            sqlite3_reset(statement->Handle());
            RaiseLibraryError(db, __LINE__);
        }
        statement->Finalize();
    }
    if (statement->Prepare(u"INSERT INTO global(name) VALUES(?);", -1, nullptr) != SQLITE_OK)
        RaiseLibraryError(db, __LINE__);
    // WriteGlobal only updates, so the three rows must exist beforehand. Their value_bin starts as
    // NULL, which ReadGlobal returns as an empty vector.
    for (const char16_t* name : { u"SCENE", u"ALBUM", u"COMMON" }) {
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        sqlite3_reset(statement->Handle());
        if (sqlite3_bind_text16(statement->Handle(), 1, name, -1, SQLITE_STATIC) != SQLITE_OK)
            RaiseLibraryError(db, __LINE__);
        if (statement->Step() != SQLITE_DONE) {
            sqlite3_reset(statement->Handle());
            RaiseLibraryError(db, __LINE__);
        }
        sqlite3_clear_bindings(statement->Handle());
    }
}

// Looking for one table is enough, because CreateSchema makes both in the same transaction.
bool SaveDb::HasSchema()
{
    Statement statement(db, u"SELECT name FROM sqlite_master WHERE type='table' AND name='global';", __LINE__);
    return statement.StepRow(__LINE__);
}

// The line is the caller's, so an error record points to the wrapper that was used and not to this
// shared code.
void SaveDb::WriteGlobal(const char16_t* sql, const void* data, int size, int line)
{
    Statement statement(db, sql, line);
    statement.Reset();
    statement.BindBlob(1, data, size, line);
    statement.StepChanged(line);
}

// A missing row raises; a row with no value gives an empty vector. The bytes are copied because
// the library's pointer ends with the statement.
std::vector<uint8_t> SaveDb::ReadGlobal(const char16_t* sql, int line)
{
    Statement statement(db, sql, line);
    statement.Reset();
    if (!statement.StepRow(line))
        RaiseLibraryError(db, line);
    size_t size = 0;
    const uint8_t* bytes = statement.Blob(&size);
    return std::vector<uint8_t>(bytes, bytes + size);
}

void SaveDb::WriteCommon(const void* data)
{
    WriteGlobal(u"UPDATE global SET value_bin=? WHERE name='COMMON';", data, sizeof(CommonDataRecord), __LINE__);
}

// Copies the shorter of the stored blob and the record and returns that count. When the blob is
// shorter, the rest of out keeps what the caller put there, so it should hold defaults beforehand.
size_t SaveDb::ReadCommon(void* out)
{
    std::vector<uint8_t> stored = ReadGlobal(u"SELECT value_bin FROM global WHERE name='COMMON';", __LINE__);
    size_t size = stored.size() < sizeof(CommonDataRecord) ? stored.size() : sizeof(CommonDataRecord);
    if (size)
        std::memcpy(out, stored.data(), size);
    return size;
}

void SaveDb::WriteScene(const void* data, int size)
{
    WriteGlobal(u"UPDATE global SET value_bin=? WHERE name='SCENE';", data, size, __LINE__);
}

std::vector<uint8_t> SaveDb::ReadScene()
{
    return ReadGlobal(u"SELECT value_bin FROM global WHERE name='SCENE';", __LINE__);
}

void SaveDb::WriteAlbum(const void* data, int size)
{
    WriteGlobal(u"UPDATE global SET value_bin=? WHERE name='ALBUM';", data, size, __LINE__);
}

std::vector<uint8_t> SaveDb::ReadAlbum()
{
    return ReadGlobal(u"SELECT value_bin FROM global WHERE name='ALBUM';", __LINE__);
}

bool SaveDb::EntryExists(int number)
{
    return RowForNumber(db, SelectNumberSql, number, __LINE__);
}

// Strict read: a missing slot or a header of another size raises, and out is written only after
// both checks.
int SaveDb::ReadEntryHeader(int number, SAVEDATA2* out)
{
    Statement statement(db, SelectHeaderSql, __LINE__);
    statement.Reset();
    statement.BindInt(1, number, __LINE__);
    if (!statement.StepRow(__LINE__))
        RaiseLibraryError(db, __LINE__);
    size_t size = 0;
    const uint8_t* bytes = statement.Blob(&size);
    if (size != sizeof(SAVEDATA2))
        RaiseLibraryError(db, __LINE__);
    std::memcpy(out, bytes, size);
    return 1;
}

// Reads one field without raising for a missing slot or a short header; both give false. With
// offset 16 and size 4 the stored header must have at least 20 bytes.
bool SaveDb::ReadEntryHeaderPart(int number, size_t offset, void* out, size_t size)
{
    Statement statement(db, SelectHeaderSql, __LINE__);
    statement.Reset();
    statement.BindInt(1, number, __LINE__);
    if (!statement.StepRow(__LINE__))
        return false;
    size_t stored = 0;
    const uint8_t* bytes = statement.Blob(&stored);
    if (stored < offset + size)
        return false;
    std::memcpy(out, bytes + offset, size);
    return true;
}

// The table has no unique constraint on number, so this look-up is what keeps a slot to one row. A
// new row has NULL backlog and value_data; WriteEntryVariables only updates, so the header must be
// written first.
int SaveDb::WriteEntryHeader(int number, const SAVEDATA2* record)
{
    if (RowForNumber(db, SelectHeaderSql, number, __LINE__)) {
        Statement update(db, UpdateHeaderSql, __LINE__);
        update.Reset();
        update.BindBlob(1, record, sizeof(SAVEDATA2), __LINE__);
        update.BindInt(2, number, __LINE__);
        update.StepChanged(__LINE__);
    } else {
        Statement insert(db, u"INSERT INTO entry(number,header) VALUES(?,?);", __LINE__);
        insert.Reset();
        insert.BindInt(1, number, __LINE__);
        insert.BindBlob(2, record, sizeof(SAVEDATA2), __LINE__);
        insert.StepChanged(__LINE__);
    }
    return 1;
}

// Rewrites the whole header with only the comment replaced. A missing slot is passed over silently
// and a header of the wrong size is reported and left alone; the result is 1 in these cases too.
int SaveDb::SetEntryComment(int number, const char* comment)
{
    SAVEDATA2 record;
    {
        Statement select(db, SelectHeaderSql, __LINE__);
        select.Reset();
        select.BindInt(1, number, __LINE__);
        if (!select.StepRow(__LINE__))
            return 1;
        size_t size = 0;
        const uint8_t* bytes = select.Blob(&size);
        if (size != sizeof(SAVEDATA2)) {
            AssertReport("size == sizeof(SAVEDATA2)", "script/scr_gui", __LINE__, nullptr);
            return 1;
        }
        std::memcpy(&record, bytes, size);
    }
    // Clearing the field removes the tail of a longer old comment, and the limit of one byte less
    // than the field keeps a final NUL. A null comment leaves the field empty.
    std::memset(record.comment, 0, sizeof record.comment);
    std::string_view text(comment ? comment : "");
    std::memcpy(record.comment, text.data(), Cp932CutLength(text, sizeof record.comment - 1));
    Statement update(db, UpdateHeaderSql, __LINE__);
    update.Reset();
    update.BindBlob(1, &record, sizeof record, __LINE__);
    update.BindInt(2, number, __LINE__);
    update.StepChanged(__LINE__);
    return 1;
}

int SaveDb::ClearEntryBacklog(int number)
{
    // Parameter 1 stays unbound: the column gets NULL.
    WriteForNumber(db, u"UPDATE entry SET backlog=? WHERE number=?;", 2, number, __LINE__, true);
    return 1;
}

// Deleting an empty slot is not an error, so the number of changed rows is not checked.
void SaveDb::DeleteEntry(int number)
{
    WriteForNumber(db, u"DELETE FROM entry WHERE number=?;", 1, number, __LINE__, false);
}

// An empty source slot is skipped here, because StepChanged would raise for it. The target must
// already be free: nothing in the table stops two rows from having the same number, and the
// look-ups take the first they meet.
void SaveDb::RenumberEntry(int from, int to)
{
    if (!RowForNumber(db, SelectNumberSql, from, __LINE__))
        return;
    Statement update(db, u"UPDATE entry SET number=? WHERE number=?;", __LINE__);
    update.Reset();
    update.BindInt(1, to, __LINE__);
    update.BindInt(2, from, __LINE__);
    update.StepChanged(__LINE__);
}

// Returns the number just below the first used slot from 91 to 99: 94 when 95 is the first in use,
// 90 when 91 is, and -1 when none is.
int SaveDb::FindFirstQuickSave()
{
    Statement statement(db, SelectHeaderSql, __LINE__);
    for (int number = 91; number <= 99; ++number) {
        statement.Reset();
        statement.BindInt(1, number, __LINE__);
        if (statement.StepRow(__LINE__))
            return number - 1;
    }
    return -1;
}

int SaveDb::WriteEntryVariables(int number, const VariableTable* table)
{
    // Declared before the statement so that it is destroyed after it; the binding refers to these
    // bytes without a copy.
    std::vector<uint8_t> blob = BuildVariablesBlob(*table);
    Statement statement(db, u"UPDATE entry SET value_data=? WHERE number=?;", __LINE__);
    statement.Reset();
    statement.BindBlob(1, blob.data(), static_cast<int>(blob.size()), __LINE__);
    statement.BindInt(2, number, __LINE__);
    statement.StepChanged(__LINE__);
    return 1;
}

int SaveDb::ReadEntryVariables(int number, VariableTable* table)
{
    Statement statement(db, u"SELECT value_data FROM entry WHERE number=?;", __LINE__);
    statement.Reset();
    statement.BindInt(1, number, __LINE__);
    if (!statement.StepRow(__LINE__))
        RaiseLibraryError(db, __LINE__);
    size_t size = 0;
    const uint8_t* bytes = statement.Blob(&size);
    // Parsed while the statement still stands on its row. A NULL column arrives as a null pointer
    // with size 0 and sets no variables.
    ReadVariablesBlob(bytes, size, *table);
    return 1;
}

// Each name is followed by a NUL and the list by one more: AB and C become 41 42 00 43 00 00, and
// an empty list is a single 00. An empty name would read back as the end of the list.
std::vector<uint8_t> BuildNameListBlob(const std::vector<std::u16string>& names)
{
    std::vector<uint8_t> blob;
    for (const std::u16string& name : names) {
        std::string narrow = Utf16ToCp932(name);
        blob.insert(blob.end(), narrow.begin(), narrow.end());
        blob.push_back(0);
    }
    blob.push_back(0);
    return blob;
}

namespace {

// The name at bytes[at..size), up to its NUL or the end, and where the next record starts.
std::string_view NameAt(const uint8_t* bytes, size_t size, size_t at, size_t* next)
{
    const char* start = reinterpret_cast<const char*>(bytes) + at;
    // The search is bounded by the blob, so a last name without a NUL ends at size. In the five
    // bytes A B 00 C D, the name at 0 has length 2 and the next starts at 3; the name at 3 also
    // has length 2 and next becomes 5.
    size_t length = strnlen(start, size - at);
    *next = at + length + (at + length < size ? 1 : 0);
    return std::string_view(start, length);
}

// Only a name too long for the reader's buffer is cut; a stray byte elsewhere is widened as it is.
std::u16string WidenCut(std::string_view name, size_t maxBytes)
{
    if (name.size() > maxBytes)
        name = name.substr(0, Cp932CutLength(name, maxBytes));
    return Cp932ToUtf16(name);
}

}

std::vector<std::u16string> ParseNameListBlob(const uint8_t* bytes, size_t size)
{
    std::vector<std::u16string> names;
    size_t at = 0;
    while (bytes && at < size && bytes[at] != 0) {
        // The position moves on by the stored length, so cutting an overlong name afterwards does
        // not disturb the records behind it.
        std::string_view name = NameAt(bytes, size, at, &at);
        names.push_back(WidenCut(name, NameListNameBytes));
    }
    return names;
}

std::vector<uint8_t> BuildVariablesBlob(const VariableTable& table)
{
    // Grows past the 65536 bytes of the stored format's usual buffer: the length is what counts.
    std::vector<uint8_t> blob;
    blob.reserve(65536);
    for (const auto& entry : table.All()) {
        const ScriptVariable* variable = entry.second;
        // Only integers have a place in this format; variables of other types are left out of the
        // save.
        if (variable->m_type != ScriptVariable::Integer)
            continue;
        std::string narrow = Utf16ToCp932(variable->m_name);
        blob.insert(blob.end(), narrow.begin(), narrow.end());
        blob.push_back(0);
        uint8_t value[4];
        // The value is stored as four raw bytes in the machine's order. On a little-endian
        // machine, A with value 258 becomes 41 00 02 01 00 00. These bytes may be zero, so a
        // reader must skip exactly four and not search for a NUL.
        std::memcpy(value, &variable->m_value, 4);
        blob.insert(blob.end(), value, value + 4);
    }
    blob.push_back(0);
    return blob;
}

// Sets the stored variables one by one and returns how many the table accepted. The table is not
// cleared first, and whatever was set before a damaged end stays set.
size_t ReadVariablesBlob(const uint8_t* bytes, size_t size, VariableTable& table)
{
    size_t count = 0;
    size_t at = 0;
    while (bytes && at < size && bytes[at] != 0) {
        std::string_view name = NameAt(bytes, size, at, &at);
        // NameAt never moves past size, so the subtraction cannot wrap. For 41 00 02 01 the value
        // would start at 2 with two bytes left, so A is dropped.
        if (size - at < 4)
            break;  // a value cut short
        int32_t value;
        std::memcpy(&value, bytes + at, 4);
        at += 4;
        std::u16string wide = WidenCut(name, VariableNameBytes);
        if (table.Set(wide.c_str(), value))
            ++count;
    }
    return count;
}
