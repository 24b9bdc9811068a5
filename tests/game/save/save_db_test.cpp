/*
 * Drives the shared SaveDatabase object against a real save.dat and then inspects the file through
 * separate SQL queries, which see only what was committed. Work is done in bursts: a guard opens
 * the database, nested opens join the same transaction, and the outermost close commits it. An
 * error inside a burst must undo all of it and leave the open count at zero, because the same
 * object serves the next test. The blob tests need no file; they check the byte layout of name
 * lists and variables, including damaged input.
 */
#include "save_test_support.h"

#include "game/common_data.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "lib/sqlite.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "script/variables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

namespace {

class SaveDbTest : public testing::Test {
protected:
    // A database with the schema, committed.
    void CreateFile()
    {
        // Close is what commits. A guard that is left by an exception instead gives the burst up,
        // so each helper here calls it explicitly at the end.
        SaveDbGuard guard(SaveDatabase);
        SaveDatabase.CreateSchema();
        guard.Close();
    }

    // One repeated byte value makes it easy to see which record was stored and which of its bytes
    // a call changed.
    static SAVEDATA2 Header(uint8_t fill)
    {
        SAVEDATA2 record;
        std::memset(&record, fill, sizeof record);
        return record;
    }

    // Runs the work as one burst of its own. If the work throws, Close is skipped, the guard's
    // destructor ends the burst and the exception reaches the caller, which the EXPECT_THROW tests
    // rely on.
    template <class Work>
    void InOpenDb(Work work)
    {
        SaveDbGuard guard(SaveDatabase);
        work();
        guard.Close();
    }

    // Reads the file by its path and not through SaveDatabase, so call it after the burst has
    // closed.
    int Rows(const char* sql) { return int(Query(folder.DbPath(), sql).size()); }

    SaveFolder folder;
};

TEST_F(SaveDbTest, SchemaHasTheExactStatementsAndTheThreeRowsInOrder)
{
    CreateFile();
    // The statements are compared as text, so even a change of spacing or column order fails here.
    EXPECT_EQ(Shell(folder.DbPath(), "SELECT sql FROM sqlite_master ORDER BY rowid;"),
        "CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT, value_bin BLOB)\n"
        "CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, backlog BLOB, value_data BLOB)\n");
    EXPECT_EQ(Shell(folder.DbPath(), "SELECT id, name, typeof(value_text), typeof(value_bin) FROM global ORDER BY id;"),
        "1|SCENE|null|null\n2|ALBUM|null|null\n3|COMMON|null|null\n");
    EXPECT_EQ(Shell(folder.DbPath(), "PRAGMA integrity_check;"), "ok\n");
}

TEST_F(SaveDbTest, NestedOpensBeginAndCommitOneTransaction)
{
    SaveDatabase.Open();
    // The handle belongs to the connection, which is gone after the last Close, so it must not be
    // used beyond that point.
    sqlite3* handle = SaveDatabase.Connection()->Handle();
    int commits = 0;
    int begins = 0;
    // Returning 0 lets the commit go ahead; any other value would turn it into a rollback.
    sqlite3_commit_hook(handle, [](void* count) { ++*static_cast<int*>(count); return 0; }, &commits);
    // The trace is set after the first Open has begun its transaction, so it sees only what the
    // nested use adds. The expected count is therefore 0, not 1.
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, [](unsigned, void* count, void*, void* sql) {
        if (std::strncmp(static_cast<const char*>(sql), "BEGIN", 5) == 0)
            ++*static_cast<int*>(count);
        return 0;
    }, &begins);
    // Autocommit is off exactly while a transaction is open, so this shows that Open alone began
    // one.
    EXPECT_FALSE(sqlite3_get_autocommit(handle));
    SaveDatabase.Open();
    SaveDatabase.CreateSchema();
    SaveDatabase.Close();
    EXPECT_EQ(SaveDatabase.OpenCount(), 1);
    EXPECT_EQ(commits, 0);
    EXPECT_FALSE(sqlite3_get_autocommit(handle));
    SaveDatabase.Close();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(begins, 0);
    EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    EXPECT_EQ(SaveDatabase.Connection(), nullptr);
    EXPECT_EQ(Rows("SELECT name FROM global;"), 3);
}

