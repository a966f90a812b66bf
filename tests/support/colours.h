// Colours a texture answers, compared and shown in test messages.
#pragma once

#include <string>

#include <lorvo/LorvoTypes.h>

namespace vez::test {

// Every channel equal (so a NaN channel never matches).
inline bool sameColour(const LUtils::Color4& a, const LUtils::Color4& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The colour the plug-in answers when it has no texture to read: opaque white.
inline bool isWhite(const LUtils::Color4& c) {
    return sameColour(c, LUtils::Color4(1, 1, 1, 1));
}

// "r g b a", for a failure message.
inline std::string colourText(const LUtils::Color4& c) {
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " +
           std::to_string(c.a);
}

}  // namespace vez::test
