/*
 * Implements a string handle whose copies share one heap record holding the text and an atomic
 * reference count. Copying raises the count, moving carries the pointer across without touching
 * it, and the handle that drops the last reference frees both text and record. A null record
 * stands for the empty string.
 */
#include "lorvo/CharString.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace LUtils {

CharString::CharString(const char* text) {
    *this = text;
}

CharString::CharString(const CharString& other) : rep_(other.rep_) {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

CharString::CharString(CharString&& other) noexcept : rep_(other.rep_) {
    other.rep_ = nullptr;
}

CharString& CharString::operator=(const CharString& other) {
    if (other.rep_ == rep_) return *this;
    if (other.rep_) other.rep_->refs.fetch_add(1, std::memory_order_relaxed);
    clear();
    rep_ = other.rep_;
    return *this;
}

CharString& CharString::operator=(CharString&& other) noexcept {
    if (this != &other) {
        clear();
        rep_ = other.rep_;
        other.rep_ = nullptr;
    }
    return *this;
}

// The copy is made before clear() runs, so `text` may point into this string's own buffer. Null,
// empty text and a failed allocation leave the string empty.
CharString& CharString::operator=(const char* text) {
    Rep* rep = nullptr;
    if (text && *text) {
        size_t n = std::strlen(text) + 1;
        char* copy = static_cast<char*>(std::malloc(n));
        rep = copy ? new (std::nothrow) Rep{copy, {1}} : nullptr;
        if (rep) {
            std::memcpy(copy, text, n);
        } else {
            std::free(copy);
        }
    }
    clear();
    rep_ = rep;
    return *this;
}

CharString::~CharString() {
    clear();
}

void CharString::clear() {
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::free(rep_->text);
        delete rep_;
    }
    rep_ = nullptr;
}

}  // namespace LUtils
