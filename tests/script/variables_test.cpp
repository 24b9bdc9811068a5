/*
 * Tests the script variable tables: how names are hashed and ordered, how records are found, set,
 * declared, inserted and copied, and how operands turn into numbers. LiveVariables and
 * VariableSnapshot are global, so the fixture empties both around each of its tests, and
 * SnapshotVariables is what carries records from the first to the second. Records run in hash
 * order and, within one hash, in insertion order. Since an ASCII name hashes by its first letter
 * alone, many tests pick names with a common first letter to put them in one run.
 */
#include "script/variables.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Variables : public testing::Test {
protected:
    void SetUp() override
    {
        LiveVariables.Clear();
        VariableSnapshot.Clear();
    }
    void TearDown() override
    {
        LiveVariables.Clear();
        VariableSnapshot.Clear();
    }

    // Lists the names in table order, so a comparison with a literal list checks order and content
    // at once. On the way it checks that each record sits under the hash it carries itself.
    static std::vector<std::u16string> Names(const VariableTable& table)
    {
        std::vector<std::u16string> names;
        for (const auto& entry : table.All()) {
            EXPECT_EQ(entry.first, entry.second->m_hash);
            names.push_back(entry.second->m_name);
        }
        return names;
    }

    static int32_t ValueOf(const VariableTable& table, const char16_t* name)
    {
        ScriptVariable* record = table.Find(ScriptVariable::Integer, name);
        // EXPECT does not stop the test, so a missing record must not be dereferenced below;
        // INT32_MIN then stands for the value, and no test here stores it.
        EXPECT_NE(record, nullptr) << Utf16ToUtf8(name);
        return record ? record->m_value : INT32_MIN;
    }
};

// The walk goes byte by byte, not unit by unit. "ABC" is 41 00 42 00 43 00, so only 41 counts and
// the hash equals that of "A". U+3000 and U+0100 start with a zero byte and hash to 0 like the
// empty name.
TEST(HashName, HashesUtf16LittleEndianBytesUpToTheFirstZero)
{
    const struct {
        const char16_t* name;
        uint32_t hash;
    } cases[] = {
        { u"", 0 },
        { u"A", 0x9F49F478 },        // 0x41 x 0x12345678
        { u"ABC", 0x9F49F478 },      // the zero high byte of 'A' ends the walk
        { u"B", 0xB17E4AF0 },
        { u"U", 0x0B60B5D8 },
        { u"\u3042", 0xCCCCCC61 },   // bytes 42 30
        { u"\u3042\u3044", 0x48D157C6 },
        { u"\u3000A", 0 },           // low byte 0 ends it at once
        { u"\u0100", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashName(c.name), c.hash) << Utf16ToUtf8(c.name);
    EXPECT_EQ(HashName(nullptr), 0u);
}

// Hash order is not alphabetical because the product wraps at 32 bits: "U" gives 0x0B60B5D8, which
// is below "A" at 0x9F49F478 and "B" at 0xB17E4AF0, so it comes first although it was set last.
TEST_F(Variables, TableRunsInHashOrder)
{
    LiveVariables.Set(u"B", 2);
    LiveVariables.Set(u"A", 1);
    LiveVariables.Set(u"U", 3);
    EXPECT_EQ(Names(LiveVariables), (std::vector<std::u16string> { u"U", u"A", u"B" }));
    EXPECT_EQ(ValueOf(LiveVariables, u"A"), 1);
    EXPECT_EQ(ValueOf(LiveVariables, u"B"), 2);
    EXPECT_EQ(ValueOf(LiveVariables, u"U"), 3);
}

// The four F names share one hash and must come out as they went in, F20 before F1, while B1 moves
// ahead of them because its hash is lower. Within the run the whole name decides: F2 is not found
// although F20 begins with it.
TEST_F(Variables, EqualHashesKeepInsertionOrderAndAreFoundByName)
{
    const char16_t* inserted[] = { u"F20", u"B1", u"F1", u"FLAG", u"F" };
    int32_t value = 10;
    for (const char16_t* name : inserted)
        LiveVariables.Set(name, value++);
    EXPECT_EQ(Names(LiveVariables), (std::vector<std::u16string> { u"B1", u"F20", u"F1", u"FLAG", u"F" }));
    EXPECT_EQ(ValueOf(LiveVariables, u"F20"), 10);
    EXPECT_EQ(ValueOf(LiveVariables, u"F1"), 12);
    EXPECT_EQ(ValueOf(LiveVariables, u"FLAG"), 13);
    EXPECT_EQ(ValueOf(LiveVariables, u"F"), 14);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"F2"), nullptr);

    // Setting one in the middle of the run changes it in place.
    LiveVariables.Set(u"F1", -5);
    EXPECT_EQ(ValueOf(LiveVariables, u"F1"), -5);
    EXPECT_EQ(LiveVariables.Count(), 5u);
}

