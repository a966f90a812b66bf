#ifndef PtexHeldCount_h
#define PtexHeldCount_h

// How many hold a cache's texture. Threads that get and release one texture all the time must
// not all write one cache line, so the count is kept in stripes, one per group of threads;
// only the sum means anything (a texture may be released on another thread than it was got
// on). Finding that nobody holds it (to purge or evict) closes a gate first: a holder that
// comes meanwhile sees the gate and takes the locked way instead. The check and the holders'
// adds are sequentially consistent, so one of the two always sees the other.

#include <sched.h>

#include <atomic>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

class HeldCount {
public:
    // A holder more, unless the gate is closed.
    bool tryAdd() {
        std::atomic<int>& n = mine();
        n.fetch_add(1);
        if (!_gate.load()) return true;
        n.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    // A holder more, where no check can run (under the lock that checks take).
    void add() { mine().fetch_add(1, std::memory_order_relaxed); }
    // One holder less: what it did with the texture is seen by the next check.
    void remove() { mine().fetch_sub(1, std::memory_order_release); }

    // Closes the gate and counts the holders; open() lets them in again. Checks run one at
    // a time, under a lock that also keeps add() out.
    int closeAndCount() {
        _gate.store(true);
        int total = 0;
        for (const Stripe& s : _stripes) total += s.n.load();
        return total;
    }
    void open() { _gate.store(false, std::memory_order_release); }

private:
    static const int NumStripes = 16;
    struct alignas(64) Stripe {
        std::atomic<int> n{0};
    };
    // The stripe of the processor the thread runs on (read from the kernel's restartable
    // sequence area: a few instructions), so that threads running at once rarely share one.
    std::atomic<int>& mine() {
        const int cpu = sched_getcpu();
        return _stripes[unsigned(cpu) % NumStripes].n;
    }

    Stripe _stripes[NumStripes];
    alignas(64) std::atomic<bool> _gate{false};
};

PTEX_NAMESPACE_END

#endif
