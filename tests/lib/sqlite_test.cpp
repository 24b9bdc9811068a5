/*
 * Tests the reference counted wrappers SQLite3 and SQLite3Statement on a real database file in a
 * temporary folder. The fixture provides the path, creates the table and runs simple statements;
 * StoredRows then counts the rows over a separate raw connection, so it sees what has really been
 * committed. Wrapper objects are made with new and ended with Release, and a prepared statement
 * holds a reference to its connection. LockHolder takes a competing lock on another thread, to
 * show how long Step and Commit put up with it. Misuse and fatal errors are observed through
 * DebugCapture and ExceptionHandle.
 */
#include "lib/sqlite.h"

#include "lib/exception.h"
#include "platform/debug.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace {

// A connection whose count and end the tests can watch.
class WatchedSQLite3 : public SQLite3 {
public:
    // The flag belongs to the test and must outlive the connection, whose destructor writes to it.
    explicit WatchedSQLite3(bool* ended) : m_ended(ended) {}
    int32_t Count() const { return m_nRefCount.load(); }

protected:
    // Protected, so a test cannot delete the object directly or put it on the stack; it has to end
    // through Release.
    ~WatchedSQLite3() override { *m_ended = true; }

private:
    bool* m_ended;
};

class SQLiteTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The same file in two spellings: UTF-16 for the wrapper, a narrow string for the raw
        // sqlite3 calls.
        path = dir.File16("save.dat");
        nativePath = (dir.Path() / "save.dat").string();
    }

    // Opens a connection with the test table in place.
    SQLite3* OpenWithTable()
    {
        // The caller receives the one reference and has to release it.
        SQLite3* db = new SQLite3;
        EXPECT_EQ(db->Open(path.c_str()), SQLITE_OK);
        Exec(db, u"CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, name TEXT);");
        return db;
    }

    static void Exec(SQLite3* db, const char16_t* sql)
    {
        SQLite3Statement* statement = nullptr;
        // ASSERT_EQ leaves just this helper, not the calling test, and requires the function to
        // return void. The statement must be one without result rows, as Step is expected to
        // finish at once.
        ASSERT_EQ(db->Prepare(&statement, sql, -1, nullptr), SQLITE_OK) << ErrorText(db);
        EXPECT_EQ(statement->Step(), SQLITE_DONE) << ErrorText(db);
        statement->Release();
    }

    static void Insert(SQLite3* db, int number)
    {
        SQLite3Statement* statement = nullptr;
        ASSERT_EQ(db->Prepare(&statement, u"INSERT INTO entry(number) VALUES(?);", -1, nullptr), SQLITE_OK);
        // Parameters are numbered from 1. Outside a transaction the row is committed by the Step
        // itself; after Begin it waits for Commit.
        sqlite3_bind_int(statement->Handle(), 1, number);
        EXPECT_EQ(statement->Step(), SQLITE_DONE);
        statement->Release();
    }

    static std::string ErrorText(SQLite3* db) { return sqlite3_errmsg(db->Handle()); }

    // The rows stored in the file, read by a connection of its own.
    int StoredRows() const
    {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(nativePath.c_str(), &raw), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        // Stays -1 if the query cannot run, for example without the table, and so never equals an
        // expected count.
        int rows = -1;
        if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM entry;", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        // Finalized before the close, because sqlite3_close refuses while a statement is open.
        // Finalizing null does nothing.
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        return rows;
    }

    TempDir dir;
    std::u16string path;
    std::string nativePath;
};

