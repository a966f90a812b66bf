#include "filter/triangle/PtexTriangleIterator.h"

#include <math.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "filter/common/PtexExpBatch.h"
#include "util/PtexConvert.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if PTEX_TRIANGLE_F16C
#include <immintrin.h>
#endif

#include <PtexHalf.h>

#include "PtexUtils.h"
#include "filter/common/PtexFilterMath.h"

PTEX_NAMESPACE_BEGIN

namespace {

const float kGauss = -6.125f;  // -0.5 * 3.5^2

// The rows of an iterator, in two parts: up to yu, a row's first slot is where the w bound
// meets it, xa = rowlen - y - iw2; from yu on it is iu1. A row's slots are [xa, xb), xb =
// min(iu2, rowlen - y - iw1), with Q and its first difference at xa:
//   U = xa - cu, V = y - cv, DQ = a (2U + 1) + b V, Q = a U U + (b U + c V) V.
// Where xa is iu1, the terms in U alone are the same for every row and are made once.
struct Rows {
    const PtexTriangleIterator& it;
    float a2U1, aUU, bU;  // a (2U + 1), a U U and b U for xa = iu1

    explicit Rows(const PtexTriangleIterator& i) : it(i) {
        const float U = float(it.iu1) - it.cu;
        a2U1 = it.a * (2.0f * U + 1.0f);
        aUU = it.a * U * U;
        bU = it.b * U;
    }
    // The first row whose first slot is iu1.
    int firstAtU1() const {
        const long long y = (long long)it.rowlen - it.iw2 - it.iu1;
        return int(std::min<long long>(std::max<long long>(y, it.iv1), it.iv2));
    }
    int end(int y) const { return std::min(it.iu2, it.rowlen - y - it.iw1); }
    // Row y before firstAtU1().
    void start(int y, int xa, float& Q, float& DQ) const {
        const float U = float(xa) - it.cu;
        const float V = float(y) - it.cv;
        DQ = it.a * (2.0f * U + 1.0f) + it.b * V;
        Q = it.a * U * U + (it.b * U + it.c * V) * V;
    }
    // Row y from firstAtU1() on.
    void startAtU1(int y, float& Q, float& DQ) const {
        const float V = float(y) - it.cv;
        DQ = a2U1 + it.b * V;
        Q = aUU + (bU + it.c * V) * V;
    }
};

// The weight of a run's slots (weights already computed), added in order from r.w on.
inline float runWeight(const PtexTriangleBatch& b, const PtexTriangleBatch::Run& r) {
    float W = r.w;
    for (int k = r.begin; k < r.end; k++) W = W + b.arg[k] * r.wscale;
    return W;
}

// Adds the slots of one packed run to the channel sums; returns the run's weight.
template <class T, int NCH>
inline float sumPacked(const PtexTriangleBatch& b, const PtexTriangleBatch::Run& r, float* acc,
                       int nch) {
    float W = r.w;
    for (int k = r.begin; k < r.end; k++) {
        const float wt = b.arg[k] * r.wscale;
        W = W + wt;
        const T* p = static_cast<const T*>(b.texel[k]);
        for (int ch = 0; ch < nch; ch++) acc[ch] = acc[ch] + elemToFloat(p[ch]) * wt;
    }
    return W;
}

// Sums every closed run of the batch (and the open one so far) into s, one float per channel.
template <class T, int NCH>
__attribute__((always_inline)) inline void sumRunsPerChannel(PtexTriangleBatch& b,
                                                             PtexTriangleAccum& s) {
    const int nch = NCH > 0 ? NCH : s.nch;
    float sum[NCH > 0 ? NCH : 1];
    if (NCH > 0)
        for (int ch = 0; ch < NCH; ch++) sum[ch] = s.acc[ch];
    float* acc = NCH > 0 ? sum : s.acc;
    for (int i = 0; i < b.nruns; i++) {
        const PtexTriangleBatch::Run& r = b.runs[i];
        float W;
        if (r.packed) {
            W = sumPacked<T, NCH>(b, r, acc, nch);
        } else {
            W = runWeight(b, r);
            if (r.pixel)
                for (int ch = 0; ch < nch; ch++)
                    acc[ch] = acc[ch] + PtexUtils::rawToFloat(r.pixel, s.dt, s.firstchan + ch) * W;
        }
        s.total = s.total + W;
    }
    if (b.isOpen) {
        // The walk goes on from the first slot, with the weight so far.
        PtexTriangleBatch::Run& open = b.runs[b.nruns];
        open.end = b.nslots;
        open.w = open.packed ? sumPacked<T, NCH>(b, open, acc, nch) : runWeight(b, open);
        open.begin = 0;
        b.runs[0] = open;
    }
    if (NCH > 0)
        for (int ch = 0; ch < NCH; ch++) s.acc[ch] = sum[ch];
}

#if defined(__SSE2__)
#if PTEX_TRIANGLE_F16C
// Four halves as floats in the lanes, by the conversion instruction: exact, as the table is (a
// signalling NaN comes out quiet, which the product with its weight makes it anyway).
__attribute__((target("f16c"))) inline __m128 halfLanes4(const HalfBits* p) {
    return _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
#endif

// The NCH (3 or 4) channels of the texel at p in the lanes, four elements loaded whole; halves
// by the conversion instruction when Convert4 (only in code built for it). Three channels read
// an element past the texel's: p must lie four elements or more before the end of the data.
template <class T, int NCH, bool Convert4>
__attribute__((always_inline)) inline __m128 slotLanes4(const T* p) {
#if PTEX_TRIANGLE_F16C
    if constexpr (Convert4) return halfLanes4(p);
#endif
    return elemLanes4(p);
}

// The three channels of a texel too near the end of the data for four elements, one at a time.
template <class T>
__attribute__((always_inline)) inline __m128 slotLanes3(const T* p) {
    return _mm_setr_ps(elemToFloat(p[0]), elemToFloat(p[1]), elemToFloat(p[2]), 0.0f);
}

// Adds the slots of one packed run to the sums in a; returns the run's weight. A run's texels
// lie in one block in increasing order, and with three channels only the block's last texel is
// too near its end to be loaded as four elements (every other one has a whole texel after it):
// so only a run's last slot is tested, and the slots before it are loaded untested.
template <class T, int NCH, bool Convert4>
__attribute__((always_inline)) inline float sumPackedLanes(const PtexTriangleBatch& b,
                                                           const PtexTriangleBatch::Run& r,
                                                           __m128& a) {
    const T* limit = static_cast<const T*>(r.limit);
    // The slots from last on are read three elements at a time.
    int last = r.end;
    if (NCH == 3 && last > r.begin && static_cast<const T*>(b.texel[last - 1]) + 4 > limit) last--;
    float W = r.w;
    auto add = [&](int k, __m128 x) {
        const float wt = b.arg[k] * r.wscale;
        W = W + wt;
        a = _mm_add_ps(a, _mm_mul_ps(x, _mm_set1_ps(wt)));
    };
    for (int k = r.begin; k < last; k++)
        add(k, slotLanes4<T, NCH, Convert4>(static_cast<const T*>(b.texel[k])));
    if (last < r.end) add(last, slotLanes3(static_cast<const T*>(b.texel[last])));
    return W;
}

// sumRunsPerChannel for three and four channels, one channel per lane: every lane rounds as
// the loop per channel.
template <class T, int NCH, bool Convert4>
__attribute__((always_inline)) inline void sumRunsInLanes(PtexTriangleBatch& b,
                                                          PtexTriangleAccum& s) {
    float o[4] = {0, 0, 0, 0};
    for (int ch = 0; ch < NCH; ch++) o[ch] = s.acc[ch];
    __m128 a = _mm_loadu_ps(o);
    for (int i = 0; i < b.nruns; i++) {
        const PtexTriangleBatch::Run& r = b.runs[i];
        float W;
        if (r.packed) {
            W = sumPackedLanes<T, NCH, Convert4>(b, r, a);
        } else {
            W = runWeight(b, r);
            if (r.pixel) {
                float px[4] = {0, 0, 0, 0};
                for (int ch = 0; ch < NCH; ch++)
                    px[ch] = PtexUtils::rawToFloat(r.pixel, s.dt, s.firstchan + ch);
                a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(px), _mm_set1_ps(W)));
            }
        }
        s.total = s.total + W;
    }
    if (b.isOpen) {
        PtexTriangleBatch::Run& open = b.runs[b.nruns];
        open.end = b.nslots;
        open.w = open.packed ? sumPackedLanes<T, NCH, Convert4>(b, open, a) : runWeight(b, open);
        open.begin = 0;
        b.runs[0] = open;
    }
    _mm_storeu_ps(o, a);
    for (int ch = 0; ch < NCH; ch++) s.acc[ch] = o[ch];
}
#endif

