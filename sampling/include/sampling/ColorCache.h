#pragma once
// Per-thread colour caches: each render thread keeps the last colour per cache slot, tagged
// with the hit stamp it belongs to. A thread touches only its own table, so no lock.

#include <cstdint>

#include <lorvo/LorvoTypes.h>

namespace sampling {

struct ColorCacheEntry {
    uint32_t stamp = 0;  // 0 marks an empty entry
    LUtils::Color4 color;
};

// Each table sits on its own 128-byte boundary, so two threads' tables never share a line.
struct alignas(128) ColorCache {
    int32_t count = 0;  // entries in use: slots 0 to count - 1
    int32_t chunk = 30;
    int32_t capacity = 0;
    ColorCacheEntry* entries = nullptr;  // owned
};

struct ThreadCaches {
    ColorCache** caches = nullptr;  // one per render thread, by thread index
    int32_t numThreads = 0;
};

// A table never grows past this many slots; stores beyond it are skipped.
constexpr int32_t kMaxCacheSlots = 1 << 24;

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
// Sets count to n, growing the entries in whole chunks above n; false (table unchanged) when
// n is beyond kMaxCacheSlots or memory runs out. Never shrinks.
bool setCount(ColorCache& table, int32_t n);

}  // namespace sampling