// Thousands of names in one hash run keep their order and are each found; the first of two
// records of one name stays the one found, also in a snapshot.
TEST_F(Variables, ALongHashRunIsFoundByName)
{
    std::vector<std::u16string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back(u"F" + Utf8ToUtf16(std::to_string((i * 7919) % 3000)));
    // 7919 and 3000 have no common factor, so the names are F0 to F2999, each once, in shuffled
    // order: F0, F1919, F838 and so on. Insertion order therefore differs from any sorted order,
    // and F3000 below is surely absent.
    for (size_t i = 0; i < names.size(); ++i)
        LiveVariables.Set(names[i].c_str(), int32_t(i));
    LiveVariables.Set(u"A", -1);
    std::vector<std::u16string> expected = names;
    expected.insert(expected.begin(), u"A");  // 'A' hashes below 'F'
    EXPECT_EQ(Names(LiveVariables), expected);
    for (size_t i = 0; i < names.size(); i += 97)
        EXPECT_EQ(ValueOf(LiveVariables, names[i].c_str()), int32_t(i));
    EXPECT_EQ(ValueOf(LiveVariables, u"f1234"), ValueOf(LiveVariables, u"F1234"));
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"F3000"), nullptr);

    // Insert adds a second record even though the name exists, unlike Set, which changes the first
    // in place. The twin goes behind the original in the run. The original holds its index i,
    // which cannot be 99, since index 99 made F981.
    auto* twin = new ScriptVariable(ScriptVariable::Integer, HashName(u"F7"), u"f7");
    twin->m_value = 99;
    LiveVariables.Insert(twin);
    EXPECT_NE(ValueOf(LiveVariables, u"F7"), 99);
    SnapshotVariables();
    EXPECT_EQ(ValueOf(VariableSnapshot, u"F7"), ValueOf(LiveVariables, u"F7"));
    EXPECT_EQ(Names(VariableSnapshot), Names(LiveVariables));

    // Clearing must also drop whatever the lookups remember of the long run, or F7 would still
    // lead to a freed record. The name is then set anew to show that the table works on.
    LiveVariables.Clear();
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"F7"), nullptr);
    LiveVariables.Set(u"F7", 5);
    EXPECT_EQ(ValueOf(LiveVariables, u"f7"), 5);
}

TEST_F(Variables, LookupsIgnoreTheCaseOfAsciiLetters)
{
    // Set hands back the record itself, so comparing pointers proves that the other spellings
    // reach the same record and that no second one was made. The first spelling stays, even when a
    // later Set uses another.
    ScriptVariable* stored = LiveVariables.Set(u"ROUTE", 1);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"route"), stored);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"RoUtE"), stored);
    EXPECT_EQ(LiveVariables.Set(u"route", 7), stored);
    EXPECT_EQ(stored->m_value, 7);
    EXPECT_EQ(stored->m_name, u"ROUTE");

    // A name made in lower case keeps its spelling and hashes as upper case.
    ScriptVariable* lower = LiveVariables.Set(u"zeta", 2);
    EXPECT_EQ(lower->m_name, u"zeta");
    EXPECT_EQ(lower->m_hash, HashName(u"ZETA"));
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"ZETA"), lower);

    // Only ASCII letters fold.
    LiveVariables.Set(u"\uFF21", 3);  // full-width A
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"\uFF41"), nullptr);
    EXPECT_EQ(LiveVariables.Count(), 3u);
}

