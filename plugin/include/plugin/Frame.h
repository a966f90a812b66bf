#pragma once
// One frame of a VezIziz instance: the texture, its filters, the mesh and the "faces" list,
// owned together. Frame begin builds a frame completely and swaps it in, frame end swaps in
// the empty one; the views the shading reads are taken from the frame's own owners, so none
// can outlive or lag what it points at.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Ptexture.h>
#include <lorvo/LorvoPluginParameter.h>
#include <lorvo/LorvoSharedList.h>
#include <mesh/OrigMesh.h>
#include <sampling/PtexOwner.h>
#include <sampling/Shading.h>

#include "plugin/FrameTextureStore.h"

namespace vez::plugin {

// What a frame is built from: the parameter values at frame begin and the mesh lists (null
// where the scene gave a list no value).
struct FrameRequest {
    std::string ptexFile;
    Ptex::PtexFilter::Options filterOptions;
    int32_t numThreads = 0;  // render threads that get a filter of their own
    int32_t reverseVertices = 0;
    double time = 0.0;
    LUtils::LorvoPluginParameter* vertices = nullptr;
    LUtils::LorvoPluginParameter* origFaces = nullptr;
    LUtils::LorvoPluginParameter* origFacesDegree = nullptr;
    LUtils::LorvoPluginParameter* faces = nullptr;
};

class Frame {
public:
    // The empty frame: nothing to shade with.
    Frame() = default;
    Frame(Frame&& other) noexcept = default;
    // Releases what this frame held in its destructor's order.
    Frame& operator=(Frame&& other) noexcept;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // A complete frame, or the empty one where a step fails: no file name, a file the texture
    // store cannot give, no filter, a mesh list without a value, or a "faces" list too short
    // for the render faces (a mesh whose lists break the model has none). Throws when memory
    // runs out.
    static Frame build(const FrameRequest& request);

    // False for the empty frame.
    bool ready() const { return texture_.get() != nullptr; }
    // What the shading reads. Taken from the owners at each call: no allocation, no lock.
    sampling::ShadingFrame view() const {
        sampling::ShadingFrame v;
        v.texture = texture_.get();
        v.filter = filter_.get();
        v.threadFilters = threadFilterViews_.data();
        v.numThreadFilters = static_cast<int32_t>(threadFilterViews_.size());
        v.mesh = mesh_.get();
        v.faces = faces_.elements();
        v.numFacesEntries = faces_.count();
        return v;
    }

private:
    // Steps of build; false where the frame cannot be complete.
    bool takeTexture(const std::string& path);
    bool makeFilters(const Ptex::PtexFilter::Options& options, int32_t numThreads);
    bool loadMesh(const FrameRequest& request);

    // Declared in the order they are made, so that they are released the other way round:
    // the filters before the texture they read.
    TextureLease texture_;
    sampling::PtexOwner<PtexFilter> filter_;
    std::vector<sampling::PtexOwner<PtexFilter>> threadFilters_;
    std::vector<PtexFilter*> threadFilterViews_;  // threadFilters_ as the shading takes them
    std::unique_ptr<mesh::OrigMesh> mesh_;
    LUtils::LorvoListRef<int32_t> faces_;
};

}  // namespace vez::plugin
