#include "mesh/OrigPolyMesh.h"

#include <limits>

namespace mesh {

OrigPolyMesh::~OrigPolyMesh() {
    discardTables();
}

bool OrigPolyMesh::setOrigFacesDegree(double time, LUtils::LorvoPluginParameter* param) {
    if (!param) return false;
    LUtils::LorvoIntList list = param->readIntList(time);
    origFacesDegree = list.elements;
    numDegreeEntries_ = list.elements ? list.count : 0;
    list.release();
    return true;
}

void OrigPolyMesh::discardTables() {
    delete[] faceToOrigFace;
    faceToOrigFace = nullptr;
    delete[] polyFaces;
    polyFaces = nullptr;
    numFaces = 0;
    numPtexFaces_ = 0;
}

void OrigPolyMesh::build() {
    discardTables();
    if (numOrigFaces <= 0) return;
    if (!vertices || !origFaces || !origFacesDegree || numOrigFaces > numDegreeEntries_) return;

    constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
    polyFaces = new OrigPolyFace[numOrigFaces];
    // Records, centres and Ptex numbering in one pass; every count and index is checked
    // before it is used.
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
        renderFaces += degree - 2;
        ptexId += degree == 4 ? 1 : degree;
        if (renderFaces > kMaxCount || ptexId > kMaxCount) return discardTables();
    }

    faceToOrigFace = new int32_t[renderFaces];
    int64_t r = 0;
    for (int32_t i = 0; i < numOrigFaces; ++i) {
        for (int32_t k = 2; k < origFacesDegree[i]; ++k) faceToOrigFace[r++] = i;
    }
    numFaces = static_cast<int32_t>(renderFaces);
    numPtexFaces_ = static_cast<int32_t>(ptexId);
}

}  // namespace mesh
