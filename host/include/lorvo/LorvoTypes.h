#pragma once
// Plain records shared by the host and its plug-ins.

#include <cstdint>

namespace LUtils {

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
};

struct Color4 {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    Color4() = default;
    Color4(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
};

// Interface identifiers, compared only for equality.
constexpr uint64_t kPluginInterfaceId = 0x7776ffffULL;       // "EXT_LORVO_PLUGIN"
constexpr uint64_t kTextureInterfaceId = 0x77780002ULL;      // "EXT_TEXTURE"
constexpr uint64_t kObjectSpaceInterfaceId = 0x77915061ULL;  // the hit object's space

}  // namespace LUtils
