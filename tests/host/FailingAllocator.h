#pragma once
// A replacement of the global operator new that fails on demand (the library
// vez_failing_new), so a test can run a call as if memory had run out. Link it only into
// programs whose every allocation may go through it.

namespace vez::test {

// From the n-th allocation through operator new on (0: the next one), every allocation fails
// (bad_alloc, or null from the nothrow forms) until stopFailing.
void failAllocationsFrom(long n);
// Allocations work again; true when one failed since failAllocationsFrom.
bool stopFailing();

// Runs prepare(), then call() with allocations failing from the n-th on, then check(failed, n),
// for n = 0, 1, ... until a call reaches no failure. The number of calls that met a failure,
// or -1 when `limit` calls all did.
template <class Prepare, class Call, class Check>
long forEachFailingAllocation(Prepare prepare, Call call, Check check, long limit = 100000) {
    for (long n = 0; n < limit; ++n) {
        prepare();
        failAllocationsFrom(n);
        call();
        const bool failed = stopFailing();
        check(failed, n);
        if (!failed) return n;
    }
    return -1;
}

}  // namespace vez::test
