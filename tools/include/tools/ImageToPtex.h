#pragma once
// A Ptex file from a mesh's UV-mapped images: every texel's centre on its face is taken to the
// face's UVs as the face model places points (two planar halves on a quad, barycentric on a
// triangle, the sub-faces of other polygons), and the image there is looked up filtered over
// the texel's footprint (mip-mapped where the texel covers many pixels, interpolated where it
// covers less than one).

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/MeshUvs.h"
#include "tools/PolyMesh.h"
#include "tools/PtexAdjacency.h"

namespace vez::tools {

struct ImageBakeOptions {
    Ptex::MeshType meshType = Ptex::mt_quad;
    std::string image;               // for every face; empty: each face's material's image
    WrapMode wrap = WrapMode::None;  // None: each material's own
    float densityScale = 1.0f;       // texels per image pixel
    int maxLog2 = 12;                // largest face side, as log2 of texels
    int threads = 0;                 // 0: one per core
    bool writeMesh = true;
};

struct ImageBakeReport {
    int ptexFaces = 0;
    int64_t texels = 0;
    std::vector<std::string> images;  // in the order first used
    Ptex::DataType dataType = Ptex::dt_uint8;
    int channels = 0, alphaChannel = -1;
    MeshProblems problems;  // edges left open, faces of no size
    std::string errorPath;  // what the error is about: an image, the output; empty: the mesh
};

// The greatest number of Ptex faces a file holds.
constexpr int64_t kMaxPtexFaces = 0x7fffffff;

// Empty when the Ptex faces of `mesh` fit a file: their count within kMaxPtexFaces, and
// triangles only for the triangle type.
std::string ptexFaceLimitProblem(const PolyMesh& mesh, Ptex::MeshType meshType);

// Writes the Ptex file at `path`. False with a one-line reason in `error` (and errorPath set)
// when the mesh has no texture coordinates, a face no image, an image cannot be read, a UV
// leaves the image without a wrap mode, or the file cannot be written. Every check is made
// before the file is opened.
bool bakeFromImages(const PolyMesh& mesh, const MeshUvs& uvs, const ImageBakeOptions& options,
                    const std::string& path, ImageBakeReport& report, std::string& error);

}  // namespace vez::tools
