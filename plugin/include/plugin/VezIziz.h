#pragma once
// The VezIziz texture: colours from a Ptex file laid on the original mesh of the shaded
// object. Frame begin opens the file, makes the filters and builds the mesh; shading reads
// them from every render thread without locks; frame end releases them.

#include <memory>
#include <vector>

#include <Ptexture.h>
#include <lorvo/CharString.h>
#include <lorvo/LorvoSharedList.h>
#include <mesh/OrigMesh.h>
#include <sampling/PtexOwner.h>
#include <sampling/Shading.h>

#include "plugin/FrameTextureStore.h"
#include "plugin/LorvoTexture.h"

namespace vez::plugin {

class VezIziz : public LorvoTexture, public sampling::ShadingState {
public:
    // Render threads beyond this many get no cache and no filter of their own.
    static constexpr int32_t kMaxThreads = 4096;

    explicit VezIziz(LorvoPluginDesc* descriptor);
    // Releases what a frame still holds, then the caches.
    ~VezIziz() override;

    // What the host calls lets no exception out: running out of memory leaves the caches
    // missing (shading then runs without them), the frame not ready, or the colour white.
    void renderBegin(const LUtils::LorvoRenderer* renderer) noexcept override;
    void renderEnd() noexcept override;
    void frameBegin(const LUtils::LorvoRenderer* renderer) noexcept override;
    void frameEnd() noexcept override;

    LUtils::Color4 evaluateColor(const LUtils::ShadingContext& ctx) noexcept override;
    void getColorRange(LUtils::Color4& low, LUtils::Color4& high) noexcept override;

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
    Ptex::PtexFilter::Options filterOptions() const;
    // One filter per render thread, or none at all (every thread then shares `filter`).
    void makeThreadFilters(const Ptex::PtexFilter::Options& options);
    // Releases the filters (per-thread ones first), the texture, the mesh and "faces".
    void releaseFrame() noexcept;
    static int32_t threadCount(const LUtils::LorvoRenderer* renderer);

    // The owners behind the views in ShadingState, from frame begin to frame end.
    TextureLease ownedTexture_;
    sampling::PtexOwner<PtexFilter> ownedFilter_;
    std::vector<sampling::PtexOwner<PtexFilter>> ownedThreadFilters_;
    std::vector<PtexFilter*> threadFilterViews_;  // what threadFilters points at
    std::unique_ptr<mesh::OrigMesh> ownedMesh_;
    LUtils::LorvoListRef<int32_t> facesList_;  // keeps `faces` valid
};

}  // namespace vez::plugin
