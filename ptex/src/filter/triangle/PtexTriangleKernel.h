#pragma once
// The triangle filter's kernel: a Gaussian over the footprint ellipse, cut off at 3.5 sigma,
// bounded by a box in (u, v, w), and the moves that carry it across a face edge.

#include <stdint.h>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

struct PtexTriangleKernel {
    int8_t level;  // mip level chosen from the footprint (not yet clamped to a face)
    float u, v;    // centre
    float u1, u2;  // box bounds along u, v and w = 1 - u - v
    float v1, v2;
    float w1, w2;
    float A, B, C;  // A du^2 + B du dv + C dv^2, scaled so that 1 is the cut-off

    // Builds the kernel for a centre (already clamped) and footprint on a face of
    // resolution 2^faceLog2.
    void build(float u, float v, float uw1, float vw1, float uw2, float vw2, float width,
               float blur, int faceLog2);

    // Carries a piece beyond edge e of its face into the neighbour that meets it with
    // edge a.
    void reorient(int e, int a);
};

PTEX_NAMESPACE_END
