#pragma once
// Walking the texel slots of one face level under a triangle kernel piece, and summing their
// weighted values.

#include <Ptexture.h>

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Half data may be converted four elements at a time where the CPU can (checked at run time).
#if defined(__x86_64__) && defined(__GNUC__)
#define PTEX_TRIANGLE_F16C 1
#else
#define PTEX_TRIANGLE_F16C 0
#endif

#include "filter/common/PtexFaceAccess.h"
#include "filter/common/PtexFilterMath.h"
#include "filter/triangle/PtexTriangleKernel.h"

PTEX_NAMESPACE_BEGIN

struct PtexTriangleAccum;

// The slots inside the cut-off of the runs walked so far, with their Gaussian arguments, waiting
// for their weights: the exps of a whole evaluation are computed in batches, then each run is
// summed in the order it was walked, as if it had been summed on the spot.
struct PtexTriangleBatch {
    static constexpr int kSlots = 256;
    static constexpr int kRuns = 16;
    struct Run {
        int begin, end;     // its slots
        const void* pixel;  // a constant run's value (null reads as zero)
        const void* limit;  // a packed run's end of data
        float wscale;
        float w;  // weight of the slots summed before the last flush
        bool packed;
    };
    float arg[kSlots + 4];      // arguments, then weights (room for the batch's padding)
    const void* texel[kSlots];  // packed runs: each slot's first channel read
    Run runs[kRuns];            // the closed runs, then the one being walked (when isOpen)
    int nslots = 0;
    int nruns = 0;
    bool isOpen = false;

    // Starts a run; its slots follow.
    void begin(PtexTriangleAccum& s, bool packed, const void* pixel, const void* limit,
               float wscale) {
        if (nruns == kRuns) flush(s);
        Run& r = runs[nruns];
        r.begin = nslots;
        r.pixel = pixel;
        r.limit = limit;
        r.wscale = wscale;
        r.w = 0.0f;
        r.packed = packed;
        isOpen = true;
    }
    void end() {
        runs[nruns++].end = nslots;
        isOpen = false;
    }
    // Sums every closed run (and what the open one has so far) into s.
    void flush(PtexTriangleAccum& s);
};

// Running sums of one evaluation; lives on the caller's stack.
struct PtexTriangleAccum {
    float* acc;   // nch channel sums
    float total;  // weight sum
    int firstchan;
    int nch;
    DataType dt;
    int pixelSize;   // bytes per texel
    bool halfLanes;  // half data converted four elements at a time (see triangleHalfLanes)
    PtexTriangleBatch* batch;
};

// True when this CPU converts halves to floats four at a time.
bool triangleHalfLanes();

// One orientation's slots (the even triangles, or the odd ones seen through the reflection
// across the anti-diagonal) of a row-major grid with rows of rowlen slots. The bounds come in
// the order make() writes them, a vector at a time.
struct PtexTriangleIterator {
    int iu1, iv1, iw1, rowlen;
    int iu2, iv2, iw2, rows;  // rows of the data walked
    float a, b, c, wscale;
    float cu, cv;

    bool valid() const { return iu2 > iu1 && iv2 > iv1 && iw2 > iw1; }

    // The even and odd iterators of a piece whose bounds are already clipped to the face,
    // at a level of 2^level slots per row; the bit of each (1 even, 2 odd) that is valid.
    static inline int make(const PtexTriangleKernel& k, int level, PtexTriangleIterator& even,
                           PtexTriangleIterator& odd);

    // Weighs the slots of packed data (rowlen slots per row) into the sums. The data must stay
    // valid until the batch of the sums is flushed.
    void run(const void* data, PtexTriangleAccum& sums) const;
    // Weighs the slots as if each held the one pixel value (which must stay valid as well).
    void runConstant(const void* pixel, PtexTriangleAccum& sums) const;
    // Weighs the slots of tiled data (a grid of 2^level slots per row).
    void runTiled(const FaceAccess& fa, const TexelBlock& data, PtexTriangleAccum& sums) const;

    // run() and runConstant() of the even and odd iterators of a piece (its[0] and its[1]),
    // those whose bit (1, 2) is set in valid, in that order: one call for both.
    static void runPair(const PtexTriangleIterator* its, int valid, const void* data,
                        PtexTriangleAccum& sums);
    static void runPairConstant(const PtexTriangleIterator* its, int valid, const void* pixel,
                                PtexTriangleAccum& sums);
};

// make() stores each group of four fields as one vector.
static_assert(offsetof(PtexTriangleIterator, rowlen) == offsetof(PtexTriangleIterator, iu1) + 12 &&
                  offsetof(PtexTriangleIterator, rows) ==
                      offsetof(PtexTriangleIterator, iu2) + 12 &&
                  offsetof(PtexTriangleIterator, wscale) == offsetof(PtexTriangleIterator, a) + 12,
              "iterator fields in groups of four");

