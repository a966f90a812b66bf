#pragma once
// Reading OBJ files into a PolyMesh, keeping every polygon as an original face.

#include <string>

#include "tools/PolyMesh.h"

namespace vez::tools {

// Loads positions and faces (all groups, in file order). On failure returns false with a
// one-line reason in `error` (the path is not part of it). Faces of fewer than three corners
// are an error unless `keepSmallFaces` is set.
bool loadObj(const std::string& path, PolyMesh& mesh, std::string& error,
             bool keepSmallFaces = false);

// Writes positions and faces as an OBJ file; false when the file cannot be written.
bool saveObj(const std::string& path, const PolyMesh& mesh);

}  // namespace vez::tools
