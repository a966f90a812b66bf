#pragma once
// A hit on a render triangle turned into a Ptex face id, face coordinates and footprint.

#include <cstdint>

#include <lorvo/LorvoTypes.h>
#include <mesh/OrigMesh.h>

namespace vez::sampling {

struct FaceSample {
    int32_t faceId = 0;
    float u = 0.0f, v = 0.0f;
    float uw1 = 0.0f, vw1 = 0.0f;  // footprint of one pixel step in x
    float uw2 = 0.0f, vw2 = 0.0f;  // footprint of one pixel step in y
};

struct PlanarCoords {
    float s = 0.0f, t = 0.0f;
};

// (s, t) with d = s*e1 + t*e2, solved in the coordinate plane where the frame has the
// largest |det| (ties keep the order (x, y), (y, z), (z, x)). A frame with no usable plane
// (largest |det| 0 or not finite) gives (0, 0); `solved`, when given, says which case held.
PlanarCoords solvePlanar(const LUtils::Vector3& e1, const LUtils::Vector3& e2,
                         const LUtils::Vector3& d, bool* solved = nullptr);
// Edges count as inside; a degenerate triangle or a coordinate that is not a number does not.
bool insideTriangle(const LUtils::Vector3& p, const LUtils::Vector3& a, const LUtils::Vector3& b,
                    const LUtils::Vector3& c);
// The quad split along q0-q2.
bool insideQuad(const LUtils::Vector3& p, const LUtils::Vector3& q0, const LUtils::Vector3& q1,
                const LUtils::Vector3& q2, const LUtils::Vector3& q3);
// Orthogonal projection of d onto the plane with normal n; d itself for a zero normal.
LUtils::Vector3 projectOntoPlane(const LUtils::Vector3& d, const LUtils::Vector3& n);

// The Ptex face, (u, v) and (when `footprint`) the footprint of a hit at `point` on render
// face `face` (0 <= face < mesh.numFaces; `faces` holds three corners per render face).
// A meshType of Ptex::mt_quad reads an OrigPolyMesh as quads; every other value, or an
// OrigTriMesh, as triangles.
// Values that come out not finite (degenerate or non-finite geometry) are answered as 0.
FaceSample mapToFace(const mesh::OrigMesh& mesh, const int32_t* faces, int32_t meshType,
                     int32_t face, const LUtils::Vector3& point, const LUtils::Vector3& dPdx,
                     const LUtils::Vector3& dPdy, bool footprint);

}  // namespace vez::sampling