TEST_F(SaveDbTest, AnExceptionInsideAGuardedUseRollsTheBurstBack)
{
    CreateFile();
    try {
        SaveDbGuard outer(SaveDatabase);
        SAVEDATA2 header = Header(7);
        SaveDatabase.WriteEntryHeader(5, &header);
        SaveDbGuard inner(SaveDatabase);
        // The exception passes both guards before it is caught, so the count has to fall from 2 to
        // 0 and row 5, written through the outer guard, has to vanish too.
        SaveDatabase.ReadEntryHeader(6, &header);  // no such row
        FAIL() << "the missing row must raise";
    } catch (const SaveDbError& record) {
        EXPECT_STREQ(reinterpret_cast<const char*>(Utf16ToUtf8(record.Source).c_str()), "script/scr_gui");
    }
    EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    EXPECT_EQ(Rows("SELECT number FROM entry;"), 0);
    // The next burst commits as usual.
    InOpenDb([] {
        SAVEDATA2 header = Header(1);
        SaveDatabase.WriteEntryHeader(5, &header);
    });
    EXPECT_EQ(Rows("SELECT number FROM entry;"), 1);
}

TEST_F(SaveDbTest, ABurstWhoseFailureWasSwallowedIsNotCommitted)
{
    CreateFile();
    SaveDbGuard outer(SaveDatabase);
    SAVEDATA2 header = Header(3);
    SaveDatabase.WriteEntryHeader(9, &header);
    try {
        // The inner guard is unwound by the exception and the outer one stays open, hence the
        // count of 1 below. The failure is remembered: the outer Close throws instead of
        // committing row 9, and still closes the database.
        SaveDbGuard inner(SaveDatabase);
        SaveDatabase.ReadEntryHeader(10, &header);
    } catch (const SaveDbError&) {
    }
    EXPECT_EQ(SaveDatabase.OpenCount(), 1);
    EXPECT_THROW(outer.Close(), SaveDbError);
    EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    EXPECT_EQ(Rows("SELECT number FROM entry;"), 0);
}

TEST_F(SaveDbTest, AnOpenThatFailsLeavesTheObjectClosed)
{
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened.
    UserFolder = folder.Dir().File16("missing/folder");
    EXPECT_THROW(SaveDatabase.Open(), SaveDbError);
    EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    EXPECT_EQ(SaveDatabase.Connection(), nullptr);
    // A second failing attempt, made to look into the record; the check above has already shown
    // that Open throws.
    try {
        SaveDatabase.Open();
    } catch (const SaveDbError& record) {
        EXPECT_EQ(std::u16string(record.Message), u"セーブファイルを開けません\n");
        EXPECT_EQ(record.Type, 0);
    }
}

TEST_F(SaveDbTest, HeadersAreInsertedOnceAndUpdatedInPlace)
{
    CreateFile();
    SAVEDATA2 first = Header(0x11);
    SAVEDATA2 second = Header(0x22);
    InOpenDb([&] { SaveDatabase.WriteEntryHeader(5, &first); });
    // A separate burst, so the second write has to find the committed row and replace its header;
    // an insert would give two rows.
    InOpenDb([&] { SaveDatabase.WriteEntryHeader(5, &second); });
    auto rows = Query(folder.DbPath(), "SELECT number, header, typeof(backlog), typeof(value_data) FROM entry;");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "5");
    EXPECT_EQ(*rows[0][1], BytesOf(second));
    SAVEDATA2 read;
    InOpenDb([&] { SaveDatabase.ReadEntryHeader(5, &read); });
    EXPECT_EQ(BytesOf(read), BytesOf(second));
}

