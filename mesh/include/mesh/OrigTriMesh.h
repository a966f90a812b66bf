#pragma once
// A triangle mesh: every render triangle is an original face and its own Ptex face.

#include <memory>

#include "mesh/OrigMesh.h"

namespace vez::mesh {

class OrigTriMesh final : public OrigMesh {
public:
    OrigTriMesh() = default;

    // Rejects a mesh whose "origFaces" holds fewer than 3 corners per face or a corner
    // outside "vertices".
    void build() override;
    const LUtils::Vector3& getCornerPosition(int32_t face, int32_t corner) const override {
        return vertices[faceCorners[face][storedCorner(3, corner)]];
    }
    int32_t getFaceDegree(int32_t) const override { return 3; }
    const OrigPolyFace* getPolyFace(int32_t) const override { return nullptr; }
    void reverseCorner(int32_t, int32_t& corner) const override {
        corner = storedCorner(3, corner);
    }

    std::unique_ptr<int32_t*[]> faceCorners;  // entry i points at face i's corners
};

}  // namespace vez::mesh
