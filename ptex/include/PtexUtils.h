/*
 * Offers small inline math helpers and declares the pixel buffer routines, whose common pattern is
 * source, stride and size, then destination, data type and channel count. Several float helpers
 * work on the IEEE bits, moved with memcpy because a pointer cast would break the aliasing rules.
 * The Vec functors build weighted sums in float: a VecMult form starts a sum by overwriting and a
 * VecAccum form adds to it. applyConst picks its routine from a table by channel count and data
 * type.
 */
#ifndef PtexUtils_h
#define PtexUtils_h

// The library's building blocks: bit helpers, reductions, planar and difference coding, alpha
// and constant-value helpers. Strides and sizes are in bytes; pixels are interleaved and
// v-major. Nothing is range-checked.

#include <cmath>

#include "PtexExports.h"
#include "PtexHalf.h"
#include "PtexVersion.h"
#include "Ptexture.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN
namespace PtexUtils {

inline bool isPowerOfTwo(int x) {
    // Clearing the lowest set bit leaves nothing when there was just one: 8 & 7 is 0, but 6 & 5 is
    // 4. Zero also returns true.
    return (x & (x - 1)) == 0;
}

inline uint32_t ones(uint32_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return uint32_t(__builtin_popcount(x));
#else
    // Adds neighbouring bits into pairs, then nibbles, then bytes; the final multiplication sums
    // the four bytes into the top one.
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return (x * 0x01010101u) >> 24;
#endif
}

inline uint32_t floor_log2(uint32_t x) {
    // __builtin_clz is undefined for 0, so zero is answered here.
    if (x == 0) return 0;
#if defined(__GNUC__) || defined(__clang__)
    return 31u - uint32_t(__builtin_clz(x));
#else
    uint32_t n = 0;
    while (x >>= 1) n++;
    return n;
#endif
}

inline uint32_t ceil_log2(uint32_t x) {
    // Adds one unless x is a power of two: 5 gives 2 + 1 = 3, while 8 gives 3. Zero gives 0.
    return floor_log2(x) + ((x & (x - 1)) != 0);
}

inline float reciprocalPow2(int power) {
    // Builds 2 to the minus power from its exponent field: power 3 stores 124, which is 0.125. The
    // result is a normal float for powers from -127 to 126.
    const uint32_t b = uint32_t(127 - power) << 23;
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

inline int calcResFromWidth(float w) {
    uint32_t b;
    memcpy(&b, &w, sizeof(b));
    // Reads the exponent back, dropping the mantissa: 0.125 gives 3, and 0.3, which lies between
    // 0.25 and 0.5, gives 2.
    return 127 - int((b >> 23) & 0xff);
}

inline float smoothstep(float x, float a, float b) {
    // The two early returns also cover a equal to b, so the division below never sees a zero width
    // for ordinary numbers.
    if (x < a) return 0;
    if (x >= b) return 1;
    x = (x - a) / (b - a);
    return x * x * (3 - 2 * x);
}

inline float qsmoothstep(float x, float a, float b) {
    if (x < a) return 0;
    if (x >= b) return 1;
    x = (x - a) / (b - a);
    // Unlike smoothstep, the second derivative is zero at both ends as well as the first. The
    // midpoint still maps to 0.5.
    return x * x * x * (10 + x * (-15 + x * 6));
}

template <typename T>
inline T abs(T x) {
    return x > 0 ? x : -x;
}

inline float abs(float x) {
    uint32_t b;
    memcpy(&b, &x, sizeof(b));
    // Clears the sign bit, so both zeros become +0; the generic template would turn +0 into -0.
    b &= 0x7fffffffu;
    memcpy(&x, &b, sizeof(x));
    return x;
}

template <typename T>
inline T min(T a, T b) {
    return a < b ? a : b;
}

template <typename T>
inline T max(T a, T b) {
    return a > b ? a : b;
}

template <typename T>
inline T clamp(T x, T lo, T hi) {
    return min(max(x, lo), hi);
}

template <typename T>
inline T halve(T val) {
    // The shift drops the remainder, so 5 becomes 2.
    return T(val >> 1);
}

inline float halve(float val) {
    return 0.5f * val;
}

inline PtexHalf halve(PtexHalf val) {
    return PtexHalf(0.5f * float(val));
}

template <typename T>
inline T quarter(T val) {
    return T(val >> 2);
}

inline float quarter(float val) {
    return 0.25f * val;
}

inline PtexHalf quarter(PtexHalf val) {
    return PtexHalf(0.25f * float(val));
}

inline float floor(float f) {
#if defined(__SSE4_1__)
    return _mm_cvtss_f32(_mm_floor_ss(_mm_set_ss(f), _mm_set_ss(f)));
#else
    return std::floor(f);
#endif
}

inline float ceil(float f) {
#if defined(__SSE4_1__)
    return _mm_cvtss_f32(_mm_ceil_ss(_mm_set_ss(f), _mm_set_ss(f)));
#else
    return std::ceil(f);
#endif
}

PTEXAPI bool isConstant(const void* data, int stride, int ures, int vres, int pixelSize);

// Planar <-> interleaved. Plane c of the planar side starts at c * vres * (its stride).
PTEXAPI void interleave(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                        DataType dt, int nchannels);
PTEXAPI void deinterleave(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                          DataType dt, int nchannels);

// Difference coding of a whole buffer (size in bytes); only uint8 and uint16 change.
PTEXAPI void encodeDifference(void* data, int size, DataType dt);
PTEXAPI void decodeDifference(void* data, int size, DataType dt);

// A function type, not a pointer, shared by the four reductions below so that a caller can take
// any of them as a ReduceFn*.
typedef void ReduceFn(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                      DataType dt, int nchannels);

PTEXAPI void reduce(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                    DataType dt, int nchannels);
PTEXAPI void reduceu(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                     DataType dt, int nchannels);
PTEXAPI void reducev(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                     DataType dt, int nchannels);
PTEXAPI void reduceTri(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                       DataType dt, int nchannels);

PTEXAPI void average(const void* src, int sstride, int ures, int vres, void* dst, DataType dt,
                     int nchannels);

PTEXAPI void fill(const void* src, void* dst, int dstride, int ures, int vres, int pixelsize);
PTEXAPI void copy(const void* src, int sstride, void* dst, int dstride, int vres, int rowlen);

PTEXAPI void blend(const void* src, float weight, void* dst, bool flip, int rowlen, DataType dt,
                   int nchannels);

PTEXAPI void multalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan);
PTEXAPI void divalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan);

