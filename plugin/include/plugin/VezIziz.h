#pragma once
// The VezIziz texture: colours from a Ptex file laid on the original mesh of the shaded
// object. Frame begin opens the file, makes the filters and builds the mesh; shading reads
// them from every render thread without locks; frame end releases them.

#include <Ptexture.h>
#include <lorvo/CharString.h>
#include <sampling/Shading.h>

#include "plugin/LorvoTexture.h"

class VezIziz : public LorvoTexture, public sampling::ShadingState {
public:
    // Render threads beyond this many get no cache and no filter of their own.
    static constexpr int32_t kMaxThreads = 4096;

    explicit VezIziz(LorvoPluginDesc* descriptor);
    // Releases what a frame still holds, then the caches.
    ~VezIziz() override;

    void renderBegin(const LUtils::LorvoRenderer* renderer) override;
    void renderEnd() override;
    void frameBegin(const LUtils::LorvoRenderer* renderer) override;
    void frameEnd() override;

    LUtils::Color4 evaluateColor(const LUtils::ShadingContext& ctx) override;
    void getColorRange(LUtils::Color4& low, LUtils::Color4& high) override;

    // Bound to parameters; the fields the shading reads live in sampling::ShadingState.
    LUtils::CharString ptexFile;
    float sharpness = 0.0f;
    int32_t lerp = 0;
    int32_t reverseVertices = 0;

private:
    void bindParameters();
    // Opens the file, makes the filters and loads the mesh; false where frame begin stops.
    bool prepareFrame(double time);
    // A mesh list parameter, or null when the scene gave it no value.
    LUtils::LorvoPluginParameter* meshList(const char* name);
    void makeThreadFilters(const Ptex::PtexFilter::Options& options);
    // Releases the filters (per-thread ones first), the texture, the mesh and "faces".
    void releaseFrame();
    static Ptex::PtexFilter::FilterType filterOption(int32_t type);
    static int32_t threadCount(const LUtils::LorvoRenderer* renderer);

    LUtils::LorvoIntList facesList_;  // keeps `faces` valid until frame end
};