TEST_F(SaveDbTest, CommentsAreCutToTheFieldAndZeroFilled)
{
    CreateFile();
    SAVEDATA2 header = Header(0x5A);
    InOpenDb([&] { SaveDatabase.WriteEntryHeader(3, &header); });
    // The field has 36 bytes and the last stays NUL, which leaves 35 for text. Seventeen
    // double-byte characters take 34, and an eighteenth would need bytes 35 and 36, so it is
    // dropped whole and two zeros remain.
    struct Case {
        std::string comment;
        std::string stored;  // the 36 bytes expected
    } cases[] = {
        { std::string(35, 'a'), std::string(35, 'a') + std::string(1, '\0') },
        { "short", "short" + std::string(31, '\0') },
        { std::string(40, 'b'), std::string(35, 'b') + std::string(1, '\0') },
        // 17 double-byte characters and one more: the 18th would end at byte 36.
        { Utf16ToCp932(std::u16string(18, u'あ')), Utf16ToCp932(std::u16string(17, u'あ')) + std::string(2, '\0') },
    };
    for (const Case& c : cases) {
        InOpenDb([&] { EXPECT_EQ(SaveDatabase.SetEntryComment(3, c.comment.c_str()), 1); });
        std::string stored = *Query(folder.DbPath(), "SELECT header FROM entry WHERE number=3;")[0][0];
        // The comment lies at offset 4 and ends before offset 40. The bytes on both sides must
        // keep their 0x5A fill.
        EXPECT_EQ(stored.substr(4, 36), c.stored) << c.comment;
        EXPECT_EQ(stored.substr(0, 4), std::string(4, '\x5A'));
        EXPECT_EQ(stored.substr(40), BytesOf(header).substr(40));
    }
    // A missing slot is left alone.
    InOpenDb([] { EXPECT_EQ(SaveDatabase.SetEntryComment(4, "x"), 1); });
    EXPECT_EQ(Rows("SELECT number FROM entry WHERE number=4;"), 0);
}

TEST_F(SaveDbTest, ACommentOnAHeaderOfTheWrongSizeAssertsAndChangesNothing)
{
    CreateFile();
    // One byte short of the 65796 that a header takes.
    Exec(folder.DbPath(), "INSERT INTO entry(number, header) VALUES(2, zeroblob(65795));");
    MessageBoxScript boxes;
    // The answer is queued before the call, because the assertion's message box asks for it during
    // the call.
    boxes.Answer(IDIGNORE);
    InOpenDb([] { EXPECT_EQ(SaveDatabase.SetEntryComment(2, "x"), 1); });
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find(u"size == sizeof(SAVEDATA2)"), std::u16string::npos);
    EXPECT_EQ(*Query(folder.DbPath(), "SELECT header FROM entry WHERE number=2;")[0][0], std::string(65795, '\0'));
}

TEST_F(SaveDbTest, HeadersOfTheWrongSizeOrMissingRowsAreFatal)
{
    CreateFile();
    Exec(folder.DbPath(),
        "INSERT INTO entry(number, header) VALUES(1, zeroblob(65795)), (2, zeroblob(65797)), (3, NULL), (4, 'text');");
    // The cases are one byte too few, one too many, NULL, a short text and, for 5, no row at all.
    // Each runs in a fresh burst, as the failure before it has closed the database.
    for (int number : { 1, 2, 3, 4, 5 }) {
        SAVEDATA2 out;
        EXPECT_THROW(InOpenDb([&] { SaveDatabase.ReadEntryHeader(number, &out); }), SaveDbError) << number;
        EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    }
}

TEST_F(SaveDbTest, QuickSaveSearchAndRenumbering)
{
    CreateFile();
    SAVEDATA2 header = Header(0);
    InOpenDb([&] { EXPECT_EQ(SaveDatabase.FindFirstQuickSave(), -1); });
    InOpenDb([&] {
        // Written out of order, so the search cannot depend on row order. The lowest number in use
        // is 93, and the expected answer is the free one just below it, 92; with no rows at all it
        // is -1.
        SaveDatabase.WriteEntryHeader(95, &header);
        SaveDatabase.WriteEntryHeader(93, &header);
        SaveDatabase.WriteEntryHeader(100, &header);
    });
    InOpenDb([&] { EXPECT_EQ(SaveDatabase.FindFirstQuickSave(), 92); });
    // From an empty number nothing moves; onto an occupied one two rows share the number.
    InOpenDb([&] {
        SaveDatabase.RenumberEntry(50, 51);
        SaveDatabase.RenumberEntry(93, 95);
    });
    EXPECT_EQ(Rows("SELECT number FROM entry WHERE number=95;"), 2);
    EXPECT_EQ(Rows("SELECT number FROM entry WHERE number=51;"), 0);
    InOpenDb([&] {
        // Two rows carry 95 by now, and EntryExists turns false only if the delete removes both.
        SaveDatabase.DeleteEntry(95);
        EXPECT_FALSE(SaveDatabase.EntryExists(95));
        EXPECT_TRUE(SaveDatabase.EntryExists(100));
    });
}

