#include "mesh/OrigPolyFace.h"

namespace mesh {

void OrigPolyFace::setCenter(const LUtils::Vector3& point) {
    float* copy = new float[3]{point.x, point.y, point.z};
    releaseCenter();
    center = copy;
    ownsCenter_ = true;
}

void OrigPolyFace::borrowCenter(float* shared) {
    releaseCenter();
    center = shared;
}

void OrigPolyFace::releaseCenter() {
    if (ownsCenter_) delete[] center;
    center = nullptr;
    ownsCenter_ = false;
}

}  // namespace mesh
