#pragma once
// Reference-counted lists that list parameters hand out at a time.

#include <atomic>
#include <cstdint>

#include "lorvo/LorvoTypes.h"

namespace LUtils {

// Owns the elements of one list value; freed when the last reference is dropped.
class LorvoListStorage {
public:
    explicit LorvoListStorage(void* elements, void (*freeElements)(void*))
        : elements_(elements), freeElements_(freeElements) {}
    void addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; at zero or below frees the elements, then itself.
    void release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) {
            if (freeElements_) freeElements_(elements_);
            delete this;
        }
    }
    int32_t refCount() const { return refs_.load(); }

private:
    ~LorvoListStorage() = default;
    std::atomic<int32_t> refs_{1};
    void* elements_;
    void (*freeElements_)(void*);
};

// element pointer, storage pointer, int32 count.
template <class T>
struct LorvoSharedList {
    T* elements = nullptr;
    LorvoListStorage* storage = nullptr;
    int32_t count = 0;

    void release() {
        if (storage) storage->release();
        storage = nullptr;
    }
};

using LorvoIntList = LorvoSharedList<int32_t>;
using LorvoFloatList = LorvoSharedList<float>;
using LorvoVectorList = LorvoSharedList<Vector3>;

// Keeps one reference to a shared list for as long as it lives, so its elements stay valid
// whatever happens to the parameter that handed it out. Move-only.
template <class T>
class LorvoListRef {
public:
    LorvoListRef() = default;
    // Takes over the reference that `list` holds.
    explicit LorvoListRef(LorvoSharedList<T> list) noexcept : list_(list) {}
    LorvoListRef(LorvoListRef&& other) noexcept : list_(other.list_) {
        other.list_ = LorvoSharedList<T>();
    }
    LorvoListRef& operator=(LorvoListRef&& other) noexcept {
        if (this != &other) {
            reset();
            list_ = other.list_;
            other.list_ = LorvoSharedList<T>();
        }
        return *this;
    }
    LorvoListRef(const LorvoListRef&) = delete;
    LorvoListRef& operator=(const LorvoListRef&) = delete;
    ~LorvoListRef() { reset(); }

    T* elements() const { return list_.elements; }
    int32_t count() const { return list_.count; }
    LorvoListStorage* storage() const { return list_.storage; }
    // Drops the reference; the list is then empty.
    void reset() noexcept {
        list_.release();
        list_ = LorvoSharedList<T>();
    }

private:
    LorvoSharedList<T> list_;
};

}  // namespace LUtils
