// Applying one kernel piece to the data of one face at the kernel's resolution.

#include <algorithm>

#include "PtexConvert.h"
#include "PtexSeparableEval.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Half data needs a type of its own: as a plain uint16_t it would pick the overload that converts
// the integer value.
struct HalfValue {
    uint16_t bits;
};

inline float toFloat(uint8_t x) {
    return float(x);
}
inline float toFloat(uint16_t x) {
    return float(x);
}
inline float toFloat(HalfValue x) {
    return PtexHalf::toFloat(x.bits);
}
inline float toFloat(float x) {
    return x;
}

// A rectangle of kernel weights (indices into ku and kv) lying on one block of texels.
struct Window {
    int i0, i1, j0, j1;
};

// Row sums first, then the rows weighted by kv: the order the weights are meant to be summed in.
// N > 0 fixes the channel count at compile time, so the sums stay in registers; N = 0 takes it
// from n and sums in memory.
template <class T, int N>
void accumulateBlock(const T* data, int rowElems, int nchan, const PtexSeparableKernel& k,
                     const Window& w, int du, int dv, int firstchan, int nrun, float* rowsum,
                     float* out) {
    // An array cannot have length 0, so N = 0 gets one unused element; sums and acc then point at
    // rowsum and out.
    constexpr int kLocal = N > 0 ? N : 1;
    float rs[kLocal], o[kLocal];
    const int n = N > 0 ? N : nrun;
    float* sums = N > 0 ? rs : rowsum;
    float* acc = N > 0 ? o : out;
    if (N > 0)
        for (int c = 0; c < n; c++) o[c] = out[c];
    for (int j = w.j0; j < w.j1; j++) {
        // Weight i lies on face column k.u + i, and du is the block's first column: with k.u = 3,
        // w.i0 = 1 and du = 4 the row starts at the block's column 0. Rows are stepped in
        // elements, columns in pixels of nchan elements.
        const T* p =
            data + size_t(k.v + j - dv) * rowElems + size_t(k.u + w.i0 - du) * nchan + firstchan;
        // The first column assigns and the later ones add, so sums needs no clearing between rows;
        // this relies on w.i0 < w.i1.
        float wt = k.ku[w.i0];
        for (int c = 0; c < n; c++) sums[c] = toFloat(p[c]) * wt;
        for (int i = w.i0 + 1; i < w.i1; i++) {
            p += nchan;
            wt = k.ku[i];
            for (int c = 0; c < n; c++) sums[c] += toFloat(p[c]) * wt;
        }
        float wv = k.kv[j];
        for (int c = 0; c < n; c++) acc[c] += sums[c] * wv;
    }
    if (N > 0)
        for (int c = 0; c < n; c++) out[c] = o[c];
}

template <class T>
void accumulateTyped(const void* data, int rowElems, const PtexSeparableEval& st,
                     const PtexSeparableKernel& k, const Window& w, int du, int dv, float* rowsum,
                     float* out) {
    const T* d = static_cast<const T*>(data);
    switch (st.n) {
        case 1:
            accumulateBlock<T, 1>(d, rowElems, st.nchan, k, w, du, dv, st.firstchan, 1, rowsum,
                                  out);
            break;
        case 2:
            accumulateBlock<T, 2>(d, rowElems, st.nchan, k, w, du, dv, st.firstchan, 2, rowsum,
                                  out);
            break;
        case 3:
            accumulateBlock<T, 3>(d, rowElems, st.nchan, k, w, du, dv, st.firstchan, 3, rowsum,
                                  out);
            break;
        case 4:
            accumulateBlock<T, 4>(d, rowElems, st.nchan, k, w, du, dv, st.firstchan, 4, rowsum,
                                  out);
            break;
        default:
            accumulateBlock<T, 0>(d, rowElems, st.nchan, k, w, du, dv, st.firstchan, st.n, rowsum,
                                  out);
            break;
    }
}

void accumulateAny(const void* data, int rowElems, const PtexSeparableEval& st,
                   const PtexSeparableKernel& k, const Window& w, int du, int dv, float* rowsum,
                   float* out) {
    switch (st.dt) {
        case dt_uint8:
            accumulateTyped<uint8_t>(data, rowElems, st, k, w, du, dv, rowsum, out);
            break;
        case dt_uint16:
            accumulateTyped<uint16_t>(data, rowElems, st, k, w, du, dv, rowsum, out);
            break;
        case dt_half:
            accumulateTyped<HalfValue>(data, rowElems, st, k, w, du, dv, rowsum, out);
            break;
        case dt_float:
            accumulateTyped<float>(data, rowElems, st, k, w, du, dv, rowsum, out);
            break;
    }
}

void addConstant(const PtexSeparableEval& st, const void* pixel, float weight, float* out) {
    for (int c = 0; c < st.n; c++)
        out[c] += PtexUtils::rawToFloat(pixel, st.dt, st.firstchan + c) * weight;
}

float sumRange(const float* k, int a, int b) {
    float s = 0;
    for (int i = a; i < b; i++) s += k[i];
    return s;
}

