#pragma once
// The host's counted text: copies share one text; the last reference frees it.

#include <atomic>
#include <cstdint>

namespace LUtils {

class CharString {
public:
    CharString() = default;
    // An empty or null text gives a string that holds no text.
    explicit CharString(const char* text);
    CharString(const CharString& other);
    CharString(CharString&& other) noexcept;
    CharString& operator=(const CharString& other);
    CharString& operator=(CharString&& other) noexcept;
    CharString& operator=(const char* text);
    ~CharString();

    // The text, or null when the string holds none.
    const char* c_str() const { return rep_ ? rep_->text : nullptr; }
    bool empty() const { return rep_ == nullptr; }
    // References to the shared text (0 when there is none).
    int32_t refCount() const { return rep_ ? rep_->refs.load() : 0; }
    // Drops this string's reference; the string then holds no text.
    void clear();

private:
    struct Rep {
        char* text;
        std::atomic<int32_t> refs;
    };
    Rep* rep_ = nullptr;
};

}  // namespace LUtils
