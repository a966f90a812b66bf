#include "filter/quad/PtexKernelBuilders.h"
#include "filter/common/PtexExpBatch.h"
#include "filter/common/PtexFilterMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace {

// Faces are far smaller than this; the limit keeps texel indices inside int range.
constexpr int kMaxFaceLog2 = 24;

// One texel of a face of 2^facelog2 texels.
inline float oneTexel(int facelog2) {
    return exp2Neg(std::min(std::max(facelog2, 0), kMaxFaceLog2));
}

// floor and ceil for the finite, moderately sized values of kernel extents (|x| < 2^31); floats
// of 2^23 and more are integers already, so truncation is exact.
inline float floorf_(float x) {
    float t = float(int(x));
    return t > x ? t - 1 : t;
}
inline float ceilf_(float x) {
    float t = float(int(x));
    return t < x ? t + 1 : t;
}

// Hermite blur 1 - 3x^2 + 2x^3 on [0, 1).
inline float hermite(float x) {
    x = std::fabs(x);
    float h = (2 * x - 3) * x * x + 1;
    return x < 1 ? h : 0.0f;
}

struct Bicubic {
    const float (*c4)[4];  // the coefficients, each in four lanes
    float operator()(float x) const {
        auto c = [&](int i) { return c4[i][0]; };
        x = std::fabs(x);
        if (x < 1) return (c(0) * x + c(1)) * x * x + c(2);
        if (x < 2) return ((c(3) * x + c(4)) * x + c(5)) * x + c(6);
        return 0.0f;
    }
#if defined(__SSE2__)
    // The same in four lanes, each rounding as the scalar code; spans chosen without branches.
    __m128 lanes(__m128 x) const {
        auto cf = [&](int i) { return _mm_load_ps(c4[i]); };
        x = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
        const __m128 nearSpan = _mm_add_ps(
            _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(cf(0), x), cf(1)), x), x), cf(2));
        const __m128 farSpan = _mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(cf(3), x), cf(4)), x), cf(5)),
                       x),
            cf(6));
        const __m128 isNear = _mm_cmplt_ps(x, _mm_set1_ps(1.0f));
        const __m128 isFar = _mm_andnot_ps(isNear, _mm_cmplt_ps(x, _mm_set1_ps(2.0f)));
        return _mm_or_ps(_mm_and_ps(isNear, nearSpan), _mm_and_ps(isFar, farSpan));
    }
#endif
};

template <class Shape>
constexpr bool kHasLanes = false;
#if defined(__SSE2__)
template <>
constexpr bool kHasLanes<Bicubic> = true;
#endif

#if defined(__SSE2__)
// sum + w[0] + ... + w[n-1] (n <= 4), added in that order.
inline float addLanes(float sum, __m128 w, int n) {
    sum += _mm_cvtss_f32(w);
    if (n > 1) sum += _mm_cvtss_f32(_mm_shuffle_ps(w, w, 1));
    if (n > 2) sum += _mm_cvtss_f32(_mm_movehl_ps(w, w));
    if (n > 3) sum += _mm_cvtss_f32(_mm_shuffle_ps(w, w, 3));
    return sum;
}

// hermite in four lanes, each rounding as the scalar code.
inline __m128 hermiteLanes(__m128 x) {
    x = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 h = _mm_add_ps(
        _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), x), _mm_set1_ps(3.0f)), x),
                   x),
        _mm_set1_ps(1.0f));
    return _mm_and_ps(_mm_cmplt_ps(x, _mm_set1_ps(1.0f)), h);
}

