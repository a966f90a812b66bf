/*
 * Computes procedural colours for a surface point and translates between patterns and their names.
 * One table serves the lookups in both directions and the list of names, so a new pattern needs an
 * entry there and a case in evalPattern().
 */
#include "tools/Patterns.h"

#include <cmath>

namespace vez::tools {

namespace {

struct Named {
    Pattern pattern;
    const char* name;
};
constexpr Named kPatterns[] = {{Pattern::Checker, "checker"},
                               {Pattern::World, "world"},
                               {Pattern::Uv, "uv"},
                               {Pattern::FaceId, "faceid"}};

Vec3 hsv(float h, float s, float v) {
    // Only the fraction of h counts, so 1.25 gives the same hue as 0.25. A hue of 0 gives r = 2, g
    // = 0, b = -2 before clamping, which is pure red.
    h = h - std::floor(h);
    float r = std::fabs(h * 6.0f - 3.0f) - 1.0f;
    float g = 2.0f - std::fabs(h * 6.0f - 2.0f);
    float b = 2.0f - std::fabs(h * 6.0f - 4.0f);
    auto sat = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };
    Vec3 rgb(sat(r), sat(g), sat(b));
    return (Vec3(1, 1, 1) * (1.0f - s) + rgb * s) * v;
}

int floorInt(float x) {
    // A plain cast rounds toward zero and would merge the cells on both sides of it: -0.5 must
    // give -1, not 0.
    return static_cast<int>(std::floor(x));
}

}  // namespace

bool parsePattern(const std::string& name, Pattern& pattern) {
    for (const Named& n : kPatterns)
        if (name == n.name) {
            pattern = n.pattern;
            return true;
        }
    return false;
}

const char* patternName(Pattern pattern) {
    for (const Named& n : kPatterns)
        if (n.pattern == pattern) return n.name;
    return "?";
}

std::vector<std::string> patternNames() {
    std::vector<std::string> names;
    for (const Named& n : kPatterns) names.emplace_back(n.name);
    return names;
}

Vec3 indexHue(int index) {
    // Each step moves the hue by about 0.618 of the circle, so neighbouring indices differ
    // clearly: 0, 1 and 2 give about 0.11, 0.73 and 0.35.
    return hsv(0.11f + 0.61803398875f * static_cast<float>(index), 0.6f, 1.0f);
}

Vec3 evalPattern(Pattern pattern, const PatternPoint& pt) {
    switch (pattern) {
        case Pattern::Checker: {
            // The white square marks the corner where u and v start.
            if (pt.u < 0.15f && pt.v < 0.15f) return {1.0f, 1.0f, 1.0f};
            // At u = 0.3, v = 0.6 the cells are 1 and 2; their sum 3 is odd, so the darker shade
            // is used.
            bool odd = ((floorInt(pt.u * 4.0f) + floorInt(pt.v * 4.0f)) & 1) != 0;
            float shade = (0.35f + 0.65f * pt.u) * (odd ? 0.7f : 1.0f);
            return indexHue(pt.origFace) * shade;
        }
        case Pattern::World: {
            const Vec3& p = pt.position;
            float s = pt.worldScale;
            bool odd = ((floorInt(p.x * s) + floorInt(p.y * s) + floorInt(p.z * s)) & 1) != 0;
            // Each channel stays between 0.15 and 0.95, since the sine adds at most 0.4 either
            // way.
            Vec3 field(0.55f + 0.4f * std::sin(p.x * s * 1.3f + 0.5f),
                       0.55f + 0.4f * std::sin(p.y * s * 1.1f + 2.0f),
                       0.55f + 0.4f * std::sin(p.z * s * 0.9f + 4.0f));
            return field * (odd ? 0.45f : 1.0f);
        }
        case Pattern::Uv:
            return {pt.u, pt.v, 0.25f};
        case Pattern::FaceId:
            return indexHue(pt.ptexFace);
    }
    return {};
}

}  // namespace vez::tools
