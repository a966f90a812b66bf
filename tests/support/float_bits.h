// A float's bit pattern and back, for tests that compare results bit for bit.
#pragma once

#include <cstdint>
#include <cstring>

namespace vez::test {

inline uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float fromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

}  // namespace vez::test
