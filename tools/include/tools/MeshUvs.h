#pragma once
// What a mesh file says about texturing besides its polygons: texture coordinates at the face
// corners and the material (with its image) of every face.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/PolyMesh.h"

namespace vez::tools {

// How an image is read past its edges; None: a UV outside [0, 1] is an error.
enum class WrapMode { None, Clamp, Periodic, Mirror, Black };

struct UvMaterial {
    std::string name;
    std::string image;               // path of its colour image; empty: none
    WrapMode wrap = WrapMode::None;  // as the material file says, None when it does not
    float scale[2] = {1.0f, 1.0f};   // image lookup at uv * scale + offset
    float offset[2] = {0.0f, 0.0f};
    std::string problem;  // why it has no image (a material file not read, ...)
};

struct MeshUvs {
    std::vector<float> uvs;              // u, v of every texture coordinate
    std::vector<int32_t> cornerUvs;      // per face corner (as faceVertIndices), -1: none
    std::vector<int32_t> faceMaterials;  // per face, -1: none
    std::vector<UvMaterial> materials;
    std::vector<std::string> warnings;  // what was left out while reading

    int numUvs() const { return static_cast<int>(uvs.size() / 2); }
    // The first face with a corner without texture coordinates, -1 when every corner has them.
    int firstFaceWithoutUvs(const PolyMesh& mesh) const;
};

// The mesh with its texture coordinates as positions (u, v, 0): faces and corners as in
// `mesh`, so that the face model places UVs exactly as it places points. Every corner must
// have texture coordinates.
PolyMesh uvPolyMesh(const PolyMesh& mesh, const MeshUvs& uvs);

// Leaves out faces of fewer than three corners, with their corner UVs and materials; returns
// how many there were.
int removeSmallFaces(PolyMesh& mesh, MeshUvs& uvs);

// An image named in a mesh or material file, as a path: relative names are in `folder`, and a
// backslash is a folder separator (files written on Windows).
std::string imagePathIn(const std::string& folder, std::string name);

// "clamp", "periodic", "mirror", "black"; false for another word.
bool parseWrapMode(const std::string& text, WrapMode& mode);
const char* wrapModeName(WrapMode mode);

}  // namespace vez::tools
