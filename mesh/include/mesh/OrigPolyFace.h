#pragma once
// One original polygon of a polygon mesh.

#include <cstdint>
#include <memory>

#include <lorvo/LorvoTypes.h>

namespace mesh {

struct OrigPolyFace {
    OrigPolyFace() = default;
    OrigPolyFace(const OrigPolyFace&) = delete;
    OrigPolyFace& operator=(const OrigPolyFace&) = delete;

    // Replaces the centre with a fresh copy of `point`, owned by the record.
    void setCenter(const LUtils::Vector3& point);
    // Points the centre at three floats that someone else owns (the mesh's shared block).
    void borrowCenter(float* shared);

    int32_t* corners = nullptr;  // not owned: the face's first corner inside "origFaces"
    float* center = nullptr;     // three floats: the mean of the corner positions
    // The face's Ptex id for a quad; otherwise the id of its first sub-face (one per corner).
    int32_t firstPtexFace = 0;

private:
    std::unique_ptr<float[]> ownCenter_;  // what `center` points at after setCenter
};

}  // namespace mesh
