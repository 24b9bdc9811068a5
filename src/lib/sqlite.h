// Reference-counted owners of one SQLite connection and one prepared statement on it.
// Callers bind, reset and read columns by calling the library on Handle() directly.
#pragma once

#include "lib/combase.h"

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

class SQLite3Statement;

constexpr IID IID_SQLite3 = { 0x332CD012, 0x7FD6, 0x44B9, { 0x88, 0x58, 0x2D, 0x56, 0x1F, 0x41, 0xF8, 0xE5 } };
constexpr IID IID_SQLite3Statement = { 0x42A76924, 0x6A38, 0x423C, { 0x8F, 0x86, 0xA2, 0x35, 0x33, 0xF5, 0xF5, 0x4C } };

// How long Step and Commit keep retrying while another connection holds the database.
constexpr int SQLiteBusyLimitMilliseconds = 3000;

class SQLite3 : public CComBaseT<IUnknown> {
public:
    SQLite3();

    // Returns the library's result. A failed open may still leave a handle, which Close ends.
    int Open(const char16_t* path);
    // Returns the library's result of "BEGIN;".
    int Begin();
    // Commits the open transaction. A commit that fails, or stays busy past the limit, raises
    // the fatal record: nothing may be taken as saved then. Callers in a destructor catch it.
    void Commit();
    void Close();

    // On success stores a new statement (one reference, the caller's) through out and returns
    // 0; otherwise out is left alone and the library's result is returned.
    int Prepare(SQLite3Statement** out, const char16_t* sql, int byteLength, const void** tail);

    sqlite3* Handle() const { return m_pDB; }

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

protected:
    ~SQLite3() override;

private:
    sqlite3* m_pDB = nullptr;
};

class SQLite3Statement : public CComBaseT<IUnknown> {
public:
    // Holds a reference on owner for the statement's whole life.
    SQLite3Statement(SQLite3* owner, IUnknown* outer);

    int Prepare(const char16_t* sql, int byteLength, const void** tail);
    // Steps, retrying for a bounded time while the database is busy; returns the first
    // result that is not SQLITE_BUSY, or SQLITE_BUSY when the time is up.
    int Step();
    // Ends the prepared statement; the object can then be prepared again.
    void Finalize();

    sqlite3_stmt* Handle() const { return m_pStmt; }
    SQLite3* Owner() const { return m_pOwner; }

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

protected:
    ~SQLite3Statement() override;

private:
    sqlite3_stmt* m_pStmt = nullptr;
    SQLite3* m_pOwner;
};
