// Applying one kernel piece to the data of one face at the kernel's resolution.

#include <algorithm>

#include "filter/common/PtexFilterMath.h"
#include "filter/quad/PtexLanes.h"
#include "filter/quad/PtexSeparableEval.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Row sums first, then the rows weighted by kv: the order the weights are meant to be summed in.
// N > 0 fixes the channel count at compile time, so the sums stay in registers; N = 0 takes it
// from the evaluation and sums in memory.
template <class T, int N>
__attribute__((always_inline)) inline void accumulateBlock(const PtexSeparableEval& st,
                                                           const void* data, int rowElems,
                                                           const PtexSeparableKernel& k,
                                                           const KernelWindow& w, float* out) {
    constexpr int kLocal = N > 0 ? N : 1;
    float rs[kLocal], o[kLocal];
    const int n = N > 0 ? N : st.n;
    const int nchan = st.nchan;
    float* sums = N > 0 ? rs : st.scratch;
    float* acc = N > 0 ? o : out;
    if (N > 0)
        for (int c = 0; c < n; c++) o[c] = out[c];
    const T* base = static_cast<const T*>(data) + size_t(k.u + w.i0 - w.du) * nchan + st.firstchan;
    const float* ku = k.ku + w.i0;
    const int count = w.i1 - w.i0;
    for (int j = w.j0; j < w.j1; j++) {
        const T* p = base + size_t(k.v + j - w.dv) * rowElems;
        float wt = ku[0];
        for (int c = 0; c < n; c++) sums[c] = elemToFloat(p[c]) * wt;
        for (int i = 1; i < count; i++) {
            p += nchan;
            wt = ku[i];
            for (int c = 0; c < n; c++) sums[c] += elemToFloat(p[c]) * wt;
        }
        const float wv = k.kv[j];
        for (int c = 0; c < n; c++) acc[c] += sums[c] * wv;
    }
    if (N > 0)
        for (int c = 0; c < n; c++) out[c] = o[c];
}

// One row's sums of count texels from p, weighted by ku. ThreeAtEnd: the row ends at the block's
// last texel, and three channels would read past it: that one is loaded by its own elements.
template <class T, int N, bool ThreeAtEnd>
__attribute__((always_inline)) inline Float4 rowLanes(const T* p, const float* ku, int count,
                                                      int nchan) {
    const int whole = ThreeAtEnd ? count - 1 : count;
    Float4 sums = (!ThreeAtEnd || whole > 0 ? loadTexel<T, N>(p) : loadLastTexel<T, N>(p)) *
                  Float4::splat(ku[0]);
    int i = 1;
    for (; i < whole; i++) {
        p += nchan;
        sums = sums + loadTexel<T, N>(p) * Float4::splat(ku[i]);
    }
    if (ThreeAtEnd && i < count)
        sums = sums + loadLastTexel<T, N>(p + nchan) * Float4::splat(ku[i]);
    return sums;
}

// The same sums as accumulateBlock for two to four channels, one channel per lane: every lane
// rounds as the scalar code. Only the window's last row can end at the block's last texel (a
// texel's fourth element lies in the next texel otherwise), so only that row is tested.
template <class T, int N>
__attribute__((always_inline)) inline void accumulateLanes(const PtexSeparableEval& st,
                                                           const void* data, int rowElems,
                                                           const PtexSeparableKernel& k,
                                                           const KernelWindow& w, float* out) {
    const int nchan = st.nchan;
    const T* block = static_cast<const T*>(data);
    const T* base = block + size_t(k.u + w.i0 - w.du) * nchan + st.firstchan;
    const float* ku = k.ku + w.i0;
    const int count = w.i1 - w.i0;
    if (w.j0 >= w.j1) return;
    const T* p = base + size_t(k.v + w.j0 - w.dv) * rowElems;
    Float4 acc = loadFirst<N>(out);
    // Only three channels read past a texel.
    const int last = N == 3 ? w.j1 - 1 : w.j1;
    for (int j = w.j0; j < last; j++, p += rowElems)
        acc = acc + rowLanes<T, N, false>(p, ku, count, nchan) * Float4::splat(k.kv[j]);
    if constexpr (N == 3) {
        const T* limit = block + size_t(w.rows) * size_t(rowElems);
        const Float4 sums = p + size_t(count - 1) * nchan + 4 > limit
                                ? rowLanes<T, N, true>(p, ku, count, nchan)
                                : rowLanes<T, N, false>(p, ku, count, nchan);
        acc = acc + sums * Float4::splat(k.kv[last]);
    }
    storeFirst(out, acc, N);
}

