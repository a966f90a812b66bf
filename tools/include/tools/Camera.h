#pragma once
// A pinhole camera framed on a bounding box, orbiting it by azimuth and elevation.

#include "tools/Vec3.h"

namespace vez::tools {

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
};

class Camera {
public:
    // Looks at the centre of [lo, hi] from azimuth / elevation (degrees), far enough that the
    // box's bounding sphere fills the view, with a vertical field of view of `fovDegrees`.
    Camera(const Vec3& lo, const Vec3& hi, float azimuthDegrees, float elevationDegrees, int width,
           int height, float fovDegrees = 35.0f);

    // Ray through image position (x, y) in pixels, y down from the top row.
    Ray ray(float x, float y) const;
    const Vec3& position() const { return eye_; }

private:
    Vec3 eye_, forward_, right_, up_;
    float tanHalf_ = 0.0f;
    int width_ = 1, height_ = 1;
};

}  // namespace vez::tools
