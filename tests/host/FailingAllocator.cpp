/*
 * Replaces the global operator new and delete with versions over malloc, aligned_alloc and free
 * that can be told to run out of memory. The throwing and nothrow forms share two noexcept
 * helpers, which ask one gate before they touch the heap; the throwing forms then turn a null into
 * bad_alloc. The gate reads process-wide atomics, so the countdown includes allocations made by
 * other threads while it is armed.
 */
#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
// Allocations that may still succeed while armed. It keeps falling below zero once failures start.
std::atomic<long> left{0};
std::atomic<bool> failed{false};

// fetch_sub returns the value before the decrement. With left at 2, three requests see 2, 1 and 0:
// two succeed, the third fails, and later ones see negative numbers and fail too.
bool shouldFail() {
    if (!armed.load(std::memory_order_acquire)) return false;
    if (left.fetch_sub(1, std::memory_order_relaxed) > 0) return false;
    failed.store(true, std::memory_order_relaxed);
    return true;
}

void* allocate(std::size_t size) noexcept {
    if (shouldFail()) return nullptr;
    // malloc(0) may return null, which the callers would take for a failure.
    return std::malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t align) noexcept {
    if (shouldFail()) return nullptr;
    const auto a = static_cast<std::size_t>(align);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc may require: 40 bytes at
    // alignment 32 become 64.
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

void* orThrow(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace vez::test {

void failAllocationsFrom(long n) {
    failed.store(false);
    left.store(n);
    // Stored last with release, so a thread that sees armed through the acquire load also sees the
    // new count.
    armed.store(true, std::memory_order_release);
}

bool stopFailing() {
    armed.store(false, std::memory_order_release);
    return failed.load();
}

}  // namespace vez::test

void* operator new(std::size_t size) {
    return orThrow(allocate(size));
}
void* operator new[](std::size_t size) {
    return orThrow(allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return orThrow(allocateAligned(size, align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return orThrow(allocateAligned(size, align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocateAligned(size, align);
}

// Every form of delete can end in free, because malloc and aligned_alloc memory are both released
// that way.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
