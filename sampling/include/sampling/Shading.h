#pragma once
// The shading evaluation: the colour of one hit from the frame's texture, filter and mesh.

#include <cstdint>
#include <mutex>

#include <Ptexture.h>
#include <lorvo/LorvoShading.h>
#include <lorvo/LorvoTypes.h>
#include <mesh/OrigMesh.h>

#include "sampling/ColorCache.h"

namespace vez::sampling {

// Channels one evaluation reads from the filter; a file's channels beyond these are out of
// range for the colour and alpha selection.
constexpr int32_t kMaxShadingChannels = 256;

// "alpha_type" values: alpha 0, or alpha from a channel (the luminance where there is none);
// every other value takes the luminance.
constexpr int32_t kAlphaTypeZero = 0;
constexpr int32_t kAlphaTypeChannel = 1;

// What one frame shades with. The pointers are views: the frame's owner keeps what they point
// at from frame begin to frame end. A frame without a texture shades white.
struct ShadingFrame {
    PtexTexture* texture = nullptr;
    PtexFilter* filter = nullptr;                // the shared filter, evaluated only under the lock
    PtexFilter* const* threadFilters = nullptr;  // one filter per render thread, by thread index
    int32_t numThreadFilters = 0;
    const mesh::OrigMesh* mesh = nullptr;
    const int32_t* faces = nullptr;  // three corners per render triangle
    int32_t numFacesEntries = 0;     // length of the "faces" list
};

// What one texture instance keeps for shading from frame to frame: the values of its
// parameters (the host writes them at frame begin), the lock around a frame's shared filter and
// one colour cache per render thread (each thread writes only its own).
struct ShadingState {
    std::mutex lock;
    ThreadCaches threadCaches;
    int32_t filterType = 0;
    float width = 1.0f;
    float blur = 0.0f;
    int32_t rChannel = 0, gChannel = 1, bChannel = 2, aChannel = -1;
    int32_t autoColor = 1, autoAlpha = 1, alphaType = -1;
};

// The colour at the shading point of `frame`; opaque white for a frame without a texture, for
// anything out of range, and when the evaluation runs out of memory. Called from every render
// thread at once.
LUtils::Color4 evaluateColor(ShadingState& state, const ShadingFrame& frame,
                             const LUtils::ShadingContext& ctx) noexcept;

// Red, green, blue and alpha from the filtered channels `values` (n of them) of a texture
// whose alpha channel is `alphaChannel` (-1 for none; outside 0..n-1 it is never an index).
LUtils::Color4 assembleColor(const ShadingState& state, const float* values, int32_t n,
                             int32_t alphaChannel);

}  // namespace vez::sampling