PTEXAPI void genRfaceids(const FaceInfo* faces, int nfaces, uint32_t* rfaceids, uint32_t* faceids);

template <typename T, int n>
struct VecAccum {
    VecAccum() {}
    void operator()(float* dst, const T* val, float weight) {
        // Adds to what dst holds, so the caller must have set it first.
        for (int i = 0; i < n; i++) dst[i] += float(val[i]) * weight;
    }
};

template <typename T>
struct VecAccumN {
    void operator()(float* dst, const T* val, int nchan, float weight) {
        for (int i = 0; i < nchan; i++) dst[i] += float(val[i]) * weight;
    }
};

template <typename T, int n>
struct VecMult {
    VecMult() {}
    void operator()(float* dst, const T* val, float weight) {
        for (int i = 0; i < n; i++) dst[i] = float(val[i]) * weight;
    }
};

template <typename T>
struct VecMultN {
    void operator()(float* dst, const T* val, int nchan, float weight) {
        for (int i = 0; i < nchan; i++) dst[i] = float(val[i]) * weight;
    }
};

typedef void (*ApplyConstFn)(float weight, float* dst, void* data, int nChan);
// Entry dt + 4 * n for n = 1..4 channels, entry dt for any other count.
PTEXAPI extern ApplyConstFn applyConstFunctions[20];

inline void applyConst(float weight, float* dst, void* data, DataType dt, int nChan) {
    // Three channels of dt_half select entry 3 * 4 + 2 = 14; seven channels fall back to entry 2,
    // which learns the real count from nChan.
    const int n = nChan >= 1 && nChan <= 4 ? nChan : 0;
    applyConstFunctions[n * 4 + int(dt)](weight, dst, data, nChan);
}

}  // namespace PtexUtils
PTEX_NAMESPACE_END

#endif
