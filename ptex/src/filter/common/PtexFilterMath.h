#pragma once
// Float helpers of the filters: exponent-bit levels, min and max whose comparisons are written
// out because they decide what a NaN turns into (maxf(NaN, t) = t and minf(NaN, t) = t), and
// texel elements as floats, per channel or in SSE lanes.

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <PtexHalf.h>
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

// Texel elements as raw floats (integers unscaled, half exact), one per element type.
struct HalfBits {
    uint16_t bits;
};
inline float elemToFloat(uint8_t x) {
    return float(x);
}
inline float elemToFloat(uint16_t x) {
    return float(x);
}
inline float elemToFloat(HalfBits x) {
    return PtexHalf::toFloat(x.bits);
}
inline float elemToFloat(float x) {
    return x;
}

#if defined(__SSE2__)
// Four elements from p as raw floats, one per lane.
inline __m128 elemLanes4(const float* p) {
    return _mm_loadu_ps(p);
}
inline __m128 elemLanes4(const uint16_t* p) {
    __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(x, _mm_setzero_si128()));
}
inline __m128 elemLanes4(const HalfBits* p) {
    return _mm_setr_ps(elemToFloat(p[0]), elemToFloat(p[1]), elemToFloat(p[2]), elemToFloat(p[3]));
}
inline __m128 elemLanes4(const uint8_t* p) {
    int32_t bits;
    std::memcpy(&bits, p, 4);
    __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), _mm_setzero_si128());
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(x, _mm_setzero_si128()));
}
// Two elements from p in the low lanes, zeros above; nothing past p[1] is read.
inline __m128 elemLanes2(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m128 elemLanes2(const uint16_t* p) {
    int32_t bits;
    std::memcpy(&bits, p, 4);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_cvtsi32_si128(bits), _mm_setzero_si128()));
}
inline __m128 elemLanes2(const HalfBits* p) {
    return _mm_setr_ps(elemToFloat(p[0]), elemToFloat(p[1]), 0.0f, 0.0f);
}
inline __m128 elemLanes2(const uint8_t* p) {
    uint16_t bits;
    std::memcpy(&bits, p, 2);
    __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), _mm_setzero_si128());
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(x, _mm_setzero_si128()));
}
// The N (2, 3 or 4) channels of a texel at p in the lanes: lane-wise arithmetic on them rounds
// as the same arithmetic per channel. Nothing at or past limit (the end of the data) is read;
// elements past the texel's (lanes never stored) are read only before it. Two halves are
// converted alone, as each costs a conversion.
template <class T, int N>
inline __m128 texelLanes(const T* p, const T* limit) {
    if (N == 2) return elemLanes2(p);
    if (N == 4 || p + 4 <= limit) return elemLanes4(p);
    return _mm_setr_ps(elemToFloat(p[0]), elemToFloat(p[1]), elemToFloat(p[2]), 0.0f);
}
#endif

PTEX_NAMESPACE_END
