/*
 * Sums texels under an elliptical Gaussian on a triangular grid, adding weighted channels to s.acc
 * and the weights to s.total. run() picks the element type, runPacked() the channel count, and
 * runPackedN() walks the rows; runConstant() needs only the sum of weights. runTiled() makes a
 * copy of the iterator in each tile's own coordinates and sends it to one of those two. Results
 * add up across calls, so the accumulator must be set up before the first one.
 */
#include "PtexTriangleIterator.h"

#include <math.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "PtexConvert.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <PtexHalf.h>

#include "PtexFilterMath.h"
#include "PtexUtils.h"

PTEX_NAMESPACE_BEGIN

namespace {

const float kGauss = -6.125f;  // -0.5 * 3.5^2

const int kChunk = 32;

// The iterator's slots of row y, [xa, xb), with Q and its first difference at xa.
struct RowStart {
    int xa, xb;
    float Q, DQ;
};

inline bool rowStart(const PtexTriangleIterator& it, int y, RowStart& r) {
    // The third coordinate of a slot is w = rowlen - 1 - x - y, so the limits on w become limits
    // on x that slide with the row. With rowlen 8, y = 2, iw1 = 0 and iw2 = 4, x runs over [2, 6),
    // then is narrowed by iu1 and iu2.
    const int xw = it.rowlen - y;
    r.xa = std::max(it.iu1, xw - it.iw2);
    r.xb = std::min(it.iu2, xw - it.iw1);
    if (r.xb <= r.xa) return false;
    const float U = float(r.xa) - it.cu;
    const float V = float(y) - it.cv;
    // DQ is Q at U + 1 minus Q at U. It grows by 2a per step, so the loops get Q by additions
    // alone: with a = 1 and U = V = 0, Q goes 0, 1, 4 as DQ goes 1, 3.
    r.DQ = it.a * (2.0f * U + 1.0f) + it.b * V;
    r.Q = it.a * U * U + (it.b * U + it.c * V) * V;
    return true;
}

template <class T, int NCH>
void runPackedN(const PtexTriangleIterator& it, const void* data, PtexTriangleAccum& s) {
    // Counted in elements of T, not bytes, and includes channels that are not being summed.
    const int stride = s.pixelSize / int(sizeof(T));
    const T* base = static_cast<const T*>(data) + s.firstchan;
    const T* limit = static_cast<const T*>(data) + size_t(it.rows) * size_t(it.rowlen) * stride;
    const int nch = NCH > 0 ? NCH : s.nch;
    // With a fixed channel count the sums live in a local array and are written back once at the
    // end; with NCH 0 the accumulator is updated directly.
    float sum[NCH > 0 ? NCH : 1];
    if (NCH > 0)
        for (int ch = 0; ch < NCH; ch++) sum[ch] = s.acc[ch];
    float* acc = NCH > 0 ? sum : s.acc;
    float W = 0.0f;
    // The slots inside the cut-off are gathered over rows with their Gaussian arguments, so that
    // the slot loop makes no calls and the weights and sums run in batches.
    const T* hit[kChunk];
    float args[kChunk];
    int n = 0;
    auto flush = [&] {
        if (n == 0) return;
        float wts[kChunk];
        for (int k = 0; k < n; k++) wts[k] = expf(args[k]) * it.wscale;
#if defined(__SSE2__)
        if constexpr ((NCH == 3 || NCH == 4) && !std::is_same<T, HalfBits>::value) {
            // One channel per lane, rounding as the loop below (half data gains nothing: its
            // elements are converted one by one either way).
            float o[4] = {0, 0, 0, 0};
            for (int ch = 0; ch < NCH; ch++) o[ch] = acc[ch];
            __m128 a = _mm_loadu_ps(o);
            for (int k = 0; k < n; k++) {
                W = W + wts[k];
                a = _mm_add_ps(a,
                               _mm_mul_ps(texelLanes<T, NCH>(hit[k], limit), _mm_set1_ps(wts[k])));
            }
            _mm_storeu_ps(o, a);
            for (int ch = 0; ch < NCH; ch++) acc[ch] = o[ch];
            // Both ways out of the lambda must reset n, or the same slots would be summed again.
            n = 0;
            return;
        }
#endif
        for (int k = 0; k < n; k++) {
            const float wt = wts[k];
            W = W + wt;
            const T* p = hit[k];
            for (int ch = 0; ch < nch; ch++) acc[ch] = acc[ch] + elemToFloat(p[ch]) * wt;
        }
        n = 0;
    };
    const float DDQ = 2.0f * it.a;
    RowStart r;
    for (int y = it.iv1; y < it.iv2; y++) {
        if (!rowStart(it, y, r)) continue;
        const T* p = base + (size_t(y) * size_t(it.rowlen) + size_t(r.xa)) * size_t(stride);
        float Q = r.Q, DQ = r.DQ;
        for (int x = r.xa; x < r.xb; x++, p += stride) {
            // Written always, kept when inside the cut-off: the edge of the ellipse is not a
            // branch to mispredict.
            hit[n] = p;
            args[n] = kGauss * Q;
            n += Q < 1.0f;
            // Flushing as soon as the batch is full keeps hit[n] and args[n] within bounds for the
            // next slot, even one that lies outside the cut-off.
            if (n == kChunk) flush();
            Q = Q + DQ;
            DQ = DQ + DDQ;
        }
    }
    // Up to 31 slots can still be waiting, so this has to run before the sums and W are handed
    // over.
    flush();
    if (NCH > 0)
        for (int ch = 0; ch < NCH; ch++) s.acc[ch] = sum[ch];
    s.total = s.total + W;
}

template <class T>
void runPacked(const PtexTriangleIterator& it, const void* data, PtexTriangleAccum& s) {
    switch (s.nch) {
        case 1:
            runPackedN<T, 1>(it, data, s);
            break;
        case 2:
            runPackedN<T, 2>(it, data, s);
            break;
        case 3:
            runPackedN<T, 3>(it, data, s);
            break;
        case 4:
            runPackedN<T, 4>(it, data, s);
            break;
        default:
            runPackedN<T, 0>(it, data, s);
            break;
    }
}

// Sum of the weights alone.
float weightSum(const PtexTriangleIterator& it) {
    // Uses the same row limits, steps and cut-off as runPackedN(), so a constant face gets its
    // weights from the same slots as a packed one.
    const float DDQ = 2.0f * it.a;
    float W = 0.0f;
    RowStart r;
    for (int y = it.iv1; y < it.iv2; y++) {
        if (!rowStart(it, y, r)) continue;
        for (int x = r.xa; x < r.xb; x++) {
            if (r.Q < 1.0f) W = W + expf(kGauss * r.Q) * it.wscale;
            r.Q = r.Q + r.DQ;
            r.DQ = r.DQ + DDQ;
        }
    }
    return W;
}

}  // namespace

