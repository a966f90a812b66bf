#pragma once
// A separable filter kernel over one face's texel grid, and the operations that move it across
// face edges: cuts, folds, flips, level changes and the subface conversions.

#include <algorithm>
#include <cstring>

#include <Ptexture.h>

#include "filter/quad/PtexLanes.h"

PTEX_NAMESPACE_BEGIN

struct PtexSeparableKernel {
    // No kernel builder makes more than 10 weights per axis; doubling a small kernel can at
    // most double that. Operations that would exceed the capacity drop weights instead.
    static constexpr int kMaxWeights = 32;
    static_assert(kMaxWeights % 4 == 0, "weights are moved four at a time");

    int ulog2 = 0, vlog2 = 0;   // kernel resolution
    int u = 0, v = 0;           // origin (first texel), may be outside the face
    int uw = 0, vw = 0;         // number of weights per axis
    int rot = 0;                // quarter turns applied since the kernel was cut
    LaneArray<kMaxWeights> ku;  // moved and built in whole groups of four
    LaneArray<kMaxWeights> kv;

    int su() const { return 1 << ulog2; }
    int sv() const { return 1 << vlog2; }
    bool empty() const { return uw <= 0 || vw <= 0; }

    float weightU() const {
        float s = 0;
        for (int i = 0; i < uw; i++) s += ku[i];
        return s;
    }
    float weightV() const {
        float s = 0;
        for (int i = 0; i < vw; i++) s += kv[i];
        return s;
    }
    float weight() const { return weightU() * weightV(); }

    // Drops zero weights at both ends of each axis.
    void trim();

    // Split off the part beyond an edge; the piece is re-based into the neighbour's frame.
    void cutRight(PtexSeparableKernel& piece) { cutU(piece, true); }
    void cutLeft(PtexSeparableKernel& piece) { cutU(piece, false); }
    void cutTop(PtexSeparableKernel& piece) { cutV(piece, true); }
    void cutBottom(PtexSeparableKernel& piece) { cutV(piece, false); }

    // Fold the part beyond an edge onto the edge texel (dropped in black mode).
    void foldRight(BorderMode mode);
    void foldLeft(BorderMode mode);
    void foldTop(BorderMode mode);
    void foldBottom(BorderMode mode);

    void mirrorU();
    void mirrorV();
    void transpose();
    void turn(int r);

    void halveU();
    void halveV();
    void doubleU();
    void doubleV();

    // Kernel leaving a main face across edge e into subfaces; returns true for the primary one.
    bool toSubface(int e);
    // Kernel leaving a subface across edge e into a main face.
    void toMainface(int e);
    // Makes the kernel symmetric about its (0,0) corner; returns the weight to account for.
    float symmetrize(float w0);

    // Copies the kernel, weights in use only.
    void copyTo(PtexSeparableKernel& k) const;

private:
    void cutU(PtexSeparableKernel& piece, bool high);
    void cutV(PtexSeparableKernel& piece, bool high);
};