namespace triangle_detail {

const float kThird = 0.3333333432674407958984375f;  // float(1/3)

// Bounds are limited to this magnitude before the int conversion; no grid comes near it.
const float kIndexLimit = 1073741824.0f;

// int(ceil(x)), with NaN and huge values limited to +-kIndexLimit.
[[maybe_unused]] inline int ceilIndex(float x) {
    x = x > -kIndexLimit ? x : -kIndexLimit;
    x = x < kIndexLimit ? x : kIndexLimit;
    int i = int(x);
    return i + (float(i) < x);
}

#if defined(__SSE2__)
// ceilIndex(x * nf - 1/3) in each lane.
inline __m128i ceilIndices(__m128 x, float nf) {
    __m128 v = _mm_sub_ps(_mm_mul_ps(x, _mm_set1_ps(nf)), _mm_set1_ps(kThird));
    // NaN becomes -kIndexLimit, as in ceilIndex.
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kIndexLimit)), _mm_set1_ps(kIndexLimit));
    __m128i t = _mm_cvttps_epi32(v);
    __m128 below = _mm_cmplt_ps(_mm_cvtepi32_ps(t), v);
    return _mm_sub_epi32(t, _mm_castps_si128(below));
}

// Bounds (u, v, w) with n in the last lane, stored where it points (iu1 or iu2).
inline void storeBounds(__m128i bounds, __m128i n, int* to) {
    const __m128i uvw = _mm_setr_epi32(-1, -1, -1, 0);
    bounds = _mm_or_si128(_mm_and_si128(bounds, uvw), _mm_andnot_si128(uvw, n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bounds);
}

// True when every bound of (u, v, w) in hi is above its bound in lo.
inline bool above(__m128i hi, __m128i lo) {
    return (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(hi, lo))) & 7) == 7;
}
#endif

}  // namespace triangle_detail

inline int PtexTriangleIterator::make(const PtexTriangleKernel& k, int level,
                                      PtexTriangleIterator& even, PtexTriangleIterator& odd) {
    using namespace triangle_detail;
    using namespace trilanes;
    const int n = 1 << level;
    const float nf = float(n);

    // The index bounds first: nearly a third of the pieces have no slots, and need nothing
    // more. The odd slots are the even ones of the piece reflected across the anti-diagonal
    // (u' = 1 - v, v' = 1 - u, w' = -w).
    const Lanes oddLo = oneMinusOrNeg(kU | kV, swap01(k.hi));
    const Lanes oddHi = oneMinusOrNeg(kU | kV, swap01(k.lo));
#if defined(__SSE2__)
    const __m128i evenLoI = ceilIndices(k.lo, nf), evenHiI = ceilIndices(k.hi, nf);
    const __m128i oddLoI = ceilIndices(oddLo, nf), oddHiI = ceilIndices(oddHi, nf);
    const int valid = (above(evenHiI, evenLoI) ? 1 : 0) | (above(oddHiI, oddLoI) ? 2 : 0);
    if (!valid) return 0;
    const __m128i rowlen = _mm_set1_epi32(n);
    storeBounds(evenLoI, rowlen, &even.iu1);
    storeBounds(evenHiI, rowlen, &even.iu2);
    storeBounds(oddLoI, rowlen, &odd.iu1);
    storeBounds(oddHiI, rowlen, &odd.iu2);
#else
    auto bounds = [nf, n](Lanes x, int& iu, int& iv, int& iw, int& count) {
        iu = ceilIndex(x.x[0] * nf - kThird);
        iv = ceilIndex(x.x[1] * nf - kThird);
        iw = ceilIndex(x.x[2] * nf - kThird);
        count = n;
    };
    bounds(k.lo, even.iu1, even.iv1, even.iw1, even.rowlen);
    bounds(k.hi, even.iu2, even.iv2, even.iw2, even.rows);
    bounds(oddLo, odd.iu1, odd.iv1, odd.iw1, odd.rowlen);
    bounds(oddHi, odd.iu2, odd.iv2, odd.iw2, odd.rows);
    const int valid = (even.valid() ? 1 : 0) | (odd.valid() ? 2 : 0);
    if (!valid) return 0;
#endif

    const float A = get<0>(k.abc), B = get<1>(k.abc), C = get<2>(k.abc);
    const float Finv = 1.0f / ((nf * nf) * (A * C - (0.25f * B) * B));
    const float wscale = exp2Neg(2 * level);  // 1 / (nf * nf)
#if defined(__SSE2__)
    // (A, B, C, wscale) * (Finv, Finv, Finv, 1) for the even iterator, A and C exchanged for
    // the odd one.
    const __m128 coef =
        _mm_mul_ps(_mm_setr_ps(A, B, C, wscale), _mm_setr_ps(Finv, Finv, Finv, 1.0f));
    _mm_storeu_ps(&even.a, coef);
    _mm_storeu_ps(&odd.a, _mm_shuffle_ps(coef, coef, _MM_SHUFFLE(3, 0, 1, 2)));
#else
    even.a = A * Finv, even.b = B * Finv, even.c = C * Finv;
    odd.a = even.c, odd.b = even.b, odd.c = even.a;
    even.wscale = odd.wscale = wscale;
#endif
    // (u, v, 1 - v, 1 - u) * nf - 1/3: the centres of both.
    const float u = get<0>(k.centre), v = get<1>(k.centre);
    const Lanes c = sub(mul(trilanes::make(u, v, 1.0f - v, 1.0f - u), splat(nf)), splat(kThird));
    even.cu = get<0>(c);
    even.cv = get<1>(c);
    odd.cu = get<2>(c);
    odd.cv = get<3>(c);
    return valid;
}

PTEX_NAMESPACE_END
