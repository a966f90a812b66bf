/*
 * Chooses the reader for a mesh file by its extension: OBJ goes to loadObj, other formats go to
 * Assimp when VEZ_HAS_ASSIMP is defined and end in an error otherwise.
 */
#include "tools/MeshFile.h"

#include <cctype>
#include <filesystem>

#include "tools/InputFile.h"
#include "tools/ObjMesh.h"

namespace vez::tools {

bool isObjPath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // std::tolower is undefined for negative char values, hence the cast; "Cube.OBJ" gives ".obj".
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".obj";
}

bool otherMeshFormats() {
#ifdef VEZ_HAS_ASSIMP
    return true;
#else
    return false;
#endif
}

bool loadMesh(const std::string& path, PolyMesh& mesh, std::string& error, bool keepSmallFaces,
              MeshUvs* uvs) {
    if (isObjPath(path)) return loadObj(path, mesh, error, keepSmallFaces, uvs);
    // Checked before the format, so a problem with the file itself is the one reported.
    error = inputFileProblem(path);
    if (!error.empty()) return false;
    if (!otherMeshFormats()) {
        error = "only OBJ files are read (this build has no Assimp for other formats)";
        return false;
    }
    return loadAssimpMesh(path, mesh, error, keepSmallFaces, uvs);
}

#ifndef VEZ_HAS_ASSIMP
// loadMesh refers to this function in both builds, so it needs a definition to link.
bool loadAssimpMesh(const std::string&, PolyMesh&, std::string& error, bool, MeshUvs*) {
    error = "only OBJ files are read (this build has no Assimp for other formats)";
    return false;
}
#endif

}  // namespace vez::tools
