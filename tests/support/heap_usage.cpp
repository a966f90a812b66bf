#include "heap_usage.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEZ_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEZ_SANITIZER_ALLOCATOR 1
#endif

#ifdef VEZ_SANITIZER_ALLOCATOR
// From the sanitizer runtime (GCC ships no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace vez::test {

size_t heapInUse() {
#ifdef VEZ_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    // Chunks in use on the heap, plus the blocks large requests get mapped on their own.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace vez::test
