#pragma once
// Float helpers of the filters. The comparisons are written out because they decide what a NaN
// turns into: maxf(NaN, t) = t and minf(NaN, t) = t.

#include <cstdint>
#include <cstring>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

// 127 minus the float exponent field: the level L with 2^-L <= w < 2^(-L+1) for a normal w.
inline int exponentLevel(float w) {
    uint32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    return 127 - int((bits >> 23) & 0xff);
}

// 2^-e for 0 <= e <= 126, exactly, from the exponent bits.
inline float exp2Neg(int e) {
    const uint32_t bits = uint32_t(127 - e) << 23;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline float minf(float a, float b) {
    return a < b ? a : b;
}
inline float maxf(float a, float b) {
    return a > b ? a : b;
}

PTEX_NAMESPACE_END