TEST_F(SaveDbTest, BacklogIsStoredAsNull)
{
    CreateFile();
    Exec(folder.DbPath(), "INSERT INTO entry(number, header, backlog) VALUES(8, zeroblob(65796), x'0102');");
    InOpenDb([] { SaveDatabase.ClearEntryBacklog(8); });
    // nullopt stands for SQL NULL; an empty blob would come back as an empty string and fail.
    EXPECT_EQ(Query(folder.DbPath(), "SELECT backlog FROM entry;")[0][0], std::nullopt);
}

std::string Blob(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(NameListBlobTest, BuildsEachNameWithItsNulAndOneMore)
{
    EXPECT_EQ(Blob(BuildNameListBlob({})), std::string(1, '\0'));
    // Each name takes its length plus one, 8 and 4 bytes, and the end mark one more, 13 in all.
    // The length is passed explicitly because the literal contains NULs.
    EXPECT_EQ(Blob(BuildNameListBlob({ u"SCENE01", u"BG1" })), std::string("SCENE01\0BG1\0\0", 13));
    EXPECT_EQ(Blob(BuildNameListBlob({ u"春" })), Utf16ToCp932(u"春") + std::string(2, '\0'));
}

TEST(NameListBlobTest, ReadsDamagedValuesWithinTheirBytes)
{
    std::string longName(200, 'N');
    std::string dbcs = Utf16ToCp932(std::u16string(16, u'春'));  // 32 bytes: the 16th does not fit in 31
    // A name keeps at most 31 bytes and the rest is skipped up to its NUL, so B still follows the
    // long one. In the double-byte case 15 characters fill 30 bytes and the next would be split,
    // so it is left out.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::u16string> names;
    } cases[] = {
        { "empty value", "", {} },
        { "the end mark only", std::string(1, '\0'), {} },
        { "no end mark", std::string("AB\0CD", 5), { u"AB", u"CD" } },
        { "a name without its NUL", "XYZ", { u"XYZ" } },
        { "a long name", longName, { std::u16string(31, u'N') } },
        { "a long name then more", longName + std::string(1, '\0') + "B" + std::string(2, '\0'),
            { std::u16string(31, u'N'), u"B" } },
        { "a double-byte name cut whole", dbcs + std::string(2, '\0'), { std::u16string(15, u'春') } },
        { "names after the end mark", std::string("A\0\0B\0\0", 6), { u"A" } },
        { "a lone lead byte", "\x8A", { u"\u30FB" } },
    };
    for (const Case& c : cases) {
        // A buffer of exactly the value's size, so that a read past it shows under the sanitizer.
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        // An empty value is passed as a null pointer with size 0, which the parser has to accept.
        EXPECT_EQ(ParseNameListBlob(bytes.empty() ? nullptr : bytes.data(), bytes.size()), c.names) << c.what;
    }
}

// Lists the table in its own iteration order, so comparing two results also compares the order of
// their entries.
std::vector<std::pair<std::u16string, int32_t>> Contents(const VariableTable& table)
{
    std::vector<std::pair<std::u16string, int32_t>> contents;
    for (const auto& entry : table.All())
        contents.emplace_back(entry.second->m_name, entry.second->m_value);
    return contents;
}

TEST(VariablesBlobTest, RoundTripKeepsTheTableOrderByteForByte)
{
    VariableTable table;
    // A1, A2 and AB share a hash (their first letter): their order is the order of insertion.
    table.Set(u"AB", 3);
    table.Set(u"A1", -1);
    table.Set(u"A2", 0x7FFFFFFF);
    table.Set(u"ZED", 42);
    std::vector<uint8_t> blob = BuildVariablesBlob(table);
    std::string expected;
    // A record is the name in code page 932, a NUL and the four raw bytes of the value. One more
    // NUL after the last record ends the list.
    for (const auto& [name, value] : Contents(table)) {
        expected += Utf16ToCp932(name) + std::string(1, '\0');
        expected.append(reinterpret_cast<const char*>(&value), 4);
    }
    expected += std::string(1, '\0');
    EXPECT_EQ(Blob(blob), expected);

    VariableTable read;
    EXPECT_EQ(ReadVariablesBlob(blob.data(), blob.size(), read), 4u);
    EXPECT_EQ(Contents(read), Contents(table));
    // Building again from the table just read shows that reading put equal hashes back in their
    // order; otherwise the bytes would differ.
    EXPECT_EQ(Blob(BuildVariablesBlob(read)), Blob(blob));

    VariableTable empty;
    EXPECT_EQ(Blob(BuildVariablesBlob(empty)), std::string(1, '\0'));
}