// Two to four channels go through the lanes; one, and any count past four, through
// accumulateBlock.
template <class T, int N>
__attribute__((always_inline)) inline void accumulate(const PtexSeparableEval& st, const void* data,
                                                      int rowElems, const PtexSeparableKernel& k,
                                                      const KernelWindow& w, float* out) {
    if constexpr (N >= 2 && N <= 4)
        accumulateLanes<T, N>(st, data, rowElems, k, w, out);
    else
        accumulateBlock<T, N>(st, data, rowElems, k, w, out);
}

// N > 0 fixes the channel count at compile time; N = 0 takes it from the evaluation.
template <class T, int N>
void addConstantTyped(const PtexSeparableEval& st, const void* pixel, float weight, float* out) {
    const T* p = static_cast<const T*>(pixel) + st.firstchan;
    const int n = N > 0 ? N : st.n;
    for (int c = 0; c < n; c++) out[c] += elemToFloat(p[c]) * weight;
}

float sumRange(const float* k, int a, int b) {
    float s = 0;
    for (int i = a; i < b; i++) s += k[i];
    return s;
}

// Each tile's part of the window on its own; constant tiles add their value once. The block is
// taken by value: a reference would keep the caller's block in memory.
template <class T, int N>
void accumulateTiled(const PtexSeparableEval& st, TexelBlock b, const PtexSeparableKernel& k,
                     const KernelWindow& w, float* out) {
    const Res tr = b.tileres;
    const int tlu = tr.ulog2, tlv = tr.vlog2;
    if (tlu < 0 || tlv < 0 || tlu > k.ulog2 || tlv > k.vlog2) return;
    const int tsu = 1 << tlu, tsv = 1 << tlv;
    const int ntu = k.su() >> tlu;
    const int rowElems = tsu * st.nchan;
    const int tv0 = (k.v + w.j0) >> tlv, tv1 = (k.v + w.j1 - 1) >> tlv;
    const int tu0 = (k.u + w.i0) >> tlu, tu1 = (k.u + w.i1 - 1) >> tlu;
    for (int tv = tv0; tv <= tv1; tv++) {
        KernelWindow tw;
        tw.rows = tsv;
        tw.dv = tv * tsv;
        tw.j0 = std::max(w.j0, tw.dv - k.v);
        tw.j1 = std::min(w.j1, tw.dv + tsv - k.v);
        for (int tu = tu0; tu <= tu1; tu++) {
            tw.du = tu * tsu;
            tw.i0 = std::max(w.i0, tw.du - k.u);
            tw.i1 = std::min(w.i1, tw.du + tsu - k.u);
            TexelBlock t = st.fa->tile(b, tv * ntu + tu);
            if (t.data) {
                if (t.isConstant())
                    addConstantTyped<T, N>(
                        st, t.data, sumRange(k.ku, tw.i0, tw.i1) * sumRange(k.kv, tw.j0, tw.j1),
                        out);
                else if (t.res == tr)
                    accumulate<T, N>(st, t.data, rowElems, k, tw, out);
            }
            st.fa->done(t);
        }
    }
}

// Adds a piece accumulated in a turned frame, turning tangent vectors back.
void addRotated(float* acc, const float* t, int n, int rot) {
    switch (rot) {
        case 1:
            acc[0] -= t[1];
            acc[1] += t[0];
            break;
        case 2:
            acc[0] -= t[0];
            acc[1] -= t[1];
            break;
        case 3:
            acc[0] += t[1];
            acc[1] -= t[0];
            break;
    }
    for (int c = 2; c < n; c++) acc[c] += t[c];
}

