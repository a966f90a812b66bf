/*
 * Gives filter objects blocks sized for the largest of the four filter classes, so that one pool
 * serves them all, and sends larger requests to the global heap.
 */
#include "filter/common/PtexFilterStorage.h"

#include <algorithm>
#include <new>

#include "filter/quad/PtexPointFilter.h"
#include "filter/quad/PtexSeparableFilter.h"
#include "filter/triangle/PtexTriangleFilter.h"
#include "filter/triangle/PtexTrianglePointFilter.h"
#include "util/PtexKeptBlocks.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Every filter fits one block of this size.
constexpr size_t kFilterBlock =
    std::max({sizeof(PtexSeparableFilter), sizeof(PtexPointFilter), sizeof(PtexTriangleFilter),
              sizeof(PtexTrianglePointFilter)});
using FilterBlocks = KeptBlocks<FilterStorage, kFilterBlock, 4>;

}  // namespace

void* FilterStorage::operator new(size_t n) {
    void* p = n > kFilterBlock ? ::operator new(n, std::nothrow) : FilterBlocks::take();
    if (!p) throw std::bad_alloc();
    return p;
}

void FilterStorage::operator delete(void* p, size_t n) noexcept {
    // The size has to pick the same branch as in operator new, or memory would go back to an
    // allocator it did not come from.
    if (n > kFilterBlock)
        ::operator delete(p);
    else
        FilterBlocks::give(p);
}

PTEX_NAMESPACE_END