TEST_F(SQLiteTest, WritesAndReadsBackInATransaction)
{
    // The game joins its paths with '\'.
    std::u16string gamePath = path;
    // Swaps the last separator, so Open has to translate it to reach the same file, which the
    // exists check below confirms.
    gamePath[gamePath.rfind(u'/')] = u'\\';
    SQLite3* db = new SQLite3;
    ASSERT_EQ(db->Open(gamePath.c_str()), SQLITE_OK);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "save.dat"));
    Exec(db, u"CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, name TEXT);");

    EXPECT_EQ(db->Begin(), SQLITE_OK);
    SQLite3Statement* insert = nullptr;
    ASSERT_EQ(db->Prepare(&insert, u"INSERT INTO entry(number,header,name) VALUES(?,?,?);", -1, nullptr), SQLITE_OK);
    // Both contain zero bytes, so they survive only if the length is honoured. Lengths are 5 - i:
    // the first is stored with 5 bytes, the second with 4, leaving out the 9.
    const unsigned char blobs[2][5] = { { 1, 0, 2, 0, 3 }, { 0xFF, 0xFE, 0, 0, 9 } };
    const char16_t* names[2] = { u"セーブ", u"quick" };
    for (int i = 0; i < 2; ++i) {
        // A statement that has been stepped must be reset before it takes new bindings. On the
        // first round there is nothing to reset and the call has no effect.
        sqlite3_reset(insert->Handle());
        sqlite3_bind_int(insert->Handle(), 1, 91 + i);
        // SQLITE_STATIC makes the library use the caller's memory without copying, so the arrays
        // have to live until the bindings are replaced or cleared.
        sqlite3_bind_blob(insert->Handle(), 2, blobs[i], 5 - i, SQLITE_STATIC);
        sqlite3_bind_text16(insert->Handle(), 3, names[i], -1, SQLITE_STATIC);
        EXPECT_EQ(insert->Step(), SQLITE_DONE);
        sqlite3_clear_bindings(insert->Handle());
    }
    // Cleared bindings store NULL.
    sqlite3_reset(insert->Handle());
    // A reset alone keeps the old bindings; the nulls come from the clearing at the end of the
    // loop.
    EXPECT_EQ(insert->Step(), SQLITE_DONE);
    insert->Release();
    db->Commit();

    SQLite3Statement* select = nullptr;
    ASSERT_EQ(db->Prepare(&select, u"SELECT number,header,name FROM entry ORDER BY id;", -1, nullptr), SQLITE_OK);
    // Ordered by id, the rows come back as inserted: 91 and then 92.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(select->Step(), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(select->Handle(), 0), 91 + i);
        const void* blob = sqlite3_column_blob(select->Handle(), 1);
        ASSERT_EQ(sqlite3_column_bytes(select->Handle(), 1), 5 - i);
        EXPECT_EQ(std::memcmp(blob, blobs[i], 5 - i), 0);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(sqlite3_column_text16(select->Handle(), 2))), names[i]);
    }
    ASSERT_EQ(select->Step(), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(select->Handle(), 0), SQLITE_NULL);
    // A NULL blob comes back as a null pointer with length 0.
    EXPECT_EQ(sqlite3_column_blob(select->Handle(), 1), nullptr);
    EXPECT_EQ(sqlite3_column_bytes(select->Handle(), 1), 0);
    EXPECT_EQ(select->Step(), SQLITE_DONE);
    select->Release();
    db->Release();

    // The two rows from the loop and the one with nulls.
    EXPECT_EQ(StoredRows(), 3);
}

TEST_F(SQLiteTest, FailedPrepareLeavesNoStatement)
{
    bool ended = false;
    WatchedSQLite3* db = new WatchedSQLite3(&ended);
    ASSERT_EQ(db->Open(path.c_str()), SQLITE_OK);
    // A non-null address that is never dereferenced. It tells an output left untouched from one
    // that was set to null.
    SQLite3Statement* const sentinel = reinterpret_cast<SQLite3Statement*>(&ended);
    SQLite3Statement* out = sentinel;
    EXPECT_EQ(db->Prepare(&out, u"SELEKT nothing;", -1, nullptr), SQLITE_ERROR);
    EXPECT_EQ(out, sentinel);
    // Back at the test's own reference: a failed prepare must not keep one on the connection.
    EXPECT_EQ(db->Count(), 1);
    // Correct syntax this time, but the table does not exist; that too fails while preparing.
    EXPECT_EQ(db->Prepare(&out, u"SELECT * FROM missing;", -1, nullptr), SQLITE_ERROR);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(db->Count(), 1);
    EXPECT_FALSE(ended);
    // Release returns the references left, and at 0 the object is destroyed.
    EXPECT_EQ(db->Release(), 0u);
    EXPECT_TRUE(ended);
}

