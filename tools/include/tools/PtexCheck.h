#pragma once
// What ptex-info --check finds wrong in a Ptex file: adjacency that does not hold together,
// and a mesh in the metadata that does not fit the faces or gives other neighbours.

#include <Ptexture.h>

#include <string>
#include <vector>

namespace vez::tools {

struct CheckProblem {
    int face = -1;  // -1: about the file as a whole
    int edge = -1;  // -1: about the face as a whole
    std::string text;
    // "face 4 edge 0: <text>", "face 4: <text>" or "<text>"
    std::string line() const;
};

// Every edge that names a neighbour: the neighbour is a face, names this face back across the
// edge it is given, with this edge's id. Sub-faces: edges 1 and 2 lead to sub-faces, and a
// sub-face's edge 0 beside a face that is none may be named back only through the next
// sub-face (whose edge 3 that face names: the other half of the split edge). Triangle files
// hold no sub-faces and edge ids 0 to 2.
std::vector<CheckProblem> checkAdjacency(PtexTexture& texture);

// The mesh of "PtexFaceVertCounts", "PtexFaceVertIndices" and "PtexVertPositions": nothing
// when the file carries none; otherwise its problem (counts that do not fit the faces,
// indices out of range) or each face and edge whose neighbour the mesh gives otherwise.
std::vector<CheckProblem> checkMeshMetadata(PtexTexture& texture);

}  // namespace vez::tools
