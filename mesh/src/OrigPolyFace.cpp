/*
 * Points a face's centre either at its own three-float copy or at storage owned elsewhere, which
 * must outlive that use.
 */
#include "mesh/OrigPolyFace.h"

namespace mesh {

void OrigPolyFace::setCenter(const LUtils::Vector3& point) {
    ownCenter_.reset(new float[3]{point.x, point.y, point.z});
    center = ownCenter_.get();
}

void OrigPolyFace::borrowCenter(float* shared) {
    ownCenter_.reset();
    center = shared;
}

}  // namespace mesh
