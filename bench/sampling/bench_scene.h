#pragma once
// Meshes for the sampling benchmarks: original faces in a repeating mix of degrees on a plane,
// their render triangles and random hits on them, and a Ptex file written for the mesh.

#include <memory>
#include <string>
#include <vector>

#include <Ptexture.h>
#include <lorvo/LorvoParameter.h>
#include <mesh/OrigMesh.h>

namespace vez::bench {

struct BenchHit {
    int32_t renderFace;
    LUtils::Vector3 point, dPdx, dPdy;
};

struct BenchMesh {
    std::vector<LUtils::Vector3> vertices;
    std::vector<int32_t> corners, degrees, faces;
    int32_t numPtexFaces = 0;

    // `numFaces` original faces whose degrees cycle through `degreeCycle` (all 3: a triangle
    // mesh); neighbouring faces share vertices along a strip, as exported meshes do.
    BenchMesh(int32_t numFaces, const std::vector<int32_t>& degreeCycle);
    // Uniformly random render faces, points inside them, small differentials.
    std::vector<BenchHit> randomHits(size_t count, unsigned seed) const;
};

// The four lists as host parameters.
struct BenchLists {
    LUtils::LorvoParameter vertices{"vertices", LUtils::kLorvoParamVectorList, 0};
    LUtils::LorvoParameter origFaces{"origFaces", LUtils::kLorvoParamIntList, 0};
    LUtils::LorvoParameter origFacesDegree{"origFacesDegree", LUtils::kLorvoParamIntList, 0};
    LUtils::LorvoParameter faces{"faces", LUtils::kLorvoParamIntList, 0};
    explicit BenchLists(const BenchMesh& m);
};

// Setters in the owner's order, then build.
bool loadMesh(vez::mesh::OrigMesh& m, BenchLists& lists);

// A uint8 RGB file with one small face per Ptex face of `m` (quad mesh type unless the mesh
// is all triangles), written by our writer to a temporary path; empty on failure.
std::string writeBenchTexture(const BenchMesh& m, bool triangles, const std::string& name);

}  // namespace vez::bench