// The operations on the kernel's axes, inline: they run for every piece of every evaluation.
namespace kernel_axis {

// One axis of a kernel: origin, weight count and weights.
struct AxisRef {
    int& o;
    int& n;
    float* k;
};

// Weights are moved in whole groups of four, never one by one nor by a library call, and the
// groups are written out rather than looped over: the compiler makes a copying loop a string
// copy, which is slow to start for so few bytes (plain copies cost the filter 8.7%; the kernel
// copies of a corner alone, 2% on files with many). The arrays are LaneArrays; the entries past
// n that a group writes hold no weights.
template <int I = 0>
__attribute__((always_inline)) inline void moveGroups(float* dst, const float* src, int n) {
    if constexpr (I < PtexSeparableKernel::kMaxWeights) {
        if (I >= n) return;
        float t[4];
        std::memcpy(t, src + I, sizeof t);
        std::memcpy(dst + I, t, sizeof t);
        moveGroups<I + 4>(dst, src, n);
    }
}

// dst[i] = src[i] for i < n, in increasing i (dst may overlap src from below). Both point into
// weight arrays, at offsets dstOff and srcOff.
inline void moveWeights(float* dst, int dstOff, const float* src, int srcOff, int n) {
    moveGroups(dst, src, std::min(n, PtexSeparableKernel::kMaxWeights - std::max(dstOff, srcOff)));
}

// Swaps a[i] and b[i] for i < n (n <= kMaxWeights), two whole arrays.
template <int I = 0>
__attribute__((always_inline)) inline void swapWeights(float* a, float* b, int n) {
    if constexpr (I < PtexSeparableKernel::kMaxWeights) {
        if (I >= n) return;
        float ta[4], tb[4];
        std::memcpy(ta, a + I, sizeof ta);
        std::memcpy(tb, b + I, sizeof tb);
        std::memcpy(a + I, tb, sizeof tb);
        std::memcpy(b + I, ta, sizeof ta);
        swapWeights<I + 4>(a, b, n);
    }
}

inline void trimAxis(const AxisRef& a) {
    int first = 0;
    while (first < a.n && a.k[first] == 0) first++;
    if (first > 0) {
        moveWeights(a.k, 0, a.k + first, first, a.n - first);
        a.n -= first;
        a.o += first;
    }
    while (a.n > 0 && a.k[a.n - 1] == 0) a.n--;
}

// Moves the weights beyond the high edge (o + n > size) into piece; returns false when every
// weight lies beyond, in which case the caller copies the whole kernel.
inline bool cutHighAxis(const AxisRef& a, int size, const AxisRef& piece) {
    int w = a.o + a.n - size;
    if (w <= 0) {
        piece.n = 0;
        piece.o = 0;
        return true;
    }
    if (w >= a.n) return false;
    piece.o = 0;
    piece.n = w;
    moveWeights(piece.k, 0, a.k + (a.n - w), a.n - w, w);
    a.n -= w;
    return true;
}

inline bool cutLowAxis(const AxisRef& a, int size, const AxisRef& piece) {
    int w = -a.o;
    if (w <= 0) {
        piece.n = 0;
        piece.o = 0;
        return true;
    }
    if (w >= a.n) return false;
    piece.o = size - w;
    piece.n = w;
    moveWeights(piece.k, 0, a.k, 0, w);
    moveWeights(a.k, 0, a.k + w, w, a.n - w);
    a.n -= w;
    a.o = 0;
    return true;
}

inline void foldHighAxis(const AxisRef& a, int size, BorderMode mode) {
    int w = a.o + a.n - size;
    if (w <= 0 || a.n <= 0) return;
    if (w >= a.n) {
        // Every weight lies beyond the edge: all of it goes onto the edge texel.
        if (mode != m_black) {
            float s = 0;
            for (int i = 0; i < a.n; i++) s += a.k[i];
            a.k[0] = s;
            a.n = 1;
            a.o = size - 1;
        } else {
            a.n = 0;
            a.o = 0;
        }
        return;
    }
    if (mode != m_black) {
        float s = 0;
        for (int i = a.n - w; i < a.n; i++) s += a.k[i];
        a.k[a.n - w - 1] += s;
    }
    a.n -= w;
}

inline void foldLowAxis(const AxisRef& a, BorderMode mode) {
    int w = -a.o;
    if (w <= 0 || a.n <= 0) return;
    if (w >= a.n) {
        if (mode != m_black) {
            float s = 0;
            for (int i = 0; i < a.n; i++) s += a.k[i];
            a.k[0] = s;
            a.n = 1;
        } else {
            a.n = 0;
        }
        a.o = 0;
        return;
    }
    if (mode != m_black) {
        float s = 0;
        for (int i = 0; i < w; i++) s += a.k[i];
        a.k[w] += s;
    }
    moveWeights(a.k, 0, a.k + w, w, a.n - w);
    a.n -= w;
    a.o = 0;
}

inline void mirrorAxis(const AxisRef& a, int size) {
    a.o = size - a.o - a.n;
    std::reverse(a.k, a.k + std::max(a.n, 0));
}

// Sums pairs of weights that fall into one texel of the next coarser level.
inline void halveAxis(const AxisRef& a) {
    int src = 0, dst = 0;
    if (a.o & 1) {
        if (a.n > 0) a.k[dst++] = a.k[src++];
    }
    for (; src + 1 < a.n; src += 2) a.k[dst++] = a.k[src] + a.k[src + 1];
    if (src < a.n) a.k[dst++] = a.k[src];
    a.n = dst;
    a.o >>= 1;
}

inline void doubleAxis(const AxisRef& a) {
    int n = std::min(a.n, PtexSeparableKernel::kMaxWeights / 2);
    for (int i = n - 1; i >= 0; i--) {
        float h = a.k[i] / 2;
        a.k[2 * i] = h;
        a.k[2 * i + 1] = h;
    }
    a.n = 2 * std::max(n, 0);
    a.o *= 2;
}

// Cuts axis a (of size size) into the piece's axis pa; the other axis (o) is copied to po.
inline void cutAxis(PtexSeparableKernel& k, PtexSeparableKernel& p, const AxisRef& a,
                    const AxisRef& pa, int size, const AxisRef& o, const AxisRef& po, bool high) {
    p.ulog2 = k.ulog2, p.vlog2 = k.vlog2;
    if (high ? cutHighAxis(a, size, pa) : cutLowAxis(a, size, pa)) {
        po.o = o.o, po.n = o.n, p.rot = 0;
        moveWeights(po.k, 0, o.k, 0, o.n);
    } else {
        k.copyTo(p);
        pa.o += high ? -size : size;
        a.n = 0, a.o = 0;
    }
}

}  // namespace kernel_axis

