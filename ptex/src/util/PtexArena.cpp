#include "util/PtexArena.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

PTEX_NAMESPACE_BEGIN

namespace {
const size_t MaxChunk = size_t(1) << 20;
// Blocks larger than this get a chunk of their own.
const size_t BigBlock = MaxChunk / 4;

// Full-size chunks freed by one standalone texture are kept for the next (up to a bound), so
// data released and loaded again reuses memory already in place instead of faulting in fresh
// pages from the system. A cache's textures give theirs back to the system: memory a cache
// frees to stay within its limit must not stay held outside it.
class ChunkPool {
public:
    static const size_t MaxKept = 64;  // chunks, 64 MB
    void* take() {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_kept.empty()) return nullptr;
        void* p = _kept.back();
        _kept.pop_back();
        return p;
    }
    // False when the pool is full: the caller frees the chunk.
    bool give(void* p) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_kept.size() >= MaxKept) return false;
        _kept.push_back(p);
        return true;
    }
    ~ChunkPool() {
        for (void* p : _kept) ::operator delete(p);
    }

private:
    std::mutex _mutex;
    std::vector<void*> _kept;
};

ChunkPool& pool() {
    static ChunkPool* p = new ChunkPool;  // outlives every static texture
    return *p;
}

size_t round8(size_t n) {
    return (n + 7) & ~size_t(7);
}
}  // namespace

void Arena::account(int64_t n) {
    _bytes.fetch_add(n, std::memory_order_relaxed);
    if (_total) _total->fetch_add(n, std::memory_order_relaxed);
}

Arena::Chunk* Arena::newChunk(size_t size) {
    if (size > SIZE_MAX - HeaderSize) return nullptr;
    void* mem = size == MaxChunk ? pool().take() : nullptr;
    if (!mem) mem = ::operator new(HeaderSize + size, std::nothrow);
    if (!mem) return nullptr;
    Chunk* c = static_cast<Chunk*>(mem);
    c->size = size;
    new (&c->used) std::atomic<size_t>(0);
    c->next = _chunks;
    _chunks = c;
    account(int64_t(HeaderSize + size));
    return c;
}

void* Arena::alloc(size_t n) {
    if (n == 0) n = 1;
    if (n > SIZE_MAX - 8) return nullptr;
    n = round8(n);
    if (n > BigBlock) {
        std::lock_guard<std::mutex> lock(_mutex);
        Chunk* c = newChunk(n);
        if (!c) return nullptr;
        c->used.store(n, std::memory_order_relaxed);
        return reinterpret_cast<char*>(c) + HeaderSize;
    }
    for (;;) {
        Chunk* c = _current.load(std::memory_order_acquire);
        if (c) {
            const size_t off = c->used.fetch_add(n, std::memory_order_relaxed);
            if (off <= c->size && n <= c->size - off)
                return reinterpret_cast<char*>(c) + HeaderSize + off;
        }
        std::lock_guard<std::mutex> lock(_mutex);
        if (_current.load(std::memory_order_relaxed) != c) continue;  // another thread renewed it
        Chunk* fresh = newChunk(_nextSize);
        if (!fresh) return nullptr;
        if (_nextSize < MaxChunk) _nextSize *= 2;
        _current.store(fresh, std::memory_order_release);
    }
}

void* Arena::allocZeroed(size_t n) {
    void* p = alloc(n);
    if (p) memset(p, 0, n);
    return p;
}

void Arena::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    int64_t freed = 0;
    while (_chunks) {
        Chunk* c = _chunks;
        _chunks = c->next;
        freed += int64_t(HeaderSize + c->size);
        const bool full = c->size == MaxChunk;
        c->used.~atomic();
        if (!full || _total || !pool().give(c)) ::operator delete(c);
    }
    _current.store(nullptr, std::memory_order_relaxed);
    _nextSize = 512;
    account(-freed);
}

PTEX_NAMESPACE_END
