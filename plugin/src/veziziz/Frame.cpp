/*
 * Builds what one frame's shading reads: the texture, then the filters made on it, then the mesh,
 * whose class follows the texture's mesh type. When a step fails, build returns an empty frame, so
 * callers never get a half-built one. Filters per thread are optional; the shared one is required.
 */
#include "plugin/Frame.h"

#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>

namespace vez::plugin {

namespace {

std::unique_ptr<mesh::OrigMesh> newMesh(Ptex::MeshType type) {
    if (type == Ptex::mt_quad) return std::make_unique<mesh::OrigPolyMesh>();
    return std::make_unique<mesh::OrigTriMesh>();
}

}  // namespace

Frame& Frame::operator=(Frame&& other) noexcept {
    // Without this test a self-assignment would move the frame into `old` and lose it.
    if (this == &other) return *this;
    // What this frame held goes with `old`, in the destructor's order.
    Frame old(std::move(*this));
    texture_ = std::move(other.texture_);
    filter_ = std::move(other.filter_);
    threadFilters_ = std::move(other.threadFilters_);
    threadFilterViews_ = std::move(other.threadFilterViews_);
    mesh_ = std::move(other.mesh_);
    faces_ = std::move(other.faces_);
    return *this;
}

Frame Frame::build(const FrameRequest& request) {
    Frame frame;
    if (!frame.takeTexture(request.ptexFile)) return Frame();
    if (!frame.makeFilters(request.filterOptions, request.numThreads)) return Frame();
    if (!frame.loadMesh(request)) return Frame();
    return frame;
}

bool Frame::takeTexture(const std::string& path) {
    if (path.empty()) return false;
    // The process's store in place of opening the file: one copy for every instance and frame.
    texture_ = FrameTextureStore::shared().acquire(path);
    return static_cast<bool>(texture_);
}

bool Frame::makeFilters(const Ptex::PtexFilter::Options& options, int32_t numThreads) {
    filter_.reset(Ptex::PtexFilter::getFilter(texture_.get(), options));
    if (!filter_) return false;
    // With no threads to serve, the shared filter alone is a success.
    if (numThreads <= 0) return true;
    try {
        // Room for both vectors is reserved first, so the appends below do not reallocate and
        // owners and views stay in step.
        threadFilters_.reserve(static_cast<size_t>(numThreads));
        threadFilterViews_.reserve(static_cast<size_t>(numThreads));
        for (int32_t i = 0; i < numThreads; ++i) {
            sampling::PtexOwner<PtexFilter> f(Ptex::PtexFilter::getFilter(texture_.get(), options));
            if (!f) break;
            threadFilterViews_.push_back(f.get());
            threadFilters_.push_back(std::move(f));
        }
    } catch (...) {
    }
    // All or nothing: if 8 filters were wanted and only 5 made, both vectors are emptied.
    if (static_cast<int32_t>(threadFilters_.size()) != numThreads) {
        // Every thread falls back to the shared filter under the lock.
        threadFilterViews_.clear();
        threadFilters_.clear();
    }
    return true;
}

bool Frame::loadMesh(const FrameRequest& request) {
    mesh_ = newMesh(texture_.get()->meshType());
    const double time = request.time;
    if (!mesh_->setVertices(time, request.vertices)) return false;
    if (!mesh_->setOrigFaces(time, request.origFaces)) return false;
    if (!mesh_->setOrigFacesDegree(time, request.origFacesDegree)) return false;
    // The degree list serves twice: for the degrees and for the number of original faces.
    if (!mesh_->setNumOrigFaces(time, request.origFacesDegree)) return false;
    if (!request.faces) return false;
    faces_ = LUtils::LorvoListRef<int32_t>(request.faces->readIntList(time));
    mesh_->reverseVertices = request.reverseVertices;
    // The check below needs the numFaces of the built mesh: 10 render faces take at least 30
    // entries in "faces", so 29 fail the frame. Tripling in 64 bits cannot overflow.
    mesh_->build();
    // Every render face needs its three corners in "faces".
    return static_cast<int64_t>(faces_.count()) >= 3 * static_cast<int64_t>(mesh_->numFaces);
}

}  // namespace vez::plugin
