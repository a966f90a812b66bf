#pragma once
// The mesh a Ptex file may carry in its metadata: "PtexFaceVertCounts" (int32 corners per
// face), "PtexFaceVertIndices" (int32 corner vertex indices) and "PtexVertPositions" (float
// x, y, z per vertex). Quad-type files list the original polygons, triangle-type files the
// triangles.

#include <Ptexture.h>

#include <string>

#include "tools/PolyMesh.h"

namespace vez::tools {

extern const char* const kMetaFaceVertCounts;
extern const char* const kMetaFaceVertIndices;
extern const char* const kMetaVertPositions;

// Writes the three entries of `mesh` through `writer`.
void writeMeshMetadata(PtexWriter& writer, const PolyMesh& mesh);

struct MeshMetadataSummary {
    bool present = false;  // all three entries found
    int vertices = 0, faces = 0, corners = 0;
    bool agrees = false;  // the mesh fits the file's faces
    std::string problem;  // why not, when present and not agreeing
};

// Reads the mesh from `texture`. False with the problem in `error` when an entry is missing
// or the entries disagree with each other or with the file's faces.
bool readMeshMetadata(PtexTexture& texture, PolyMesh& mesh, std::string& error);

MeshMetadataSummary describeMeshMetadata(PtexTexture& texture);

}  // namespace vez::tools
