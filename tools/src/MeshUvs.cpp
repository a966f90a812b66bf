/*
 * Handles the texture coordinates that accompany a PolyMesh, plus the image paths and wrap modes
 * of its materials. cornerUvs runs parallel to the mesh's faceVertIndices and faceMaterials to its
 * faceVertCounts, so code that drops faces must filter them all alike. An array whose length does
 * not match is taken as absent.
 */
#include "tools/MeshUvs.h"

#include <algorithm>
#include <filesystem>

namespace vez::tools {

// Returns -1 when all corners have a valid index. The counter c runs through the flat corner list:
// with face sizes {3, 4}, corners 3 to 6 belong to face 1, so a -1 at corner 5 returns 1.
int MeshUvs::firstFaceWithoutUvs(const PolyMesh& mesh) const {
    if (cornerUvs.size() != mesh.faceVertIndices.size()) return mesh.numFaces() > 0 ? 0 : -1;
    size_t c = 0;
    for (int f = 0; f < mesh.numFaces(); ++f)
        for (int32_t k = 0; k < mesh.faceVertCounts[f]; ++k, ++c)
            if (cornerUvs[c] < 0 || cornerUvs[c] >= numUvs()) return f;
    return -1;
}

// The UV layout as a flat mesh at z = 0, with the same faces but indices into the UVs. The indices
// are copied unchecked, so firstFaceWithoutUvs should have returned -1 before.
PolyMesh uvPolyMesh(const PolyMesh& mesh, const MeshUvs& uvs) {
    PolyMesh out;
    out.positions.resize(static_cast<size_t>(uvs.numUvs()));
    for (size_t i = 0; i < out.positions.size(); ++i)
        out.positions[i] = Vec3(uvs.uvs[2 * i], uvs.uvs[2 * i + 1], 0.0f);
    out.faceVertCounts = mesh.faceVertCounts;
    out.faceVertIndices = uvs.cornerUvs;
    return out;
}

// Filters the UV arrays first, because this needs the face sizes that the mesh overload then
// changes. The limit of three corners must match that overload. For sizes {3, 2, 4}, corners 0-2
// and 5-8 and the materials of faces 0 and 2 stay.
int removeSmallFaces(PolyMesh& mesh, MeshUvs& uvs) {
    const bool perCorner = uvs.cornerUvs.size() == mesh.faceVertIndices.size();
    const bool perFace = uvs.faceMaterials.size() == mesh.faceVertCounts.size();
    std::vector<int32_t> corners, materials;
    size_t c = 0;
    for (size_t f = 0; f < mesh.faceVertCounts.size(); ++f) {
        const int32_t n = mesh.faceVertCounts[f];
        const size_t count = static_cast<size_t>(std::max(n, 0));
        if (n >= 3) {
            if (perCorner)
                corners.insert(corners.end(), uvs.cornerUvs.begin() + c,
                               uvs.cornerUvs.begin() + c + count);
            if (perFace) materials.push_back(uvs.faceMaterials[f]);
        }
        c += count;
    }
    if (perCorner) uvs.cornerUvs = std::move(corners);
    if (perFace) uvs.faceMaterials = std::move(materials);
    return removeSmallFaces(mesh);
}

// Joins and tidies the path as text, without looking at the disk: folder "scene/mtl" and name
// "..\tex\wood.png" give "scene/tex/wood.png". An absolute name ignores the folder.
std::string imagePathIn(const std::string& folder, std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    const std::filesystem::path p(name);
    if (p.is_absolute() || folder.empty()) return p.lexically_normal().string();
    return (std::filesystem::path(folder) / p).lexically_normal().string();
}

namespace {
struct WrapName {
    const char* name;
    WrapMode mode;
};
// Read in both directions, by parseWrapMode and wrapModeName, so a new mode needs just one entry
// here.
const WrapName kWrapNames[] = {{"clamp", WrapMode::Clamp},
                               {"periodic", WrapMode::Periodic},
                               {"mirror", WrapMode::Mirror},
                               {"black", WrapMode::Black}};
}  // namespace

// The match is case-sensitive, and `mode` keeps its value when nothing matches.
bool parseWrapMode(const std::string& text, WrapMode& mode) {
    for (const WrapName& w : kWrapNames)
        if (text == w.name) {
            mode = w.mode;
            return true;
        }
    return false;
}

const char* wrapModeName(WrapMode mode) {
    for (const WrapName& w : kWrapNames)
        if (w.mode == mode) return w.name;
    return "none";
}

}  // namespace vez::tools
