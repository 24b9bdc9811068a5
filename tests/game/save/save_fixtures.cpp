/*
 * Builds save databases for tests and reads them back for comparison. Byte images of records come
 * first; Write puts them into a fresh SQLite file, and other functions make a file that is cut
 * short, is not a database or refuses changes to one table. WriteTruncated starts from a file made
 * by Write, and AddFailingWriteTrigger needs one whose global table already exists. SQLite
 * failures are reported as test failures of the running test.
 */
#include "game/save/save_fixtures.h"

#include "game/common_data.h"
#include "game/save/save_records.h"
#include "platform/text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace savefixture {

// Each name ends in a zero byte and one more ends the list, so A and B give 41 00 42 00 00; no
// names give a single zero byte.
std::string NameList(std::initializer_list<std::u16string_view> names)
{
    std::string blob;
    for (std::u16string_view name : names) {
        blob += Utf16ToCp932(std::u16string(name));
        blob.push_back('\0');
    }
    blob.push_back('\0');
    return blob;
}

std::string CommonImage(std::u16string_view family, std::u16string_view given, int32_t lastSlot,
                        std::initializer_list<int> flags)
{
    CommonDataRecord record{};
    record.lastSlot = lastSlot;
    // The record starts zeroed and the copy stops one unit short of the array, so a long name is
    // cut but still terminated.
    family.copy(record.familyName, std::size(record.familyName) - 1);
    given.copy(record.givenName, std::size(record.givenName) - 1);
    // Flags fill each byte from the high bit down: flag 10 sets 0x20 in byte 1.
    for (int flag : flags)
        record.flags[flag / 8] |= uint8_t(0x80 >> (flag % 8));
    return BytesOf(record);
}

SlotRow BlankSlot(int number) { return {number, std::string(sizeof(SAVEDATA2), '\0'), std::string(1, '\0')}; }

SlotRow ShortHeaderSlot(int number, size_t headerBytes)
{
    SlotRow slot = BlankSlot(number);
    slot.header.resize(headerBytes);
    return slot;
}

namespace {

// Numbers are bound before blobs, so the placeholders in the SQL must come in that order. A failed
// ASSERT here returns from Step only; the caller carries on.
void Step(sqlite3* db, const std::string& sql, std::initializer_list<const std::string*> blobs,
          std::initializer_list<int64_t> numbers = {})
{
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int index = 1;
    for (int64_t number : numbers)
        sqlite3_bind_int64(statement, index++, number);
    for (const std::string* blob : blobs) {
        // A null pointer leaves its parameter NULL, yet the index still moves on. SQLITE_STATIC
        // makes no copy, so the strings must live until the statement is finalized.
        if (blob)
            sqlite3_bind_blob(statement, index, blob->data(), int(blob->size()), SQLITE_STATIC);
        ++index;
    }
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
}

}  // namespace

void Write(const std::string& path, const Content& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // An old file would make CREATE TABLE fail.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    Step(db, "CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT, value_bin BLOB);", {});
    Step(db, "CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, backlog BLOB, value_data BLOB);",
         {});
    const std::pair<const char*, const std::optional<std::string>*> rows[] = {
        {"SCENE", &content.scene}, {"ALBUM", &content.album}, {"COMMON", &content.common}};
    for (const auto& [name, value] : rows) {
        // An absent value gets no row at all, while an empty string gets a row with a zero-length
        // blob.
        if (value->has_value())
            Step(db, std::string("INSERT INTO global(name, value_bin) VALUES('") + name + "', ?);", {&**value});
    }
    // Nothing makes number unique, so duplicate slots are stored as given.
    for (const SlotRow& slot : content.entries)
        Step(db, "INSERT INTO entry(number, header, value_data) VALUES(?, ?, ?);", {&slot.header, &slot.variables},
             {slot.number});
    sqlite3_close(db);
}

void WriteGarbage(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(char((i * 37 + 11) & 0xFF));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void WriteTruncated(const std::string& path, const Content& content)
{
    Write(path, content);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    int pageSize = 4096;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size;", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        pageSize = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Only the first page stays: the header and table definitions survive, but the pages with the
    // tables' rows are gone.
    std::filesystem::resize_file(path, uintmax_t(pageSize));
}

// The triggers fire per row, so an UPDATE or DELETE that matches nothing still succeeds. Writes to
// entry are unaffected.
void AddFailingWriteTrigger(const std::string& path, const std::string& message)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const char* when : {"UPDATE", "INSERT", "DELETE"}) {
        Step(db, std::string("CREATE TRIGGER fail_") + when + " BEFORE " + when +
                     " ON global BEGIN SELECT RAISE(ABORT, '" + message + "'); END;",
             {});
    }
    sqlite3_close(db);
}

// The leading literal tells the two tables' rows apart, and ordering by id keeps comparisons
// stable. The backlog column is not included.
Rows AllRows(const std::string& path)
{
    Rows rows = Query(path, "SELECT 'global', id, name, value_text, value_bin FROM global ORDER BY id;");
    for (std::vector<Cell>& row : Query(path, "SELECT 'entry', id, number, header, value_data FROM entry ORDER BY id;"))
        rows.push_back(std::move(row));
    return rows;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace savefixture
