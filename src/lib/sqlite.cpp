#include "lib/sqlite.h"

#include "lib/check.h"
#include "lib/exception.h"

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Calls attempt until it gives something other than SQLITE_BUSY or the time is up. The wait
// is real time even under a test's virtual clock: it waits for another connection.
template <class Attempt>
int RetryWhileBusy(Attempt attempt)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SQLiteBusyLimitMilliseconds);
    int result = attempt();
    while (result == SQLITE_BUSY && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = attempt();
    }
    return result;
}

}

SQLite3::SQLite3() : CComBaseT<IUnknown>(nullptr) {}

SQLite3::~SQLite3()
{
    Close();
}

int SQLite3::Open(const char16_t* path)
{
    if (m_pDB) {
        CheckFailed("m_pDB == NULL", "lib/sqlite", 52);
        return SQLITE_MISUSE;
    }
    if (!path)
        return sqlite3_open16(nullptr, &m_pDB);
    // The game joins its paths with '\'; the library would take it as part of a name.
    std::u16string native(path);
    for (char16_t& c : native)
        if (c == u'\\')
            c = u'/';
    return sqlite3_open16(native.c_str(), &m_pDB);
}

int SQLite3::Begin()
{
    if (!m_pDB) {
        CheckFailed("m_pDB", "lib/sqlite", 80);
        return SQLITE_MISUSE;
    }
    return sqlite3_exec(m_pDB, "BEGIN;", nullptr, nullptr, nullptr);
}

void SQLite3::Commit()
{
    if (!m_pDB) {
        CheckFailed("m_pDB", "lib/sqlite", 86);
        RaiseException(u"lib/sqlite", __LINE__, 0, u"%hs", sqlite3_errstr(SQLITE_MISUSE));
    }
    // A reader on another connection keeps the commit busy until it lets go.
    int result = RetryWhileBusy([this] { return sqlite3_exec(m_pDB, "COMMIT;", nullptr, nullptr, nullptr); });
    if (result != SQLITE_OK)
        RaiseException(u"lib/sqlite", __LINE__, 0, u"%s", static_cast<const char16_t*>(sqlite3_errmsg16(m_pDB)));
}

void SQLite3::Close()
{
    // close_v2 ends the connection even when a statement is still alive; the last
    // finalize then frees it.
    if (m_pDB)
        sqlite3_close_v2(m_pDB);
    m_pDB = nullptr;
}

int SQLite3::Prepare(SQLite3Statement** out, const char16_t* sql, int byteLength, const void** tail)
{
    if (!out)
        return SQLITE_MISUSE;
    SQLite3Statement* statement = new SQLite3Statement(this, nullptr);
    int result = statement->Prepare(sql, byteLength, tail);
    if (result != SQLITE_OK) {
        statement->Release();
        return result;
    }
    *out = statement;
    return SQLITE_OK;
}

HRESULT SQLite3::InternalQueryInterface(REFIID riid, void** ppv)
{
    return AnswerInterface(riid, ppv, IID_SQLite3);
}

SQLite3Statement::SQLite3Statement(SQLite3* owner, IUnknown* outer)
    : CComBaseT<IUnknown>(outer)
    , m_pOwner(owner)
{
    if (m_pOwner)
        m_pOwner->AddRef();
}

SQLite3Statement::~SQLite3Statement()
{
    if (m_pStmt) {
        sqlite3_clear_bindings(m_pStmt);
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
    if (m_pOwner)
        m_pOwner->Release();
}

int SQLite3Statement::Prepare(const char16_t* sql, int byteLength, const void** tail)
{
    if (m_pStmt) {
        CheckFailed("m_pStmt==NULL", "lib/sqlite", 169);
        return SQLITE_MISUSE;
    }
    if (!m_pOwner || !m_pOwner->Handle())
        return SQLITE_MISUSE;
    return sqlite3_prepare16(m_pOwner->Handle(), sql, byteLength, &m_pStmt, tail);
}

int SQLite3Statement::Step()
{
    if (!m_pStmt)
        return SQLITE_MISUSE;
    return RetryWhileBusy([this] { return sqlite3_step(m_pStmt); });
}

void SQLite3Statement::Finalize()
{
    if (m_pStmt)
        sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
}

HRESULT SQLite3Statement::InternalQueryInterface(REFIID riid, void** ppv)
{
    return AnswerInterface(riid, ppv, IID_SQLite3Statement);
}
