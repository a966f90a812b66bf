#pragma once
// Memory for filter objects. Callers often make a filter for a few lookups and release it; the
// blocks of released filters stay with their thread for its next filters, which saves the
// allocator's two calls, most of what getFilter and release cost.

#include <stddef.h>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

class FilterStorage {
public:
    static void* operator new(size_t n);
    static void operator delete(void* p, size_t n) noexcept;
};

PTEX_NAMESPACE_END
