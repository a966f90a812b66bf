#pragma once
// Four floats worked on lane by lane: in an SSE register, or in a plain array where there is no
// SSE2 or the build asks for it (VEZ_SCALAR_LANES defines PTEX_SCALAR_LANES). Every operation
// rounds each lane as the same float operation on one value does (the filters are built without
// contraction), so both forms give the same bits, and the quad filter's lane loops are written
// once, over Float4.

#include <cmath>

#include "filter/common/PtexFilterMath.h"

#if defined(__SSE2__) && !defined(PTEX_SCALAR_LANES)
#define PTEX_SSE_LANES 1
#include <emmintrin.h>
#else
#define PTEX_SSE_LANES 0
#endif

PTEX_NAMESPACE_BEGIN

// An array of N floats that is read and written a group of four lanes at a time: a group may
// start at any index below N, so the array holds one group more.
template <int N>
using LaneArray = float[N + 4];

// Besides its operators: keep(m, a) is a where m holds, else +0; select(m, a, b) is a where m
// holds, else b; interleaveLow(a, b) is (a0, b0, a1, b1); addInOrder(sum, a, n) adds the first
// min(n, 4) lanes to sum one after the other; storeFirst(p, a, n) stores the first n (1 to 4).
#if PTEX_SSE_LANES

struct Mask4 {
    __m128 m;
    friend bool any(Mask4 a) { return _mm_movemask_ps(a.m) != 0; }
};

struct Float4 {
    __m128 v;
    static Float4 load(const float* p) { return {_mm_loadu_ps(p)}; }
    static Float4 splat(float x) { return {_mm_set1_ps(x)}; }
    static Float4 set(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
    static Float4 zero() { return {_mm_setzero_ps()}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }

    friend Float4 operator+(Float4 a, Float4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend Float4 operator-(Float4 a, Float4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend Float4 operator*(Float4 a, Float4 b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend Float4 abs(Float4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
    friend Mask4 operator<(Float4 a, Float4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
    friend Mask4 operator==(Float4 a, Float4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
    friend Float4 keep(Mask4 m, Float4 a) { return {_mm_and_ps(m.m, a.v)}; }
    friend Float4 select(Mask4 m, Float4 a, Float4 b) {
        return {_mm_or_ps(_mm_and_ps(m.m, a.v), _mm_andnot_ps(m.m, b.v))};
    }
    friend Float4 interleaveLow(Float4 a, Float4 b) { return {_mm_unpacklo_ps(a.v, b.v)}; }
    friend float first(Float4 a) { return _mm_cvtss_f32(a.v); }
    friend float addInOrder(float sum, Float4 a, int n) {
        sum += _mm_cvtss_f32(a.v);
        if (n > 1) sum += _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, 1));
        if (n > 2) sum += _mm_cvtss_f32(_mm_movehl_ps(a.v, a.v));
        if (n > 3) sum += _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, 3));
        return sum;
    }
    friend void storeFirst(float* p, Float4 a, int n) {
        if (n == 4) return _mm_storeu_ps(p, a.v);
        if (n == 1) return _mm_store_ss(p, a.v);
        if (n == 3) _mm_store_ss(p + 2, _mm_movehl_ps(a.v, a.v));
        _mm_storel_pi(reinterpret_cast<__m64*>(p), a.v);
    }
};

// The N (2, 3 or 4) channels of a texel at p in the lanes. Three channels load a fourth
// element (its lane is never stored), which must lie in the block: loadLastTexel reads the N
// elements only, for the block's last texel.
template <class T, int N>
inline Float4 loadTexel(const T* p) {
    return {texelLanes<T, N>(p, p + 4)};
}
template <class T, int N>
inline Float4 loadLastTexel(const T* p) {
    return {texelLanes<T, N>(p, p + N)};
}

#else

struct Mask4 {
    bool m[4];
    friend bool any(Mask4 a) { return a.m[0] || a.m[1] || a.m[2] || a.m[3]; }
};

struct Float4 {
    float v[4];
    static Float4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static Float4 splat(float x) { return {{x, x, x, x}}; }
    static Float4 set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
    static Float4 zero() { return splat(0.0f); }
    void store(float* p) const { storeFirst(p, *this, 4); }

    friend Float4 operator+(Float4 a, Float4 b) {
        return lanewise(a, b, [](float x, float y) { return x + y; });
    }
    friend Float4 operator-(Float4 a, Float4 b) {
        return lanewise(a, b, [](float x, float y) { return x - y; });
    }
    friend Float4 operator*(Float4 a, Float4 b) {
        return lanewise(a, b, [](float x, float y) { return x * y; });
    }
    friend Float4 abs(Float4 a) {
        return lanewise(a, a, [](float x, float) { return std::fabs(x); });
    }
    friend Mask4 operator<(Float4 a, Float4 b) {
        return test(a, b, [](float x, float y) { return x < y; });
    }
    friend Mask4 operator==(Float4 a, Float4 b) {
        return test(a, b, [](float x, float y) { return x == y; });
    }
    friend Float4 select(Mask4 m, Float4 a, Float4 b) {
        return {{m.m[0] ? a.v[0] : b.v[0], m.m[1] ? a.v[1] : b.v[1], m.m[2] ? a.v[2] : b.v[2],
                 m.m[3] ? a.v[3] : b.v[3]}};
    }
    friend Float4 keep(Mask4 m, Float4 a) { return select(m, a, zero()); }
    friend Float4 interleaveLow(Float4 a, Float4 b) { return {{a.v[0], b.v[0], a.v[1], b.v[1]}}; }
    friend float first(Float4 a) { return a.v[0]; }
    friend float addInOrder(float sum, Float4 a, int n) {
        for (int i = 0; i < n && i < 4; i++) sum += a.v[i];
        return sum;
    }
    friend void storeFirst(float* p, Float4 a, int n) {
        for (int i = 0; i < n; i++) p[i] = a.v[i];
    }

private:
    // One scalar operation, or test, per lane.
    template <class Op>
    static Float4 lanewise(Float4 a, Float4 b, Op op) {
        Float4 r;
        for (int i = 0; i < 4; i++) r.v[i] = op(a.v[i], b.v[i]);
        return r;
    }
    template <class Op>
    static Mask4 test(Float4 a, Float4 b, Op op) {
        Mask4 r;
        for (int i = 0; i < 4; i++) r.m[i] = op(a.v[i], b.v[i]);
        return r;
    }
};

// The texel's N channels, zeros above.
template <class T, int N>
inline Float4 loadTexel(const T* p) {
    return Float4::set(elemToFloat(p[0]), elemToFloat(p[1]), N >= 3 ? elemToFloat(p[2]) : 0.0f,
                       N == 4 ? elemToFloat(p[3]) : 0.0f);
}
template <class T, int N>
inline Float4 loadLastTexel(const T* p) {
    return loadTexel<T, N>(p);
}

#endif

// The first N (1 to 4) floats at p, zeros above.
template <int N>
inline Float4 loadFirst(const float* p) {
    return Float4::set(p[0], N >= 2 ? p[1] : 0.0f, N >= 3 ? p[2] : 0.0f, N == 4 ? p[3] : 0.0f);
}

PTEX_NAMESPACE_END
