#pragma once
// Reading a mesh of any format the tools know: OBJ with our own reader, the others (glTF, PLY,
// FBX, COLLADA, ...) through Assimp where the build has it.

#include <string>

#include "tools/MeshUvs.h"
#include "tools/PolyMesh.h"

namespace vez::tools {

// True for a name ending in .obj (any case): read by loadObj.
bool isObjPath(const std::string& path);

// Loads `path` into `mesh` (and, when given, its texture coordinates and materials into
// `uvs`). False with a one-line reason in `error` (the path is not part of it).
bool loadMesh(const std::string& path, PolyMesh& mesh, std::string& error,
              bool keepSmallFaces = false, MeshUvs* uvs = nullptr);

// Whether meshes other than OBJ can be read (the build has Assimp).
bool otherMeshFormats();

// Polygons through Assimp, none triangulated: faces in the order of the scene's nodes (depth
// first) and their meshes, node transforms applied, equal positions made one vertex (first
// seen first) so faces that a material boundary or a UV seam split apart stay neighbours.
bool loadAssimpMesh(const std::string& path, PolyMesh& mesh, std::string& error,
                    bool keepSmallFaces, MeshUvs* uvs);

}  // namespace vez::tools
