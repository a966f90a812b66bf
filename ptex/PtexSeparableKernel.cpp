/*
 * Moves a separable kernel over face edges and between resolutions by editing only its origin,
 * weight counts and two weight arrays. Each operation is written once for a single axis and
 * applied to u or v through AxisRef. Cuts hand the overhanging weights to a neighbour's kernel,
 * folds put them back on the edge texel, and turn() combines mirrors with a transpose. Resolution
 * changes keep origin, weights and log2 size in step, so su() and sv() must be read on the right
 * side of each change.
 */
#include "PtexSeparableKernel.h"

PTEX_NAMESPACE_BEGIN

namespace {

// One axis of a kernel: origin, weight count and weights.
struct AxisRef {
    // The references and the pointer lead into the kernel itself, so the helpers change it in
    // place.
    int& o;
    int& n;
    float* k;
};

void trimAxis(const AxisRef& a) {
    // Origin 3 with weights 0, 0, a, b, 0 becomes origin 5 with a, b. If all weights are zero the
    // count ends at 0.
    int first = 0;
    while (first < a.n && a.k[first] == 0) first++;
    if (first > 0) {
        for (int i = first; i < a.n; i++) a.k[i - first] = a.k[i];
        a.n -= first;
        a.o += first;
    }
    while (a.n > 0 && a.k[a.n - 1] == 0) a.n--;
}

// Moves the weights beyond the high edge (o + n > size) into piece; returns false when every
// weight lies beyond, in which case the caller copies the whole kernel.
bool cutHighAxis(const AxisRef& a, int size, const AxisRef& piece) {
    // w is the number of weights past the edge. With size 8, origin 6 and 4 weights, w is 2: the
    // last two go to the piece at origin 0 and two stay.
    int w = a.o + a.n - size;
    if (w <= 0) {
        piece.n = 0;
        piece.o = 0;
        return true;
    }
    // Nothing has been changed at this point, so the caller can still copy the intact kernel.
    if (w >= a.n) return false;
    piece.o = 0;
    piece.n = w;
    for (int i = 0; i < w; i++) piece.k[i] = a.k[a.n - w + i];
    a.n -= w;
    return true;
}

bool cutLowAxis(const AxisRef& a, int size, const AxisRef& piece) {
    int w = -a.o;
    if (w <= 0) {
        piece.n = 0;
        piece.o = 0;
        return true;
    }
    if (w >= a.n) return false;
    // The piece ends at the neighbour's high edge. With size 8, origin -2 and 5 weights, it gets
    // two weights at origin 6, and the other three move down to origin 0.
    piece.o = size - w;
    piece.n = w;
    for (int i = 0; i < w; i++) piece.k[i] = a.k[i];
    for (int i = w; i < a.n; i++) a.k[i - w] = a.k[i];
    a.n -= w;
    a.o = 0;
    return true;
}

void foldHighAxis(const AxisRef& a, int size, int mode) {
    int w = a.o + a.n - size;
    if (w <= 0 || a.n <= 0) return;
    if (w >= a.n) {
        // Every weight lies beyond the edge: all of it goes onto the edge texel.
        if (mode != kb_black) {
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
    // Any mode but kb_black keeps the sum. Size 8, origin 6 and weights 1, 2, 3, 4 fold to 1, 9;
    // in black mode 1, 2 remain.
    if (mode != kb_black) {
        float s = 0;
        for (int i = a.n - w; i < a.n; i++) s += a.k[i];
        a.k[a.n - w - 1] += s;
    }
    a.n -= w;
}

void foldLowAxis(const AxisRef& a, int mode) {
    int w = -a.o;
    if (w <= 0 || a.n <= 0) return;
    if (w >= a.n) {
        if (mode != kb_black) {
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
    if (mode != kb_black) {
        float s = 0;
        for (int i = 0; i < w; i++) s += a.k[i];
        // Must come before the shift below, which overwrites the low weights. Origin -2 with 1, 2,
        // 3, 4 folds to 6, 4 at origin 0.
        a.k[w] += s;
    }
    for (int i = w; i < a.n; i++) a.k[i - w] = a.k[i];
    a.n -= w;
    a.o = 0;
}

void mirrorAxis(const AxisRef& a, int size) {
    // With size 8, three weights on texels 1 to 3 move to texels 4 to 6, so the new origin is 8 -
    // 1 - 3 = 4.
    a.o = size - a.o - a.n;
    std::reverse(a.k, a.k + std::max(a.n, 0));
}

// Sums pairs of weights that fall into one texel of the next coarser level.
void halveAxis(const AxisRef& a) {
    int src = 0, dst = 0;
    // At an odd origin the first texel is the upper half of its coarse texel and has no partner.
    // Origin 3 with a, b, c, d becomes origin 1 with a, b + c, d.
    if (a.o & 1) {
        if (a.n > 0) a.k[dst++] = a.k[src++];
    }
    for (; src + 1 < a.n; src += 2) a.k[dst++] = a.k[src] + a.k[src + 1];
    if (src < a.n) a.k[dst++] = a.k[src];
    a.n = dst;
    a.o >>= 1;
}

void doubleAxis(const AxisRef& a) {
    int n = std::min(a.n, PtexSeparableKernel::kMaxWeights / 2);
    // Runs downwards because the result is written over the input; going up would overwrite
    // weights not yet read. Each weight is split in two equal halves, which keeps the sum.
    for (int i = n - 1; i >= 0; i--) {
        float h = a.k[i] / 2;
        a.k[2 * i] = h;
        a.k[2 * i + 1] = h;
    }
    a.n = 2 * std::max(n, 0);
    a.o *= 2;
}

}  // namespace

void PtexSeparableKernel::trim() {
    trimAxis({u, uw, ku});
    trimAxis({v, vw, kv});
}

void PtexSeparableKernel::cutU(PtexSeparableKernel& p, bool high) {
    p.ulog2 = ulog2, p.vlog2 = vlog2;
    AxisRef a{u, uw, ku}, pa{p.u, p.uw, p.ku};
    if (high ? cutHighAxis(a, su(), pa) : cutLowAxis(a, su(), pa)) {
        p.v = v, p.vw = vw, p.rot = 0;
        for (int i = 0; i < vw; i++) p.kv[i] = kv[i];
    } else {
        // All weights lie in the neighbour, so the whole kernel moves by one face width and this
        // one is left empty. With su() 8 and a high cut, origin 9 becomes 1.
        copyTo(p);
        p.u += high ? -su() : su();
        clearU();
    }
}

void PtexSeparableKernel::cutV(PtexSeparableKernel& p, bool high) {
    p.ulog2 = ulog2, p.vlog2 = vlog2;
    AxisRef a{v, vw, kv}, pa{p.v, p.vw, p.kv};
    if (high ? cutHighAxis(a, sv(), pa) : cutLowAxis(a, sv(), pa)) {
        p.u = u, p.uw = uw, p.rot = 0;
        for (int i = 0; i < uw; i++) p.ku[i] = ku[i];
    } else {
        copyTo(p);
        p.v += high ? -sv() : sv();
        clearV();
    }
}

void PtexSeparableKernel::foldRight(int mode) {
    foldHighAxis({u, uw, ku}, su(), mode);
}
void PtexSeparableKernel::foldLeft(int mode) {
    foldLowAxis({u, uw, ku}, mode);
}
void PtexSeparableKernel::foldTop(int mode) {
    foldHighAxis({v, vw, kv}, sv(), mode);
}
void PtexSeparableKernel::foldBottom(int mode) {
    foldLowAxis({v, vw, kv}, mode);
}

void PtexSeparableKernel::mirrorU() {
    mirrorAxis({u, uw, ku}, su());
}
void PtexSeparableKernel::mirrorV() {
    mirrorAxis({v, vw, kv}, sv());
}

void PtexSeparableKernel::transpose() {
    std::swap(ulog2, vlog2);
    std::swap(u, v);
    // Uses the larger count so that the longer array is carried over whole: with 3 and 5 weights,
    // five pairs are swapped.
    int n = std::max(std::max(uw, vw), 0);
    for (int i = 0; i < n; i++) std::swap(ku[i], kv[i]);
    std::swap(uw, vw);
}

void PtexSeparableKernel::turn(int r) {
    // The mask also maps negative turns, so -1 becomes 3. On an 8x8 face one turn takes texel (1,
    // 2) to (2, 6), and three turns take (2, 6) back to (1, 2). The mirror comes before the
    // transpose because it needs the size of the axis as it was.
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

void PtexSeparableKernel::halveU() {
    halveAxis({u, uw, ku});
    ulog2--;
}

void PtexSeparableKernel::halveV() {
    halveAxis({v, vw, kv});
    vlog2--;
}

void PtexSeparableKernel::doubleU() {
    doubleAxis({u, uw, ku});
    ulog2++;
}

void PtexSeparableKernel::doubleV() {
    doubleAxis({v, vw, kv});
    vlog2++;
}

bool PtexSeparableKernel::toSubface(int e) {
    // An axis one texel wide cannot be split into subfaces, so it is doubled first. Lowering the
    // log2 size afterwards leaves the texels as they are and halves the face they are counted in.
    // At (3, 3) with e = 0, origin (5, 6) is past hu = 4, so the result is the secondary subface
    // at (1, 2).
    if (ulog2 <= 0) doubleU();
    if (vlog2 <= 0) doubleV();
    if (ulog2 > 0) ulog2--;
    if (vlog2 > 0) vlog2--;
    int hu = su(), hv = sv();
    bool primary = false;
    switch (e & 3) {
        case 0:
            primary = u < hu;
            v -= hv;
            if (!primary) u -= hu;
            break;
        case 1:
            primary = v < hv;
            if (!primary) v -= hv;
            break;
        case 2:
            primary = u >= hu;
            if (primary) u -= hu;
            break;
        case 3:
            primary = v >= hv;
            u -= hu;
            if (primary) v -= hv;
            break;
    }
    return primary;
}

void PtexSeparableKernel::toMainface(int e) {
    // Adds back the shift toSubface() takes off for the primary subface of the same e. The sizes
    // are still the subface's, so this must precede the increments: at (2, 2) with e = 3, origin
    // (1, 1) becomes (5, 5) on an 8x8 face.
    switch (e & 3) {
        case 0:
            v += sv();
            break;
        case 1:
            break;
        case 2:
            u += su();
            break;
        case 3:
            u += su();
            v += sv();
            break;
    }
    ulog2++;
    vlog2++;
}

float PtexSeparableKernel::symmetrize(float w0) {
    while (ulog2 > vlog2) halveU();
    while (vlog2 > ulog2) halveV();
    int m = std::max(std::min(uw, vw), 0);
    uw = vw = m;
    float s = 0;
    for (int i = 0; i < m; i++) {
        // Both axes get the same sum, so the new weight is s * s. Weights .5, .5 and .25, .25 give
        // .75, .75 on each axis and nw = 2.25.
        float c = ku[i] + kv[i];
        ku[i] = kv[i] = c;
        s += c;
    }
    float nw = s * s;
    // The kernel is never scaled up: with nw = 2.25, w0 = 9 returns 2.25 and w0 = -9 flips the
    // sign and returns -2.25. For w0 = .5, scaling ku alone by q makes the product exactly w0. A
    // zero nw skips the division.
    float q = (nw == 0) ? 1 : w0 / nw;
    if (q >= 1) return nw;
    if (q < -1) {
        for (int i = 0; i < m; i++) ku[i] = -ku[i];
        return -nw;
    }
    for (int i = 0; i < m; i++) ku[i] *= q;
    return w0;
}

PTEX_NAMESPACE_END
