#include "script/record_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#ifdef MORUN_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(ScriptRecordArena, RecordsAreCarvedInOrderAtTheirAlignment)
{
    ScriptRecordArena arena;
    const struct {
        ScriptRecordArena::Kind kind;
        size_t size;
        size_t alignment;
    } requests[] = {
        { ScriptRecordArena::Node, 48, 8 }, { ScriptRecordArena::Text, 6, 2 }, { ScriptRecordArena::Cell, 24, 8 },
        { ScriptRecordArena::Text, 2, 2 },  { ScriptRecordArena::Value, 48, 8 }, { ScriptRecordArena::Value, 48, 16 },
    };
    std::vector<char*> records;
    for (const auto& r : requests) {
        auto* p = static_cast<char*>(arena.Allocate(r.kind, r.size, r.alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Address(p) % r.alignment, 0u);
        // Each record lies after the one before, clear of it.
        if (!records.empty()) {
            EXPECT_GE(p, records.back() + requests[records.size() - 1].size);
        }
        for (size_t i = 0; i < r.size; ++i)
            p[i] = char(records.size());
        records.push_back(p);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(arena.Holds(records[i]));
        EXPECT_TRUE(arena.Holds(records[i] + requests[i].size - 1));
        for (size_t at = 0; at < requests[i].size; ++at)
            ASSERT_EQ(records[i][at], char(i)) << i;
    }
    EXPECT_EQ(arena.Count(ScriptRecordArena::Node), 1u);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Cell), 1u);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Value), 2u);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Text), 2u);
    EXPECT_EQ(arena.BytesUsed(), 48u + 6 + 24 + 2 + 48 + 48);
    EXPECT_EQ(arena.BlockCount(), 1u);

    int onTheStack = 0;
    auto onTheHeap = std::make_unique<int>(0);
    EXPECT_FALSE(arena.Holds(&onTheStack));
    EXPECT_FALSE(arena.Holds(onTheHeap.get()));
    EXPECT_FALSE(arena.Holds(nullptr));
}

TEST(ScriptRecordArena, TextsEndAtTheirLengthAndGiveTheRestBack)
{
    ScriptRecordArena arena;
    char16_t* copy = arena.CopyText(u"WORD", 4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"WORD");

    // Room for a long text of which three units are used: the next record follows those.
    char16_t* text = arena.BeginText(1000);
    ASSERT_NE(text, nullptr);
    text[0] = u'a';
    text[1] = u'b';
    text[2] = u'c';
    arena.EndText(text, 3);
    EXPECT_EQ(std::u16string(text), u"abc");
    auto* next = static_cast<char*>(arena.Allocate(ScriptRecordArena::Cell, 24, 8));
    ASSERT_NE(next, nullptr);
    EXPECT_GE(next, reinterpret_cast<char*>(text + 4));
    EXPECT_LT(next, reinterpret_cast<char*>(text + 100));
    EXPECT_EQ(arena.BytesUsed(), 10u + 8 + 24);

    // A text that is no longer the last record keeps its room: what follows it stays whole.
    char16_t* early = arena.BeginText(50);
    auto* after = static_cast<char*>(arena.Allocate(ScriptRecordArena::Cell, 24, 8));
    ASSERT_NE(after, nullptr);
    for (int i = 0; i < 24; ++i)
        after[i] = 'x';
    arena.EndText(early, 0);
    auto* later = static_cast<char*>(arena.Allocate(ScriptRecordArena::Cell, 24, 8));
    ASSERT_NE(later, nullptr);
    EXPECT_GE(later, after + 24);
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(after[i], 'x');
    EXPECT_EQ(early[0], 0);
}

TEST(ScriptRecordArena, ALargeRecordLeavesTheCurrentBlockInUse)
{
    ScriptRecordArena arena;
    auto* first = static_cast<char*>(arena.Allocate(ScriptRecordArena::Node, 48, 8));
    auto* large = static_cast<char*>(arena.Allocate(ScriptRecordArena::Text, 3 << 20, 2));
    auto* second = static_cast<char*>(arena.Allocate(ScriptRecordArena::Node, 48, 8));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(second, nullptr);
    large[0] = 1;
    large[(3 << 20) - 1] = 2;
    EXPECT_EQ(arena.BlockCount(), 2u);
    // The small records share the first block.
    EXPECT_GT(second, first);
    EXPECT_LT(second - first, 4096);
    EXPECT_TRUE(arena.Holds(large + (3 << 20) - 1));

    // Many records fill block after block; every one stays held.
    std::vector<void*> records;
    for (int i = 0; i < 100000; ++i)
        records.push_back(arena.Allocate(ScriptRecordArena::Cell, 24, 8));
    EXPECT_GT(arena.BlockCount(), 3u);
    for (void* record : records) {
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(arena.Holds(record));
    }
}

