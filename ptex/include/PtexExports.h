#ifndef PtexExports_h
#define PtexExports_h

// PTEXAPI marks what the shared library exports. PTEX_EXPORTS is defined only while the
// library itself is compiled; users of the static library may define PTEX_STATIC.

#include "PtexPlatform.h"

#if defined(PTEX_STATIC)
#define PTEXAPI
#elif defined(PTEX_PLATFORM_WINDOWS)
#if defined(PTEX_EXPORTS)
#define PTEXAPI __declspec(dllexport)
#else
#define PTEXAPI __declspec(dllimport)
#endif
#elif defined(PTEX_EXPORTS) && \
    (defined(PTEX_COMPILER_GCC) || defined(PTEX_COMPILER_CLANG) || defined(PTEX_COMPILER_ICC))
#define PTEXAPI __attribute__((visibility("default")))
#else
#define PTEXAPI
#endif

#endif
