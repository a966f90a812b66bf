/*
 * An affine transform that maps a point to M * p + t, with column vectors, and keeps the inverse
 * of M beside it. The constructor builds M from scale and rotations and derives the inverse;
 * then() combines both for two transforms. Points use the translation, directions ignore it, and
 * normals go through transposed matrices.
 */
#include "tools/Transform.h"

#include <cmath>

namespace vez::tools {

namespace {
// out must not be the same array as a or b, since it is written while they are still being read.
void multiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += double(a[i][k]) * b[k][j];
            out[i][j] = static_cast<float>(s);
        }
}

// i and j are the two axes after the given one, in cyclic order, which keeps every rotation
// right-handed: 90 degrees about axis 0 takes +y to +z.
void rotation(int axis, float degrees, float r[3][3]) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) r[x][y] = x == y ? 1.0f : 0.0f;
    r[i][i] = c;
    r[i][j] = -s;
    r[j][i] = s;
    r[j][j] = c;
}

Vec3 apply(const float m[3][3], const Vec3& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}
}  // namespace

Transform::Transform(const Vec3& rotateDegrees, const Vec3& translate, const Vec3& scale)
    : t_(translate) {
    float s[3][3] = {{scale.x, 0, 0}, {0, scale.y, 0}, {0, 0, scale.z}};
    float rx[3][3], ry[3][3], rz[3][3], tmp[3][3], tmp2[3][3];
    rotation(0, rotateDegrees.x, rx);
    rotation(1, rotateDegrees.y, ry);
    rotation(2, rotateDegrees.z, rz);
    // The rightmost factor acts first: scale, then rotation about x, y and z.
    multiply(rx, s, tmp);
    multiply(ry, tmp, tmp2);
    multiply(rz, tmp2, m_);
    // Inverse by the adjugate, in double precision.
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = m_[i][j];
    double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                 a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                 a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // A zero scale on one axis, or a uniform scale of 0.00001 (determinant 1e-15), counts as not
    // invertible. The inverse is then not computed, so the methods using it give no meaningful
    // result.
    invertible_ = std::isfinite(det) && std::fabs(det) > 1e-12;
    if (!invertible_) return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Rows come from j and columns from i, which transposes the cofactors; the cyclic
            // indices already supply their signs.
            int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            inv_[i][j] = static_cast<float>((a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det);
        }
}

Vec3 Transform::point(const Vec3& p) const {
    return apply(m_, p) + t_;
}
// The translation is undone first, as point() adds it last.
Vec3 Transform::inversePoint(const Vec3& p) const {
    return apply(inv_, p - t_);
}
Vec3 Transform::inverseVector(const Vec3& v) const {
    return apply(inv_, v);
}

}  // namespace vez::tools

namespace vez::tools {

namespace {
Vec3 applyTransposed(const float m[3][3], const Vec3& v) {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}
}  // namespace

Vec3 Transform::vector(const Vec3& v) const {
    return apply(m_, v);
}
// The transposed inverse keeps normals perpendicular under uneven scale: with scale (2, 1, 1),
// normal (1, 1, 0) becomes (0.5, 1, 0), still perpendicular to the tangent (1, -1, 0) mapped to
// (2, -1, 0). The length is not restored to one.
Vec3 Transform::normalToWorld(const Vec3& n) const {
    return applyTransposed(inv_, n);
}
Vec3 Transform::normalToObject(const Vec3& n) const {
    return applyTransposed(m_, n);
}

// Applies this transform first and outer second, so the inverses multiply in the opposite order.
Transform Transform::then(const Transform& outer) const {
    Transform r;
    multiply(outer.m_, m_, r.m_);
    multiply(inv_, outer.inv_, r.inv_);
    r.t_ = outer.point(t_);
    r.invertible_ = invertible_ && outer.invertible_;
    return r;
}

}  // namespace vez::tools