TEST_F(SQLiteTest, StatementKeepsItsConnectionAlive)
{
    bool ended = false;
    WatchedSQLite3* db = new WatchedSQLite3(&ended);
    ASSERT_EQ(db->Open(path.c_str()), SQLITE_OK);
    SQLite3Statement* statement = nullptr;
    ASSERT_EQ(db->Prepare(&statement, u"SELECT 7;", -1, nullptr), SQLITE_OK);
    EXPECT_EQ(statement->Owner(), db);
    // One reference from new and one held by the statement.
    EXPECT_EQ(db->Count(), 2);
    EXPECT_EQ(db->Release(), 1u);
    EXPECT_FALSE(ended);

    // The test has given up its reference, yet the query still runs on the open connection.
    ASSERT_EQ(statement->Step(), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement->Handle(), 0), 7);
    EXPECT_EQ(statement->Release(), 0u);
    // Releasing the statement dropped the last reference, so the connection ended along with it.
    EXPECT_TRUE(ended);
}

// The leak check of the sanitizer build sees a connection that a plain close would keep.
TEST_F(SQLiteTest, CloseWithALiveStatementEndsAtItsFinalize)
{
    SQLite3* db = OpenWithTable();
    SQLite3Statement* statement = nullptr;
    ASSERT_EQ(db->Prepare(&statement, u"SELECT number FROM entry;", -1, nullptr), SQLITE_OK);
    // sqlite3_close would refuse here because a statement is still open. Close has to clear the
    // handle regardless, and the connection underneath goes when the statement is released.
    db->Close();
    EXPECT_EQ(db->Handle(), nullptr);
    statement->Release();
    db->Release();
    EXPECT_EQ(StoredRows(), 0);
}

TEST_F(SQLiteTest, FinalizedStatementCanBePreparedAgain)
{
    SQLite3* db = new SQLite3;
    ASSERT_EQ(db->Open(path.c_str()), SQLITE_OK);
    SQLite3Statement* statement = nullptr;
    ASSERT_EQ(db->Prepare(&statement, u"CREATE TABLE a (x INTEGER);", -1, nullptr), SQLITE_OK);
    EXPECT_EQ(statement->Step(), SQLITE_DONE);

    DebugCapture capture;
    // Preparing over a live statement is refused and the statement stays as it was.
    EXPECT_EQ(statement->Prepare(u"CREATE TABLE b (x INTEGER);", -1, nullptr), SQLITE_MISUSE);
    // The expected text includes the line of the check in lib/sqlite, so moving that check means
    // changing the number here. The same goes for the other assertion texts below.
    EXPECT_EQ(capture.Text(), u"Assert(m_pStmt==NULL);\nFile lib/sqlite, line 169.\n");
    ASSERT_NE(statement->Handle(), nullptr);
    // The statement still holds its first text, so the refused call replaced nothing.
    EXPECT_STREQ(sqlite3_sql(statement->Handle()), "CREATE TABLE a (x INTEGER);");
    capture.Clear();

    statement->Finalize();
    EXPECT_EQ(statement->Handle(), nullptr);
    // Without a prepared statement Step returns an error and writes no debug text, which the check
    // of the captured writes below confirms.
    EXPECT_EQ(statement->Step(), SQLITE_MISUSE);
    // Finalize ended just the library's statement; the wrapper kept its connection and can prepare
    // on it again.
    ASSERT_EQ(statement->Prepare(u"CREATE TABLE b (x INTEGER);", -1, nullptr), SQLITE_OK);
    EXPECT_EQ(statement->Step(), SQLITE_DONE);
    EXPECT_TRUE(capture.Writes().empty());
    statement->Release();
    db->Release();
}

TEST_F(SQLiteTest, MisuseIsReportedAndRefused)
{
    SQLite3* db = new SQLite3;
    DebugCapture capture;
    EXPECT_EQ(db->Begin(), SQLITE_MISUSE);
    EXPECT_EQ(capture.Text(), u"Assert(m_pDB);\nFile lib/sqlite, line 80.\n");
    capture.Clear();

    SQLite3Statement* out = nullptr;
    // Refused before Open, with the output left null.
    EXPECT_EQ(db->Prepare(&out, u"SELECT 1;", -1, nullptr), SQLITE_MISUSE);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(db->Open(path.c_str()), SQLITE_OK);
    sqlite3* first = db->Handle();
    EXPECT_EQ(db->Open(path.c_str()), SQLITE_MISUSE);
    // The whole text since the Clear is compared, so the refused Prepare above must have written
    // nothing.
    EXPECT_EQ(capture.Text(), u"Assert(m_pDB == NULL);\nFile lib/sqlite, line 52.\n");
    // The second Open must keep the existing connection rather than replace it.
    EXPECT_EQ(db->Handle(), first);

    db->Close();
    EXPECT_EQ(db->Handle(), nullptr);
    // Closing a connection that is already closed is allowed.
    db->Close();
    db->Release();
}

