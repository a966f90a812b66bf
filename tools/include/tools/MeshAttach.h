#pragma once
// Giving an existing Ptex file the mesh it was painted on: the mesh is checked against the
// file's faces and adjacency, then its metadata is appended as an edit, the texels untouched.

#include <Ptexture.h>

#include <string>

#include "tools/PolyMesh.h"

namespace vez::tools {

// Empty when `mesh` is the file's mesh: triangles only on a triangle-type file, as many Ptex
// faces as the file, the same sub-faces and the same neighbours across every edge. Otherwise
// the first place where it is not, as one line ("face 4 edge 0: the mesh gives ..., the file
// ..."), with how many more there are.
std::string meshFitProblem(PtexTexture& texture, const PolyMesh& mesh);

struct AttachResult {
    bool fileProblem = false;  // the error is the Ptex file's (unreadable, not writable)
    bool replaced = false;     // the file carried a mesh before
};

// Checks the mesh and appends "PtexFaceVertCounts", "PtexFaceVertIndices" and
// "PtexVertPositions" to the file through PtexWriter::edit. False with one line in `error`;
// the file is then as it was.
bool attachMesh(const PolyMesh& mesh, const std::string& ptexPath, AttachResult& result,
                std::string& error);

}  // namespace vez::tools
