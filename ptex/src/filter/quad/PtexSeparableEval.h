#pragma once
// Working state of one separable filter evaluation. It lives on the caller's stack, so one filter
// object can be evaluated by many threads at once.

#include <Ptexture.h>

#include <algorithm>

#include "filter/common/PtexFaceAccess.h"
#include "filter/quad/PtexLanes.h"
#include "filter/quad/PtexSeparableKernel.h"

PTEX_NAMESPACE_BEGIN

struct PtexSeparableEval;

// A rectangle of kernel weights (indices into ku and kv) lying on one block of texels whose
// first texel is (du, dv) of the kernel's grid; the block has rows rows.
struct KernelWindow {
    int i0, i1, j0, j1;
    int du, dv;
    int rows;
};

// Adds the kernel's weighted texels of face f (whose info is fi) to acc; the kernel is consumed.
using ApplyFn = void (*)(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi);

// The application of pieces for a data type and a channel count (any count past four: the
// routine for any count).
// Five routines for a data type: by channel count 1 to 4, then any other (null for a type
// the filter does not know).
const ApplyFn* applyTableFor(DataType dt);

struct PtexSeparableEval {
    const FaceAccess* fa = nullptr;
    int numFaces = 0;
    int nchan = 0;      // channels per pixel of the texture
    int firstchan = 0;  // first channel read
    int n = 0;          // channels accumulated
    BorderMode uMode = m_clamp, vMode = m_clamp;
    bool tanvec = false;
    bool noedgeblend = false;
    ApplyFn apply = nullptr;  // for the data type and the channels read
    // acc and scratch lie in one buffer of 3n floats, a LaneArray when n <= 4: sums of up to
    // four channels are read and written as one group.
    float* acc = nullptr;      // n sums
    float* scratch = nullptr;  // 2n floats for row sums and rotated pieces
    float weight = 0;          // total kernel weight; corners may change it
    int depth = 0;             // nesting of face crossings, bounded on damaged meshes

    const FaceInfo& faceInfo(int f) const { return fa->faceInfo(f); }
    // Neighbour across edge e, or -1 when there is none or the id is not a face.
    int adjface(const FaceInfo& fi, int e) const {
        int g = fi.adjface(e);
        return (g >= 0 && g < numFaces) ? g : -1;
    }
    bool isSubface(int f) const { return faceInfo(f).isSubface(); }
};

// Zeroes sums[0..n) of the buffer behind acc, up to four by one store (what lies past n is
// scratch, written before it is read).
inline void zeroSums(float* sums, int n) {
    if (n <= 4) {
        Float4::zero().store(sums);
        return;
    }
    std::fill(sums, sums + n, 0.0f);
}

// Adds the kernel's weighted texels of face f (whose info is fi) to acc; the kernel is consumed.
inline void applyKernel(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi) {
    st.apply(st, k, f, fi);
}

// Distributes the kernel, placed on face f, over f and its neighbours (the kernel is consumed).
void splitApply(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi);

PTEX_NAMESPACE_END
