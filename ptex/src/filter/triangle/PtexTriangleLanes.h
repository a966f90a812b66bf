#pragma once
// Four floats, one per lane, for the triangle filter's pieces: a box bound or a centre is
// (u, v, w, unused). A piece is loaded and stored a whole vector at a time (fields written one
// by one and then read back wider stall), and its three coordinates are cut, clipped and
// carried across an edge together. Each lane rounds as the same arithmetic on one float.

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

namespace trilanes {

// Bit i of a lane mask stands for lane i; only lanes 0 to 2 (u, v, w) are ever chosen.
const int kU = 1, kV = 2, kW = 4, kUVW = 7;

#if defined(__SSE2__)

using Lanes = __m128;

inline Lanes make(float a, float b, float c, float d = 0.0f) {
    return _mm_setr_ps(a, b, c, d);
}
inline Lanes splat(float a) {
    return _mm_set1_ps(a);
}
template <int I>
inline float get(Lanes x) {
    return _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(I, I, I, I)));
}
// p is 16-byte aligned.
inline void store(float* p, Lanes x) {
    _mm_store_ps(p, x);
}
inline Lanes load(const float* p) {
    return _mm_load_ps(p);
}
inline Lanes add(Lanes a, Lanes b) {
    return _mm_add_ps(a, b);
}
inline Lanes sub(Lanes a, Lanes b) {
    return _mm_sub_ps(a, b);
}
inline Lanes mul(Lanes a, Lanes b) {
    return _mm_mul_ps(a, b);
}
// maxf and minf in each lane: a NaN in a gives b, as the instructions do.
inline Lanes max(Lanes a, Lanes b) {
    return _mm_max_ps(a, b);
}
inline Lanes min(Lanes a, Lanes b) {
    return _mm_min_ps(a, b);
}
inline Lanes neg(Lanes a) {
    return _mm_xor_ps(a, _mm_set1_ps(-0.0f));
}
// The lanes where a < b (a > b), as a lane mask.
inline int less(Lanes a, Lanes b) {
    return _mm_movemask_ps(_mm_cmplt_ps(a, b));
}
inline int greater(Lanes a, Lanes b) {
    return _mm_movemask_ps(_mm_cmpgt_ps(a, b));
}
// (y, z, x) and (z, x, y) of (x, y, z).
inline Lanes rotate1(Lanes a) {
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
}
inline Lanes rotate2(Lanes a) {
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
}
// (y, x, z) of (x, y, z).
inline Lanes swap01(Lanes a) {
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 2, 0, 1));
}
// Lane I of a in every lane.
template <int I>
inline Lanes broadcast(Lanes a) {
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(I, I, I, I));
}
// (a[I], a[J], b[K], b[L]).
template <int I, int J, int K, int L>
inline Lanes pick(Lanes a, Lanes b) {
    return _mm_shuffle_ps(a, b, _MM_SHUFFLE(L, K, J, I));
}
// (a0, b0, a1, b1) and (a2, b2, a3, b3).
inline Lanes interleaveLow(Lanes a, Lanes b) {
    return _mm_unpacklo_ps(a, b);
}
inline Lanes interleaveHigh(Lanes a, Lanes b) {
    return _mm_unpackhi_ps(a, b);
}
// Lane i of a where bit i of mask (0 to 15) is set, else lane i of b.
inline Lanes select(int mask, Lanes a, Lanes b) {
    // Every lane mask as a vector: one load instead of building it.
    alignas(16) static const int32_t kMasks[16][4] = {
        {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},
        {0, 0, -1, 0},  {-1, 0, -1, 0},  {0, -1, -1, 0},  {-1, -1, -1, 0},
        {0, 0, 0, -1},  {-1, 0, 0, -1},  {0, -1, 0, -1},  {-1, -1, 0, -1},
        {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
    const __m128 m = _mm_load_ps(reinterpret_cast<const float*>(kMasks[mask & 15]));
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}

#else

struct Lanes {
    float x[4];
};

inline Lanes make(float a, float b, float c, float d = 0.0f) {
    return Lanes{{a, b, c, d}};
}
inline Lanes splat(float a) {
    return Lanes{{a, a, a, a}};
}
template <int I>
inline float get(Lanes x) {
    return x.x[I];
}
inline void store(float* p, Lanes x) {
    for (int i = 0; i < 4; i++) p[i] = x.x[i];
}
inline Lanes load(const float* p) {
    return Lanes{{p[0], p[1], p[2], p[3]}};
}
#define PTEX_TRILANES_OP(name, expr)                 \
    inline Lanes name(Lanes a, Lanes b) {            \
        Lanes r;                                     \
        for (int i = 0; i < 4; i++) r.x[i] = (expr); \
        return r;                                    \
    }
PTEX_TRILANES_OP(add, a.x[i] + b.x[i])
PTEX_TRILANES_OP(sub, a.x[i] - b.x[i])
PTEX_TRILANES_OP(mul, a.x[i] * b.x[i])
PTEX_TRILANES_OP(max, a.x[i] > b.x[i] ? a.x[i] : b.x[i])
PTEX_TRILANES_OP(min, a.x[i] < b.x[i] ? a.x[i] : b.x[i])
#undef PTEX_TRILANES_OP
inline Lanes neg(Lanes a) {
    return Lanes{{-a.x[0], -a.x[1], -a.x[2], -a.x[3]}};
}
inline int less(Lanes a, Lanes b) {
    int m = 0;
    for (int i = 0; i < 4; i++) m |= (a.x[i] < b.x[i]) << i;
    return m;
}
inline int greater(Lanes a, Lanes b) {
    return less(b, a);
}
inline Lanes rotate1(Lanes a) {
    return Lanes{{a.x[1], a.x[2], a.x[0], a.x[3]}};
}
inline Lanes rotate2(Lanes a) {
    return Lanes{{a.x[2], a.x[0], a.x[1], a.x[3]}};
}
inline Lanes swap01(Lanes a) {
    return Lanes{{a.x[1], a.x[0], a.x[2], a.x[3]}};
}
template <int I>
inline Lanes broadcast(Lanes a) {
    return splat(a.x[I]);
}
template <int I, int J, int K, int L>
inline Lanes pick(Lanes a, Lanes b) {
    return Lanes{{a.x[I], a.x[J], b.x[K], b.x[L]}};
}
inline Lanes interleaveLow(Lanes a, Lanes b) {
    return Lanes{{a.x[0], b.x[0], a.x[1], b.x[1]}};
}
inline Lanes interleaveHigh(Lanes a, Lanes b) {
    return Lanes{{a.x[2], b.x[2], a.x[3], b.x[3]}};
}
inline Lanes select(int mask, Lanes a, Lanes b) {
    Lanes r;
    for (int i = 0; i < 4; i++) r.x[i] = (mask >> i) & 1 ? a.x[i] : b.x[i];
    return r;
}

#endif

// Lane i of a set to +0 where bit i of mask is set.
inline Lanes zero(int mask, Lanes a) {
    return select(mask, splat(0.0f), a);
}

// 1 - x in the lanes of mask, -x in the others (exactly: -(+0) is -0).
inline Lanes oneMinusOrNeg(int mask, Lanes a) {
    return select(mask, sub(splat(1.0f), a), neg(a));
}

}  // namespace trilanes

PTEX_NAMESPACE_END
