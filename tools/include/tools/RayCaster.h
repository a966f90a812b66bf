#pragma once
// Ray casting against triangle meshes with Embree.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/Camera.h"
#include "tools/Transform.h"

namespace vez::tools {

struct RayHit {
    int object = -1;    // index of the mesh, in the order added
    int triangle = -1;  // render triangle within it
    float distance = 0.0f;
    Vec3 normal;  // geometric normal, unit length, world space
};

class RayCaster {
public:
    // `threads`: how many threads build the acceleration structure (0: every core).
    explicit RayCaster(int threads = 0);
    ~RayCaster();
    RayCaster(const RayCaster&) = delete;
    RayCaster& operator=(const RayCaster&) = delete;

    bool ok() const { return device_ != nullptr; }
    const std::string& error() const { return error_; }

    // Object-space positions placed by `transform`, and three vertex indices per triangle;
    // returns the object index. The triangles are read in place, not copied: they must stay
    // unchanged while this caster lives.
    int addMesh(const std::vector<Vec3>& positions, const Transform& transform,
                const std::vector<int32_t>& triangles);
    void commit();

    // Nearest hit along the ray; false when nothing is hit. Safe from many threads.
    bool intersect(const Ray& ray, RayHit& hit) const;

private:
    void* device_ = nullptr;
    void* scene_ = nullptr;
    std::vector<int> geometryToObject_;
    int objects_ = 0;
    std::string error_;
};

}  // namespace vez::tools
