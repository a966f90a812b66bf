#pragma once
// Walking the texel slots of one face level under a triangle kernel piece, and summing their
// weighted values.

#include <Ptexture.h>

#include "PtexFaceAccess.h"
#include "PtexTriangleKernel.h"

PTEX_NAMESPACE_BEGIN

// Running sums of one evaluation; lives on the caller's stack.
struct PtexTriangleAccum {
    float* acc;   // nch channel sums
    float total;  // weight sum
    int firstchan;
    int nch;
    DataType dt;
    int pixelSize;  // bytes per texel
};

// One orientation's slots (the even triangles, or the odd ones seen through the reflection
// across the anti-diagonal) of a row-major grid with rows of rowlen slots.
struct PtexTriangleIterator {
    int rowlen;
    int rows;  // rows of the data walked
    float cu, cv;
    int iu1, iu2, iv1, iv2, iw1, iw2;
    float a, b, c;
    float wscale;

    bool valid() const { return iu2 > iu1 && iv2 > iv1 && iw2 > iw1; }

    // The even and odd iterators of a piece whose bounds are already clipped to the face,
    // at a level of 2^level slots per row.
    static void make(const PtexTriangleKernel& k, int level, PtexTriangleIterator& even,
                     PtexTriangleIterator& odd);

    // Weighs the slots of packed data (rowlen slots per row) into the sums.
    void run(const void* data, PtexTriangleAccum& sums) const;
    // Weighs the slots as if each held the one pixel value.
    void runConstant(const void* pixel, PtexTriangleAccum& sums) const;
    // Weighs the slots of tiled data (a grid of 2^level slots per row).
    void runTiled(const FaceAccess& fa, const TexelBlock& data, PtexTriangleAccum& sums) const;
};

PTEX_NAMESPACE_END
