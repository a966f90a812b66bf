#pragma once
// Where every Ptex face of a mesh lies in space, and how many texels it gets.

#include <vector>

#include "tools/PolyMesh.h"

namespace vez::tools {

// One Ptex face: a quad (corners at (u, v) = (0,0), (1,0), (1,1), (0,1)), a sub-face of a
// polygon (corner, edge midpoint, centre, edge midpoint) or a triangle (corners at (0,0),
// (1,0), (0,1)).
struct PtexFacePatch {
    Vec3 p[4];
    bool triangle = false;
    bool subface = false;
    int origFace = 0;  // the original face it belongs to
    int corner = 0;    // sub-face corner, 0 for whole faces

    // The point at (u, v): barycentric on a triangle, else on one of two planar halves.
    Vec3 at(float u, float v) const;
    // How at() moves along u and along v, on the half that holds (u, v).
    void derivatives(float u, float v, Vec3& dPdu, Vec3& dPdv) const;
    // Edge lengths along u and along v (each the mean of the two opposite sides).
    float lengthU() const;
    float lengthV() const;
};

// The patches in Ptex face order.
std::vector<PtexFacePatch> ptexFacePatches(const PolyMesh& mesh, Ptex::MeshType meshType);

// The centre of texel (x, y) of an nu x nv face in face coordinates; on a triangle face the
// lower-left half holds the even texel triangles, the upper-right half the odd ones reflected
// across the anti-diagonal.
void texelCentre(bool triangle, int x, int y, int nu, int nv, float& u, float& v);

// log2 texel counts for a patch with `density` texels per unit length, each clamped to
// [0, maxLog2]; a triangle gets the same count both ways.
void patchResolution(const PtexFacePatch& patch, float density, int maxLog2, int& ulog2,
                     int& vlog2);

}  // namespace vez::tools
