#pragma once
// Neighbour faces and edges of every Ptex face of a mesh, sub-faces included.
//
// Quad type: a quad is one Ptex face with edge e from corner e to corner e + 1; a polygon of
// n != 4 corners is n sub-faces, sub-face q at corner q with edge 0 on the first half of
// polygon edge q, edge 1 towards sub-face q + 1, edge 2 towards sub-face q - 1 and edge 3 on
// the second half of polygon edge q - 1. Triangle type: one Ptex face per triangle.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/PolyMesh.h"

namespace vez::tools {

// What a mesh does not allow, counted by kind with the places of the first few: a mesh with
// a problem at every face makes a few lines, not one per face.
class MeshProblems {
public:
    static constexpr size_t kPlacesKept = 5;
    struct Kind {
        const char* one;   // "degenerate edge (both ends one vertex), left open"
        const char* many;  // the same in the plural
    };
    void add(const Kind& kind, std::string place);
    bool empty() const { return kinds_.empty(); }
    // One line per kind, in the order first met: "3 degenerate edges (...): face 0 edge 1
    // (vertex 4), face 2 edge 3 (vertex 7), face 9 edge 0 (vertex 1)", "..." past the places
    // kept.
    std::vector<std::string> lines() const;

private:
    struct Count {
        const Kind* kind;
        int64_t count;
        std::vector<std::string> places;
    };
    std::vector<Count> kinds_;
};

struct PtexFaceLinks {
    int adjFaces[4] = {-1, -1, -1, -1};
    int adjEdges[4] = {0, 0, 0, 0};
    bool subface = false;
};

struct PtexAdjacency {
    std::vector<PtexFaceLinks> faces;  // indexed by Ptex face id
    std::vector<int> firstPtexFace;    // per original face
    MeshProblems problems;             // edges that could not be connected
};

// The mesh must pass checkMesh; the triangle type needs an all-triangle mesh.
PtexAdjacency computeAdjacency(const PolyMesh& mesh, Ptex::MeshType meshType);

}  // namespace vez::tools
