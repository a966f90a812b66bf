#include "filter/quad/PtexKernelBuilders.h"
#include "filter/common/PtexExpBatch.h"
#include "filter/common/PtexFilterMath.h"
#include "filter/quad/PtexLanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

// Hermite blur 1 - 3x^2 + 2x^3 on [0, 1), in four lanes.
inline Float4 hermiteLanes(Float4 x) {
    x = abs(x);
    const Float4 h = (Float4::splat(2.0f) * x - Float4::splat(3.0f)) * x * x + Float4::splat(1.0f);
    return keep(x < Float4::splat(1.0f), h);
}
inline float hermite(float x) {
    return first(hermiteLanes(Float4::splat(x)));
}

struct Bicubic {
    const float (*c4)[4];  // the coefficients, each in four lanes
    // The spans are chosen without branches.
    Float4 operator()(Float4 x) const {
        auto c = [&](int i) { return Float4::load(c4[i]); };
        x = abs(x);
        const Float4 nearSpan = (c(0) * x + c(1)) * x * x + c(2);
        const Float4 farSpan = ((c(3) * x + c(4)) * x + c(5)) * x + c(6);
        return select(x < Float4::splat(1.0f), nearSpan, keep(x < Float4::splat(2.0f), farSpan));
    }
};

// The weights of lerped pairs, two pairs at a time, and their sum: first(vi) gives the pairs'
// first texels' offsets from the pairs' indices in vi (lanes 0 and 1), the second texel lies
// step further, and shared(xa, xb) gives each pair's coarse weight. k has room for whole groups
// of four (count <= kMaxWeights, a multiple of four).
template <class Shape, class FirstFn, class SharedFn>
inline float pairsInLanes(const Shape& S, float* k, int count, float t1, Float4 step, FirstFn first,
                          SharedFn shared) {
    const Float4 vt1 = Float4::splat(t1);
    Float4 vi = Float4::set(0, 2, 0, 0);
    float sum = 0;
    for (int i = 0; i + 1 < count; i += 4) {
        const Float4 xa = first(vi);
        const Float4 xb = xa + step;
        const Float4 sc = shared(xa, xb);
        const Float4 wts = S(interleaveLow(xa, xb)) * vt1 + interleaveLow(sc, sc);
        wts.store(k + i);
        sum = addInOrder(sum, wts, count - i);
        vi = vi + Float4::splat(4.0f);
    }
    return sum;
}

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
        const Float4 vx1 = Float4::splat(x1), vs = Float4::splat(s), vt2 = Float4::splat(t2);
        return pairsInLanes(
            S, k, count, t1, Float4::splat(1.0f), [&](Float4 vi) { return vx1 + vi; },
            [&](Float4 xa, Float4 xb) {
                return hermiteLanes((xa + xb) * Float4::splat(0.25f) * vs) * vt2;
            });
    }

    float p, q, step;
    wideExtent(x, w, r, t2 != 0, start, count, p, q, step);
    // Four weights at a time; k has room for whole groups (count <= kMaxWeights, a multiple of
    // four).
    const Float4 vstep = Float4::splat(step);
    if (t2 != 0) {
        // Each pair's coarse weight is the shape at the pair's centre.
        const Float4 vx1 = Float4::splat((float(start) - p) * step), vt2 = Float4::splat(t2);
        return pairsInLanes(
            S, k, count, t1, vstep, [&](Float4 vi) { return vx1 + vi * vstep; },
            [&](Float4 xa, Float4 xb) { return S((xa + xb) * Float4::splat(0.5f)) * vt2; });
    }
    const Float4 vx1 = Float4::splat((float(start) - p) / q);
    Float4 vi = Float4::set(0, 1, 2, 3);
    float sum = 0;
    for (int i = 0; i < count; i += 4) {
        const Float4 wts = S(vx1 + vi * vstep);
        wts.store(k + i);
        sum = addInOrder(sum, wts, count - i);
        vi = vi + Float4::splat(4.0f);
    }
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
    Float4 operator()(Float4) const { return Float4::zero(); }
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
