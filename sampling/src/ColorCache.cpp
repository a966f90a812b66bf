/*
 * Builds, empties and grows the per-thread tables. Growth happens only in setCount, which
 * storeColor calls when a slot lies past the entries in use; a failure there costs just the
 * caching. The functions that take ThreadCaches reach every thread's table without a lock, so they
 * must not overlap with lookups or stores.
 */
#include "sampling/ColorCache.h"

#include <algorithm>
#include <new>

namespace vez::sampling {

void createCaches(ThreadCaches& caches, int32_t numThreads) {
    destroyCaches(caches);
    if (numThreads < 1) return;
    std::unique_ptr<std::unique_ptr<ColorCache>[]> tables(
        new (std::nothrow) std::unique_ptr<ColorCache>[static_cast<size_t>(numThreads)]);
    if (!tables) return;
    // The set is built aside and handed over only when complete, so a failed allocation leaves
    // caches empty with numThreads 0.
    for (int32_t i = 0; i < numThreads; ++i) {
        tables[i].reset(new (std::nothrow) ColorCache);
        if (!tables[i]) return;
    }
    caches.caches = std::move(tables);
    caches.numThreads = numThreads;
}

void clearCaches(ThreadCaches& caches, int32_t numThreads) {
    if (!caches.caches) createCaches(caches, numThreads);
    for (int32_t i = 0; i < caches.numThreads; ++i) {
        ColorCache* table = caches.caches[i].get();
        if (!table) continue;
        for (int32_t k = 0; k < table->count; ++k) table->entries[k].stamp = 0;
    }
}

void destroyCaches(ThreadCaches& caches) {
    caches.caches.reset();
    caches.numThreads = 0;
}

bool setCount(ColorCache& table, int32_t n) {
    if (n <= table.capacity) {
        table.count = std::max(n, 0);
        return true;
    }
    if (n > kMaxCacheSlots || table.chunk < 1) return false;
    // With chunk 30, n = 61 at capacity 60 gives nextChunk 90 and doubled 120, so 120 entries; the
    // 64-bit sums cannot overflow.
    const int64_t nextChunk = int64_t(n) + table.chunk - (n % table.chunk);
    const int64_t doubled = 2 * int64_t(table.capacity);
    const auto capacity =
        static_cast<int32_t>(std::min<int64_t>(std::max(nextChunk, doubled), kMaxCacheSlots));
    std::unique_ptr<ColorCacheEntry[]> grown(new (std::nothrow)
                                                 ColorCacheEntry[static_cast<size_t>(capacity)]);
    if (!grown) return false;
    std::copy(table.entries.get(), table.entries.get() + table.count, grown.get());
    table.entries = std::move(grown);
    table.capacity = capacity;
    table.count = n;
    return true;
}

void storeColor(ColorCache& table, int32_t slot, uint32_t stamp, const LUtils::Color4& color) {
    if (slot < 0) return;
    if (slot >= table.count) {
        const int32_t used = table.count;
        if (slot >= kMaxCacheSlots || !setCount(table, slot + 1)) return;
        // Slots skipped over may hold stamps from before count was lowered, which could match
        // again: with count 2, storing at slot 5 empties slots 2 to 4.
        for (int32_t k = used; k < slot; ++k) table.entries[k].stamp = 0;
    }
    table.entries[slot] = ColorCacheEntry{stamp, color};
}

}  // namespace vez::sampling
