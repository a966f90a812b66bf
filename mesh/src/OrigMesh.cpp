#include "mesh/OrigMesh.h"

namespace mesh {

OrigMesh::~OrigMesh() = default;

bool OrigMesh::setOrigFacesDegree(double, LUtils::LorvoPluginParameter*) {
    return true;
}

bool OrigMesh::setVertices(double time, LUtils::LorvoPluginParameter* param) {
    return param && takeList(param->readVectorList(time), vertices, numVertices_);
}

bool OrigMesh::setOrigFaces(double time, LUtils::LorvoPluginParameter* param) {
    return param && takeList(param->readIntList(time), origFaces, numOrigFaceEntries_);
}

bool OrigMesh::setNumOrigFaces(double time, LUtils::LorvoPluginParameter* param) {
    int32_t* degrees = nullptr;
    return param && takeList(param->readIntList(time), degrees, numOrigFaces);
}

}  // namespace mesh