// Convert4: half data converted four elements at a time (see halfLanes4).
template <class T, int NCH, bool Convert4 = false>
__attribute__((always_inline)) inline void sumRuns(PtexTriangleBatch& b, PtexTriangleAccum& s) {
#if defined(__SSE2__)
    // Half data gains nothing from the lanes unless its elements are converted together.
    if constexpr ((NCH == 3 || NCH == 4) && (!std::is_same<T, HalfBits>::value || Convert4))
        return sumRunsInLanes<T, NCH, Convert4>(b, s);
#endif
    sumRunsPerChannel<T, NCH>(b, s);
}

template <class T, bool Convert4 = false>
__attribute__((always_inline)) inline void sumRunsByCount(PtexTriangleBatch& b,
                                                          PtexTriangleAccum& s) {
    switch (s.nch) {
        case 1:
            sumRuns<T, 1, Convert4>(b, s);
            break;
        case 2:
            sumRuns<T, 2, Convert4>(b, s);
            break;
        case 3:
            sumRuns<T, 3, Convert4>(b, s);
            break;
        case 4:
            sumRuns<T, 4, Convert4>(b, s);
            break;
        default:
            sumRuns<T, 0, Convert4>(b, s);
            break;
    }
}

template <class T>
void sumRunsTyped(PtexTriangleBatch& b, PtexTriangleAccum& s) {
    sumRunsByCount<T>(b, s);
}

