/*
 * Loads the mesh's lists at the given time; the derived meshes' build reads what the setters
 * stored, so they run first.
 */
#include "mesh/OrigMesh.h"

namespace vez::mesh {

OrigMesh::~OrigMesh() = default;

bool OrigMesh::setOrigFacesDegree(double, LUtils::LorvoPluginParameter*) {
    return true;
}

bool OrigMesh::setVertices(double time, LUtils::LorvoPluginParameter* param) {
    if (!param) return false;
    keepList(param->readVectorList(time), verticesList_, vertices, numVertices_);
    return true;
}

bool OrigMesh::setOrigFaces(double time, LUtils::LorvoPluginParameter* param) {
    if (!param) return false;
    keepList(param->readIntList(time), origFacesList_, origFaces, numOrigFaceEntries_);
    return true;
}

bool OrigMesh::setNumOrigFaces(double time, LUtils::LorvoPluginParameter* param) {
    if (!param) return false;
    // The face count is the list's length, not a value in it: a list of 4, 3, 5 gives 3 faces.
    const LUtils::LorvoListRef<int32_t> degrees(param->readIntList(time));
    numOrigFaces = degrees.elements() ? degrees.count() : 0;
    return true;
}

}  // namespace vez::mesh