// The weights of lerped pairs, two pairs at a time, and their sum: first(vi) gives the pairs'
// first texels' offsets from the pairs' indices in vi (lanes 0 and 1), the second texel lies
// step further, and shared(xa, xb) gives each pair's coarse weight. k has room for whole groups
// of four (count <= kMaxWeights, a multiple of four).
template <class Shape, class FirstFn, class SharedFn>
inline float pairsInLanes(const Shape& S, float* k, int count, float t1, __m128 step, FirstFn first,
                          SharedFn shared) {
    const __m128 vt1 = _mm_set1_ps(t1);
    __m128 vi = _mm_setr_ps(0, 2, 0, 0);
    float sum = 0;
    for (int i = 0; i + 1 < count; i += 4) {
        const __m128 xa = first(vi);
        const __m128 xb = _mm_add_ps(xa, step);
        const __m128 sc = shared(xa, xb);
        const __m128 wts =
            _mm_add_ps(_mm_mul_ps(S.lanes(_mm_unpacklo_ps(xa, xb)), vt1), _mm_unpacklo_ps(sc, sc));
        _mm_storeu_ps(k + i, wts);
        sum = addLanes(sum, wts, count - i);
        vi = _mm_add_ps(vi, _mm_set1_ps(4.0f));
    }
    return sum;
}
#endif

float boxAxis(int& level, int& start, int& count, float* k, float x, float w, int facelog2) {
    w = minf(w, 1.0f);
    w = maxf(w, oneTexel(facelog2));
    level = exponentLevel(w);
    float r = float(1 << level);
    float p = x * r, q = w * r;
    float a = p - 0.5f * q, b = p + 0.5f * q;
    float fa = floorf_(a), cb = ceilf_(b);
    start = int(fa);
    count = std::min(int(cb) - start, PtexSeparableKernel::kMaxWeights);
    float f1 = 1 - (a - fa);
    float f2 = 1 - (cb - b);
    if (count <= 1) {
        count = 1;
        k[0] = f1 + f2 - 1;
        return k[0];
    }
    k[0] = f1;
    float sum = f1;
    for (int i = 1; i < count - 1; i++) k[i] = 1, sum += 1;
    k[count - 1] = f2;
    return sum + f2;
}

float bilinearAxis(int& level, int& start, int& count, float* k, float x, float w, int facelog2) {
    w = minf(w, 1.0f);
    w = maxf(w, oneTexel(facelog2));
    level = exponentLevel(w);
    float r = float(1 << level);
    float p = x * r - 0.5f;
    float fp = floorf_(p);
    start = int(fp);
    float t = p - fp;
    count = 2;
    k[0] = 1 - t;
    k[1] = t;
    return k[0] + t;
}

// Level 2 extent: whole pairs around x, the first texel's offset x1 and the hermite scale s.
inline void level2Extent(float x, float w, int& start, int& count, float& x1, float& s) {
    float p = x * 4 - 0.5f;
    int a = int(ceilf_(p - 2)) & ~1;
    int b = (int(ceilf_(p + 2)) + 1) & ~1;
    start = a;
    count = std::min(b - a, PtexSeparableKernel::kMaxWeights);
    x1 = float(a) - p;
    s = 1 / (w + 0.75f);
}

// Extent at level 3 and finer, r texels per face (whole pairs when lerped): the kernel's centre
// p and width q in texels, and the step between texels in kernel units.
inline void wideExtent(float x, float w, float r, bool pairs, int& start, int& count, float& p,
                       float& q, float& step) {
    p = x * r - 0.5f;
    q = w * r;
    float d = 2 * q;
    int a = int(ceilf_(p - d));
    int b = int(ceilf_(p + d));
    step = 1 / q;
    if (pairs) {
        a &= ~1;
        b = (b + 1) & ~1;
    }
    start = a;
    count = std::min(b - a, PtexSeparableKernel::kMaxWeights);
}

