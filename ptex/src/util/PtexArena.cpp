#include "util/PtexArena.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <vector>

PTEX_NAMESPACE_BEGIN

namespace {
// A full chunk and its header fill a huge page exactly.
const size_t MaxChunk = (size_t(2) << 20) - Arena::HeaderSize;
// Blocks larger than this get a chunk of their own.
const size_t BigBlock = MaxChunk / 4;

// Memory comes from the allocator, which reuses what textures freed and takes many threads'
// requests without meeting on the process's memory-map lock. A large texture's full chunks
// after its first few, and blocks of their own of 2 MB and more, are mapped instead: they start
// on a 2 MB boundary and ask for huge pages where the system gives them on request, 512 times
// fewer pages to fault in and to free, their pages are made present in one call, and they go
// back to the system at once when freed. A texture with little data does not hold a whole
// huge page it barely uses.
const size_t PageSize = 4096, HugePage = size_t(2) << 20;
const int HugeAfterChunks = 3;

size_t mappedBytes(size_t bytes) {
    return (bytes + PageSize - 1) & ~(PageSize - 1);
}

void makePresent(char* p, size_t len) {
#ifdef MADV_POPULATE_WRITE
    if (madvise(p, len, MADV_POPULATE_WRITE) == 0) return;
#endif
    for (size_t off = 0; off < len; off += PageSize) p[off] = 0;
}

// bytes from the allocator, or mapped in huge pages (mapped set) when `huge` and large enough.
void* systemAlloc(size_t bytes, bool huge, bool& mapped) {
    mapped = huge && bytes >= HugePage;
    if (!mapped) return ::operator new(bytes, std::nothrow);
    const size_t len = mappedBytes(bytes);
    void* m =
        mmap(nullptr, len + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    // Keep the aligned part of the larger mapping.
    char* p = static_cast<char*>(m);
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + HugePage - 1) &
                                            ~uintptr_t(HugePage - 1));
    if (aligned > p) munmap(p, size_t(aligned - p));
    if (aligned + len < p + len + HugePage)
        munmap(aligned + len, size_t(p + len + HugePage - (aligned + len)));
#ifdef MADV_HUGEPAGE
    madvise(aligned, len & ~(HugePage - 1), MADV_HUGEPAGE);
#endif
    makePresent(aligned, len);
    return aligned;
}

void systemFree(void* p, size_t bytes, bool mapped) {
    if (mapped)
        munmap(p, mappedBytes(bytes));
    else
        ::operator delete(p);
}

// Full-size chunks freed by one standalone texture are kept for the next (up to a bound), so
// data released and loaded again reuses memory already in place instead of faulting in fresh
// pages from the system. A cache's textures give theirs back to the system: memory a cache
// frees to stay within its limit must not stay held outside it.
class ChunkPool {
public:
    static const size_t MaxKept = 32;  // chunks, 64 MB
    // A kept chunk (null when none), and whether it is mapped.
    void* take(bool& mapped) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_kept.empty()) return nullptr;
        const Kept k = _kept.back();
        _kept.pop_back();
        mapped = k.mapped;
        return k.p;
    }
    // False when the pool is full: the caller frees the chunk.
    bool give(void* p, bool mapped) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_kept.size() >= MaxKept) return false;
        _kept.push_back({p, mapped});
        return true;
    }
    ~ChunkPool() {
        for (const Kept& k : _kept)
            systemFree(k.p, Arena::HeaderSize + MaxChunk, k.mapped);
    }

private:
    struct Kept {
        void* p;
        bool mapped;
    };
    std::mutex _mutex;
    std::vector<Kept> _kept;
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

Arena::Chunk* Arena::newChunk(size_t size, bool single) {
    if (size > SIZE_MAX - HeaderSize) return nullptr;
    const bool full = size == MaxChunk;
    bool mapped = false;
    void* mem = full ? pool().take(mapped) : nullptr;
    if (!mem)
        mem = systemAlloc(HeaderSize + size, single || (full && _fullChunks >= HugeAfterChunks),
                          mapped);
    if (!mem) return nullptr;
    if (full) _fullChunks++;
    Chunk* c = static_cast<Chunk*>(mem);
    c->size = size;
    c->mapped = mapped;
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
        Chunk* c = newChunk(n, true);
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
        Chunk* fresh = newChunk(_nextSize, false);
        if (!fresh) return nullptr;
        _nextSize = std::min(2 * _nextSize, MaxChunk);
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
        const size_t size = c->size;
        const bool mapped = c->mapped;
        if (!full || _total || !pool().give(c, mapped)) systemFree(c, HeaderSize + size, mapped);
    }
    _current.store(nullptr, std::memory_order_relaxed);
    _nextSize = 512;
    _fullChunks = 0;
    account(-freed);
}

PTEX_NAMESPACE_END
