#pragma once
// The four mesh lists as host parameters, and loading a mesh from them as frame begin does.

#include <vector>

#include <lorvo/LorvoParameter.h>
#include <mesh/OrigMesh.h>

namespace vez::test {

struct MeshParameters {
    LUtils::LorvoParameter vertices{"vertices", LUtils::kLorvoParamVectorList, 0};
    LUtils::LorvoParameter origFaces{"origFaces", LUtils::kLorvoParamIntList, 0};
    LUtils::LorvoParameter origFacesDegree{"origFacesDegree", LUtils::kLorvoParamIntList, 0};
    LUtils::LorvoParameter faces{"faces", LUtils::kLorvoParamIntList, 0};

    MeshParameters(const std::vector<LUtils::Vector3>& v, const std::vector<int32_t>& corners,
                   const std::vector<int32_t>& degrees, const std::vector<int32_t>& tris = {}) {
        vertices.setVectorList(v.data(), static_cast<int32_t>(v.size()));
        origFaces.setIntList(corners.data(), static_cast<int32_t>(corners.size()));
        origFacesDegree.setIntList(degrees.data(), static_cast<int32_t>(degrees.size()));
        faces.setIntList(tris.data(), static_cast<int32_t>(tris.size()));
    }

    // The setters in the owner's order, then the build; false when a setter fails.
    bool load(vez::mesh::OrigMesh& m, int32_t reverse = 0) {
        if (!m.setVertices(0.0, &vertices) || !m.setOrigFaces(0.0, &origFaces) ||
            !m.setOrigFacesDegree(0.0, &origFacesDegree) ||
            !m.setNumOrigFaces(0.0, &origFacesDegree)) {
            return false;
        }
        m.reverseVertices = reverse;
        m.build();
        return true;
    }

    // The "faces" list's elements; valid while this object lives.
    const int32_t* faceList() const {
        LUtils::LorvoIntList l = faces.readIntList(0.0);
        const int32_t* p = l.elements;
        l.release();
        return p;
    }
};

// Fan triangulation of every face, in face order: the render triangles a host makes.
inline std::vector<int32_t> fanTriangles(const std::vector<int32_t>& corners,
                                         const std::vector<int32_t>& degrees) {
    std::vector<int32_t> tris;
    size_t c = 0;
    for (int32_t d : degrees) {
        for (int32_t k = 1; k + 1 < d; ++k) {
            tris.insert(tris.end(), {corners[c], corners[c + k], corners[c + k + 1]});
        }
        c += d;
    }
    return tris;
}

}  // namespace vez::test
