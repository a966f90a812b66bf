#pragma once
// Writes a Ptex file for a mesh: adjacency from the mesh, per-face resolution from the face
// size, texels from a pattern, and the mesh itself as metadata.

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/Patterns.h"
#include "tools/PolyMesh.h"
#include "tools/PtexAdjacency.h"

namespace vez::tools {

struct BakeOptions {
    Ptex::MeshType meshType = Ptex::mt_quad;
    Ptex::DataType dataType = Ptex::dt_uint8;
    int channels = 3;
    int alphaChannel = -1;  // -1: none; the alpha channel is written opaque
    float density = 16.0f;  // texels per unit length
    int maxLog2 = 10;       // largest face side, as log2 of texels
    Pattern pattern = Pattern::Checker;
    bool writeMesh = true;  // the three mesh metadata entries
};

struct BakeReport {
    int ptexFaces = 0;
    int64_t texels = 0;
    MeshProblems problems;     // what could not be connected or sized
    bool writeFailed = false;  // the error is the output file's, not the mesh's
};

// False with a one-line reason in `error` when the mesh does not suit the options or the
// file cannot be written. A mesh with bad edges or zero-area faces still gives a file; its
// problems are listed in the report.
bool bakePtex(const PolyMesh& mesh, const BakeOptions& options, const std::string& path,
              BakeReport& report, std::string& error);

}  // namespace vez::tools
