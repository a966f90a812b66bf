#include "sampling/ColorCache.h"

#include <algorithm>
#include <new>

namespace sampling {

void createCaches(ThreadCaches& caches, int32_t numThreads) {
    destroyCaches(caches);
    if (numThreads < 1) return;
    ColorCache** tables = new (std::nothrow) ColorCache*[numThreads];
    if (!tables) return;
    for (int32_t i = 0; i < numThreads; ++i) {
        tables[i] = new (std::nothrow) ColorCache;
        if (!tables[i]) {
            for (int32_t k = 0; k < i; ++k) delete tables[k];
            delete[] tables;
            return;
        }
    }
    caches.caches = tables;
    caches.numThreads = numThreads;
}

void clearCaches(ThreadCaches& caches, int32_t numThreads) {
    if (!caches.caches) createCaches(caches, numThreads);
    for (int32_t i = 0; i < caches.numThreads; ++i) {
        ColorCache* table = caches.caches[i];
        if (!table) continue;
        for (int32_t k = 0; k < table->count; ++k) table->entries[k].stamp = 0;
    }
}

void destroyCaches(ThreadCaches& caches) {
    for (int32_t i = 0; i < caches.numThreads && caches.caches; ++i) {
        ColorCache* table = caches.caches[i];
        if (!table) continue;
        table->count = 0;
        table->capacity = 0;
        delete[] table->entries;
        table->entries = nullptr;
        delete table;
    }
    delete[] caches.caches;
    caches.caches = nullptr;
    caches.numThreads = 0;
}

bool setCount(ColorCache& table, int32_t n) {
    if (n <= table.capacity) {
        table.count = std::max(n, 0);
        return true;
    }
    if (n > kMaxCacheSlots || table.chunk < 1) return false;
    const int32_t capacity = n + table.chunk - (n % table.chunk);
    ColorCacheEntry* grown = new (std::nothrow) ColorCacheEntry[capacity];
    if (!grown) return false;
    std::copy(table.entries, table.entries + table.count, grown);
    delete[] table.entries;
    table.entries = grown;
    table.capacity = capacity;
    table.count = n;
    return true;
}

void storeColor(ColorCache& table, int32_t slot, uint32_t stamp, const LUtils::Color4& color) {
    if (slot < 0) return;
    if (slot >= table.count) {
        const int32_t used = table.count;
        if (slot >= kMaxCacheSlots || !setCount(table, slot + 1)) return;
        for (int32_t k = used; k < slot; ++k) table.entries[k].stamp = 0;
    }
    table.entries[slot] = ColorCacheEntry{stamp, color};
}

}  // namespace sampling
