#pragma once
// Reading OBJ files into a PolyMesh, keeping every polygon as an original face.

#include <string>

#include "tools/MeshUvs.h"
#include "tools/PolyMesh.h"

namespace vez::tools {

// Loads positions and faces (all groups, in file order). On failure returns false with a
// one-line reason in `error` (the path is not part of it). Faces of fewer than three corners
// are an error unless `keepSmallFaces` is set. With `uvs` also the texture coordinates ("vt",
// the corners' second index), the materials ("usemtl") and their images from the material
// libraries ("mtllib", relative to the file's folder); a library that cannot be read is a
// warning in `uvs`, and its materials have no image.
bool loadObj(const std::string& path, PolyMesh& mesh, std::string& error,
             bool keepSmallFaces = false, MeshUvs* uvs = nullptr);

// Writes positions and faces as an OBJ file; false when the file cannot be written.
bool saveObj(const std::string& path, const PolyMesh& mesh);

}  // namespace vez::tools
