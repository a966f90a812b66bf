#pragma once
// A polygon mesh as the tools keep it: vertex positions and original faces in face order.

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/Vec3.h"

namespace vez::tools {

struct PolyMesh {
    std::vector<Vec3> positions;
    std::vector<int32_t> faceVertCounts;   // corners of every original face, in face order
    std::vector<int32_t> faceVertIndices;  // corner vertex indices, face after face

    int numFaces() const { return static_cast<int>(faceVertCounts.size()); }
    bool allTriangles() const;
    // Index of the first corner of every face (numFaces() + 1 entries).
    std::vector<int> faceStarts() const;
    // The corner positions of face f.
    Vec3 corner(const std::vector<int>& starts, int f, int k) const {
        return positions[faceVertIndices[starts[f] + k]];
    }
};

// Empty when the lists are consistent (counts at least 3, corner lists as long as the counts
// say, finite positions, indices inside them); otherwise the first problem found.
std::string checkMesh(const PolyMesh& mesh);

// Removes the faces of fewer than three corners; returns how many there were.
int removeSmallFaces(PolyMesh& mesh);

// Every face of n corners split into n - 2 triangles in face order, fanned from its first
// corner: three vertex indices per triangle.
std::vector<int32_t> fanTriangles(const PolyMesh& mesh);

// Ptex face ids: a quad carries one, any other polygon one per corner (quad type); one per
// face (triangle type). Returns the first id of every face and sets total.
std::vector<int> firstPtexFaces(const PolyMesh& mesh, Ptex::MeshType meshType, int& total);

// Empty when the mesh fits the texture, else what does not fit.
std::string meshFitsTexture(const PolyMesh& mesh, Ptex::MeshType fileType, int fileFaces);

// Axis-aligned bounds of the positions.
void meshBounds(const PolyMesh& mesh, Vec3& lo, Vec3& hi);

}  // namespace vez::tools