// Pairs (i, i+1) of a lerped kernel share the coarse-level weight of their common texel.
template <class Shape>
float width4Axis(const Shape S, bool lerp, int& level, int& start, int& count, float* k, float x,
                 float w, int facelog2) {
    w = maxf(w, oneTexel(facelog2));
    if (w >= 1) {
        // Smoothstep between this face's constant value and the neighbour's.
        level = 0;
        float p = x - 0.5f;
        float fp = floorf_(p);
        start = int(fp);
        float h = hermite(p - fp);
        count = 2;
        k[0] = h;
        k[1] = 1 - h;
        return h + k[1];
    }
    level = exponentLevel(w);
    int ir = 1 << level;
    float r = float(ir);
    float wlo = 1.0f / r;
    // wlo is a power of two, so multiplying by r is the exact division by wlo.
    float t2 = lerp ? (w - wlo) * r : 0;
    float t1 = 1 - t2;

    if (level == 1) {
        float p = x * 2 - 0.5f;
        start = int(floorf_(x - 0.5f)) * 2;
        count = 4;
        float x1 = float(start) - p;
        float s = 1 / (1.5f * w + 0.5f);
        float sum = 0;
        for (int i = 0; i < 4; i += 2) {
            float xa = x1 + float(i), xb = xa + 1, xc = (xa + xb) * 0.5f;
            float hc = hermite(xc * s) * t2;
            k[i] = hermite(xa * s) * t1 + hc;
            k[i + 1] = hermite(xb * s) * t1 + hc;
            sum += k[i];
            sum += k[i + 1];
        }
        return sum;
    }
    if (level == 2) {
        float x1, s;
        level2Extent(x, w, start, count, x1, s);
#if defined(__SSE2__)
        if constexpr (kHasLanes<Shape>) {
            const __m128 vx1 = _mm_set1_ps(x1), vs = _mm_set1_ps(s), vt2 = _mm_set1_ps(t2);
            return pairsInLanes(
                S, k, count, t1, _mm_set1_ps(1.0f), [&](__m128 vi) { return _mm_add_ps(vx1, vi); },
                [&](__m128 xa, __m128 xb) {
                    const __m128 xc = _mm_mul_ps(_mm_add_ps(xa, xb), _mm_set1_ps(0.25f));
                    return _mm_mul_ps(hermiteLanes(_mm_mul_ps(xc, vs)), vt2);
                });
        }
#endif
        float sum = 0;
        for (int i = 0; i + 1 < count; i += 2) {
            float xa = x1 + float(i), xb = xa + 1, xc = (xa + xb) * 0.25f;
            float hc = hermite(xc * s) * t2;
            k[i] = S(xa) * t1 + hc;
            k[i + 1] = S(xb) * t1 + hc;
            sum += k[i];
            sum += k[i + 1];
        }
        return sum;
    }

    float p, q, step;
    wideExtent(x, w, r, t2 != 0, start, count, p, q, step);
#if defined(__SSE2__)
    if constexpr (kHasLanes<Shape>) {
        // Four weights at a time; k has room for whole groups (count <= kMaxWeights, a
        // multiple of four).
        const __m128 vstep = _mm_set1_ps(step);
        float sum = 0;
        if (t2 != 0) {
            // Each pair's coarse weight is the shape at the pair's centre.
            const __m128 vx1 = _mm_set1_ps((float(start) - p) * step), vt2 = _mm_set1_ps(t2);
            return pairsInLanes(
                S, k, count, t1, vstep,
                [&](__m128 vi) { return _mm_add_ps(vx1, _mm_mul_ps(vi, vstep)); },
                [&](__m128 xa, __m128 xb) {
                    return _mm_mul_ps(S.lanes(_mm_mul_ps(_mm_add_ps(xa, xb), _mm_set1_ps(0.5f))),
                                      vt2);
                });
        }
        const __m128 vx1 = _mm_set1_ps((float(start) - p) / q);
        __m128 vi = _mm_setr_ps(0, 1, 2, 3);
        for (int i = 0; i < count; i += 4) {
            const __m128 wts = S.lanes(_mm_add_ps(vx1, _mm_mul_ps(vi, vstep)));
            _mm_storeu_ps(k + i, wts);
            sum = addLanes(sum, wts, count - i);
            vi = _mm_add_ps(vi, _mm_set1_ps(4.0f));
        }
        return sum;
    }
#endif
    if (t2 != 0) {
        float x1 = (float(start) - p) * step;
        float sum = 0;
        for (int i = 0; i + 1 < count; i += 2) {
            float xa = x1 + float(i) * step, xb = xa + step, xc = (xa + xb) * 0.5f;
            float sc = S(xc) * t2;
            k[i] = S(xa) * t1 + sc;
            k[i + 1] = S(xb) * t1 + sc;
            sum += k[i];
            sum += k[i + 1];
        }
        return sum;
    }
    float x1 = (float(start) - p) / q;
    float sum = 0;
    for (int i = 0; i < count; i++) sum += k[i] = S(x1 + float(i) * step);
    return sum;
}