#if PTEX_TRIANGLE_F16C
__attribute__((target("f16c"))) void sumRunsHalf4(PtexTriangleBatch& b, PtexTriangleAccum& s) {
    sumRunsByCount<HalfBits, true>(b, s);
}

#endif

// Appends the slots of a row, x in [x, xb), from slot n of the batch on: each slot's argument
// (and texel), kept when inside the cut-off. Returns the new slot count, and leaves Q, DQ and
// p at slot xb; the batch must have room for every slot of the row.
template <bool Packed>
inline size_t walkRow(PtexTriangleBatch& b, size_t n, int x, int xb, float& Q, float& DQ, float DDQ,
                      const char*& p, size_t stride) {
    for (; x < xb; x++) {
        if (Packed) {
            b.texel[n] = p;
            p += stride;
        }
        b.arg[n] = kGauss * Q;
        n += Q < 1.0f;
        Q = Q + DQ;
        DQ = DQ + DDQ;
    }
    return n;
}

// A row longer than the batch, from an empty batch: summed whenever the batch fills.
template <bool Packed>
__attribute__((noinline)) size_t walkLongRow(PtexTriangleAccum& s, int x, int xb, float Q, float DQ,
                                             float DDQ, const char* p, size_t stride) {
    PtexTriangleBatch& b = *s.batch;
    size_t n = 0;
    while (x < xb) {
        const int part = std::min(xb - x, PtexTriangleBatch::kSlots - int(n));
        n = walkRow<Packed>(b, n, x, x + part, Q, DQ, DDQ, p, stride);
        x += part;
        if (n == PtexTriangleBatch::kSlots) {
            b.nslots = int(n);
            b.flush(s);
            n = 0;
        }
    }
    return n;
}

