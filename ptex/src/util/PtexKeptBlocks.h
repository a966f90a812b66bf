#ifndef PtexKeptBlocks_h
#define PtexKeptBlocks_h

// Small objects made and released for every call (face data views, filters) take their memory
// from blocks of one size that each thread keeps after a release, up to Count, rather than from
// the heap each time. Tag tells the kinds of objects apart.

#include <stddef.h>

#include <new>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

template <class Tag, size_t Size, int Count>
class KeptBlocks {
public:
    static constexpr size_t blockSize = Size;

    // A block of Size bytes; null when none can be had.
    static void* take() noexcept {
        State& s = state;
        if (s.count > 0) return s.blocks[--s.count];
        return ::operator new(Size, std::nothrow);
    }
    // Gives back a block from take().
    static void give(void* p) noexcept {
        if (!p) return;
        State& s = state;
        if (s.closed || s.count == Count) {
            ::operator delete(p);
            return;
        }
        if (!s.armed) {
            keepFirst(s, p);
            return;
        }
        s.blocks[s.count++] = p;
    }

private:
    // Trivially destructible, so that an object released while the thread ends (after the
    // closer below has run) finds it still there.
    struct State {
        void* blocks[Count];
        int count;
        bool armed;   // the closer is registered for this thread
        bool closed;  // the thread is ending: blocks go back to the heap
    };
    static inline thread_local State state{};

    // Gives the kept blocks back when the thread ends; made when the thread first keeps one.
    struct Closer {
        ~Closer() {
            State& s = state;
            s.closed = true;
            while (s.count > 0) ::operator delete(s.blocks[--s.count]);
        }
    };
    static inline thread_local Closer closer;

    // The first block a thread keeps: touching the closer registers its destructor.
    __attribute__((noinline)) static void keepFirst(State& s, void* p) {
        (void)&closer;
        s.armed = true;
        s.blocks[s.count++] = p;
    }
};

PTEX_NAMESPACE_END

#endif
