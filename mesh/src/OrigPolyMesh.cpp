#include "mesh/OrigPolyMesh.h"

#include <algorithm>
#include <limits>

namespace vez::mesh {

bool OrigPolyMesh::setOrigFacesDegree(double time, LUtils::LorvoPluginParameter* param) {
    if (!param) return false;
    keepList(param->readIntList(time), degreesList_, origFacesDegree, numDegreeEntries_);
    return true;
}

void OrigPolyMesh::discardTables() {
    faceToOrigFace.reset();
    polyFaces.reset();
    numFaces = 0;
    numPtexFaces_ = 0;
}

void OrigPolyMesh::build() {
    discardTables();
    if (numOrigFaces <= 0) return;
    if (!vertices || !origFaces || !origFacesDegree || numOrigFaces > numDegreeEntries_) return;

    constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
    // Valid faces have at least 3 corners each inside "origFaces", so their render faces
    // number at most (corner entries - 2 * faces); a mesh that claims more is rejected below.
    const int64_t maxRenderFaces =
        std::min<int64_t>(int64_t(numOrigFaceEntries_) - 2 * int64_t(numOrigFaces), kMaxCount);
    if (maxRenderFaces < numOrigFaces) return;
    // Not zeroed: the pass below writes every entry that is later read. Each record keeps its
    // centre inline: a block of centres beside them was 12 MB more to fault in at a million
    // faces, for nothing the records lacked.
    polyFaces.reset(new OrigPolyFace[numOrigFaces]);
    faceToOrigFace.reset(new int32_t[maxRenderFaces]);
    // Records, centres, the render face map and Ptex numbering in one pass; every count and
    // index is checked before it is used.
    int64_t c = 0;
    int64_t renderFaces = 0;
    int64_t ptexId = 0;
    for (int32_t i = 0; i < numOrigFaces; ++i) {
        const int32_t degree = origFacesDegree[i];
        if (degree < 3 || c + degree > numOrigFaceEntries_) return discardTables();
        OrigPolyFace& face = polyFaces[i];
        face.corners = origFaces + c;
        LUtils::Vector3 sum(0.0f, 0.0f, 0.0f);
        for (int32_t k = 0; k < degree; ++k, ++c) {
            const int32_t v = origFaces[c];
            if (v < 0 || v >= numVertices_) return discardTables();
            sum.x += vertices[v].x;
            sum.y += vertices[v].y;
            sum.z += vertices[v].z;
        }
        const float d = static_cast<float>(degree);
        face.setCenter(LUtils::Vector3(sum.x / d, sum.y / d, sum.z / d));
        face.firstPtexFace = static_cast<int32_t>(ptexId);
        if (renderFaces + degree - 2 > maxRenderFaces) return discardTables();
        for (int32_t k = 2; k < degree; ++k) faceToOrigFace[renderFaces++] = i;
        ptexId += degree == 4 ? 1 : degree;
        if (ptexId > kMaxCount) return discardTables();
    }
    numFaces = static_cast<int32_t>(renderFaces);
    numPtexFaces_ = static_cast<int32_t>(ptexId);
}

}  // namespace vez::mesh
