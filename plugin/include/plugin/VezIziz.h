#pragma once
// The VezIziz texture: colours from a Ptex file laid on the original mesh of the shaded
// object. Frame begin builds the frame (file, filters, mesh); shading reads it from every
// render thread without locks; frame end lets it go.

#include <Ptexture.h>
#include <lorvo/CharString.h>
#include <sampling/Shading.h>

#include "plugin/Frame.h"
#include "plugin/LorvoTexture.h"

namespace vez::plugin {

class VezIziz : public LorvoTexture {
public:
    // Render threads beyond this many get no cache and no filter of their own.
    static constexpr int32_t kMaxThreads = 4096;

    explicit VezIziz(LorvoPluginDesc* descriptor);
    ~VezIziz() override;

    // What the host calls lets no exception out: running out of memory leaves the caches
    // missing (shading then runs without them), the frame empty, or the colour white.
    void renderBegin(const LUtils::LorvoRenderer* renderer) noexcept override;
    void renderEnd() noexcept override;
    void frameBegin(const LUtils::LorvoRenderer* renderer) noexcept override;
    void frameEnd() noexcept override;

    LUtils::Color4 evaluateColor(const LUtils::ShadingContext& ctx) noexcept override;
    void getColorRange(LUtils::Color4& low, LUtils::Color4& high) noexcept override;

    // The frame being shaded; the empty one outside a frame or when frame begin failed.
    const Frame& frame() const { return frame_; }
    // The shading's parameter values and per-thread caches.
    const sampling::ShadingState& shading() const { return shading_; }

    // Bound to parameters; the values the shading reads are bound in shading().
    LUtils::CharString ptexFile;
    float sharpness = 0.0f;
    int32_t lerp = 0;
    int32_t reverseVertices = 0;

private:
    void bindParameters();
    // What frame begin builds the frame from, at the frame's time.
    FrameRequest frameRequest(double time);
    // A mesh list parameter, or null when the scene gave it no value.
    LUtils::LorvoPluginParameter* meshList(const char* name);
    Ptex::PtexFilter::Options filterOptions() const;
    static int32_t threadCount(const LUtils::LorvoRenderer* renderer);

    sampling::ShadingState shading_;
    Frame frame_;
};

}  // namespace vez::plugin
