#pragma once
// A UV-mapped image from a Ptex file: every UV triangle of the mesh's faces is rasterised,
// each pixel inside goes to its Ptex face and face (u, v) and is filled by the Ptex filter
// over the pixel's footprint there; a gutter around the faces is filled by dilation.

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/MeshUvs.h"
#include "tools/PolyMesh.h"

namespace vez::tools {

struct UnwrapOptions {
    int width = 1024, height = 1024;
    PtexFilter::FilterType filter = PtexFilter::f_box;
    int gutter = 4;           // pixels of dilation around the faces
    std::vector<float> fill;  // colour of the rest; empty: transparent
    bool addAlpha = true;     // without alpha in the file, coverage becomes the alpha
    int material = -1;        // only the faces of this material; -1: every face
    int threads = 0;          // 0: one per core
};

struct UnwrapImage {
    int width = 0, height = 0, channels = 0, alpha = -1;
    Ptex::DataType dataType = Ptex::dt_uint8;
    std::vector<float> pixels;  // rows top to bottom, premultiplied by alpha where there is one
};

struct UnwrapReport {
    int64_t covered = 0;                        // pixels inside faces
    int64_t overlapPairs = 0;                   // pairs of faces that share pixels
    std::vector<std::pair<int, int>> overlaps;  // the first few (earlier face, later face)
};

// The mesh must pass meshFitsTexture and have UVs at every corner (of the faces drawn).
// False with a one-line reason when it cannot be drawn (a filter that cannot be made).
bool unwrapPtex(const PolyMesh& mesh, const MeshUvs& uvs, PtexTexture& texture,
                const UnwrapOptions& options, UnwrapImage& image, UnwrapReport& report,
                std::string& error);

// Writes `image` as the format its name gives (through OpenImageIO), in the image's data type
// where the format holds it. False with the problem.
bool writeUnwrapImage(const std::string& path, const std::string& formatName,
                      const UnwrapImage& image, std::string& error);

// Empty when OpenImageIO writes files of this name's extension; else the problem. `alpha` says
// whether that format holds an alpha channel.
std::string imageFormatProblem(const std::string& path, bool& alpha);

}  // namespace vez::tools
