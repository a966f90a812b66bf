#pragma once
// Neighbour faces and edges of every Ptex face of a mesh, sub-faces included.
//
// Quad type: a quad is one Ptex face with edge e from corner e to corner e + 1; a polygon of
// n != 4 corners is n sub-faces, sub-face q at corner q with edge 0 on the first half of
// polygon edge q, edge 1 towards sub-face q + 1, edge 2 towards sub-face q - 1 and edge 3 on
// the second half of polygon edge q - 1. Triangle type: one Ptex face per triangle.

#include <string>
#include <vector>

#include "tools/PolyMesh.h"

namespace vez::tools {

struct PtexFaceLinks {
    int adjFaces[4] = {-1, -1, -1, -1};
    int adjEdges[4] = {0, 0, 0, 0};
    bool subface = false;
};

struct PtexAdjacency {
    std::vector<PtexFaceLinks> faces;   // indexed by Ptex face id
    std::vector<int> firstPtexFace;     // per original face
    std::vector<std::string> problems;  // edges that could not be connected, with the reason
};

// The mesh must pass checkMesh; the triangle type needs an all-triangle mesh.
PtexAdjacency computeAdjacency(const PolyMesh& mesh, Ptex::MeshType meshType);

}  // namespace vez::tools
