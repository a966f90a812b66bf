#pragma once
// Memory for filter objects. Callers often make a filter for a few lookups and release it; each
// thread keeps the block of the filter it released last for the next filter of the same size,
// which saves the allocator's two calls, most of what getFilter and release cost.

#include <stddef.h>

#include <new>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

class FilterStorage {
public:
    static void* operator new(size_t n) {
        Kept& k = kept();
        if (k.block && k.size == n) {
            void* p = k.block;
            k.block = nullptr;
            return p;
        }
        return ::operator new(n);
    }
    static void operator delete(void* p, size_t n) noexcept {
        if (!p) return;
        Kept& k = kept();
        if (k.gone) {  // a filter released while the thread's own objects are destroyed
            ::operator delete(p);
            return;
        }
        freeKept();
        k.block = p;
        k.size = n;
        (void)endOfThread();  // registered with the first block kept
    }

private:
    // Plain data, so that it outlives every object of the thread that may release a filter.
    struct Kept {
        void* block;
        size_t size;
        bool gone;
    };
    static Kept& kept() {
        static thread_local Kept k{};
        return k;
    }
    static void freeKept() {
        Kept& k = kept();
        ::operator delete(k.block);
        k.block = nullptr;
    }
    struct EndOfThread {
        ~EndOfThread() {
            freeKept();
            kept().gone = true;
        }
    };
    static EndOfThread& endOfThread() {
        static thread_local EndOfThread e;
        return e;
    }
};

PTEX_NAMESPACE_END
