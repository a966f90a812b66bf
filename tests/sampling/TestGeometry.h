#pragma once
// Small vector helpers and points given in a sub-face's own frame, worked out from the
// polygon's corners alone.

#include <vector>

#include <lorvo/LorvoTypes.h>

namespace vez::test {

using LUtils::Vector3;

inline Vector3 operator+(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 operator-(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 operator*(float k, const Vector3& a) {
    return {k * a.x, k * a.y, k * a.z};
}
inline Vector3 mid(const Vector3& a, const Vector3& b) {
    return 0.5f * (a + b);
}

// Sub-face `corner` of a polygon: the point at (u, v) and the world vector of a face step
// (du, dv), in the half at the corner for u + v < 1 and in the half at the centre otherwise.
struct SubFacePoint {
    Vector3 point;
    Vector3 step;
};

inline SubFacePoint subFacePoint(const std::vector<Vector3>& poly, int corner, float u, float v,
                                 float du = 0.0f, float dv = 0.0f) {
    const int n = static_cast<int>(poly.size());
    Vector3 center;
    for (const Vector3& p : poly) center = center + p;
    center = (1.0f / float(n)) * center;
    const Vector3 q0 = poly[corner];
    const Vector3 q1 = mid(q0, poly[(corner + 1) % n]);
    const Vector3 q3 = mid(q0, poly[(corner + n - 1) % n]);
    if (u + v < 1.0f) return {q0 + u * (q1 - q0) + v * (q3 - q0), du * (q1 - q0) + dv * (q3 - q0)};
    return {center + (1.0f - u) * (q3 - center) + (1.0f - v) * (q1 - center),
            (-du) * (q3 - center) + (-dv) * (q1 - center)};
}

}  // namespace vez::test
