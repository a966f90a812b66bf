#pragma once
// The triangle filter's kernel: a Gaussian over the footprint ellipse, cut off at 3.5 sigma,
// bounded by a box in (u, v, w), and the moves that carry it across a face edge.

#include <stdint.h>

#include <PtexVersion.h>

#include "filter/triangle/PtexTriangleLanes.h"

PTEX_NAMESPACE_BEGIN

struct PtexTriangleKernel {
    trilanes::Lanes lo, hi;  // box bounds (u1, v1, w1) and (u2, v2, w2), w = 1 - u - v
    trilanes::Lanes centre;  // (u, v); the other lanes are unused
    trilanes::Lanes abc;  // (A, B, C): A du^2 + B du dv + C dv^2, scaled so that 1 is the cut-off
    int level;            // mip level chosen from the footprint (not yet clamped to a face)

    // Builds the kernel for a centre (already clamped) and footprint on a face of
    // resolution 2^faceLog2.
    void build(float u, float v, float uw1, float vw1, float uw2, float vw2, float width,
               float blur, int faceLog2);

    // The coordinates (a lane mask) whose lower bound lies beyond the face's edge there.
    int below() const { return trilanes::less(lo, trilanes::splat(0.0f)) & trilanes::kUVW; }

    // Splits off the part beyond the edge where coordinate `along` (a lane mask of one of
    // u, v, w) is 0 into `beyond`, and carries it across that edge, e, into the neighbour that
    // meets it with its edge a. This kernel keeps the part on its side.
    void split(int along, int e, int a, PtexTriangleKernel& beyond) {
        using namespace trilanes;
        beyond.lo = lo;
        beyond.hi = zero(along, hi);
        beyond.centre = centre;
        beyond.abc = abc;
        beyond.level = level;
        lo = zero(along, lo);
        beyond.reorient(e, a);
    }

    // Carries a piece beyond edge e of its face into the neighbour that meets it with
    // edge a.
    void reorient(int e, int a);

    // Clips the box to the face: the lower bounds to 0, then each upper bound to 1 less the
    // other two lower ones. False when nothing is left.
    bool clip() {
        using namespace trilanes;
        lo = max(lo, splat(0.0f));
        // (v1 + w1, w1 + u1, u1 + v1)
        hi = min(hi, sub(splat(1.0f), add(rotate1(lo), rotate2(lo))));
        return (greater(hi, lo) & kUVW) == kUVW;
    }
};

PTEX_NAMESPACE_END