// The Gaussian, built in two steps so that the exps of both axes are taken in one batch:
// gaussianPrepare sets the extent and every weight that needs no exp, and writes the exps'
// arguments; gaussianFinish makes the weights from the exps. The arithmetic is width4Axis's.
constexpr int kMaxGaussianArgs = 3 * (PtexSeparableKernel::kMaxWeights / 2);

struct GaussianAxis {
    enum Kind { kDone, kLevel2, kLerped, kPlain } kind = kDone;
    int count = 0;
    float t1 = 0, t2 = 0;
    float sum = 0;                                   // kDone: the weight sum
    float hc[PtexSeparableKernel::kMaxWeights / 2];  // kLevel2: each pair's coarse weight
};

inline float gaussianArg(float x) {
    return (-2 * x) * x;
}

// No exp below level 2: those kernels are width4Axis's, which never calls this.
struct NoShape {
    float operator()(float) const { return 0.0f; }
};

// Returns the number of arguments written.
__attribute__((always_inline)) inline int gaussianPrepare(GaussianAxis& g, bool lerp, int& level,
                                                          int& start, int& count, float* k, float x,
                                                          float w, int facelog2, float* args) {
    w = maxf(w, oneTexel(facelog2));
    if (w >= 1 || exponentLevel(w) < 2) {
        g.kind = GaussianAxis::kDone;
        g.sum = width4Axis(NoShape{}, lerp, level, start, count, k, x, w, facelog2);
        return 0;
    }
    // The level and its lerp weights as width4Axis has them.
    level = exponentLevel(w);
    const float r = float(1 << level);
    const float t2 = lerp ? (w - 1.0f / r) * r : 0, t1 = 1 - t2;
    g.t1 = t1, g.t2 = t2;
    int n = 0;
    if (level == 2) {
        float x1, s;
        level2Extent(x, w, start, count, x1, s);
        for (int i = 0; i + 1 < count; i += 2) {
            float xa = x1 + float(i), xb = xa + 1, xc = (xa + xb) * 0.25f;
            g.hc[i / 2] = hermite(xc * s) * t2;
            args[n++] = gaussianArg(xa);
            args[n++] = gaussianArg(xb);
        }
        g.kind = GaussianAxis::kLevel2;
        g.count = count;
        return n;
    }

    float p, q, step;
    wideExtent(x, w, r, t2 != 0, start, count, p, q, step);
    g.count = count;
    if (t2 != 0) {
        float x1 = (float(start) - p) * step;
        for (int i = 0; i + 1 < count; i += 2) {
            float xa = x1 + float(i) * step, xb = xa + step, xc = (xa + xb) * 0.5f;
            args[n++] = gaussianArg(xa);
            args[n++] = gaussianArg(xb);
            args[n++] = gaussianArg(xc);
        }
        g.kind = GaussianAxis::kLerped;
        return n;
    }
    float x1 = (float(start) - p) / q;
    for (int i = 0; i < count; i++) args[n++] = gaussianArg(x1 + float(i) * step);
    g.kind = GaussianAxis::kPlain;
    return n;
}

// The weights of pairs whose texels' exps are e[j] and e[j + 1] (j going by stride), each pair
// with its shared coarse weight shared(i, j).
template <class SharedFn>
inline float sumPairs(const GaussianAxis& g, float* k, const float* e, int stride,
                      SharedFn shared) {
    float sum = 0;
    for (int i = 0, j = 0; i + 1 < g.count; i += 2, j += stride) {
        float c = shared(i, j);
        k[i] = e[j] * g.t1 + c;
        k[i + 1] = e[j + 1] * g.t1 + c;
        sum += k[i];
        sum += k[i + 1];
    }
    return sum;
}