// Type and name together identify a record, so an integer X and a string x can live side by side
// in one run. Declare looks at the integer only and returns it with its old value 1, not the 5
// passed in.
TEST_F(Variables, FindMatchesTheType)
{
    ScriptVariable* integer = LiveVariables.Set(u"X", 1);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::String, u"X"), nullptr);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, nullptr), nullptr);

    // A string record of the same name is found by its own type, and each keeps its own.
    auto* string = new ScriptVariable(ScriptVariable::String, HashName(u"X"), u"x");
    LiveVariables.Insert(string);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::String, u"X"), string);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"x"), integer);
    EXPECT_EQ(LiveVariables.Declare(u"x", 5), integer);
    EXPECT_EQ(integer->m_value, 1);

    // A record filed under another hash than its name's is in that run, where a walk of the
    // name's run never meets it.
    auto* misfiled = new ScriptVariable(ScriptVariable::Integer, HashName(u"B"), u"Y");
    LiveVariables.Insert(misfiled);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"Y"), nullptr);
    EXPECT_EQ(LiveVariables.Count(), 3u);
}

TEST_F(Variables, EmptyNamesAreRefused)
{
    EXPECT_EQ(LiveVariables.Set(u"", 1), nullptr);
    EXPECT_EQ(LiveVariables.Set(nullptr, 1), nullptr);
    DeclareScriptVariable(u"", 0);
    DeclareScriptVariable(nullptr, 0);
    EXPECT_EQ(LiveVariables.Count(), 0u);
}

// Declaring never resets: KEEP stays 42, also when spelled in lower case. 1ABC and 0 begin with a
// digit and make no record, which leaves KEEP and NEW as the count of 2.
TEST_F(Variables, DeclareMakesOnlyMissingNamedVariables)
{
    LiveVariables.Set(u"KEEP", 42);
    DeclareScriptVariable(u"KEEP", 0);
    DeclareScriptVariable(u"keep", 0);
    DeclareScriptVariable(u"1ABC", 0);
    DeclareScriptVariable(u"0", 0);
    DeclareScriptVariable(u"NEW", 0);
    EXPECT_EQ(ValueOf(LiveVariables, u"KEEP"), 42);
    EXPECT_EQ(ValueOf(LiveVariables, u"NEW"), 0);
    EXPECT_EQ(LiveVariables.Find(ScriptVariable::Integer, u"1ABC"), nullptr);
    EXPECT_EQ(LiveVariables.Count(), 2u);
}

TEST_F(Variables, RecordsComeFromTheirPool)
{
    // The free count is read after SetUp has emptied the tables, and the new record is expected in
    // this first chunk: one slot fewer, an address from First() up to but not including End(), and
    // the slot back after Clear.
    FixHeapChunk* chunk = VariablePool.ChunkAt(0);
    ASSERT_NE(chunk, nullptr);
    uint32_t before = chunk->FreeCount();
    ScriptVariable* record = LiveVariables.Set(u"POOLED", 1);
    EXPECT_EQ(chunk->FreeCount(), before - 1);
    EXPECT_GE(reinterpret_cast<char*>(record), chunk->First());
    EXPECT_LT(reinterpret_cast<char*>(record), chunk->End());
    LiveVariables.Clear();
    EXPECT_EQ(chunk->FreeCount(), before);
}

