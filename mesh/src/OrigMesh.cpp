#include "mesh/OrigMesh.h"

namespace mesh {

OrigMesh::~OrigMesh() = default;

bool OrigMesh::setOrigFacesDegree(double, LUtils::LorvoPluginParameter*) {
    return true;
}

bool OrigMesh::setVertices(double time, LUtils::LorvoPluginParameter* param) {
    if (!param) return false;
    LUtils::LorvoVectorList list = param->readVectorList(time);
    vertices = list.elements;
    numVertices_ = list.elements ? list.count : 0;
    list.release();
    return true;
}

bool OrigMesh::setOrigFaces(double time, LUtils::LorvoPluginParameter* param) {
    if (!param) return false;
    LUtils::LorvoIntList list = param->readIntList(time);
    origFaces = list.elements;
    numOrigFaceEntries_ = list.elements ? list.count : 0;
    list.release();
    return true;
}

bool OrigMesh::setNumOrigFaces(double time, LUtils::LorvoPluginParameter* param) {
    if (!param) return false;
    LUtils::LorvoIntList list = param->readIntList(time);
    numOrigFaces = list.count;
    list.release();
    return true;
}

}  // namespace mesh