TEST_F(SQLiteTest, CommitWithoutDatabaseIsFatal)
{
    SQLite3* db = new SQLite3;
    DebugCapture capture;
    try {
        db->Commit();
        // Reached only if Commit returns instead of throwing.
        ADD_FAILURE() << "nothing thrown";
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(std::u16string(e.Source), u"lib/sqlite");
        EXPECT_EQ(e.Type, 0);
    }
    // Just the first write is compared: the assertion comes before anything that raising the
    // exception may add.
    EXPECT_EQ(capture.Writes().front(), u"Assert(m_pDB);\nFile lib/sqlite, line 86.\n");
    // The exception does not use up the reference, so the connection still has to be released.
    db->Release();
}

TEST_F(SQLiteTest, FailedCommitIsFatal)
{
    SQLite3* db = OpenWithTable();
    // Nothing begun: the library refuses the commit.
    try {
        // Creating the table was committed on its own, so no transaction is open at this point.
        db->Commit();
        ADD_FAILURE() << "nothing thrown";
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(std::u16string(e.Source), u"lib/sqlite");
        EXPECT_EQ(e.Type, 0);
        EXPECT_NE(std::u16string(e.Message).find(u"no transaction is active"), std::u16string::npos);
    }
    db->Release();
}

TEST_F(SQLiteTest, QueryInterfaceAnswersOwnIdentifiers)
{
    SQLite3* db = new SQLite3;
    ASSERT_EQ(db->Open(path.c_str()), SQLITE_OK);
    SQLite3Statement* statement = nullptr;
    ASSERT_EQ(db->Prepare(&statement, u"SELECT 1;", -1, nullptr), SQLITE_OK);

    struct Case {
        IUnknown* object;
        IID iid;
        HRESULT result;
    };
    const Case cases[] = {
        { db, IID_IUnknown, S_OK },
        { db, IID_SQLite3, S_OK },
        { db, IID_SQLite3Statement, E_NOINTERFACE },
        { statement, IID_IUnknown, S_OK },
        { statement, IID_SQLite3Statement, S_OK },
        { statement, IID_SQLite3, E_NOINTERFACE },
    };
    for (const Case& c : cases) {
        // Starts out non-null, so the check for null after a refusal proves that QueryInterface
        // cleared it.
        void* out = &statement;
        EXPECT_EQ(c.object->QueryInterface(c.iid, &out), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(out, c.object);
            // Gives back the reference that the successful query added. What remains is 1 for the
            // statement, and 2 for the connection, which the statement also holds.
            EXPECT_EQ(c.object->Release(), 1u + (c.object == db ? 1u : 0u));
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
    statement->Release();
    db->Release();
}

// Holds a lock on the database from a connection of its own, on another thread, until
// told to let go.
class LockHolder {
public:
    enum class Kind {
        Writer,  // an exclusive transaction: nobody else reads or writes
        Reader,  // a statement in the middle of its rows: nobody else commits
    };

    // The path is captured by value, because the thread runs on after the constructor's argument
    // may be gone.
    LockHolder(const std::string& path, Kind kind)
        : m_thread([this, path, kind] { Hold(path, kind); })
    {
        // Waits until the thread has taken the lock or failed to, so a test never runs ahead of
        // it. The answer is stored because a future can be read just once.
        m_lockedResult = m_locked.get_future().get();
    }

    ~LockHolder()
    {
        // Lets the thread go even when a test leaves early through a failed ASSERT; otherwise join
        // would wait forever.
        ReleaseAfter(std::chrono::milliseconds(0));
        m_thread.join();
    }

    bool Locked() const { return m_lockedResult; }

    void ReleaseAfter(std::chrono::milliseconds delay)
    {
        // A promise can be set only once, so the first call decides. After a release in 100 ms the
        // zero from the destructor is ignored, and join waits for the thread to finish.
        if (!m_releaseSent) {
            m_releaseSent = true;
            m_release.set_value(delay);
        }
    }

private:
    void Hold(const std::string& path, Kind kind)
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        bool locked = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
        if (locked && kind == Kind::Writer)
            locked = sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
        // Stopping at the first row keeps the read lock. This needs at least one row in the table,
        // or Step reports the end instead and locked becomes false.
        if (locked && kind == Kind::Reader)
            locked = sqlite3_prepare_v2(db, "SELECT number FROM entry;", -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW;
        m_locked.set_value(locked);

        // Blocks until ReleaseAfter is called and then keeps the lock for the given delay.
        std::this_thread::sleep_for(m_release.get_future().get());
        if (kind == Kind::Writer)
            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        // Ends the reader's lock. This also runs after a failed start, where the statement is
        // still null.
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    std::promise<bool> m_locked;
    std::promise<std::chrono::milliseconds> m_release;
    bool m_releaseSent = false;
    bool m_lockedResult = false;
    // Declared last so that it is constructed last: the thread uses the promises above as soon as
    // it starts.
    std::thread m_thread;
};

TEST_F(SQLiteTest, StepRidesOutABriefLock)
{
    SQLite3* db = OpenWithTable();
    // Must not lock the file yet, or the holder could not get its exclusive transaction below.
    db->Begin();
    SQLite3Statement* insert = nullptr;
    ASSERT_EQ(db->Prepare(&insert, u"INSERT INTO entry(number) VALUES(5);", -1, nullptr), SQLITE_OK);
    {
        LockHolder holder(nativePath, LockHolder::Kind::Writer);
        ASSERT_TRUE(holder.Locked());
        // The delay runs on the holder's thread while Step is already trying, so Step has to keep
        // at it until the lock goes.
        holder.ReleaseAfter(std::chrono::milliseconds(100));
        EXPECT_EQ(insert->Step(), SQLITE_DONE);
    }
    insert->Release();
    db->Commit();
    db->Release();
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(SQLiteTest, StepGivesUpOnALockThatStays)
{
    SQLite3* db = OpenWithTable();
    SQLite3Statement* insert = nullptr;
    ASSERT_EQ(db->Prepare(&insert, u"INSERT INTO entry(number) VALUES(5);", -1, nullptr), SQLITE_OK);
    {
        LockHolder holder(nativePath, LockHolder::Kind::Writer);
        ASSERT_TRUE(holder.Locked());
        // No release has been requested, so the lock lasts to the end of this block. Step has to
        // give up by itself.
        EXPECT_EQ(insert->Step(), SQLITE_BUSY);
    }
    // Once the lock is gone the same statement goes through.
    sqlite3_reset(insert->Handle());
    EXPECT_EQ(insert->Step(), SQLITE_DONE);
    insert->Release();
    db->Release();
    // The refused attempt stored nothing; the one row comes from the retry.
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(SQLiteTest, CommitRidesOutABriefReader)
{
    SQLite3* db = OpenWithTable();
    // Gives the reader a row to stop at; on an empty table it would hold no lock.
    Insert(db, 1);
    {
        LockHolder reader(nativePath, LockHolder::Kind::Reader);
        ASSERT_TRUE(reader.Locked());
        db->Begin();
        // Works despite the reader, because SQLite lets one connection prepare changes while
        // others read. Just the commit needs them gone.
        Insert(db, 2);
        // Requested right before Commit, which therefore meets the lock and has to outlast it.
        reader.ReleaseAfter(std::chrono::milliseconds(100));
        db->Commit();
    }
    db->Release();
    EXPECT_EQ(StoredRows(), 2);
}

TEST_F(SQLiteTest, CommitBlockedForGoodIsFatalAndSavesNothing)
{
    SQLite3* db = OpenWithTable();
    Insert(db, 1);
    {
        LockHolder reader(nativePath, LockHolder::Kind::Reader);
        ASSERT_TRUE(reader.Locked());
        db->Begin();
        Insert(db, 2);
        try {
            // The reader stays until the block ends, so Commit runs out of patience and throws.
            db->Commit();
            ADD_FAILURE() << "nothing thrown";
        } catch (const ExceptionHandle& e) {
            EXPECT_EQ(std::u16string(e.Source), u"lib/sqlite");
            EXPECT_EQ(e.Type, 0);
            EXPECT_EQ(std::u16string(e.Message), u"database is locked");
        }
    }
    db->Release();
    // Just the row from before the transaction. The second was never committed, and closing the
    // connection rolls it back.
    EXPECT_EQ(StoredRows(), 1);
}

}
