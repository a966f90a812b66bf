#ifndef PtexArena_h
#define PtexArena_h

// Memory for a texture's loaded data: blocks carved from chunks by an atomic bump pointer and
// freed all at once (at release or eviction). Allocation never throws; it returns null when
// memory cannot be had. Nothing reads past the end of a block: the next one may be another
// thread's, being filled.

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

class Arena {
public:
    // Bytes before the data of each chunk taken from the system.
    static const size_t HeaderSize = 32;

    // Bytes the arena takes from the system are also added to total (when given).
    explicit Arena(std::atomic<int64_t>* total = nullptr) : _total(total) {}
    ~Arena() { clear(); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // n bytes, 8-byte aligned, uninitialised; null when out of memory.
    void* alloc(size_t n);
    // n bytes set to zero.
    void* allocZeroed(size_t n);
    // Frees everything. No other call may run at the same time.
    void clear();
    // Bytes taken from the system.
    size_t bytes() const { return size_t(_bytes.load(std::memory_order_relaxed)); }

private:
    struct Chunk {
        Chunk* next;
        size_t size;
        std::atomic<size_t> used;
        bool mapped;  // from the system's mapping, not the allocator
        // Data follows, 16-byte aligned.
    };
    static_assert(sizeof(Chunk) <= 32, "chunk header");

    // single: the chunk holds one block, about to be written whole. Under _mutex.
    Chunk* newChunk(size_t size, bool single);
    void account(int64_t n);

    std::atomic<Chunk*> _current{nullptr};
    Chunk* _chunks = nullptr;  // every chunk, under _mutex
    size_t _nextSize = 512;    // grows to MaxChunk as the arena fills
    int _fullChunks = 0;       // chunks of MaxChunk made since the last clear
    std::mutex _mutex;
    std::atomic<int64_t> _bytes{0};
    std::atomic<int64_t>* _total;
};

PTEX_NAMESPACE_END

#endif
