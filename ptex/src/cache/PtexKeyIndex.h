#ifndef PtexKeyIndex_h
#define PtexKeyIndex_h

// Keys to a cache's entries, found without a lock and without copying the key. An open
// addressing table of pointers that is filled under the owner's lock and only grows; a grown
// table replaces the old one, which is kept until the index goes, since a lookup may still be
// reading it. Entries have the fields `hash` and `key` (a std::string) and are never removed.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <vector>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

// A hash of a key of len bytes, eight at a time.
inline uint64_t keyHash(const char* key, size_t len) {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ len;
    for (; len >= 8; key += 8, len -= 8) {
        uint64_t w;
        memcpy(&w, key, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    for (size_t i = 0; i < len; i++) w |= uint64_t(uint8_t(key[i])) << (8 * i);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

template <class Entry>
class KeyIndex {
public:
    KeyIndex() { grow(16); }

    Entry* find(const char* key, size_t len, uint64_t hash) const {
        const Table* t = _table.load(std::memory_order_acquire);
        for (size_t i = hash & t->mask;; i = (i + 1) & t->mask) {
            Entry* e = t->slots[i].load(std::memory_order_acquire);
            if (!e) return nullptr;
            if (e->hash == hash && e->key.size() == len && memcmp(e->key.data(), key, len) == 0)
                return e;
        }
    }
    // Under the owner's lock; e is not in the index yet.
    void insert(Entry* e) {
        if (2 * (_count + 1) > _table.load(std::memory_order_relaxed)->mask + 1)
            grow(2 * (_table.load(std::memory_order_relaxed)->mask + 1));
        place(*_table.load(std::memory_order_relaxed), e);
        _count++;
    }
    // Bytes the tables take.
    size_t bytes() const { return _bytes; }

private:
    struct Table {
        size_t mask;
        std::unique_ptr<std::atomic<Entry*>[]> slots;
    };
    static void place(Table& t, Entry* e) {
        size_t i = e->hash & t.mask;
        while (t.slots[i].load(std::memory_order_relaxed)) i = (i + 1) & t.mask;
        t.slots[i].store(e, std::memory_order_release);
    }
    void grow(size_t size) {
        std::unique_ptr<Table> t(new Table{
            size - 1, std::unique_ptr<std::atomic<Entry*>[]>(new std::atomic<Entry*>[size]())});
        if (const Table* old = _table.load(std::memory_order_relaxed))
            for (size_t i = 0; i <= old->mask; i++)
                if (Entry* e = old->slots[i].load(std::memory_order_relaxed)) place(*t, e);
        _bytes += size * sizeof(std::atomic<Entry*>) + sizeof(Table);
        _table.store(t.get(), std::memory_order_release);
        _tables.push_back(std::move(t));
    }

    std::atomic<Table*> _table{nullptr};
    std::vector<std::unique_ptr<Table>> _tables;  // the current one and every one it replaced
    size_t _count = 0;
    size_t _bytes = 0;
};

PTEX_NAMESPACE_END

#endif
