#include "plugin/VezIziz.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>

namespace vez::plugin {

using LUtils::Color4;

namespace {

// The plug-in passes the filter options as the older record, which ended where noedgeblend
// now begins: the library then keeps noedgeblend at its default, off.
constexpr int kOptionsSizeBeforeNoEdgeBlend = 16;
static_assert(offsetof(Ptex::PtexFilter::Options, noedgeblend) == kOptionsSizeBeforeNoEdgeBlend,
              "the older options record ends where noedgeblend begins");

// The library's filter type for a "filter_type" value. Numbers outside its types select the
// box filter (and on a triangle mesh the triangle filter, as every non-point type does);
// naming it keeps the enum in range.
Ptex::PtexFilter::FilterType ptexFilterType(int32_t type) {
    if (type < Ptex::PtexFilter::f_point || type > Ptex::PtexFilter::f_mitchell)
        return Ptex::PtexFilter::f_box;
    return static_cast<Ptex::PtexFilter::FilterType>(type);
}

std::unique_ptr<mesh::OrigMesh> newMesh(Ptex::MeshType type) {
    if (type == Ptex::mt_quad) return std::make_unique<mesh::OrigPolyMesh>();
    return std::make_unique<mesh::OrigTriMesh>();
}

}  // namespace

VezIziz::VezIziz(LorvoPluginDesc* descriptor) : LorvoTexture(descriptor) {
    bindParameters();
}

VezIziz::~VezIziz() {
    // Frame end may not have run: release what the frame holds.
    releaseFrame();
    sampling::destroyCaches(threadCaches);
}

void VezIziz::bindParameters() {
    LUtils::LorvoParameterList* p = parameters();
    if (!p) return;
    p->setParamCache("ptex_file", &ptexFile);
    p->setParamCache("filter_type", &filterType);
    p->setParamCache("width", &width);
    p->setParamCache("blur", &blur);
    p->setParamCache("sharpness", &sharpness);
    p->setParamCache("lerp", &lerp);
    p->setParamCache("reverse_vertices", &reverseVertices);
    p->setParamCache("r_channel", &rChannel);
    p->setParamCache("g_channel", &gChannel);
    p->setParamCache("b_channel", &bChannel);
    p->setParamCache("a_channel", &aChannel);
    p->setParamCache("auto_color", &autoColor);
    p->setParamCache("auto_alpha", &autoAlpha);
    p->setParamCache("alpha_type", &alphaType);
    p->setOutputParamCache("color", textureInterface());
}

int32_t VezIziz::threadCount(const LUtils::LorvoRenderer* renderer) {
    int32_t n = renderer ? renderer->renderSettings.numThreads : 1;
    return std::clamp(n, 1, kMaxThreads);
}

void VezIziz::renderBegin(const LUtils::LorvoRenderer* renderer) noexcept {
    // Tables that cannot be made are left out; shading then runs without caches.
    sampling::createCaches(threadCaches, threadCount(renderer));
    if (renderer) {
        try {
            FrameTextureStore::shared().setMemoryBudget(renderer->renderSettings.textureMemory);
        } catch (...) {
            // The budget stays as it was.
        }
    }
}

void VezIziz::renderEnd() noexcept {
    sampling::destroyCaches(threadCaches);
}

void VezIziz::frameBegin(const LUtils::LorvoRenderer* renderer) noexcept {
    // A frame left without a frame end must not leak.
    releaseFrame();
    try {
        LorvoPluginInterface::frameBegin(renderer);
        sampling::clearCaches(threadCaches, threadCount(renderer));
        ready = prepareFrame(renderer ? renderer->frameState.time : 0.0);
    } catch (...) {
        // Out of memory somewhere on the way: not ready; frame end releases what was made.
        ready = false;
    }
}

Ptex::PtexFilter::Options VezIziz::filterOptions() const {
    Ptex::PtexFilter::Options options;
    options.__structSize = kOptionsSizeBeforeNoEdgeBlend;
    options.filter = ptexFilterType(filterType);
    options.lerp = lerp != 0;
    options.sharpness = sharpness;
    return options;
}

bool VezIziz::prepareFrame(double time) {
    if (ptexFile.empty()) return false;
    // The process's texture cache in place of opening the file: one copy for every instance
    // and frame.
    ownedTexture_ = FrameTextureStore::shared().acquire(ptexFile.c_str());
    texture = ownedTexture_.get();
    if (!texture) return false;

    const Ptex::PtexFilter::Options options = filterOptions();
    ownedFilter_.reset(Ptex::PtexFilter::getFilter(texture, options));
    filter = ownedFilter_.get();
    if (!filter) return false;
    makeThreadFilters(options);

    ownedMesh_ = newMesh(texture->meshType());
    mesh = ownedMesh_.get();
    if (!mesh->setVertices(time, meshList("vertices"))) return false;
    if (!mesh->setOrigFaces(time, meshList("origFaces"))) return false;
    if (!mesh->setOrigFacesDegree(time, meshList("origFacesDegree"))) return false;
    if (!mesh->setNumOrigFaces(time, meshList("origFacesDegree"))) return false;
    LUtils::LorvoPluginParameter* facesParam = meshList("faces");
    if (!facesParam) return false;
    facesList_ = LUtils::LorvoListRef<int32_t>(facesParam->readIntList(time));
    faces = facesList_.elements();
    numFacesEntries = facesList_.count();

    mesh->reverseVertices = reverseVertices;
    mesh->build();
    // Every render face needs its three corners in "faces".
    return static_cast<int64_t>(numFacesEntries) >= 3 * static_cast<int64_t>(mesh->numFaces);
}

LUtils::LorvoPluginParameter* VezIziz::meshList(const char* name) {
    LUtils::LorvoPluginParameter* p = getParameter(name);
    return p && p->hasValue() ? p : nullptr;
}

void VezIziz::makeThreadFilters(const Ptex::PtexFilter::Options& options) {
    const int32_t n = threadCaches.numThreads;
    if (n <= 0) return;
    try {
        ownedThreadFilters_.reserve(static_cast<size_t>(n));
        threadFilterViews_.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            sampling::PtexOwner<PtexFilter> f(Ptex::PtexFilter::getFilter(texture, options));
            if (!f) break;
            threadFilterViews_.push_back(f.get());
            ownedThreadFilters_.push_back(std::move(f));
        }
    } catch (...) {
    }
    if (static_cast<int32_t>(ownedThreadFilters_.size()) != n) {
        // Every thread falls back to the shared filter under the lock.
        threadFilterViews_.clear();
        ownedThreadFilters_.clear();
        return;
    }
    threadFilters = threadFilterViews_.data();
    numThreadFilters = n;
}

void VezIziz::releaseFrame() noexcept {
    ready = false;
    threadFilters = nullptr;
    numThreadFilters = 0;
    filter = nullptr;
    texture = nullptr;
    mesh = nullptr;
    faces = nullptr;
    numFacesEntries = 0;
    threadFilterViews_.clear();
    ownedThreadFilters_.clear();
    ownedFilter_.reset();
    ownedTexture_.reset();
    ownedMesh_.reset();
    facesList_.reset();
}

void VezIziz::frameEnd() noexcept {
    releaseFrame();
}

Color4 VezIziz::evaluateColor(const LUtils::ShadingContext& ctx) noexcept {
    Color4 c = sampling::evaluateColor(*this, ctx);
    // A hit, mesh or file holding NaN or infinity gives no colour: answer opaque white
    // rather than poison the pixel.
    if (!(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a)))
        return Color4(1.0f, 1.0f, 1.0f, 1.0f);
    return c;
}

void VezIziz::getColorRange(Color4& low, Color4& high) noexcept {
    low = Color4(0.0f, 0.0f, 0.0f, 0.0f);
    high = Color4(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace vez::plugin