__attribute__((noinline)) void flushBatch(PtexTriangleAccum& s, size_t n) {
    s.batch->nslots = int(n);
    s.batch->flush(s);
}

// Collects the slots inside the cut-off, with their Gaussian arguments, into the batch; packed
// runs also note each slot's texel (stride bytes apart from base). Written always, kept when
// inside the cut-off: the edge of the ellipse is not a branch to mispredict. The batch is
// summed before a row it has no room for (when it is summed does not change the sums); Room:
// the batch has room for every slot of the iterator, and no row is checked.
template <bool Packed, bool Room>
__attribute__((always_inline)) inline void walkRows(const PtexTriangleIterator& it,
                                                    PtexTriangleAccum& s, const char* base,
                                                    size_t stride) {
    PtexTriangleBatch& b = *s.batch;
    const float DDQ = 2.0f * it.a;
    const Rows rows(it);
    size_t n = size_t(b.nslots);
    // The row's slots, after its start; off is the byte offset of its first texel.
    auto walkOne = [&](ptrdiff_t off, int xa, int xb, float Q, float DQ) {
        const char* p = Packed ? base + off : nullptr;
        if (!Room) {
            const size_t len = size_t(xb - xa);
            if (len > PtexTriangleBatch::kSlots - n) {
                flushBatch(s, n);
                n = 0;
                if (len > PtexTriangleBatch::kSlots) {
                    n = walkLongRow<Packed>(s, xa, xb, Q, DQ, DDQ, p, stride);
                    return;
                }
            }
        }
        n = walkRow<Packed>(b, n, xa, xb, Q, DQ, DDQ, p, stride);
    };
    const ptrdiff_t rowBytes = ptrdiff_t(it.rowlen) * ptrdiff_t(stride);
    const ptrdiff_t step = ptrdiff_t(stride);
    const int yu = rows.firstAtU1();
    // Rows before yu start one slot further left on each row: (y rowlen + xa) grows by rowlen - 1.
    ptrdiff_t off = (ptrdiff_t(it.iv1) * it.rowlen + (it.rowlen - it.iv1 - it.iw2)) * step;
    for (int y = it.iv1; y < yu; y++, off += rowBytes - step) {
        const int xa = it.rowlen - y - it.iw2, xb = rows.end(y);
        if (xb <= xa) continue;
        float Q, DQ;
        rows.start(y, xa, Q, DQ);
        walkOne(off, xa, xb, Q, DQ);
    }
    off = (ptrdiff_t(yu) * it.rowlen + it.iu1) * step;
    for (int y = yu; y < it.iv2; y++, off += rowBytes) {
        const int xb = rows.end(y);
        if (xb <= it.iu1) continue;
        float Q, DQ;
        rows.startAtU1(y, Q, DQ);
        walkOne(off, it.iu1, xb, Q, DQ);
    }
    b.nslots = int(n);
}

// walkRows, without a check per row where the iterator's box of slots fits in the batch (every
// row lies in [iu1, iu2)).
template <bool Packed>
__attribute__((always_inline)) inline void walk(const PtexTriangleIterator& it,
                                                PtexTriangleAccum& s, const char* base,
                                                size_t stride) {
    const size_t box = size_t(it.iv2 - it.iv1) * size_t(it.iu2 - it.iu1);
    if (box <= size_t(PtexTriangleBatch::kSlots - s.batch->nslots))
        walkRows<Packed, true>(it, s, base, stride);
    else
        walkRows<Packed, false>(it, s, base, stride);
}

}  // namespace

bool triangleHalfLanes() {
#if PTEX_TRIANGLE_F16C
    // This may run from a static constructor, before the compiler's own CPU probe.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
#else
    return false;
#endif
}