// e holds the exps of the arguments gaussianPrepare wrote; returns the weight sum.
__attribute__((always_inline)) inline float gaussianFinish(const GaussianAxis& g, float* k,
                                                           const float* e) {
    switch (g.kind) {
        case GaussianAxis::kDone:
            break;
        case GaussianAxis::kLevel2:
            return sumPairs(g, k, e, 2, [&](int i, int) { return g.hc[i / 2]; });
        case GaussianAxis::kLerped:
            return sumPairs(g, k, e, 3, [&](int, int j) { return e[j + 2] * g.t2; });
        case GaussianAxis::kPlain: {
            float sum = 0;
            for (int i = 0; i < g.count; i++) sum += k[i] = e[i];
            return sum;
        }
    }
    return g.sum;
}

// Both axes of k by one per-axis routine; returns the kernel's weight.
template <class AxisFn>
inline float bothAxes(PtexSeparableKernel& k, AxisFn axis, float u, float v, float uw, float vw,
                      int ulog2, int vlog2) {
    const float su = axis(k.ulog2, k.u, k.uw, k.ku, u, uw, ulog2);
    const float sv = axis(k.vlog2, k.v, k.vw, k.kv, v, vw, vlog2);
    k.rot = 0;
    return su * sv;
}

}  // namespace

PtexKernelBuilder::PtexKernelBuilder(KernelShape shape, bool lerp, float sharpness)
    : _shape(shape), _lerp(lerp) {
    float B = 1 - sharpness;
    const float c[7] = {
        1.5f - B,        1.5f * B - 2.5f, 1 - float(1.0 / 3.0) * B, float(1.0 / 3.0) * B - 0.5f,
        2.5f - 1.5f * B, 2 * B - 4,       2 - float(2.0 / 3.0) * B};
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 4; j++) _c4[i][j] = c[i];
}

// One routine per shape, each with only the stack frame it needs; build passes its arguments
// on unchanged.
float PtexKernelBuilder::build(PtexSeparableKernel& k, float u, float v, float uw, float vw,
                               int ulog2, int vlog2) const {
    switch (_shape) {
        case ks_box:
            return buildBox(k, u, v, uw, vw, ulog2, vlog2);
        case ks_bilinear:
            return buildBilinear(k, u, v, uw, vw, ulog2, vlog2);
        case ks_gaussian:
            return buildGaussian(k, u, v, uw, vw, ulog2, vlog2);
        case ks_bicubic:
            return buildBicubic(k, u, v, uw, vw, ulog2, vlog2);
    }
    k.rot = 0;
    return 0;
}

float PtexKernelBuilder::buildBox(PtexSeparableKernel& k, float u, float v, float uw, float vw,
                                  int ulog2, int vlog2) const {
    return bothAxes(k, boxAxis, u, v, uw, vw, ulog2, vlog2);
}

float PtexKernelBuilder::buildBilinear(PtexSeparableKernel& k, float u, float v, float uw, float vw,
                                       int ulog2, int vlog2) const {
    return bothAxes(k, bilinearAxis, u, v, uw, vw, ulog2, vlog2);
}

float PtexKernelBuilder::buildGaussian(PtexSeparableKernel& k, float u, float v, float uw, float vw,
                                       int ulog2, int vlog2) const {
    float args[2 * kMaxGaussianArgs + 4];  // room for the batch's padding
    GaussianAxis gu, gv;
    const int nu = gaussianPrepare(gu, _lerp, k.ulog2, k.u, k.uw, k.ku, u, uw, ulog2, args);
    const int nv = gaussianPrepare(gv, _lerp, k.vlog2, k.v, k.vw, k.kv, v, vw, vlog2, args + nu);
    expBatch(args, nu + nv);
    const float su = gaussianFinish(gu, k.ku, args);
    const float sv = gaussianFinish(gv, k.kv, args + nu);
    k.rot = 0;
    return su * sv;
}

float PtexKernelBuilder::buildBicubic(PtexSeparableKernel& k, float u, float v, float uw, float vw,
                                      int ulog2, int vlog2) const {
    const Bicubic shape{_c4};
    const bool lerp = _lerp;
    auto axis = [&](int& level, int& start, int& count, float* w, float x, float width, int log2) {
        return width4Axis(shape, lerp, level, start, count, w, x, width, log2);
    };
    return bothAxes(k, axis, u, v, uw, vw, ulog2, vlog2);
}

PTEX_NAMESPACE_END
