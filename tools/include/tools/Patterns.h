#pragma once
// Procedural texel patterns that make a texture's layout visible in a render.

#include <string>
#include <vector>

#include "tools/Vec3.h"

namespace vez::tools {

enum class Pattern {
    Checker,  // per-face hue, a 4x4 checker in (u, v), brightness rising with u, a white
              // mark at the face's (0, 0) corner: shows faces, sub-faces and orientation
    World,    // a colour field and a 3D checker from the texel's position: continuous
              // across faces, so seams show as breaks
    Uv,       // red = u, green = v
    FaceId,   // one flat hue per Ptex face
};

// What a pattern sees of one texel.
struct PatternPoint {
    int ptexFace = 0;
    int origFace = 0;
    float u = 0.0f, v = 0.0f;
    Vec3 position;
    float worldScale = 1.0f;  // 3D checker cells per unit length
};

bool parsePattern(const std::string& name, Pattern& pattern);
const char* patternName(Pattern pattern);
std::vector<std::string> patternNames();

// An RGB colour in [0, 1].
Vec3 evalPattern(Pattern pattern, const PatternPoint& point);

// A distinct, fully saturated-ish hue for an index.
Vec3 indexHue(int index);

}  // namespace vez::tools