TEST(ScriptRecordArena, EachKindRunsOutAtItsLimit)
{
    ScriptRecordArena arena;
    arena.SetLimit(ScriptRecordArena::Cell, 2);
    arena.SetLimit(ScriptRecordArena::Text, 0);
    EXPECT_NE(arena.Allocate(ScriptRecordArena::Cell, 24, 8), nullptr);
    EXPECT_NE(arena.Allocate(ScriptRecordArena::Cell, 24, 8), nullptr);
    EXPECT_EQ(arena.Allocate(ScriptRecordArena::Cell, 24, 8), nullptr);
    EXPECT_EQ(arena.CopyText(u"A", 1), nullptr);
    EXPECT_EQ(arena.BeginText(10), nullptr);
    EXPECT_NE(arena.Allocate(ScriptRecordArena::Value, 48, 8), nullptr);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Cell), 2u);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Text), 0u);
    // Impossible sizes give null too.
    EXPECT_EQ(arena.Allocate(ScriptRecordArena::Node, SIZE_MAX - 8, 8), nullptr);
    EXPECT_EQ(arena.BeginText(SIZE_MAX / 2), nullptr);
}

TEST(ScriptRecordArena, ReleaseLetsGoOfEveryRecord)
{
    ScriptRecordArena arena;
    void* record = arena.Allocate(ScriptRecordArena::Node, 48, 8);
    for (int i = 0; i < 50000; ++i)
        arena.Allocate(ScriptRecordArena::Value, 48, 8);
    arena.Release();
    EXPECT_FALSE(arena.Holds(record));
    EXPECT_EQ(arena.BlockCount(), 0u);
    EXPECT_EQ(arena.BytesUsed(), 0u);
    EXPECT_EQ(arena.Count(ScriptRecordArena::Value), 0u);
    // And serves again afterwards.
    EXPECT_NE(arena.Allocate(ScriptRecordArena::Node, 48, 8), nullptr);
}

#ifdef MORUN_ARENA_ASAN
// Under the address sanitizer a record is guarded as a heap block would be: the bytes past it,
// a record retired one by one and the records of a released arena are all off limits.
TEST(ScriptRecordArena, TheSanitizerStillSeesOverrunsAndRetiredRecords)
{
    auto* arena = new ScriptRecordArena;
    char16_t* text = arena->CopyText(u"AB", 2);
    auto* record = static_cast<char*>(arena->Allocate(ScriptRecordArena::Cell, 24, 8));
    auto* next = static_cast<char*>(arena->Allocate(ScriptRecordArena::Cell, 24, 8));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(__asan_address_is_poisoned(text + 2));  // the NUL
    EXPECT_TRUE(__asan_address_is_poisoned(text + 3));
    // Between two records of a whole number of granules lies a gap.
    EXPECT_FALSE(__asan_address_is_poisoned(record + 23));
    EXPECT_TRUE(__asan_address_is_poisoned(record + 24));
    EXPECT_FALSE(__asan_address_is_poisoned(next));

    ScriptRecordArena::Retire(record, 24);
    EXPECT_TRUE(__asan_address_is_poisoned(record));
    EXPECT_TRUE(__asan_address_is_poisoned(record + 23));
    EXPECT_FALSE(__asan_address_is_poisoned(text));

    // A room given back is off limits again.
    char16_t* message = arena->BeginText(100);
    arena->EndText(message, 1);
    EXPECT_FALSE(__asan_address_is_poisoned(message + 1));
    EXPECT_TRUE(__asan_address_is_poisoned(message + 2));

    // A block big enough to be kept for the next arena is kept poisoned.
    std::vector<char*> many;
    for (int i = 0; i < 100000; ++i)
        many.push_back(static_cast<char*>(arena->Allocate(ScriptRecordArena::Value, 48, 8)));
    delete arena;
    for (char* p : { many.front(), many[many.size() / 2], many.back() })
        EXPECT_TRUE(__asan_address_is_poisoned(p));
}
#endif

}
