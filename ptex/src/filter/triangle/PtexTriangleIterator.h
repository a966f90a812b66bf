#pragma once
// Walking the texel slots of one face level under a triangle kernel piece, and summing their
// weighted values.

#include <Ptexture.h>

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
// across the anti-diagonal) of a row-major grid with rows of rowlen slots.
struct PtexTriangleIterator {
    int rowlen;
    int rows;  // rows of the data walked
    float cu, cv;
    int iu1, iu2, iv1, iv2, iw1, iw2;
    float a, b, c;
    float wscale;

    bool valid() const { return iu2 > iu1 && iv2 > iv1 && iw2 > iw1; }

    // The even and odd iterators of a piece whose bounds are already clipped to the face,
    // at a level of 2^level slots per row. Inline: the piece's bounds stay in registers.
    static inline void make(const PtexTriangleKernel& k, int level, PtexTriangleIterator& even,
                            PtexTriangleIterator& odd);

    // Weighs the slots of packed data (rowlen slots per row) into the sums. The data must stay
    // valid until the batch of the sums is flushed.
    void run(const void* data, PtexTriangleAccum& sums) const;
    // Weighs the slots as if each held the one pixel value (which must stay valid as well).
    void runConstant(const void* pixel, PtexTriangleAccum& sums) const;
    // Weighs the slots of tiled data (a grid of 2^level slots per row).
    void runTiled(const FaceAccess& fa, const TexelBlock& data, PtexTriangleAccum& sums) const;
};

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
inline void ceilIndices4(__m128 x, float nf, int* out) {
    __m128 v = _mm_sub_ps(_mm_mul_ps(x, _mm_set1_ps(nf)), _mm_set1_ps(kThird));
    // NaN becomes -kIndexLimit, as in ceilIndex.
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kIndexLimit)), _mm_set1_ps(kIndexLimit));
    __m128i t = _mm_cvttps_epi32(v);
    __m128 below = _mm_cmplt_ps(_mm_cvtepi32_ps(t), v);
    t = _mm_sub_epi32(t, _mm_castps_si128(below));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), t);
}
#endif

}  // namespace triangle_detail

inline void PtexTriangleIterator::make(const PtexTriangleKernel& k, int level,
                                       PtexTriangleIterator& even, PtexTriangleIterator& odd) {
    using namespace triangle_detail;
    const int n = 1 << level;
    const float nf = float(n);
    const float Finv = 1.0f / ((nf * nf) * (k.A * k.C - (0.25f * k.B) * k.B));
    const float Ak = k.A * Finv, Bk = k.B * Finv, Ck = k.C * Finv;
    const float wscale = exp2Neg(2 * level);  // 1 / (nf * nf)

    // The twelve index bounds; the odd slots are the even ones of the piece reflected across
    // the anti-diagonal (u' = 1 - v, v' = 1 - u, w' = -w).
    int ib[12];
#if defined(__SSE2__)
    // Built in registers: bounds stored one by one and read back as a vector would stall.
    ceilIndices4(_mm_setr_ps(k.u1, k.v1, k.w1, k.u2), nf, ib);
    ceilIndices4(_mm_setr_ps(k.v2, k.w2, 1.0f - k.v2, 1.0f - k.u2), nf, ib + 4);
    ceilIndices4(_mm_setr_ps(-k.w2, 1.0f - k.v1, 1.0f - k.u1, -k.w1), nf, ib + 8);
#else
    const float x[12] = {k.u1,        k.v1,        k.w1,  k.u2,        k.v2,        k.w2,
                         1.0f - k.v2, 1.0f - k.u2, -k.w2, 1.0f - k.v1, 1.0f - k.u1, -k.w1};
    for (int i = 0; i < 12; i++) ib[i] = ceilIndex(x[i] * nf - kThird);
#endif

    even.rowlen = even.rows = n;
    even.cu = k.u * nf - kThird;
    even.cv = k.v * nf - kThird;
    even.iu1 = ib[0], even.iv1 = ib[1], even.iw1 = ib[2];
    even.iu2 = ib[3], even.iv2 = ib[4], even.iw2 = ib[5];
    even.a = Ak, even.b = Bk, even.c = Ck;
    even.wscale = wscale;

    odd.rowlen = odd.rows = n;
    odd.cu = (1.0f - k.v) * nf - kThird;
    odd.cv = (1.0f - k.u) * nf - kThird;
    odd.iu1 = ib[6], odd.iv1 = ib[7], odd.iw1 = ib[8];
    odd.iu2 = ib[9], odd.iv2 = ib[10], odd.iw2 = ib[11];
    odd.a = Ck, odd.b = Bk, odd.c = Ak;
    odd.wscale = wscale;
}

PTEX_NAMESPACE_END