TEST(VariablesBlobTest, ATableBeyondTheUsualBufferGrowsIt)
{
    VariableTable table;
    // Names of 120 bytes; ASCII names share the hash of their first letter, so keep them few.
    for (int i = 0; i < 600; ++i)
        table.Set((Utf8ToUtf16(std::to_string(i)) + std::u16string(117, u'V')).c_str(), i);
    std::vector<uint8_t> blob = BuildVariablesBlob(table);
    EXPECT_GT(blob.size(), 65536u);
    VariableTable read;
    EXPECT_EQ(ReadVariablesBlob(blob.data(), blob.size(), read), 600u);
    EXPECT_EQ(Contents(read), Contents(table));
}

TEST(VariablesBlobTest, ReadsDamagedValuesWithinTheirBytes)
{
    auto record = [](const std::string& name, int32_t value) {
        return name + std::string(1, '\0') + std::string(reinterpret_cast<const char*>(&value), 4);
    };
    // A record counts only with its NUL and all four value bytes, so B, with two bytes left, is
    // dropped while A before it stays. A name of 200 letters is cut to 127, but its value is still
    // read from after the real NUL.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<std::u16string, int32_t>> set;
    } cases[] = {
        { "NULL", "", {} },
        { "the end mark only", std::string(1, '\0'), {} },
        { "no end mark", record("A", 1), { { u"A", 1 } } },
        { "a value cut to two bytes", record("A", 1) + std::string("B\0\2\0", 4), { { u"A", 1 } } },
        { "a name without its NUL", "NAME", {} },
        { "a long name", record(std::string(200, 'V'), 9), { { std::u16string(127, u'V'), 9 } } },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        VariableTable table;
        ReadVariablesBlob(bytes.empty() ? nullptr : bytes.data(), bytes.size(), table);
        EXPECT_EQ(Contents(table), c.set) << c.what;
    }
}

TEST_F(SaveDbTest, CommonValuesOfAnySizeAreReadWithinTheRecord)
{
    CreateFile();
    // The record holds 2308 bytes: a shorter value fills only its start, and a longer one is cut,
    // as 3000 to 2308.
    struct Case {
        const char* value;  // SQL
        size_t copied;
    } cases[] = {
        { "NULL", 0 },
        { "zeroblob(0)", 0 },
        { "randomblob(100)", 100 },
        { "randomblob(2308)", 2308 },
        { "randomblob(3000)", 2308 },
    };
    for (const Case& c : cases) {
        Exec(folder.DbPath(), std::string("UPDATE global SET value_bin=") + c.value + " WHERE name='COMMON';");
        // randomblob gives new bytes on each run, so the expected ones are read back from the
        // file; NULL is taken as empty.
        std::string stored = Query(folder.DbPath(), "SELECT value_bin FROM global WHERE name='COMMON';")[0][0].value_or("");
        CommonDataRecord out;
        // The fill shows where copying stopped: with a 100-byte value, the bytes from 100 on must
        // still be 0xEE.
        std::memset(&out, 0xEE, sizeof out);
        InOpenDb([&] { EXPECT_EQ(SaveDatabase.ReadCommon(&out), c.copied) << c.value; });
        std::string expected = stored.substr(0, c.copied) + std::string(sizeof out - c.copied, '\xEE');
        EXPECT_EQ(BytesOf(out), expected) << c.value;
    }
}

TEST_F(SaveDbTest, MissingTablesAndForeignFilesAreRefusedCleanly)
{
    struct Case {
        const char* what;
        std::string setup;  // SQL, or raw bytes when it starts with '!'
    } cases[] = {
        { "no entry table", "CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT, value_bin BLOB);" },
        { "not a database", "!this is not a database file, just some text that is long enough to be read" },
    };
    for (const Case& c : cases) {
        // The previous case's file has to go first, or its tables would still be there for the
        // next setup.
        std::remove(folder.DbPath().c_str());
        if (c.setup[0] == '!')
            folder.Dir().Write("save.dat", c.setup.substr(1));
        else
            Exec(folder.DbPath(), c.setup);
        // The table query may be reached or the open may already fail; either way the error must
        // surface as SaveDbError and the count return to 0.
        EXPECT_THROW(InOpenDb([] { SaveDatabase.EntryExists(1); }), SaveDbError) << c.what;
        EXPECT_EQ(SaveDatabase.OpenCount(), 0) << c.what;
    }
}

}