TEST_F(Variables, SnapshotIsACopyThatLaterChangesLeaveAlone)
{
    LiveVariables.Set(u"B", 2);
    LiveVariables.Set(u"A1", 1);
    LiveVariables.Set(u"A2", 3);
    SnapshotVariables();
    EXPECT_EQ(Names(VariableSnapshot), Names(LiveVariables));
    // The copies must be separate records with equal name, value and hash. Names in this table are
    // unique, so Find cannot return the copy of another record.
    for (const auto& entry : LiveVariables.All()) {
        ScriptVariable* copy = VariableSnapshot.Find(ScriptVariable::Integer, entry.second->m_name.c_str());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, entry.second);
        EXPECT_EQ(copy->m_value, entry.second->m_value);
        EXPECT_EQ(copy->m_hash, entry.second->m_hash);
    }

    // Three kinds of change are tried: through Set, by a new name, and by writing straight into a
    // record through its pointer. None may reach the snapshot, which keeps A1 = 1 and B = 2 and
    // gains no C.
    LiveVariables.Set(u"A1", 100);
    LiveVariables.Set(u"C", 5);
    LiveVariables.Find(ScriptVariable::Integer, u"B")->m_value = -1;
    EXPECT_EQ(Names(VariableSnapshot), (std::vector<std::u16string> { u"A1", u"A2", u"B" }));
    EXPECT_EQ(ValueOf(VariableSnapshot, u"A1"), 1);
    EXPECT_EQ(ValueOf(VariableSnapshot, u"B"), 2);

    // A new snapshot replaces the old one whole.
    LiveVariables.Clear();
    LiveVariables.Set(u"Z", 9);
    SnapshotVariables();
    EXPECT_EQ(Names(VariableSnapshot), (std::vector<std::u16string> { u"Z" }));
    ClearSnapshotVariables();
    EXPECT_EQ(VariableSnapshot.Count(), 0u);
}

TEST_F(Variables, StringVariablesAreCopiedAndFreed)
{
    auto* text = new char16_t[4] { u'a', u'b', u'c', 0 };
    auto* record = new ScriptVariable(ScriptVariable::String, HashName(u"S"), u"S");
    // The record takes over the array, so the test does not delete it. The snapshot needs a buffer
    // of its own; with a shared pointer both tables would refer to the same text when they are
    // cleared.
    record->m_text = text;
    LiveVariables.Insert(record);
    SnapshotVariables();
    ScriptVariable* copy = VariableSnapshot.Find(ScriptVariable::String, u"S");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->m_text, text);
    EXPECT_EQ(std::u16string(copy->m_text), u"abc");
    EXPECT_EQ(ScriptValueOf(u"S", 77), 77);  // not an integer variable
}

// Digits are read as an unsigned 32-bit number and then taken as signed: 4294967295 becomes -1,
// 2147483648 becomes INT32_MIN and 4294967296 wraps to 0. Other operands are looked up as
// variables, and an unknown, empty or null one gives the fallback, here -9.
TEST_F(Variables, ValueOfAnOperand)
{
    LiveVariables.Set(u"TURN", 4);
    LiveVariables.Set(u"NEG", -3);
    const struct {
        const char16_t* operand;
        int32_t expected;
    } cases[] = {
        { u"123", 123 },
        { u"0", 0 },
        { u"4294967296", 0 },
        { u"4294967295", -1 },
        { u"2147483648", INT32_MIN },
        { u"TURN", 4 },
        { u"turn", 4 },
        { u"NEG", -3 },
        { u"MISSING", -9 },
        { u"", -9 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptValueOf(c.operand, -9), c.expected) << Utf16ToUtf8(c.operand);
    EXPECT_EQ(ScriptValueOf(nullptr, -9), -9);
}

TEST(ParseDecimalW, WrapsInThirtyTwoBits)
{
    const struct {
        const char16_t* text;
        uint32_t expected;
    } cases[] = {
        { u"", 0 },
        { u"7", 7 },
        { u"0042", 42 },
        { u"4294967295", 4294967295u },
        { u"4294967296", 0 },
        { u"4294967297", 1 },
        { u"12a", 169 },  // every unit counts as a digit: 12 x 10 + ('a' - '0')
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDecimalW(c.text), c.expected) << Utf16ToUtf8(c.text);
    EXPECT_EQ(ParseDecimalW(nullptr), 0u);
}

}

namespace {

// The tables are static too: records they still hold at exit go back to pools that are still there.
TEST(VariableTables, MayStillHoldRecordsAtExit)
{
    // A plain TEST has no TearDown to clear the tables, so the record and its copy really remain
    // until static destruction. With the fixture above this would test nothing.
    ASSERT_NE(LiveVariables.Set(u"LEFT_AT_EXIT", 1), nullptr);
    SnapshotVariables();
    EXPECT_NE(VariableSnapshot.Find(ScriptVariable::Integer, u"LEFT_AT_EXIT"), nullptr);
}

}
