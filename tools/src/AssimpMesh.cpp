// Meshes of the formats Assimp reads. Nothing is post-processed: no triangulation (Ptex faces
// are the original polygons) and no vertex joining (its order is Assimp's); equal positions are
// joined here, across the scene's meshes too, in the order they are first met.

#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unordered_map>

#include "tools/MeshFile.h"

namespace vez::tools {

namespace {

// Equality compares bits, so positions join only when all three coordinates are identical. There
// is no tolerance: points that differ in the last bit stay apart.
struct PositionKey {
    uint32_t bits[3];
    bool operator==(const PositionKey& o) const { return std::memcmp(bits, o.bits, 12) == 0; }
};
struct PositionHash {
    // Each axis has its own multiplier, so points that merely swap coordinates, such as (1, 0, 0)
    // and (0, 1, 0), do not all land on one hash.
    size_t operator()(const PositionKey& k) const {
        return (size_t(k.bits[0]) * 73856093u) ^ (size_t(k.bits[1]) * 19349663u) ^
               (size_t(k.bits[2]) * 83492791u);
    }
};

// Adding 0.0f turns -0 into +0 and changes no other number, which the bitwise comparison needs.
// Only the key is altered: the mesh keeps the point as it was first met.
PositionKey keyOf(const Vec3& p) {
    // +0 and -0 are one position.
    const float xyz[3] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    PositionKey k;
    std::memcpy(k.bits, xyz, 12);
    return k;
}

// A decal has no colour outside its image, hence Black. None means the scene gives no usable mode;
// the UVs must then stay inside the image unless the caller chooses a wrap.
WrapMode wrapOf(int mode) {
    switch (mode) {
        case aiTextureMapMode_Wrap:
            return WrapMode::Periodic;
        case aiTextureMapMode_Clamp:
            return WrapMode::Clamp;
        case aiTextureMapMode_Mirror:
            return WrapMode::Mirror;
        case aiTextureMapMode_Decal:
            return WrapMode::Black;
        default:
            return WrapMode::None;
    }
}

// The first of the two texture types that is present decides, even when its image turns out to be
// embedded. A material without a usable image is no failure here: `problem` holds the reason, for
// the message should a face need it.
UvMaterial materialOf(const aiMaterial& m, const std::filesystem::path& folder) {
    UvMaterial out;
    aiString name;
    if (m.Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS) out.name = name.C_Str();
    for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}) {
        aiString path;
        if (m.GetTexture(type, 0, &path) != aiReturn_SUCCESS) continue;
        std::string file = path.C_Str();
        if (!file.empty() && file[0] == '*') {
            out.problem = "its image is embedded in the mesh file (give one with --image)";
            return out;
        }
        out.image = imagePathIn(folder.string(), file);
        int mode = 0;
        // The mode along U serves both axes, as UvMaterial has a single wrap. Without a stated
        // mode, `wrap` keeps its initial value.
        if (m.Get(AI_MATKEY_MAPPINGMODE_U(type, 0), mode) == aiReturn_SUCCESS)
            out.wrap = wrapOf(mode);
        return out;
    }
    out.problem = "its material gives no colour image";
    return out;
}

// Walks the node tree and appends every mesh it meets to one PolyMesh. `welded_` lives as long as
// the reader, which is what joins positions across meshes. The scene and the outputs are held by
// reference and must outlive it.
class SceneReader {
public:
    SceneReader(const aiScene& scene, PolyMesh& mesh, MeshUvs* uvs, bool keepSmallFaces)
        : scene_(scene), mesh_(mesh), uvs_(uvs), keepSmallFaces_(keepSmallFaces) {}

    // Transforms multiply from the root downwards, parent on the left. A mesh that two nodes name
    // is added twice, once in each place.
    void node(const aiNode& n, const aiMatrix4x4& parent) {
        const aiMatrix4x4 transform = parent * n.mTransformation;
        for (unsigned i = 0; i < n.mNumMeshes; ++i)
            if (n.mMeshes[i] < scene_.mNumMeshes) meshOf(*scene_.mMeshes[n.mMeshes[i]], transform);
        for (unsigned i = 0; i < n.mNumChildren; ++i) node(*n.mChildren[i], transform);
    }

