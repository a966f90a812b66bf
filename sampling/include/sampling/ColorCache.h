#pragma once
// Per-thread colour caches: each render thread keeps the last colour per cache slot, tagged
// with the hit stamp it belongs to. A thread touches only its own table, so no lock.
//
// A table grows by doubling its capacity (at least to the next whole chunk above the slot),
// so slots that rise with every request cost linear copying. A table never holds more than
// kMaxCacheBytes (16 MiB, 838 860 slots): a request at a slot beyond that skips the cache
// and is evaluated afresh each time, with the same answer.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <lorvo/LorvoTypes.h>

namespace vez::sampling {

struct ColorCacheEntry {
    uint32_t stamp = 0;  // 0 marks an empty entry
    LUtils::Color4 color;
};

// The smallest growth step of a table.
constexpr int32_t kCacheChunk = 30;
// The most memory one thread's table holds.
constexpr size_t kMaxCacheBytes = size_t{16} << 20;
// Slots 0 to kMaxCacheSlots - 1 can be cached.
constexpr int32_t kMaxCacheSlots = static_cast<int32_t>(kMaxCacheBytes / sizeof(ColorCacheEntry));

// Each table sits on its own 128-byte boundary, so two threads' tables never share a line.
struct alignas(128) ColorCache {
    int32_t count = 0;  // entries in use: slots 0 to count - 1
    int32_t chunk = kCacheChunk;
    int32_t capacity = 0;
    std::unique_ptr<ColorCacheEntry[]> entries;  // capacity entries
};

struct ThreadCaches {
    std::unique_ptr<std::unique_ptr<ColorCache>[]> caches;  // one per render thread, by index
    int32_t numThreads = 0;
};

// One empty table per thread (none for a count below 1 or when memory runs out).
void createCaches(ThreadCaches& caches, int32_t numThreads);
// Creates the tables when there are none, then empties every entry in use; the thread count,
// the counts and capacities stay.
void clearCaches(ThreadCaches& caches, int32_t numThreads);
void destroyCaches(ThreadCaches& caches);

// The colour stored at `slot` for `stamp`, or null.
inline const LUtils::Color4* lookupColor(const ColorCache& table, int32_t slot, uint32_t stamp) {
    if (slot < 0 || slot >= table.count || table.entries[slot].stamp != stamp) return nullptr;
    return &table.entries[slot].color;
}
// Stores the colour at `slot`, growing the table; skipped when the table cannot grow.
void storeColor(ColorCache& table, int32_t slot, uint32_t stamp, const LUtils::Color4& color);
// Sets count to n, growing the entries to the larger of twice the capacity and the next whole
// chunk above n, at most kMaxCacheSlots; false (table unchanged) when n is beyond
// kMaxCacheSlots or memory runs out. Never shrinks.
bool setCount(ColorCache& table, int32_t n);

}  // namespace vez::sampling
