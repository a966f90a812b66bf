#pragma once
// An object's placement: scale, then rotation about x, y and z (degrees), then translation.

#include "tools/Vec3.h"

namespace vez::tools {

class Transform {
public:
    Transform() = default;
    Transform(const Vec3& rotateDegrees, const Vec3& translate, const Vec3& scale);

    Vec3 point(const Vec3& p) const;         // object to world
    Vec3 inversePoint(const Vec3& p) const;  // world to object
    Vec3 vector(const Vec3& v) const;
    Vec3 inverseVector(const Vec3& v) const;
    Vec3 normalToWorld(const Vec3& n) const;   // by the inverse transpose
    Vec3 normalToObject(const Vec3& n) const;  // by the transpose
    bool invertible() const { return invertible_; }
    // This placement followed by `outer`.
    Transform then(const Transform& outer) const;

private:
    float m_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float inv_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 t_;
    bool invertible_ = true;
};

}  // namespace vez::tools
