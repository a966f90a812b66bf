#include "mesh/OrigTriMesh.h"

namespace vez::mesh {

void OrigTriMesh::build() {
    numFaces = 0;
    faceCorners.reset();
    if (numOrigFaces <= 0) return;
    if (!vertices || !origFaces) return;
    if (static_cast<int64_t>(numOrigFaces) * 3 > numOrigFaceEntries_) return;
    const int64_t numCorners = static_cast<int64_t>(numOrigFaces) * 3;
    for (int64_t c = 0; c < numCorners; ++c) {
        if (origFaces[c] < 0 || origFaces[c] >= numVertices_) return;
    }
    // Filled through locals: a store through the table could otherwise be taken to change the
    // members, which would then be read again for every face.
    int32_t* const corners = origFaces;
    const int32_t n = numOrigFaces;
    int32_t** table = new int32_t*[n];
    for (int32_t i = 0; i < n; ++i) table[i] = corners + 3 * static_cast<int64_t>(i);
    faceCorners.reset(table);
    numFaces = numOrigFaces;
}

}  // namespace vez::mesh