inline void PtexSeparableKernel::copyTo(PtexSeparableKernel& k) const {
    k.ulog2 = ulog2, k.vlog2 = vlog2, k.u = u, k.v = v, k.uw = uw, k.vw = vw, k.rot = rot;
    kernel_axis::moveWeights(k.ku, 0, ku, 0, uw);
    kernel_axis::moveWeights(k.kv, 0, kv, 0, vw);
}

inline void PtexSeparableKernel::trim() {
    // Most kernels have no zero at either end of either axis: one test for all four ends.
    if (uw > 0 && vw > 0) {
        const Float4 ends = Float4::set(ku[0], ku[uw - 1], kv[0], kv[vw - 1]);
        if (!any(ends == Float4::zero())) return;
    }
    kernel_axis::trimAxis({u, uw, ku});
    kernel_axis::trimAxis({v, vw, kv});
}

__attribute__((noinline)) inline void PtexSeparableKernel::cutU(PtexSeparableKernel& p, bool high) {
    kernel_axis::cutAxis(*this, p, {u, uw, ku}, {p.u, p.uw, p.ku}, su(), {v, vw, kv},
                         {p.v, p.vw, p.kv}, high);
}

__attribute__((noinline)) inline void PtexSeparableKernel::cutV(PtexSeparableKernel& p, bool high) {
    kernel_axis::cutAxis(*this, p, {v, vw, kv}, {p.v, p.vw, p.kv}, sv(), {u, uw, ku},
                         {p.u, p.uw, p.ku}, high);
}

inline void PtexSeparableKernel::foldRight(BorderMode mode) {
    kernel_axis::foldHighAxis({u, uw, ku}, su(), mode);
}
inline void PtexSeparableKernel::foldLeft(BorderMode mode) {
    kernel_axis::foldLowAxis({u, uw, ku}, mode);
}
inline void PtexSeparableKernel::foldTop(BorderMode mode) {
    kernel_axis::foldHighAxis({v, vw, kv}, sv(), mode);
}
inline void PtexSeparableKernel::foldBottom(BorderMode mode) {
    kernel_axis::foldLowAxis({v, vw, kv}, mode);
}

inline void PtexSeparableKernel::mirrorU() {
    kernel_axis::mirrorAxis({u, uw, ku}, su());
}
inline void PtexSeparableKernel::mirrorV() {
    kernel_axis::mirrorAxis({v, vw, kv}, sv());
}

inline void PtexSeparableKernel::transpose() {
    std::swap(ulog2, vlog2);
    std::swap(u, v);
    kernel_axis::swapWeights(ku, kv, std::max(uw, vw));
    std::swap(uw, vw);
}

__attribute__((always_inline)) inline void PtexSeparableKernel::turn(int r) {
    r &= 3;
    switch (r) {
        case 0:
            return;
        case 1:
            mirrorU();
            transpose();
            break;
        case 2:
            mirrorU();
            mirrorV();
            break;
        case 3:
            mirrorV();
            transpose();
            break;
    }
    rot = (rot + r) & 3;
}

inline void PtexSeparableKernel::halveU() {
    kernel_axis::halveAxis({u, uw, ku});
    ulog2--;
}

inline void PtexSeparableKernel::halveV() {
    kernel_axis::halveAxis({v, vw, kv});
    vlog2--;
}

inline void PtexSeparableKernel::doubleU() {
    kernel_axis::doubleAxis({u, uw, ku});
    ulog2++;
}

inline void PtexSeparableKernel::doubleV() {
    kernel_axis::doubleAxis({v, vw, kv});
    vlog2++;
}

PTEX_NAMESPACE_END
