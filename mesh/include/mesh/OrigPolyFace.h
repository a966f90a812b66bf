#pragma once
// One original polygon of a polygon mesh.

#include <cstdint>

#include <lorvo/LorvoTypes.h>

namespace vez::mesh {

struct OrigPolyFace {
    OrigPolyFace() = default;
    OrigPolyFace(const OrigPolyFace&) = delete;
    OrigPolyFace& operator=(const OrigPolyFace&) = delete;

    // Points the centre at a copy of `point` that the record holds itself.
    void setCenter(const LUtils::Vector3& point) {
        ownCenter_[0] = point.x;
        ownCenter_[1] = point.y;
        ownCenter_[2] = point.z;
        center = ownCenter_;
    }

    int32_t* corners = nullptr;  // not owned: the face's first corner inside "origFaces"
    float* center = nullptr;     // three floats: the mean of the corner positions
    // The face's Ptex id for a quad; otherwise the id of its first sub-face (one per corner).
    int32_t firstPtexFace = 0;

private:
    float ownCenter_[3];  // what `center` points at after setCenter
};

}  // namespace vez::mesh
