/*
 * Names the compiler and platform in macros, then uses them to choose one set of file offset,
 * inlining, atomic and lock definitions under common names. Clang is tested before GCC because it
 * also defines __GNUC__. The Atomic templates sit on top of the atomic macros, and
 * compare-and-swap passes through a helper chosen by operand size. Mutex and SpinLock offer the
 * same lock, trylock and unlock methods whichever native lock they wrap.
 */
#ifndef PtexPlatform_h
#define PtexPlatform_h

// Platform and compiler detection, the system headers every user of Ptexture.h gets, the
// FilePos type, and the small lock and atomic helpers of namespace Ptex.

#include "PtexInt.h"
#include "PtexVersion.h"

#if defined(__clang__)
#define PTEX_COMPILER_CLANG
#elif defined(__GNUC__)
#define PTEX_COMPILER_GCC
#elif defined(__ICC)
#define PTEX_COMPILER_ICC
#elif defined(_MSC_VER)
#define PTEX_COMPILER_MSVC
#endif

#if defined(_WIN32) || defined(_WIN64) || defined(_WINDOWS) || defined(_MSC_VER)
#define PTEX_PLATFORM_WINDOWS
#elif defined(__APPLE__)
#define PTEX_PLATFORM_MACOS
#else
#define PTEX_PLATFORM_UNIX
#endif

#if defined(PTEX_PLATFORM_WINDOWS)
#ifndef _CRT_NONSTDC_NO_DEPRECATE
#define _CRT_NONSTDC_NO_DEPRECATE 1
#endif
#ifndef _CRT_SECURE_NO_DEPRECATE
#define _CRT_SECURE_NO_DEPRECATE 1
#endif
#ifndef NOMINMAX
// Without this, Windows.h defines min and max as macros, which would break the function templates
// of those names in PtexUtils.h.
#define NOMINMAX 1
#endif
#include <Windows.h>
#include <io.h>
#include <malloc.h>
#include <process.h>
#include <tchar.h>
#else
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#if defined(PTEX_PLATFORM_MACOS)
#include <os/lock.h>
#include <unistd.h>
#elif !defined(__FreeBSD__)
#include <alloca.h>
#endif
#endif

#include <assert.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <ostream>

#if defined(PTEX_PLATFORM_WINDOWS)
// A long has 32 bits on Windows, so positions beyond 2 GB need this type and the two 64-bit calls
// below.
typedef __int64 FilePos;
#define fseeko _fseeki64
#define ftello _ftelli64
#else
typedef off_t FilePos;
#endif

#ifndef CACHE_LINE_SIZE
#define CACHE_LINE_SIZE 64
#endif
// Fills the rest of a cache line after a member, so a 40-byte type gets 24 bytes of padding. The
// type must be smaller than CACHE_LINE_SIZE, or the array size would be zero or wrap around.
#define CACHE_LINE_PAD(var, type) char var##_pad[CACHE_LINE_SIZE - sizeof(type)]
#define CACHE_LINE_PAD_INIT(var) memset(&var##_pad[0], 0, sizeof(var##_pad))

#if defined(PTEX_COMPILER_MSVC)
#ifdef NDEBUG
#define PTEX_INLINE __forceinline
#else
#define PTEX_INLINE inline
#endif
#define ATOMIC_ALIGNED __declspec(align(8))
// InterlockedExchangeAdd returns the old value, so y is added again to give the new one. As y is
// expanded twice, it must have no side effects.
#define ATOMIC_ADD32(x, y) (InterlockedExchangeAdd((volatile long*)(x), (long)(y)) + (y))
#define ATOMIC_ADD64(x, y) (InterlockedExchangeAdd64((volatile long long*)(x), (long long)(y)) + (y))
#define ATOMIC_SUB32(x, y) ATOMIC_ADD32((x), -(y))
#define ATOMIC_SUB64(x, y) ATOMIC_ADD64((x), -(y))
#define MEM_FENCE() MemoryBarrier()
// The arguments are target, expected, new, but the Windows call takes the new value before the
// expected one, hence the swap of z and y.
#define BOOL_CMPXCH32(x, y, z) \
    (InterlockedCompareExchange((volatile long*)(x), (long)(z), (long)(y)) == (long)(y))
#define BOOL_CMPXCH64(x, y, z) \
    (InterlockedCompareExchange64((volatile long long*)(x), (long long)(z), (long long)(y)) == (long long)(y))
#else
#ifdef NDEBUG
#define PTEX_INLINE inline __attribute__((always_inline))
#else
#define PTEX_INLINE inline
#endif
#define ATOMIC_ALIGNED __attribute__((aligned(8)))
// The __sync builtins take their width from the pointer's type, so the 32 and 64 forms expand
// alike in this branch.
#define ATOMIC_ADD32(x, y) __sync_add_and_fetch(x, y)
#define ATOMIC_ADD64(x, y) __sync_add_and_fetch(x, y)
#define ATOMIC_SUB32(x, y) __sync_sub_and_fetch(x, y)
#define ATOMIC_SUB64(x, y) __sync_sub_and_fetch(x, y)
#define MEM_FENCE() __sync_synchronize()
#define BOOL_CMPXCH32(x, y, z) __sync_bool_compare_and_swap((x), (y), (z))
#define BOOL_CMPXCH64(x, y, z) __sync_bool_compare_and_swap((x), (y), (z))
#endif