void PtexTriangleBatch::flush(PtexTriangleAccum& s) {
    expBatch(arg, nslots);
    switch (s.dt) {
        case dt_uint8:
            sumRunsTyped<uint8_t>(*this, s);
            break;
        case dt_uint16:
            sumRunsTyped<uint16_t>(*this, s);
            break;
        case dt_half:
#if PTEX_TRIANGLE_F16C
            if (s.halfLanes) {
                sumRunsHalf4(*this, s);
                break;
            }
#endif
            sumRunsTyped<HalfBits>(*this, s);
            break;
        case dt_float:
            sumRunsTyped<float>(*this, s);
            break;
    }
    nslots = 0;
    nruns = 0;
}

void PtexTriangleIterator::run(const void* data, PtexTriangleAccum& s) const {
    const size_t esize = size_t(DataSize(s.dt));
    const char* block = static_cast<const char*>(data);
    const char* limit = block + size_t(rows) * size_t(rowlen) * size_t(s.pixelSize);
    s.batch->begin(s, true, nullptr, limit, wscale);
    walk<true>(*this, s, block + size_t(s.firstchan) * esize, size_t(s.pixelSize));
    s.batch->end();
}

void PtexTriangleIterator::runConstant(const void* pixel, PtexTriangleAccum& s) const {
    s.batch->begin(s, false, pixel, nullptr, wscale);
    walk<false>(*this, s, nullptr, 0);
    s.batch->end();
}

void PtexTriangleIterator::runPair(const PtexTriangleIterator* its, int valid, const void* data,
                                   PtexTriangleAccum& s) {
    const size_t esize = size_t(DataSize(s.dt));
    const char* block = static_cast<const char*>(data);
    // Both walk the same grid.
    const char* limit = block + size_t(its[0].rows) * size_t(its[0].rowlen) * size_t(s.pixelSize);
    const char* base = block + size_t(s.firstchan) * esize;
    for (int i = 0; i < 2; i++) {
        if (!(valid & (1 << i))) continue;
        s.batch->begin(s, true, nullptr, limit, its[i].wscale);
        walk<true>(its[i], s, base, size_t(s.pixelSize));
        s.batch->end();
    }
}

void PtexTriangleIterator::runPairConstant(const PtexTriangleIterator* its, int valid,
                                           const void* pixel, PtexTriangleAccum& s) {
    for (int i = 0; i < 2; i++) {
        if (!(valid & (1 << i))) continue;
        s.batch->begin(s, false, pixel, nullptr, its[i].wscale);
        walk<false>(its[i], s, nullptr, 0);
        s.batch->end();
    }
}

void PtexTriangleIterator::runTiled(const FaceAccess& fa, const TexelBlock& data,
                                    PtexTriangleAccum& s) const {
    const int n = rowlen;
    const Res tres = data.tileres;
    const int tu = tres.u(), tv = tres.v();
    const int ntu = n / tu;
    for (int ty = iv1 / tv; ty <= (iv2 - 1) / tv; ty++) {
        const int vo = ty * tv;
        for (int tx = iu1 / tu; tx <= (iu2 - 1) / tu; tx++) {
            const int uo = tx * tu;
            const int wo = (n - tu) - uo - vo;
            PtexTriangleIterator local = *this;
            local.rowlen = tu;
            local.rows = tv;
            local.cu = cu - float(uo);
            local.cv = cv - float(vo);
            local.iu1 = std::max(0, iu1 - uo);
            local.iu2 = std::min(iu2 - uo, tu);
            local.iv1 = std::max(0, iv1 - vo);
            local.iv2 = std::min(iv2 - vo, tv);
            local.iw1 = iw1 - wo;
            local.iw2 = iw2 - wo;
            TexelBlock tile = fa.tile(data, ty * ntu + tx);
            if (tile.isConstant())
                local.runConstant(tile.data, s);
            else if (tile.isPacked() && tile.res == tres && tile.data)
                local.run(tile.data, s);
            else
                local.runConstant(nullptr, s);
            // Tiles that other textures hand out are summed before they are given back.
            if (!fa.keepsBlocks()) s.batch->flush(s);
            fa.done(tile);
        }
    }
}

PTEX_NAMESPACE_END
