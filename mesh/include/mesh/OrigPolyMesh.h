#pragma once
// A polygon mesh: original faces of any degree, each rendered as (degree - 2) consecutive
// triangles; a quad carries one Ptex face, any other polygon one per corner.

#include <memory>

#include "mesh/OrigMesh.h"
#include "mesh/OrigPolyFace.h"

namespace vez::mesh {

class OrigPolyMesh final : public OrigMesh {
public:
    OrigPolyMesh() = default;

    // Rejects a mesh with a degree below 3, "origFaces" shorter than the sum of the degrees,
    // a corner outside "vertices", or more render faces or Ptex ids than an int32 holds.
    void build() override;
    const LUtils::Vector3& getCornerPosition(int32_t face, int32_t corner) const override {
        const int32_t o = faceToOrigFace[face];
        return vertices[polyFaces[o].corners[storedCorner(origFacesDegree[o], corner)]];
    }
    int32_t getFaceDegree(int32_t face) const override {
        return origFacesDegree[faceToOrigFace[face]];
    }
    const OrigPolyFace* getPolyFace(int32_t face) const override {
        return &polyFaces[faceToOrigFace[face]];
    }
    void reverseCorner(int32_t face, int32_t& corner) const override {
        corner = storedCorner(getFaceDegree(face), corner);
    }
    bool setOrigFacesDegree(double time, LUtils::LorvoPluginParameter* param) override;

    // Ptex faces the mesh addresses (0 until a successful build).
    int32_t numPtexFaces() const { return numPtexFaces_; }

    std::unique_ptr<OrigPolyFace[]> polyFaces;  // one per original face
    int32_t* origFacesDegree = nullptr;         // elements of "origFacesDegree"
    std::unique_ptr<int32_t[]> faceToOrigFace;  // numFaces entries

private:
    void discardTables();

    LUtils::LorvoListRef<int32_t> degreesList_;
    int32_t numDegreeEntries_ = 0;  // length of "origFacesDegree"
    int32_t numPtexFaces_ = 0;
};

}  // namespace vez::mesh
