/*
 * Validates triangle corners, then builds one pointer per face into `origFaces`; the indices are
 * not copied, so that list must outlive the use of `faceCorners`.
 */
#include "mesh/OrigTriMesh.h"

namespace mesh {

void OrigTriMesh::build() {
    numFaces = 0;
    faceCorners.reset();
    if (numOrigFaces <= 0) return;
    if (!vertices || !origFaces) return;
    // Widened before multiplying, as three times a large face count can overflow 32 bits.
    if (static_cast<int64_t>(numOrigFaces) * 3 > numOrigFaceEntries_) return;
    const int64_t numCorners = static_cast<int64_t>(numOrigFaces) * 3;
    for (int64_t c = 0; c < numCorners; ++c) {
        if (origFaces[c] < 0 || origFaces[c] >= numVertices_) return;
    }
    faceCorners.reset(new int32_t*[numOrigFaces]);
    for (int32_t i = 0; i < numOrigFaces; ++i) faceCorners[i] = origFaces + 3 * i;
    numFaces = numOrigFaces;
}

}  // namespace mesh
