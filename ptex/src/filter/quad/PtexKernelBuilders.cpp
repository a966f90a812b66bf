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

// Where a width-4 kernel lies on one axis, for the bicubic and the Gaussian alike: its level
// and texels, the lerp between this level and the next coarser one (t1 and t2), and where
// weight i samples the shape: x1 + i * step. Lerped kernels (and all at levels 1 and 2) come in
// pairs (i, i+1) that share the coarse-level weight of their common texel, sampled at
// (xa + xb) * centre; at levels 1 and 2 that weight is a hermite of scale s.
struct Width4Extent {
    int level = 0, start = 0, count = 0;
    float t1 = 1, t2 = 0;
    float x1 = 0, step = 1;
    bool pairs = false;
    float centre = 0.5f;
    float s = 0;
};

__attribute__((always_inline)) inline Width4Extent width4Extent(bool lerp, float x, float w,
                                                                int facelog2) {
    Width4Extent e;
    w = maxf(w, oneTexel(facelog2));
    if (w >= 1) {
        // Level 0: x1 is the position between this texel and the next.
        const float p = x - 0.5f;
        const float fp = floorf_(p);
        e.start = int(fp);
        e.count = 2;
        e.x1 = p - fp;
        return e;
    }
    e.level = exponentLevel(w);
    const float r = float(1 << e.level);
    // 1 / r is a power of two, so multiplying by r is the exact division by it.
    e.t2 = lerp ? (w - 1.0f / r) * r : 0;
    e.t1 = 1 - e.t2;
    if (e.level == 1) {
        const float p = x * 2 - 0.5f;
        e.start = int(floorf_(x - 0.5f)) * 2;
        e.count = 4;
        e.x1 = float(e.start) - p;
        e.pairs = true;
        e.s = 1 / (1.5f * w + 0.5f);
        return e;
    }
    if (e.level == 2) {
        // Whole pairs around x.
        const float p = x * 4 - 0.5f;
        const int a = int(ceilf_(p - 2)) & ~1;
        const int b = (int(ceilf_(p + 2)) + 1) & ~1;
        e.start = a;
        e.count = std::min(b - a, PtexSeparableKernel::kMaxWeights);
        e.x1 = float(a) - p;
        e.pairs = true;
        e.centre = 0.25f;
        e.s = 1 / (w + 0.75f);
        return e;
    }
    // r texels per face: the kernel's centre p and width q in texels, whole pairs when lerped.
    const float p = x * r - 0.5f;
    const float q = w * r;
    const float d = 2 * q;
    int a = int(ceilf_(p - d));
    int b = int(ceilf_(p + d));
    e.step = 1 / q;
    e.pairs = e.t2 != 0;
    if (e.pairs) {
        a &= ~1;
        b = (b + 1) & ~1;
    }
    e.start = a;
    e.count = std::min(b - a, PtexSeparableKernel::kMaxWeights);
    e.x1 = e.pairs ? (float(a) - p) * e.step : (float(a) - p) / q;
    return e;
}

// Calls f(i, xs, xc) for each group of four weights from weight i: xs holds the samples of
// weights i to i+3; with Pairs (e.pairs), xc holds those of the coarse weights of the two pairs
// from i, in lanes 0 and 1.
template <bool Pairs, class F>
__attribute__((always_inline)) inline void forEachGroup(const Width4Extent& e, F f) {
    const Float4 x1 = Float4::splat(e.x1), step = Float4::splat(e.step);
    if constexpr (!Pairs) {
        Float4 vi = Float4::set(0, 1, 2, 3);
        for (int i = 0; i < e.count; i += 4) {
            f(i, x1 + vi * step, Float4::zero());
            vi = vi + Float4::splat(4.0f);
        }
    } else {
        const Float4 centre = Float4::splat(e.centre);
        Float4 vi = Float4::set(0, 2, 0, 0);
        for (int i = 0; i + 1 < e.count; i += 4) {
            const Float4 xa = x1 + vi * step;
            const Float4 xb = xa + step;
            f(i, interleaveLow(xa, xb), (xa + xb) * centre);
            vi = vi + Float4::splat(4.0f);
        }
    }
}

// The weights from the shape's values, shape(i, xs) for the weights from i, each pair adding its
// coarse weight coarse(i, xc); returns their sum. k has room for whole groups of four (count <=
// kMaxWeights, a multiple of four).
template <bool Pairs, class ShapeFn, class CoarseFn>
__attribute__((always_inline)) inline float shapeWeights(const Width4Extent& e, float* k,
                                                         ShapeFn shape, CoarseFn coarse) {
    const Float4 t1 = Float4::splat(e.t1);
    float sum = 0;
    forEachGroup<Pairs>(e, [&](int i, Float4 xs, Float4 xc) {
        Float4 w = shape(i, xs);
        if constexpr (Pairs) {
            const Float4 c = coarse(i, xc);
            w = w * t1 + interleaveLow(c, c);
        }
        w.store(k + i);
        sum = addInOrder(sum, w, e.count - i);
    });
    return sum;
}

