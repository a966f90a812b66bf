/*
 * Aims a perspective camera at the centre of a bounding box and turns pixel positions into rays.
 * The constructor derives the eye and an orthonormal basis once, and ray() only combines them.
 */
#include "tools/Camera.h"

#include <algorithm>
#include <cmath>

namespace vez::tools {

Camera::Camera(const Vec3& lo, const Vec3& hi, float azimuthDegrees, float elevationDegrees,
               int width, int height, float fovDegrees)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    const float deg = 3.14159265f / 180.0f;
    const Vec3 centre = (lo + hi) * 0.5f;
    float radius = 0.5f * length(hi - lo);
    // Written as a negation so that a NaN radius, like the zero one of a single-point box, becomes
    // 1.
    if (!(radius > 0.0f)) radius = 1.0f;
    tanHalf_ = std::tan(0.5f * fovDegrees * deg);
    const float aspect = static_cast<float>(width_) / static_cast<float>(height_);
    const float fit = std::min(tanHalf_, tanHalf_ * aspect);
    // The distance at which the bounding sphere just fits the narrower field of view, then
    // shortened by a fifth.
    const float distance = radius / std::sin(std::atan(fit)) * 0.8f;
    const float az = azimuthDegrees * deg, el = elevationDegrees * deg;
    const Vec3 dir(std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az));
    eye_ = centre + dir * distance;
    forward_ = normalize(centre - eye_);
    Vec3 worldUp(0, 1, 0);
    // Looking almost straight up or down, the cross product below would nearly vanish, so another
    // axis stands in.
    if (std::fabs(dot(worldUp, forward_)) > 0.999f) worldUp = Vec3(0, 0, -1);
    right_ = normalize(cross(forward_, worldUp));
    up_ = cross(right_, forward_);
}

Ray Camera::ray(float x, float y) const {
    const float aspect = static_cast<float>(width_) / static_cast<float>(height_);
    const float sx = (2.0f * x / static_cast<float>(width_) - 1.0f) * tanHalf_ * aspect;
    const float sy = (1.0f - 2.0f * y / static_cast<float>(height_)) * tanHalf_;
    return {eye_, normalize(forward_ + right_ * sx + up_ * sy)};
}

}  // namespace vez::tools