PTEX_NAMESPACE_BEGIN

#if defined(PTEX_PLATFORM_WINDOWS)

class Mutex {
public:
    Mutex() { _mutex = CreateMutex(NULL, FALSE, NULL); }
    ~Mutex() { CloseHandle(_mutex); }
    void lock() { WaitForSingleObject(_mutex, INFINITE); }
    bool trylock() { return WAIT_TIMEOUT != WaitForSingleObject(_mutex, 0); }
    void unlock() { ReleaseMutex(_mutex); }

private:
    HANDLE _mutex;
};

// A critical section may be entered again by the thread that holds it. The spin locks of the other
// platforms do not allow that, so portable code must not lock twice.
class SpinLock {
public:
    SpinLock() { InitializeCriticalSection(&_spinlock); }
    ~SpinLock() { DeleteCriticalSection(&_spinlock); }
    void lock() { EnterCriticalSection(&_spinlock); }
    bool trylock() { return TryEnterCriticalSection(&_spinlock) != 0; }
    void unlock() { LeaveCriticalSection(&_spinlock); }

private:
    CRITICAL_SECTION _spinlock;
};

#else

class Mutex {
public:
    Mutex() { pthread_mutex_init(&_mutex, 0); }
    ~Mutex() { pthread_mutex_destroy(&_mutex); }
    void lock() { pthread_mutex_lock(&_mutex); }
    bool trylock() { return 0 == pthread_mutex_trylock(&_mutex); }
    void unlock() { pthread_mutex_unlock(&_mutex); }

private:
    pthread_mutex_t _mutex;
};

#if defined(PTEX_PLATFORM_MACOS)
// An os_unfair_lock must be unlocked by the thread that locked it. It owns no system resource, so
// the destructor has nothing to do.
class SpinLock {
public:
    SpinLock() { _spinlock = OS_UNFAIR_LOCK_INIT; }
    ~SpinLock() {}
    void lock() { os_unfair_lock_lock(&_spinlock); }
    bool trylock() { return os_unfair_lock_trylock(&_spinlock); }
    void unlock() { os_unfair_lock_unlock(&_spinlock); }

private:
    os_unfair_lock _spinlock;
};
#else
// Waiting threads burn processor time here, so hold this lock just for short sections.
class SpinLock {
public:
    SpinLock() { pthread_spin_init(&_spinlock, PTHREAD_PROCESS_PRIVATE); }
    ~SpinLock() { pthread_spin_destroy(&_spinlock); }
    void lock() { pthread_spin_lock(&_spinlock); }
    bool trylock() { return 0 == pthread_spin_trylock(&_spinlock); }
    void unlock() { pthread_spin_unlock(&_spinlock); }

private:
    pthread_spinlock_t _spinlock;
};
#endif

#endif

// Atomic add / subtract returning the new value, compare-and-swap, fenced store. T of 4 or 8
// bytes.
template <typename T>
inline T AtomicAdd(volatile T* target, T value) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "AtomicAdd needs a 4- or 8-byte type");
    return ATOMIC_ADD32(target, value);
}

template <typename T>
inline T AtomicIncrement(volatile T* target) {
    return AtomicAdd(target, T(1));
}

template <typename T>
inline T AtomicSubtract(volatile T* target, T value) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "AtomicSubtract needs a 4- or 8-byte type");
    return ATOMIC_SUB32(target, value);
}

template <typename T>
inline T AtomicDecrement(volatile T* target) {
    return AtomicSubtract(target, T(1));
}

// Left undefined on purpose of the size check: a type that is neither 4 nor 8 bytes wide fails to
// compile.
template <typename T, size_t n>
struct AtomicCompareAndSwapImpl;

template <typename T>
struct AtomicCompareAndSwapImpl<T, sizeof(uint32_t)> {
    inline bool operator()(T volatile* target, T oldvalue, T newvalue) {
        uint32_t o, n;
        // Copying the bits into integers lets pointers and floats be swapped too. The comparison
        // is therefore bitwise, and a float 0 does not match -0.
        memcpy(&o, &oldvalue, sizeof(o));
        memcpy(&n, &newvalue, sizeof(n));
        return BOOL_CMPXCH32((volatile uint32_t*)target, o, n);
    }
};

template <typename T>
struct AtomicCompareAndSwapImpl<T, sizeof(uint64_t)> {
    inline bool operator()(T volatile* target, T oldvalue, T newvalue) {
        uint64_t o, n;
        memcpy(&o, &oldvalue, sizeof(o));
        memcpy(&n, &newvalue, sizeof(n));
        return BOOL_CMPXCH64((volatile uint64_t*)target, o, n);
    }
};

template <typename T>
inline bool AtomicCompareAndSwap(T volatile* target, T oldvalue, T newvalue) {
    return AtomicCompareAndSwapImpl<T, sizeof(T)>()(target, oldvalue, newvalue);
}

inline void PtexMemoryFence() {
    MEM_FENCE();
}

template <typename T>
inline void AtomicStore(T volatile* target, T value) {
    // The fence comes first so that writes made before this call are visible to other threads no
    // later than the new value. No fence follows the store.
    PtexMemoryFence();
    *target = value;
}

PTEX_NAMESPACE_END

#endif
