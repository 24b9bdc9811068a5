// The bounded cache: the least recently used entry goes, one at a time, by count and by bytes.
#include "platform/lru_cache.h"

#include <gtest/gtest.h>

#include <string>

using Platform::LruCache;

TEST(LruCache, DropsTheLeastRecentlyUsedOneAtATime)
{
    LruCache<int, std::string> cache(3, 1000);
    cache.Insert(1, "one", 10);
    cache.Insert(2, "two", 10);
    cache.Insert(3, "three", 10);
    ASSERT_NE(cache.Find(1), nullptr);  // 2 is now the oldest
    cache.Insert(4, "four", 10);
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(cache.Find(2), nullptr);
    ASSERT_NE(cache.Find(1), nullptr);
    EXPECT_EQ(*cache.Find(1), "one");
    EXPECT_NE(cache.Find(3), nullptr);
    EXPECT_NE(cache.Find(4), nullptr);
    EXPECT_EQ(cache.Bytes(), 30u);
}

TEST(LruCache, KeepsWithinItsBytes)
{
    LruCache<int, int> cache(100, 100);
    cache.Insert(1, 1, 40);
    cache.Insert(2, 2, 40);
    cache.Insert(3, 3, 40);  // 1 goes
    EXPECT_EQ(cache.Find(1), nullptr);
    EXPECT_EQ(cache.Bytes(), 80u);
    cache.Resize(2, 70);  // a grown entry counts with its new size
    EXPECT_EQ(cache.Bytes(), 110u);
    cache.Insert(4, 4, 20);  // the oldest, 2, goes
    EXPECT_EQ(cache.Find(2), nullptr);
    EXPECT_NE(cache.Find(3), nullptr);
    EXPECT_EQ(cache.Bytes(), 60u);
    // An entry larger than the whole cache still goes in, alone.
    cache.Insert(5, 5, 500);
    EXPECT_EQ(cache.Size(), 1u);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.Bytes(), 0u);
}
