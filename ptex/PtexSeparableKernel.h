#pragma once
// A separable filter kernel over one face's texel grid, and the operations that move it across
// face edges: cuts, folds, flips, level changes and the subface conversions.

#include <algorithm>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

enum KernelBorder { kb_clamp = 0, kb_black = 1, kb_periodic = 2 };

struct PtexSeparableKernel {
    // No kernel builder makes more than 10 weights per axis; doubling a small kernel can at
    // most double that. Operations that would exceed the capacity drop weights instead.
    static constexpr int kMaxWeights = 32;

    int ulog2 = 0, vlog2 = 0;  // kernel resolution
    int u = 0, v = 0;          // origin (first texel), may be outside the face
    int uw = 0, vw = 0;        // number of weights per axis
    int rot = 0;               // quarter turns applied since the kernel was cut
    float ku[kMaxWeights];
    float kv[kMaxWeights];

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
    void foldRight(int mode);
    void foldLeft(int mode);
    void foldTop(int mode);
    void foldBottom(int mode);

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
    void copyTo(PtexSeparableKernel& k) const {
        k.ulog2 = ulog2, k.vlog2 = vlog2, k.u = u, k.v = v, k.uw = uw, k.vw = vw, k.rot = rot;
        for (int i = 0; i < uw; i++) k.ku[i] = ku[i];
        for (int i = 0; i < vw; i++) k.kv[i] = kv[i];
    }

    // Removes all weights of one axis (the kernel becomes empty).
    void clearU() { uw = 0, u = 0; }
    void clearV() { vw = 0, v = 0; }

private:
    void cutU(PtexSeparableKernel& piece, bool high);
    void cutV(PtexSeparableKernel& piece, bool high);
};

PTEX_NAMESPACE_END
