// The heap a program holds, to check what a call keeps allocated.
#pragma once

#include <cstddef>

namespace vez::test {

// Bytes allocated and not yet freed: the C allocator's count in use (large blocks mapped on their
// own included), or, under the address and thread sanitizers (whose allocators replace it), the
// sanitizer allocator's own count.
size_t heapInUse();

}  // namespace vez::test