    int64_t leftOut() const { return leftOut_; }
    bool tooLarge() const { return tooLarge_; }

private:
    void meshOf(const aiMesh& m, const aiMatrix4x4& transform) {
        std::vector<int32_t> vertex(m.mNumVertices);
        for (unsigned v = 0; v < m.mNumVertices; ++v) {
            const aiVector3D p = transform * m.mVertices[v];
            const Vec3 q(p.x, p.y, p.z);
            // The size is the index a new position would get. With 5 stored, a new point becomes 5
            // and is pushed; a known one keeps its earlier index and the 5 is dropped.
            auto found = welded_.emplace(keyOf(q), static_cast<int32_t>(mesh_.positions.size()));
            if (found.second) mesh_.positions.push_back(q);
            vertex[v] = found.first->second;
        }
        const aiVector3D* texCoords = m.mTextureCoords[0];
        int32_t firstUv = 0;
        // UVs are not joined, so a seam keeps its separate values though its positions are merged.
        // `firstUv` is read before appending: with 100 UVs present, vertex 3 of this mesh has UV
        // 103.
        if (uvs_ && texCoords) {
            firstUv = uvs_->numUvs();
            for (unsigned v = 0; v < m.mNumVertices; ++v)
                uvs_->uvs.insert(uvs_->uvs.end(), {texCoords[v].x, texCoords[v].y});
        }
        for (unsigned f = 0; f < m.mNumFaces; ++f) {
            const aiFace& face = m.mFaces[f];
            if (face.mNumIndices < 3 && !keepSmallFaces_) {
                ++leftOut_;  // points and lines
                continue;
            }
            // Tested before any part of the face is stored, so counts and indices still agree. The
            // walk goes on with other meshes, but the caller refuses the result once `tooLarge_`
            // is set.
            if (mesh_.faceVertIndices.size() + face.mNumIndices >
                size_t(std::numeric_limits<int32_t>::max())) {
                tooLarge_ = true;
                return;
            }
            mesh_.faceVertCounts.push_back(static_cast<int32_t>(face.mNumIndices));
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                const unsigned v = face.mIndices[k];
                // An index out of range becomes -1 instead of being dropped, so the corner count
                // just stored stays right and `cornerUvs` keeps step with the corners.
                mesh_.faceVertIndices.push_back(v < m.mNumVertices ? vertex[v] : -1);
                if (uvs_)
                    uvs_->cornerUvs.push_back(
                        texCoords && v < m.mNumVertices ? firstUv + static_cast<int32_t>(v) : -1);
            }
            // One entry for each face kept, none for those left out, so that face numbers match
            // `faceVertCounts`.
            if (uvs_)
                uvs_->faceMaterials.push_back(m.mMaterialIndex < scene_.mNumMaterials
                                                  ? static_cast<int32_t>(m.mMaterialIndex)
                                                  : -1);
        }
    }

    const aiScene& scene_;
    PolyMesh& mesh_;
    MeshUvs* uvs_;
    bool keepSmallFaces_;
    std::unordered_map<PositionKey, int32_t, PositionHash> welded_;
    int64_t leftOut_ = 0;
    bool tooLarge_ = false;
};

// Assimp 5.2 loops for ever on a PLY header without its end: such a file is refused first.
bool plyHeaderEnds(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".ply") return true;
    std::ifstream in(path, std::ios::binary);
    // Only the first MiB is searched for the end of the header. The buffer is then cut to what was
    // read, as a mesh file may be shorter.
    std::string head(1 << 20, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return head.find("end_header") != std::string::npos;
}

}  // namespace

// Everything is built in locals and moved out at the end, so a failure leaves `mesh` and `uvs` as
// they were. The importer owns the scene and frees it on return, hence nothing returned may point
// into it.
bool loadAssimpMesh(const std::string& path, PolyMesh& mesh, std::string& error,
                    bool keepSmallFaces, MeshUvs* uvs) {
    if (!plyHeaderEnds(path)) {
        error = "cannot read the mesh: a PLY header without end_header";
        return false;
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene || !scene->mRootNode) {
        const std::string why = importer.GetErrorString();
        error = why.empty() ? "cannot read the mesh" : "cannot read the mesh: " + why;
        return false;
    }
    PolyMesh out;
    MeshUvs outUvs;
    SceneReader reader(*scene, out, uvs ? &outUvs : nullptr, keepSmallFaces);
    reader.node(*scene->mRootNode, aiMatrix4x4());
    if (reader.tooLarge()) {
        error = "more face corners than a mesh can hold";
        return false;
    }
    if (out.faceVertCounts.empty()) {
        error = "no faces in the file";
        return false;
    }
    // Tested after the node transforms, which can themselves overflow a finite vertex to infinity.
    for (const Vec3& p : out.positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = "a vertex is not a finite point";
            return false;
        }
    if (uvs) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        // All materials are kept in scene order, used or not, because `faceMaterials` holds scene
        // indices.
        for (unsigned i = 0; i < scene->mNumMaterials; ++i)
            outUvs.materials.push_back(materialOf(*scene->mMaterials[i], folder));
        if (reader.leftOut() > 0)
            outUvs.warnings.push_back("left out " + std::to_string(reader.leftOut()) +
                                      " points and lines");
        *uvs = std::move(outUvs);
    }
    mesh = std::move(out);
    return true;
}

}  // namespace vez::tools