// Halves one axis down to level target. A single weight stays as it is through any number of
// halvings: only its texel moves.
inline void coarsenAxis(int& log2, const kernel_axis::AxisRef& a, int target) {
    while (log2 > target) {
        if (a.n == 1) {
            a.o >>= log2 - target;
            log2 = target;
            return;
        }
        kernel_axis::halveAxis(a);
        log2--;
    }
}

// Halves the kernel until it is no finer than res; kept out of line, as few pieces need it.
__attribute__((noinline)) void coarsenTo(PtexSeparableKernel& k, Res res) {
    coarsenAxis(k.ulog2, {k.u, k.uw, k.ku}, res.ulog2);
    coarsenAxis(k.vlog2, {k.v, k.vw, k.kv}, res.vlog2);
}

// The window of the kernel's weights that lie on its face; false when it is empty. Weights
// outside the face are dropped (only reachable from outside the face in black mode).
__attribute__((always_inline)) inline bool faceWindow(const PtexSeparableKernel& k,
                                                      KernelWindow& w) {
    w.i0 = std::max(0, -k.u);
    w.i1 = std::min(k.uw, k.su() - k.u);
    w.j0 = std::max(0, -k.v);
    w.j1 = std::min(k.vw, k.sv() - k.v);
    w.du = w.dv = 0;
    w.rows = k.sv();
    return w.i0 < w.i1 && w.j0 < w.j1;
}

// Adds the window's sums of a packed or tiled block to acc, turning tangent vectors back when
// the piece was accumulated in a turned frame.
template <class T, int N>
__attribute__((always_inline)) inline void addWindow(PtexSeparableEval& st,
                                                     const PtexSeparableKernel& k,
                                                     const KernelWindow& w, const TexelBlock& b) {
    const bool tv = st.tanvec && st.n >= 2 && k.rot != 0;
    float* out = st.acc;
    if (tv) {
        out = st.scratch + st.n;
        zeroSums(out, st.n);
    }
    if (b.isTiled())
        accumulateTiled<T, N>(st, b, k, w, out);
    else
        accumulate<T, N>(st, b.data, k.su() * st.nchan, k, w, out);
    if (tv) addRotated(st.acc, out, st.n, k.rot);
}

// Applies a piece for texel type T and N channels (N = 0: any count). One routine per type and
// count, so that the sums are compiled into it instead of called through a pointer per piece.
template <class T, int N>
void applyPiece(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi) {
    if (k.empty()) return;
    // Never finer than the face; a finer face is read at the kernel's level.
    const Res fres = fi.res;
    if (k.ulog2 > fres.ulog2 || k.vlog2 > fres.vlog2) {
        coarsenTo(k, fres);
        if (k.empty()) return;
    }
    if (k.ulog2 < 0 || k.vlog2 < 0) return;

    const Res kres(int8_t(k.ulog2), int8_t(k.vlog2));
    TexelBlock b = st.fa->block(f, fi, kres);
    KernelWindow w;
    if (b.isConstant()) {
        if (b.data) addConstantTyped<T, N>(st, b.data, k.weight(), st.acc);
    } else if ((b.isTiled() || b.data) && b.res == kres && faceWindow(k, w)) {
        addWindow<T, N>(st, k, w, b);
    }
    st.fa->done(b);
}

// The routines of a data type, by channel count 1 to 4, then any other.
template <class T>
constexpr ApplyFn kApplyTyped[5] = {applyPiece<T, 1>, applyPiece<T, 2>, applyPiece<T, 3>,
                                    applyPiece<T, 4>, applyPiece<T, 0>};
constexpr ApplyFn kApplyNone[5] = {};

}  // namespace

const ApplyFn* applyTableFor(DataType dt) {
    switch (dt) {
        case dt_uint8:
            return kApplyTyped<uint8_t>;
        case dt_uint16:
            return kApplyTyped<uint16_t>;
        case dt_half:
            return kApplyTyped<HalfBits>;
        case dt_float:
            return kApplyTyped<float>;
    }
    return kApplyNone;
}

PTEX_NAMESPACE_END
