#pragma once
// Builds the separable kernel of each filter type from a position, a footprint and the face
// resolution. All arithmetic is single precision in a fixed order, so the integer decisions
// (extents, level choice, trimming) are reproducible.

#include "filter/quad/PtexSeparableKernel.h"

PTEX_NAMESPACE_BEGIN

enum KernelShape {
    ks_box,       // area overlap with the texel intervals
    ks_bilinear,  // tent over the two nearest texel centres
    ks_gaussian,  // width-4 Gaussian
    ks_bicubic,   // width-4 bicubic with a sharpness
};

class PtexKernelBuilder {
public:
    PtexKernelBuilder(KernelShape shape, bool lerp, float sharpness);

    // Fills k (resolution, origin, weights; rot 0) for the point (u, v) with footprint widths
    // (uw, vw) on a face of resolution (ulog2, vlog2). The widths must already include width and
    // blur. Returns the kernel's weight, (sum of ku) * (sum of kv).
    float build(PtexSeparableKernel& k, float u, float v, float uw, float vw, int ulog2,
                int vlog2) const;

    KernelShape shape() const { return _shape; }

private:
    __attribute__((noinline)) float buildBox(PtexSeparableKernel& k, float u, float v, float uw,
                                             float vw, int ulog2, int vlog2) const;
    __attribute__((noinline)) float buildBilinear(PtexSeparableKernel& k, float u, float v,
                                                  float uw, float vw, int ulog2, int vlog2) const;
    __attribute__((noinline)) float buildGaussian(PtexSeparableKernel& k, float u, float v,
                                                  float uw, float vw, int ulog2, int vlog2) const;
    __attribute__((noinline)) float buildBicubic(PtexSeparableKernel& k, float u, float v, float uw,
                                                 float vw, int ulog2, int vlog2) const;

    KernelShape _shape;
    bool _lerp;
    alignas(16) float _c4[7][4];  // bicubic coefficients, each in four lanes
};

PTEX_NAMESPACE_END
