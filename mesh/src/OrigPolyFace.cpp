#include "mesh/OrigPolyFace.h"

namespace mesh {

void OrigPolyFace::setCenter(const LUtils::Vector3& point) {
    delete[] center;
    center = new float[3]{point.x, point.y, point.z};
}

}  // namespace mesh