// Each tile's part of the window on its own; constant tiles add their value once.
void accumulateTiled(PtexFaceData* d, const PtexSeparableEval& st, const PtexSeparableKernel& k,
                     const Window& w, float* rowsum, float* out) {
    Res tr = d->tileRes();
    int tlu = tr.ulog2, tlv = tr.vlog2;
    // A tile must fit within the kernel's resolution on both axes; with tlu above k.ulog2, ntu
    // would be 0 and tiles of different rows would share an index.
    if (tlu < 0 || tlv < 0 || tlu > k.ulog2 || tlv > k.vlog2) return;
    int tsu = 1 << tlu, tsv = 1 << tlv;
    int ntu = k.su() >> tlu;
    int rowElems = tsu * st.nchan;
    // The window is not empty and starts inside the face, so no negative value is shifted; the - 1
    // gives the last tile touched. With tiles 4 wide, k.u = 3 and weights 0 to 3, tu runs from 3
    // >> 2 = 0 to 6 >> 2 = 1: tile 0 takes weight 0, tile 1 weights 1 to 3.
    int tv0 = (k.v + w.j0) >> tlv, tv1 = (k.v + w.j1 - 1) >> tlv;
    int tu0 = (k.u + w.i0) >> tlu, tu1 = (k.u + w.i1 - 1) >> tlu;
    for (int tv = tv0; tv <= tv1; tv++) {
        int dv = tv * tsv;
        Window tw;
        tw.j0 = std::max(w.j0, dv - k.v);
        tw.j1 = std::min(w.j1, dv + tsv - k.v);
        for (int tu = tu0; tu <= tu1; tu++) {
            int du = tu * tsu;
            tw.i0 = std::max(w.i0, du - k.u);
            tw.i1 = std::min(w.i1, du + tsu - k.u);
            PtexFaceData* t = d->getTile(tv * ntu + tu);
            if (!t) continue;
            if (t->isConstant()) {
                // Over a single value the weighted sum factors into the sum of ku times the sum of
                // kv, both limited to this tile's part.
                const void* px = t->getData();
                if (px)
                    addConstant(st, px, sumRange(k.ku, tw.i0, tw.i1) * sumRange(k.kv, tw.j0, tw.j1),
                                out);
            } else if (t->res() == tr) {
                // rowElems and the texel offsets assume tiles of size tr, so a tile of another
                // resolution is passed over.
                if (const void* data = t->getData())
                    accumulateAny(data, rowElems, st, k, tw, du, dv, rowsum, out);
            }
            t->release();
        }
    }
}

// Adds a piece accumulated in a turned frame, turning tangent vectors back.
void addRotated(float* acc, const float* t, int n, int rot) {
    // rot counts quarter turns: 1 maps (x, y) to (-y, x), so (1, 0) becomes (0, 1); 2 negates
    // both; 3 gives (y, -x). Case 0 is absent because applyKernel calls this only for a nonzero
    // rot.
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

}  // namespace

// Adds the kernel's weighted texels of face f to st.acc, which stays untouched when there is
// nothing to read. k is reduced in place, so the caller's kernel may come back coarser. Every path
// that got face data must release it once.
void applyKernel(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi) {
    if (k.empty()) return;
    // Never finer than the face; a finer face is read at the kernel's level.
    Res fres = fi.res;
    while (k.ulog2 > fres.ulog2) k.halveU();
    while (k.vlog2 > fres.vlog2) k.halveV();
    if (k.ulog2 < 0 || k.vlog2 < 0 || k.empty()) return;

    PtexFaceData* d = st.tex->getData(f, Res(int8_t(k.ulog2), int8_t(k.vlog2)));
    if (!d) return;
    // Tested before the resolution check, since a ConstantFace reports Res(0, 0) and would not
    // match a finer kernel.
    if (d->isConstant()) {
        if (const void* px = d->getData()) addConstant(st, px, k.weight(), st.acc);
        d->release();
        return;
    }

    Res dres = d->res();
    if (dres.ulog2 != k.ulog2 || dres.vlog2 != k.vlog2) {
        d->release();
        return;
    }
    // Weights outside the face are dropped (only reachable from outside the face in black mode).
    Window w;
    // On a face 8 wide, k.u = -2 with uw = 5 keeps weights 2 to 4, and k.u = 6 with uw = 4 keeps
    // weights 0 and 1.
    w.i0 = std::max(0, -k.u);
    w.i1 = std::min(k.uw, k.su() - k.u);
    w.j0 = std::max(0, -k.v);
    w.j1 = std::min(k.vw, k.sv() - k.v);
    if (w.i0 >= w.i1 || w.j0 >= w.j1) {
        d->release();
        return;
    }

    bool tv = st.tanvec && st.n >= 2 && k.rot != 0;
    float* rowsum = st.scratch;
    float* out = st.acc;
    if (tv) {
        // The piece is summed apart because st.acc may already hold other pieces, which must not
        // be turned with it. scratch holds the row sums in its first n floats and this piece in
        // the next n, so it needs 2 * n.
        out = st.scratch + st.n;
        std::fill(out, out + st.n, 0.0f);
    }
    if (d->isTiled()) {
        accumulateTiled(d, st, k, w, rowsum, out);
    } else if (const void* data = d->getData()) {
        accumulateAny(data, k.su() * st.nchan, st, k, w, 0, 0, rowsum, out);
    }
    d->release();
    if (tv) addRotated(st.acc, out, st.n, k.rot);
}

PTEX_NAMESPACE_END
