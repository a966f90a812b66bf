#include "plugin/VezIziz.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

}  // namespace

VezIziz::VezIziz(LorvoPluginDesc* descriptor) : LorvoTexture(descriptor) {
    bindParameters();
}

// Frame end may not have run: the frame goes with the object, before the caches.
VezIziz::~VezIziz() = default;

void VezIziz::bindParameters() {
    LUtils::LorvoParameterList* p = parameters();
    if (!p) return;
    p->setParamCache("ptex_file", &ptexFile);
    p->setParamCache("filter_type", &shading_.filterType);
    p->setParamCache("width", &shading_.width);
    p->setParamCache("blur", &shading_.blur);
    p->setParamCache("sharpness", &sharpness);
    p->setParamCache("lerp", &lerp);
    p->setParamCache("reverse_vertices", &reverseVertices);
    p->setParamCache("r_channel", &shading_.rChannel);
    p->setParamCache("g_channel", &shading_.gChannel);
    p->setParamCache("b_channel", &shading_.bChannel);
    p->setParamCache("a_channel", &shading_.aChannel);
    p->setParamCache("auto_color", &shading_.autoColor);
    p->setParamCache("auto_alpha", &shading_.autoAlpha);
    p->setParamCache("alpha_type", &shading_.alphaType);
    p->setOutputParamCache("color", textureInterface());
}

int32_t VezIziz::threadCount(const LUtils::LorvoRenderer* renderer) {
    int32_t n = renderer ? renderer->renderSettings.numThreads : 1;
    return std::clamp(n, 1, kMaxThreads);
}

void VezIziz::renderBegin(const LUtils::LorvoRenderer* renderer) noexcept {
    // Tables that cannot be made are left out; shading then runs without caches.
    sampling::createCaches(shading_.threadCaches, threadCount(renderer));
    if (renderer) {
        try {
            FrameTextureStore::shared().setMemoryBudget(renderer->renderSettings.textureMemory);
        } catch (...) {
            // The budget stays as it was.
        }
    }
}

void VezIziz::renderEnd() noexcept {
    sampling::destroyCaches(shading_.threadCaches);
}

void VezIziz::frameBegin(const LUtils::LorvoRenderer* renderer) noexcept {
    // A frame left without a frame end goes first, so that it holds nothing while the next
    // one is built.
    frame_ = Frame();
    try {
        LorvoPluginInterface::frameBegin(renderer);
        sampling::clearCaches(shading_.threadCaches, threadCount(renderer));
        frame_ = Frame::build(frameRequest(renderer ? renderer->frameState.time : 0.0));
    } catch (...) {
        // Out of memory somewhere on the way: what was made went with it; the frame is empty.
    }
}

Ptex::PtexFilter::Options VezIziz::filterOptions() const {
    Ptex::PtexFilter::Options options;
    options.__structSize = kOptionsSizeBeforeNoEdgeBlend;
    options.filter = ptexFilterType(shading_.filterType);
    options.lerp = lerp != 0;
    options.sharpness = sharpness;
    return options;
}

FrameRequest VezIziz::frameRequest(double time) {
    FrameRequest r;
    if (!ptexFile.empty()) r.ptexFile = ptexFile.c_str();
    r.filterOptions = filterOptions();
    r.numThreads = shading_.threadCaches.numThreads;
    r.reverseVertices = reverseVertices;
    r.time = time;
    r.vertices = meshList("vertices");
    r.origFaces = meshList("origFaces");
    r.origFacesDegree = meshList("origFacesDegree");
    r.faces = meshList("faces");
    return r;
}

LUtils::LorvoPluginParameter* VezIziz::meshList(const char* name) {
    LUtils::LorvoPluginParameter* p = getParameter(name);
    return p && p->hasValue() ? p : nullptr;
}

void VezIziz::frameEnd() noexcept {
    frame_ = Frame();
}

Color4 VezIziz::evaluateColor(const LUtils::ShadingContext& ctx) noexcept {
    Color4 c = sampling::evaluateColor(shading_, frame_.view(), ctx);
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