// The coarse weights of levels 1 and 2.
inline Float4 coarseHermite(const Width4Extent& e, Float4 xc) {
    return hermiteLanes(xc * Float4::splat(e.s)) * Float4::splat(e.t2);
}

// The weights past level 1, each kind of extent by its own loop: plain, level 2's pairs (hermite
// coarse weights) and lerped pairs, whose coarse weights are coarse(i, xc).
template <class ShapeFn, class CoarseFn>
__attribute__((always_inline)) inline float shapedWeights(const Width4Extent& e, float* k,
                                                          ShapeFn shape, CoarseFn coarse) {
    if (!e.pairs) return shapeWeights<false>(e, k, shape, coarse);
    if (e.level == 2)
        return shapeWeights<true>(e, k, shape,
                                  [&](int, Float4 xc) { return coarseHermite(e, xc); });
    return shapeWeights<true>(e, k, shape, coarse);
}

// Levels 0 and 1, where every width-4 kernel is the hermite's: at level 0 a smoothstep between
// this face's constant value and the neighbour's.
__attribute__((always_inline)) inline float hermiteWeights(const Width4Extent& e, float* k) {
    if (e.level == 0) {
        const float h = hermite(e.x1);
        k[0] = h;
        k[1] = 1 - h;
        return h + k[1];
    }
    return shapeWeights<true>(
        e, k, [&](int, Float4 xs) { return hermiteLanes(xs * Float4::splat(e.s)); },
        [&](int, Float4 xc) { return coarseHermite(e, xc); });
}

float bicubicAxis(const Bicubic& S, bool lerp, int& level, int& start, int& count, float* k,
                  float x, float w, int facelog2) {
    const Width4Extent e = width4Extent(lerp, x, w, facelog2);
    level = e.level, start = e.start, count = e.count;
    if (e.level < 2) return hermiteWeights(e, k);
    return shapedWeights(
        e, k, [&](int, Float4 xs) { return S(xs); },
        [&](int, Float4 xc) { return S(xc) * Float4::splat(e.t2); });
}

// The Gaussian, built in two phases so that the exps of both axes are taken in one batch:
// gaussianPrepare sets the extent, makes the weights below level 2 (no exp there) and writes
// the exps' arguments, those of the samples from args[0] and then those of the lerped pairs'
// centres; gaussianFinish makes the weights from the exps.
constexpr int kMaxGaussianArgs = PtexSeparableKernel::kMaxWeights * 3 / 2;

struct GaussianAxis {
    Width4Extent e;
    float sum = 0;    // below level 2: the weight sum
    int centres = 0;  // where the centres' arguments start
};

inline Float4 gaussianArg(Float4 x) {
    return Float4::splat(-2.0f) * x * x;
}

// Returns the number of arguments written.
__attribute__((always_inline)) inline int gaussianPrepare(GaussianAxis& g, bool lerp, int& level,
                                                          int& start, int& count, float* k, float x,
                                                          float w, int facelog2, float* args) {
    const Width4Extent& e = g.e = width4Extent(lerp, x, w, facelog2);
    level = e.level, start = e.start, count = e.count;
    if (e.level < 2) {
        g.sum = hermiteWeights(e, k);
        return 0;
    }
    g.centres = (e.count + 3) & ~3;
    if (!e.pairs || e.level == 2) {
        const auto samples = [&](int i, Float4 xs, Float4) { gaussianArg(xs).store(args + i); };
        e.pairs ? forEachGroup<true>(e, samples) : forEachGroup<false>(e, samples);
        return g.centres;
    }
    forEachGroup<true>(e, [&](int i, Float4 xs, Float4 xc) {
        gaussianArg(xs).store(args + i);
        gaussianArg(xc).store(args + g.centres + i / 2);
    });
    return g.centres + e.count / 2;
}

// ex holds the exps of the arguments gaussianPrepare wrote; returns the weight sum.
__attribute__((always_inline)) inline float gaussianFinish(const GaussianAxis& g, float* k,
                                                           const float* ex) {
    const Width4Extent& e = g.e;
    if (e.level < 2) return g.sum;
    return shapedWeights(
        e, k, [&](int i, Float4) { return Float4::load(ex + i); },
        [&](int i, Float4) { return Float4::load(ex + g.centres + i / 2) * Float4::splat(e.t2); });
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
    // Only the bicubic reads its coefficients: other shapes leave them unset.
    if (shape != ks_bicubic) return;
    float B = 1 - sharpness;
    const float c[7] = {
        1.5f - B,        1.5f * B - 2.5f, 1 - float(1.0 / 3.0) * B, float(1.0 / 3.0) * B - 0.5f,
        2.5f - 1.5f * B, 2 * B - 4,       2 - float(2.0 / 3.0) * B};
    for (int i = 0; i < 7; i++) Float4::splat(c[i]).store(_c4[i]);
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
    LaneArray<2 * kMaxGaussianArgs> args;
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
        return bicubicAxis(shape, lerp, level, start, count, w, x, width, log2);
    };
    return bothAxes(k, axis, u, v, uw, vw, ulog2, vlog2);
}

PTEX_NAMESPACE_END