void PtexTriangleIterator::run(const void* data, PtexTriangleAccum& s) const {
    switch (s.dt) {
        case dt_uint8:
            runPacked<uint8_t>(*this, data, s);
            break;
        case dt_uint16:
            runPacked<uint16_t>(*this, data, s);
            break;
        case dt_half:
            runPacked<HalfBits>(*this, data, s);
            break;
        case dt_float:
            runPacked<float>(*this, data, s);
            break;
    }
}

void PtexTriangleIterator::runConstant(const void* pixel, PtexTriangleAccum& s) const {
    float W = weightSum(*this);
    // A null pixel adds no colour but still counts in the total, so the region acts as zero-valued
    // texels.
    if (pixel) {
        for (int ch = 0; ch < s.nch; ch++)
            s.acc[ch] = s.acc[ch] + PtexUtils::rawToFloat(pixel, s.dt, s.firstchan + ch) * W;
    }
    s.total = s.total + W;
}

void PtexTriangleIterator::runTiled(const FaceAccess& fa, const TexelBlock& data,
                                    PtexTriangleAccum& s) const {
    const int n = rowlen;
    const Res tres = data.tileres;
    const int tu = tres.u(), tv = tres.v();
    const int ntu = n / tu;
    // Visits the tiles that the u and v ranges touch. The limits are exclusive, hence the - 1:
    // with tv = 4, iv2 = 8 ends at row 1 of tiles, not row 2.
    for (int ty = iv1 / tv; ty <= (iv2 - 1) / tv; ty++) {
        const int vo = ty * tv;
        for (int tx = iu1 / tu; tx <= (iu2 - 1) / tu; tx++) {
            const int uo = tx * tu;
            // Offset between w in the face and w in the tile. With n = 16 and tu = 4, the tile at
            // tx = 0, ty = 1 has wo = 12 - 0 - 4 = 8, so a face range of [5, 11) becomes [-3, 3)
            // there.
            const int wo = (n - tu) - uo - vo;
            PtexTriangleIterator local = *this;
            local.rowlen = tu;
            local.rows = tv;
            // Only the centre moves. Distances from it are unchanged, so a, b, c and wscale stay
            // valid in the copy.
            local.cu = cu - float(uo);
            local.cv = cv - float(vo);
            local.iu1 = std::max(0, iu1 - uo);
            local.iu2 = std::min(iu2 - uo, tu);
            local.iv1 = std::max(0, iv1 - vo);
            local.iv2 = std::min(iv2 - vo, tv);
            // These are not clamped to the tile as u and v are; rowStart() intersects them with
            // the u range. A tile entirely outside the w range then gives empty rows and adds
            // nothing.
            local.iw1 = iw1 - wo;
            local.iw2 = iw2 - wo;
            TexelBlock tile = fa.tile(data, ty * ntu + tx);
            if (tile.isConstant())
                local.runConstant(tile.data, s);
            else if (tile.isPacked() && tile.res == tres && tile.data)
                local.run(tile.data, s);
            else
                local.runConstant(nullptr, s);
            // Called for each tile taken from fa.tile(), whichever branch used it, and only after
            // its data has been read.
            fa.done(tile);
        }
    }
}

PTEX_NAMESPACE_END
