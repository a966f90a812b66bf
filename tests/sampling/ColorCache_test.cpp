#include <gtest/gtest.h>

#include <cstdint>

#include <sampling/ColorCache.h>

namespace {

using LUtils::Color4;
using sampling::ColorCache;
using sampling::ThreadCaches;

void expectColor(const Color4& expected, const Color4* actual) {
    ASSERT_NE(nullptr, actual);
    EXPECT_EQ(expected.r, actual->r);
    EXPECT_EQ(expected.g, actual->g);
    EXPECT_EQ(expected.b, actual->b);
    EXPECT_EQ(expected.a, actual->a);
}

struct Tables {
    ThreadCaches caches;
    ~Tables() { sampling::destroyCaches(caches); }
};

TEST(ColorCache, TablesAreEmptyAndEachOnItsOwnLine) {
    Tables t;
    sampling::createCaches(t.caches, 5);
    ASSERT_EQ(5, t.caches.numThreads);
    for (int i = 0; i < 5; ++i) {
        const ColorCache* table = t.caches.caches[i];
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(table) % 128) << "table " << i;
        EXPECT_EQ(0, table->count);
        EXPECT_EQ(0, table->capacity);
        EXPECT_EQ(nullptr, table->entries);
    }
    sampling::destroyCaches(t.caches);
    EXPECT_EQ(nullptr, t.caches.caches);
    EXPECT_EQ(0, t.caches.numThreads);
    sampling::createCaches(t.caches, 0);
    EXPECT_EQ(nullptr, t.caches.caches);
}

TEST(ColorCache, GrowsInWholeChunksAboveTheCount) {
    const int32_t cases[][2] = {{1, 30}, {29, 30}, {30, 60}, {31, 60}, {59, 60}, {60, 90}};
    for (const auto& c : cases) {
        ColorCache table;
        ASSERT_TRUE(sampling::setCount(table, c[0]));
        EXPECT_EQ(c[0], table.count);
        EXPECT_EQ(c[1], table.capacity) << "n " << c[0];
        delete[] table.entries;
    }
}

TEST(ColorCache, StoreGrowsAndEmptiesTheSkippedSlots) {
    Tables t;
    sampling::createCaches(t.caches, 1);
    ColorCache& table = *t.caches.caches[0];
    sampling::storeColor(table, 4, 77, {0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(5, table.count);
    EXPECT_EQ(30, table.capacity);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, table.entries[i].stamp);
    expectColor({0.1f, 0.2f, 0.3f, 0.4f}, sampling::lookupColor(table, 4, 77));

    // A lookup past the count finds nothing and does not grow the table.
    EXPECT_EQ(nullptr, sampling::lookupColor(table, 5, 0));
    EXPECT_EQ(nullptr, sampling::lookupColor(table, 300, 77));
    EXPECT_EQ(nullptr, sampling::lookupColor(table, -1, 77));
    EXPECT_EQ(5, table.count);

    sampling::storeColor(table, 2, 9, {1, 0, 0, 1});
    sampling::storeColor(table, 30, 5, {0, 1, 0, 1});
    EXPECT_EQ(31, table.count);
    EXPECT_EQ(60, table.capacity);
    expectColor({0.1f, 0.2f, 0.3f, 0.4f}, sampling::lookupColor(table, 4, 77));
    expectColor({1, 0, 0, 1}, sampling::lookupColor(table, 2, 9));
    for (int i = 5; i < 30; ++i) EXPECT_EQ(0u, table.entries[i].stamp) << "slot " << i;
    expectColor({0, 1, 0, 1}, sampling::lookupColor(table, 30, 5));

    // Another stamp misses; its store replaces the entry.
    EXPECT_EQ(nullptr, sampling::lookupColor(table, 4, 78));
    sampling::storeColor(table, 4, 78, {0, 0, 1, 1});
    EXPECT_EQ(nullptr, sampling::lookupColor(table, 4, 77));
    expectColor({0, 0, 1, 1}, sampling::lookupColor(table, 4, 78));
}

TEST(ColorCache, StoresOutsideTheTableAreSkipped) {
    ColorCache table;
    sampling::storeColor(table, -1, 3, {1, 1, 1, 1});
    sampling::storeColor(table, sampling::kMaxCacheSlots, 3, {1, 1, 1, 1});
    sampling::storeColor(table, INT32_MAX, 3, {1, 1, 1, 1});
    EXPECT_EQ(0, table.count);
    EXPECT_EQ(0, table.capacity);
    EXPECT_FALSE(sampling::setCount(table, INT32_MAX));
    EXPECT_EQ(nullptr, table.entries);
}

TEST(ColorCache, FrameBeginEmptiesEntriesButKeepsSizes) {
    Tables t;
    // Before any render begin, the tables are made for the given thread count.
    sampling::clearCaches(t.caches, 3);
    ASSERT_EQ(3, t.caches.numThreads);
    for (int i = 0; i < 3; ++i) sampling::storeColor(*t.caches.caches[i], 20 * i, 5, {1, 2, 3, 4});
    sampling::clearCaches(t.caches, 8);
    EXPECT_EQ(3, t.caches.numThreads);
    for (int i = 0; i < 3; ++i) {
        const ColorCache& table = *t.caches.caches[i];
        EXPECT_EQ(20 * i + 1, table.count);
        EXPECT_EQ(i == 2 ? 60 : 30, table.capacity);
        EXPECT_EQ(nullptr, sampling::lookupColor(table, 20 * i, 5));
    }
    // Render begin with another thread count: that many fresh tables.
    sampling::destroyCaches(t.caches);
    sampling::createCaches(t.caches, 2);
    EXPECT_EQ(2, t.caches.numThreads);
    EXPECT_EQ(0, t.caches.caches[1]->count);
}

}  // namespace
