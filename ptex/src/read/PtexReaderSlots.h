#ifndef PtexReaderSlots_h
#define PtexReaderSlots_h

// The words in which a texture keeps its loaded blocks, and loading a word exactly once when
// many threads ask for it together.
//
// A word is one of:
//   0                       nothing yet (reductions, tiles of reductions)
//   File | block            a block in the file, not read yet: its encoding, its offset from
//                           the start of its level's (or tiled face's) data and its size, or
//                           File | Far | i, entry i of a table of blocks beyond those reaches
//   Loading                 a thread is building it; others wait
//   kind | pointer          a loaded block, its kind in bits 61-62 (user-space pointers are far
//                           below 2^61, and need no alignment)
//
// That holds for untagged pointers only. Where the top byte of a heap pointer carries a tag
// (AArch64 memory tagging, the hardware-assisted address sanitizer, Android's heap tagging), bits
// 61-63 are the tag's: such a build must move the kind and the File bit into bits the platform
// leaves clear, and is refused until then.

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

typedef uintptr_t Word;
static_assert(sizeof(Word) == 8, "words hold 64-bit offsets");
#if defined(__ARM_FEATURE_MEMORY_TAGGING) || defined(__SANITIZE_HWADDRESS__) || \
    (defined(__ANDROID__) && defined(__aarch64__))
#error "loaded words keep their kind in pointer bits 61-62, which tagged pointers use"
#endif
#if defined(__has_feature)
#if __has_feature(hwaddress_sanitizer)
#error "loaded words keep their kind in pointer bits 61-62, which tagged pointers use"
#endif
#endif

namespace slot {

const Word Empty = 0;
const Word File = Word(1) << 63;
const int KindShift = 61;
const Word KindMask = Word(3) << KindShift;
enum Kind : Word { Packed = 0, Constant = Word(1) << KindShift, Tiled = Word(2) << KindShift };
const Word Loading = Word(3) << KindShift;

const Word Far = Word(1) << 62;
const int OffsetBits = 30, SizeBits = 30;
const Word FieldMask = (Word(1) << 30) - 1;

// A block at offset (below 2^30) from its data's start, with its header.
inline bool fitsFileBlock(uint64_t offset) {
    return offset <= FieldMask;
}
inline Word fileBlock(uint64_t offset, uint32_t header) {
    const Word encoding = Word(header >> 30);
    return File | (encoding << (OffsetBits + SizeBits)) | (Word(offset) << SizeBits) |
           (Word(header) & FieldMask);
}
inline Word farBlock(uint32_t index) {
    return File | Far | Word(index);
}
inline bool isFar(Word w) {
    return (w & Far) != 0;
}
inline uint32_t farIndex(Word w) {
    return uint32_t(w & ~(File | Far));
}
inline uint64_t blockOffset(Word w) {
    return uint64_t((w >> SizeBits) & FieldMask);
}
inline uint32_t blockHeader(Word w) {
    return uint32_t(((w >> (OffsetBits + SizeBits)) & 3) << 30) | uint32_t(w & FieldMask);
}

inline bool isLoaded(Word w) {
    return w != Empty && w != Loading && (w & File) == 0;
}
inline Kind kind(Word w) {
    return Kind(w & KindMask);
}
template <class T = void>
inline T* pointer(Word w) {
    return reinterpret_cast<T*>(w & ~KindMask);
}
inline Word make(const void* p, Kind k) {
    return reinterpret_cast<Word>(p) | Word(k);
}

// Threads waiting for words that another thread is loading. A wake finds nobody waiting
// without taking a lock (the word's store and the waiter count are both sequentially
// consistent, so a waiter either is counted or sees the stored word).
class Waiters {
public:
    void wait(const std::atomic<Word>& w) {
        Stripe& s = stripe(&w);
        s.waiting.fetch_add(1);
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.cond.wait(lock, [&] { return w.load() != Loading; });
        }
        s.waiting.fetch_sub(1);
    }
    void wake(const std::atomic<Word>& w) {
        Stripe& s = stripe(&w);
        if (s.waiting.load() == 0) return;
        { std::lock_guard<std::mutex> lock(s.mutex); }
        s.cond.notify_all();
    }

private:
    struct alignas(128) Stripe {
        std::atomic<int> waiting{0};
        std::mutex mutex;
        std::condition_variable cond;
    };
    Stripe& stripe(const void* p) {
        return _stripes[(reinterpret_cast<uintptr_t>(p) >> 3) % NumStripes];
    }
    static const int NumStripes = 61;
    Stripe _stripes[NumStripes];
};

Waiters& waiters();

// A claimed word goes back to what it was, and its waiters are woken, unless the claim is
// settled: an error handler that throws while a block loads must not leave others waiting.
class Claim {
public:
    Claim(std::atomic<Word>& w, Word before) : _w(w), _before(before) {}
    ~Claim() {
        if (_settled) return;
        _w.store(_before);
        waiters().wake(_w);
    }
    void settle(Word result) {
        _settled = true;
        _w.store(result);
        waiters().wake(_w);
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

private:
    std::atomic<Word>& _w;
    const Word _before;
    bool _settled = false;
};

// The loaded word of w, building it with build(current word) when this thread is the first to
// ask. build returns a loaded word (an error block on failure); if it throws (only an error
// handler's exception can), the word is left as it was.
template <class Build>
Word loadOnce(std::atomic<Word>& w, Build build) {
    Word cur = w.load(std::memory_order_acquire);
    for (;;) {
        if (isLoaded(cur)) return cur;
        if (cur == Loading) {
            waiters().wait(w);
            cur = w.load(std::memory_order_acquire);
            continue;
        }
        if (w.compare_exchange_weak(cur, Loading, std::memory_order_acq_rel,
                                    std::memory_order_acquire))
            break;
    }
    Claim claim(w, cur);
    const Word result = build(cur);
    claim.settle(result);
    return result;
}

}  // namespace slot

PTEX_NAMESPACE_END

#endif
