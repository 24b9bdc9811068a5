// save.dat: the schema, the operations on its rows and the object that wraps each burst of
// work in one transaction. Every failure raises SaveDbError; a burst that fails is rolled back
// whole, so a slot is always either the old save or the new one.
#pragma once

#include "game/save/save_records.h"
#include "lib/exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SQLite3;
class VariableTable;

// The fatal record of a failed database step. Savers catch it to report that nothing was saved;
// elsewhere it is a fatal record like any other.
struct SaveDbError : ExceptionHandle {
    SaveDbError() = default;
    explicit SaveDbError(const ExceptionHandle& record) : ExceptionHandle(record) {}
};

class SaveDb {
public:
    SaveDb() = default;
    ~SaveDb();
    SaveDb(const SaveDb&) = delete;
    SaveDb& operator=(const SaveDb&) = delete;

    // The first open connects to UserFolder + "/save.dat" (made when missing) and begins the
    // transaction; nested opens only count. A failure leaves the object closed and raises.
    void Open();
    // The last close commits and disconnects; nested closes only count. A burst in which a
    // guarded use failed is rolled back instead, and the close raises.
    void Close();
    // A close on a failure path: the burst is marked failed and the last close rolls it back.
    // Never throws.
    void Abandon() noexcept;

    int32_t OpenCount() const { return openCount; }
    SQLite3* Connection() const { return db; }

    void CreateSchema();
    // Whether the file holds the table "global" (a file cut short while it was first made
    // holds nothing).
    bool HasSchema();

    void WriteCommon(const void* data);
    // Copies at most sizeof(CommonDataRecord) stored bytes into out; the rest stays as it was.
    // Returns the number copied.
    size_t ReadCommon(void* out);
    void WriteScene(const void* data, int size);
    std::vector<uint8_t> ReadScene();  // empty for NULL
    void WriteAlbum(const void* data, int size);
    std::vector<uint8_t> ReadAlbum();

    bool EntryExists(int number);
    int ReadEntryHeader(int number, SAVEDATA2* out);
    int WriteEntryHeader(int number, const SAVEDATA2* record);
    int SetEntryComment(int number, const char* comment);
    int ClearEntryBacklog(int number);
    void DeleteEntry(int number);
    void RenumberEntry(int from, int to);
    // The 0-based index of the first of 91..99 that has a row, or -1.
    int FindFirstQuickSave();
    int WriteEntryVariables(int number, const VariableTable* table);
    int ReadEntryVariables(int number, VariableTable* table);
    // The first bytes of a slot's header (at most size), for the dialog's list and preview.
    // False when the slot has no row or holds fewer bytes.
    bool ReadEntryHeaderPart(int number, size_t offset, void* out, size_t size);

private:
    void Disconnect(bool commit);
    std::vector<uint8_t> ReadGlobal(const char16_t* sql, int line);
    void WriteGlobal(const char16_t* sql, const void* data, int size, int line);

    int32_t openCount = 0;
    SQLite3* db = nullptr;
    bool failed = false;  // a guarded use of this burst failed: roll back
};

extern SaveDb SaveDatabase;

// Opens the database for one use; the use ends it with Close. Leaving the scope otherwise (an
// exception) abandons the burst, which is then rolled back.
class SaveDbGuard {
public:
    explicit SaveDbGuard(SaveDb& database) : m_db(&database) { database.Open(); }
    ~SaveDbGuard()
    {
        if (m_db)
            m_db->Abandon();
    }
    SaveDbGuard(const SaveDbGuard&) = delete;
    SaveDbGuard& operator=(const SaveDbGuard&) = delete;

    void Close()
    {
        SaveDb* database = m_db;
        m_db = nullptr;
        database->Close();
    }

private:
    SaveDb* m_db;
};

// The SCENE and ALBUM values: each name in CP932 with its NUL, then one more NUL.
std::vector<uint8_t> BuildNameListBlob(const std::vector<std::u16string>& names);
// Names up to the empty one or the end of the bytes; each cut to NameListNameBytes.
std::vector<std::u16string> ParseNameListBlob(const uint8_t* bytes, size_t size);

// The value_data of a slot: per integer variable in table order its CP932 name, its NUL and
// its value (i32, little-endian); then one 0 byte.
std::vector<uint8_t> BuildVariablesBlob(const VariableTable& table);
// Sets each whole record into table, in blob order, up to the empty name or the end of the
// bytes; names are cut to VariableNameBytes. Returns the number of records set.
size_t ReadVariablesBlob(const uint8_t* bytes, size_t size, VariableTable& table);
