// Mesh lists: arbitrary "vertices", "origFaces", "origFacesDegree" and "faces" with a mesh
// type, built, then mapped and shaded at arbitrary render faces and points.
//
// Input layout (missing bytes read as 0):
//   flags (bit 0 triangle mesh, bit 1 reverse_vertices, bit 2 footprint),
//   counts of vertices, corners, degrees and "faces" entries (one byte each),
//   vertices as three signed bytes each (-128 is NaN, 127 infinity, else value / 8),
//   corners, degrees and "faces" as signed bytes,
//   then hits of seven signed bytes: render face, point x y z, dPdx x y z scaled alike.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <lorvo/LorvoParameter.h>
#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>
#include <sampling/FaceMapping.h>
#include <sampling/Shading.h>

#include "FakePtex.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size, pos = 0;
    int8_t next() { return pos < size ? static_cast<int8_t>(data[pos++]) : 0; }
    uint8_t nextUnsigned() { return pos < size ? data[pos++] : 0; }
    bool done() const { return pos >= size; }
    float coordinate() {
        const int8_t b = next();
        if (b == -128) return std::nanf("");
        if (b == 127) return INFINITY;
        return float(b) / 8.0f;
    }
    LUtils::Vector3 vector() {
        const float x = coordinate(), y = coordinate();
        return LUtils::Vector3(x, y, coordinate());
    }
};

std::vector<int32_t> intList(Bytes& in, int count) {
    std::vector<int32_t> v;
    for (int i = 0; i < count; ++i) v.push_back(in.next());
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const uint8_t flags = in.nextUnsigned();
    const int numVertices = in.nextUnsigned(), numCorners = in.nextUnsigned(),
              numDegrees = in.nextUnsigned(), numFaceEntries = in.nextUnsigned();
    std::vector<LUtils::Vector3> vertices;
    for (int i = 0; i < numVertices; ++i) vertices.push_back(in.vector());
    const std::vector<int32_t> corners = intList(in, numCorners);
    const std::vector<int32_t> degrees = intList(in, numDegrees);
    const std::vector<int32_t> faces = intList(in, numFaceEntries);

    LUtils::LorvoParameter pVertices("vertices", LUtils::kLorvoParamVectorList, 0);
    LUtils::LorvoParameter pCorners("origFaces", LUtils::kLorvoParamIntList, 0);
    LUtils::LorvoParameter pDegrees("origFacesDegree", LUtils::kLorvoParamIntList, 0);
    pVertices.setVectorList(vertices.data(), numVertices);
    pCorners.setIntList(corners.data(), numCorners);
    pDegrees.setIntList(degrees.data(), numDegrees);

    const bool triangles = flags & 1;
    vez::mesh::OrigTriMesh tri;
    vez::mesh::OrigPolyMesh poly;
    vez::mesh::OrigMesh& m = triangles ? static_cast<vez::mesh::OrigMesh&>(tri) : poly;
    if (!m.setVertices(0.0, &pVertices) || !m.setOrigFaces(0.0, &pCorners) ||
        !m.setOrigFacesDegree(0.0, &pDegrees) || !m.setNumOrigFaces(0.0, &pDegrees)) {
        return 0;
    }
    m.reverseVertices = (flags >> 1) & 1;
    m.build();

    vez::test::FakeTexture texture;
    texture.mesh = triangles ? Ptex::mt_triangle : Ptex::mt_quad;
    texture.faces = triangles ? m.numFaces : poly.numPtexFaces();
    vez::test::FakeFilter filter;
    vez::test::FakeSpace space;
    vez::test::FakeHitObject hitObject(&space);
    vez::sampling::ShadingState state;
    vez::sampling::ShadingFrame frame;
    frame.texture = &texture;
    frame.filter = &filter;
    frame.mesh = &m;
    frame.faces = faces.data();
    frame.numFacesEntries = numFaceEntries;
    state.filterType = (flags >> 2) & 1;

    while (!in.done()) {
        const int32_t face = in.next();
        const LUtils::Vector3 point = in.vector(), dPdx = in.vector();
        // The mapping as the shading calls it: a render face of the mesh with its corners.
        if (face >= 0 && face < m.numFaces && 3 * face + 3 <= numFaceEntries) {
            const vez::sampling::FaceSample s = vez::sampling::mapToFace(
                m, faces.data(), texture.mesh, face, point, dPdx, point, state.filterType != 0);
            if (!std::isfinite(s.u) || !std::isfinite(s.v) || !std::isfinite(s.uw1) ||
                !std::isfinite(s.vw2) || s.faceId < 0 || s.faceId >= texture.faces) {
                __builtin_trap();
            }
        }
        LUtils::ShadingContext ctx;
        ctx.rayOrigin = point;
        ctx.hitObject = &hitObject;
        ctx.hitFace = face;
        ctx.dPdx = dPdx;
        vez::sampling::evaluateColor(state, frame, ctx);
    }
    return 0;
}
