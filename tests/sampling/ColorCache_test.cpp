/*
 * Checks the per-thread colour tables: how they are made, grown, filled, emptied and freed. A
 * store names a slot, a stamp and a colour; it raises the table's count to slot + 1 when needed,
 * and a lookup answers only if the slot is within the count and the stamp matches. Entries with
 * stamp 0 are the empty ones. Some tests drive a single table directly, while others go through
 * the set of tables, where creation must come before the tables are indexed and clearing keeps
 * their sizes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include <sampling/ColorCache.h>

namespace {

using LUtils::Color4;
using vez::sampling::ColorCache;
using vez::sampling::ThreadCaches;

// The assertion leaves just this helper when the pointer is null, which protects the reads below;
// the calling test goes on. Colours are compared exactly because a cache has to return the stored
// bits.
void expectColor(const Color4& expected, const Color4* actual) {
    ASSERT_NE(nullptr, actual);
    EXPECT_EQ(expected.r, actual->r);
    EXPECT_EQ(expected.g, actual->g);
    EXPECT_EQ(expected.b, actual->b);
    EXPECT_EQ(expected.a, actual->a);
}

// The tables free themselves; every test also runs under the address sanitizer.
struct Tables {
    ThreadCaches caches;
};

TEST(ColorCache, TablesAreEmptyAndEachOnItsOwnLine) {
    Tables t;
    vez::sampling::createCaches(t.caches, 5);
    ASSERT_EQ(5, t.caches.numThreads);
    for (int i = 0; i < 5; ++i) {
        const ColorCache* table = t.caches.caches[i].get();
        ASSERT_NE(nullptr, table);
        // With every table starting on a multiple of 128 bytes, no two of them begin in the same
        // 128-byte block, so threads updating their own counts do not contend for it.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(table) % 128) << "table " << i;
        EXPECT_EQ(0, table->count);
        EXPECT_EQ(0, table->capacity);
        EXPECT_EQ(nullptr, table->entries);
    }
    vez::sampling::destroyCaches(t.caches);
    EXPECT_EQ(nullptr, t.caches.caches);
    EXPECT_EQ(0, t.caches.numThreads);
    vez::sampling::createCaches(t.caches, 0);
    EXPECT_EQ(nullptr, t.caches.caches);
}

// A fresh table takes the next whole chunk above the count; a table that has grown before
// doubles when that is more, and never passes the memory bound.
TEST(ColorCache, GrowsToTheNextChunkOrDoubleAtMostToTheBound) {
    const int32_t kMax = vez::sampling::kMaxCacheSlots;
    struct {
        int32_t first, then, capacity;
    } cases[] = {
        {0, 1, 30},
        {0, 29, 30},
        {0, 30, 60},
        {0, 31, 60},
        {0, 59, 60},
        {0, 60, 90},
        {1, 31, 60},
        {31, 61, 120},
        {60, 91, 180},
        {31, 200, 210},
        {500000, 500011, kMax},
        {kMax - 1, kMax, kMax},
    };
    // For {31, 61}, the first count gives capacity 60; the next chunk above 61 is 90, but doubling
    // gives 120 and wins. For {31, 200}, doubling gives 120 and the chunk 210 wins. For {500000,
    // 500011}, capacity 500010 would double to 1000020 and is cut to the bound.
    for (const auto& c : cases) {
        ColorCache table;
        ASSERT_TRUE(vez::sampling::setCount(table, c.first));
        ASSERT_TRUE(vez::sampling::setCount(table, c.then));
        EXPECT_EQ(c.then, table.count);
        EXPECT_EQ(c.capacity, table.capacity) << c.first << " then " << c.then;
    }
}

// Slots that rise with every request: the copying stays linear in the slots and every stored
// colour is still answered after all the growth.
TEST(ColorCache, RisingSlotsCopyLinearlyAndKeepTheirAnswers) {
    constexpr int32_t kSlots = 200000;
    ColorCache table;
    int64_t copied = 0;
    int growths = 0;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const int32_t capacity = table.capacity, count = table.count;
        const float f = static_cast<float>(slot);
        // The stamp is slot + 1, so it is never 0 and differs for every slot: an entry that growth
        // moved to the wrong place would miss instead of answering.
        vez::sampling::storeColor(table, slot, static_cast<uint32_t>(slot) + 1,
                                  {f, -f, 0.5f, 1.0f});
        if (table.capacity != capacity) {
            // The count before the store is the number of entries a growth has to carry over. With
            // doubling these add up to at most 30 + 60 + ... + 122880 = 245730, under the limit of
            // 400000; growing by one chunk at a time would far exceed it.
            copied += count;
            ++growths;
        }
    }
    EXPECT_EQ(kSlots, table.count);
    EXPECT_LE(copied, 2 * int64_t{kSlots}) << "entries copied while growing";
    EXPECT_LE(growths, 14);  // 30, 60, 120, ... 245760
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const float f = static_cast<float>(slot);
        expectColor({f, -f, 0.5f, 1.0f},
                    vez::sampling::lookupColor(table, slot, static_cast<uint32_t>(slot) + 1));
        // Stops at the first wrong slot, so a broken table does not print up to 200000 failures.
        if (HasFailure()) break;
    }
}

TEST(ColorCache, StoreGrowsAndEmptiesTheSkippedSlots) {
    Tables t;
    vez::sampling::createCaches(t.caches, 1);
    ColorCache& table = *t.caches.caches[0];
    vez::sampling::storeColor(table, 4, 77, {0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(5, table.count);
    EXPECT_EQ(30, table.capacity);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, table.entries[i].stamp);
    expectColor({0.1f, 0.2f, 0.3f, 0.4f}, vez::sampling::lookupColor(table, 4, 77));

    // A lookup past the count finds nothing and does not grow the table.
    EXPECT_EQ(nullptr, vez::sampling::lookupColor(table, 5, 0));
    EXPECT_EQ(nullptr, vez::sampling::lookupColor(table, 300, 77));
    EXPECT_EQ(nullptr, vez::sampling::lookupColor(table, -1, 77));
    EXPECT_EQ(5, table.count);

    vez::sampling::storeColor(table, 2, 9, {1, 0, 0, 1});
    // Slot 30 is the first one past capacity 30, so this store reallocates. The entries in slots 4
    // and 2 must survive the move, and the skipped slots 5 to 29 must read as empty.
    vez::sampling::storeColor(table, 30, 5, {0, 1, 0, 1});
    EXPECT_EQ(31, table.count);
    EXPECT_EQ(60, table.capacity);
    expectColor({0.1f, 0.2f, 0.3f, 0.4f}, vez::sampling::lookupColor(table, 4, 77));
    expectColor({1, 0, 0, 1}, vez::sampling::lookupColor(table, 2, 9));
    for (int i = 5; i < 30; ++i) EXPECT_EQ(0u, table.entries[i].stamp) << "slot " << i;
    expectColor({0, 1, 0, 1}, vez::sampling::lookupColor(table, 30, 5));

    // Another stamp misses; its store replaces the entry.
    EXPECT_EQ(nullptr, vez::sampling::lookupColor(table, 4, 78));
    vez::sampling::storeColor(table, 4, 78, {0, 0, 1, 1});
    EXPECT_EQ(nullptr, vez::sampling::lookupColor(table, 4, 77));
    expectColor({0, 0, 1, 1}, vez::sampling::lookupColor(table, 4, 78));
}

TEST(ColorCache, StoresOutsideTheTableAreSkipped) {
    ColorCache table;
    // The values cover a negative slot, the first slot past the bound, a larger one, and
    // INT32_MAX, where computing slot + 1 as a 32-bit count would overflow.
    for (int32_t slot : {-1, vez::sampling::kMaxCacheSlots, (1 << 24) - 1, INT32_MAX}) {
        vez::sampling::storeColor(table, slot, 3, {1, 1, 1, 1});
        EXPECT_EQ(0, table.count) << "slot " << slot;
        EXPECT_EQ(0, table.capacity) << "slot " << slot;
        EXPECT_EQ(nullptr, vez::sampling::lookupColor(table, slot, 3)) << "slot " << slot;
    }
    EXPECT_FALSE(vez::sampling::setCount(table, INT32_MAX));
    EXPECT_EQ(nullptr, table.entries);

    // The last slot that is cached keeps the table within 16 MiB.
    const int32_t last = vez::sampling::kMaxCacheSlots - 1;
    vez::sampling::storeColor(table, last, 3, {0.25f, 0.5f, 0.75f, 1.0f});
    expectColor({0.25f, 0.5f, 0.75f, 1.0f}, vez::sampling::lookupColor(table, last, 3));
    EXPECT_LE(static_cast<size_t>(table.capacity) * sizeof(vez::sampling::ColorCacheEntry),
              size_t{16} << 20);
}

TEST(ColorCache, FrameBeginEmptiesEntriesButKeepsSizes) {
    Tables t;
    // Before any render begin, the tables are made for the given thread count.
    vez::sampling::clearCaches(t.caches, 3);
    ASSERT_EQ(3, t.caches.numThreads);
    // Slots 0, 20 and 40 give counts 1, 21 and 41, hence capacities 30, 30 and 60.
    for (int i = 0; i < 3; ++i)
        vez::sampling::storeColor(*t.caches.caches[i], 20 * i, 5, {1, 2, 3, 4});
    // The thread count matters only while there are no tables: asking for 8 here empties the
    // existing three and adds none.
    vez::sampling::clearCaches(t.caches, 8);
    EXPECT_EQ(3, t.caches.numThreads);
    for (int i = 0; i < 3; ++i) {
        const ColorCache& table = *t.caches.caches[i];
        EXPECT_EQ(20 * i + 1, table.count);
        EXPECT_EQ(i == 2 ? 60 : 30, table.capacity);
        EXPECT_EQ(nullptr, vez::sampling::lookupColor(table, 20 * i, 5));
    }
    // Render begin with another thread count: that many fresh tables.
    vez::sampling::destroyCaches(t.caches);
    vez::sampling::createCaches(t.caches, 2);
    EXPECT_EQ(2, t.caches.numThreads);
    // The former second table had count 21, so 0 shows that it was not carried over.
    EXPECT_EQ(0, t.caches.caches[1]->count);
}

}  // namespace
