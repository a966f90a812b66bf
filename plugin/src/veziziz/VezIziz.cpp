#include "plugin/VezIziz.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>

using LUtils::Color4;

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

void VezIziz::renderBegin(const LUtils::LorvoRenderer* renderer) {
    sampling::destroyCaches(threadCaches);
    try {
        sampling::createCaches(threadCaches, threadCount(renderer));
    } catch (...) {
        sampling::destroyCaches(threadCaches);  // shading then runs without caches
    }
}

void VezIziz::renderEnd() {
    sampling::destroyCaches(threadCaches);
}

void VezIziz::frameBegin(const LUtils::LorvoRenderer* renderer) {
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

Ptex::PtexFilter::FilterType VezIziz::filterOption(int32_t type) {
    // Numbers outside the library's types select its box filter (and on a triangle mesh the
    // triangle filter, as every non-point type does). Naming it keeps the enum in range.
    if (type < Ptex::PtexFilter::f_point || type > Ptex::PtexFilter::f_mitchell)
        return Ptex::PtexFilter::f_box;
    return static_cast<Ptex::PtexFilter::FilterType>(type);
}

bool VezIziz::prepareFrame(double time) {
    if (ptexFile.empty()) return false;
    Ptex::String error;
    texture = Ptex::PtexTexture::open(ptexFile.c_str(), error, false);
    if (!texture) return false;

    Ptex::PtexFilter::Options options;
    options.__structSize = 16;
    options.filter = filterOption(filterType);
    options.lerp = lerp != 0;
    options.sharpness = sharpness;
    filter = Ptex::PtexFilter::getFilter(texture, options);
    if (!filter) return false;
    makeThreadFilters(options);

    if (texture->meshType() == Ptex::mt_quad) {
        mesh = new mesh::OrigPolyMesh();
    } else {
        mesh = new mesh::OrigTriMesh();
    }
    if (!mesh->setVertices(time, meshList("vertices"))) return false;
    if (!mesh->setOrigFaces(time, meshList("origFaces"))) return false;
    if (!mesh->setOrigFacesDegree(time, meshList("origFacesDegree"))) return false;
    if (!mesh->setNumOrigFaces(time, meshList("origFacesDegree"))) return false;
    LUtils::LorvoPluginParameter* facesParam = meshList("faces");
    if (!facesParam) return false;
    facesList_ = facesParam->readIntList(time);
    faces = facesList_.elements;
    numFacesEntries = facesList_.count;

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
    int32_t n = threadCaches.numThreads;
    if (n <= 0) return;
    threadFilters = new (std::nothrow) Ptex::PtexFilter*[static_cast<size_t>(n)]();
    if (!threadFilters) return;
    numThreadFilters = n;
    for (int32_t i = 0; i < n; ++i) {
        threadFilters[i] = Ptex::PtexFilter::getFilter(texture, options);
        if (!threadFilters[i]) {
            // Every thread falls back to the shared filter under the lock.
            for (int32_t j = 0; j < i; ++j) threadFilters[j]->release();
            delete[] threadFilters;
            threadFilters = nullptr;
            numThreadFilters = 0;
            return;
        }
    }
}

void VezIziz::releaseFrame() {
    ready = false;
    if (threadFilters) {
        for (int32_t i = 0; i < numThreadFilters; ++i) {
            if (threadFilters[i]) threadFilters[i]->release();
        }
        delete[] threadFilters;
    }
    threadFilters = nullptr;
    numThreadFilters = 0;
    if (filter) filter->release();
    filter = nullptr;
    if (texture) texture->release();
    texture = nullptr;
    delete mesh;
    mesh = nullptr;
    facesList_.release();
    facesList_ = LUtils::LorvoIntList();
    faces = nullptr;
    numFacesEntries = 0;
}

void VezIziz::frameEnd() {
    releaseFrame();
}

Color4 VezIziz::evaluateColor(const LUtils::ShadingContext& ctx) {
    Color4 c = sampling::evaluateColor(*this, ctx);
    // A hit, mesh or file holding NaN or infinity gives no colour: answer opaque white
    // rather than poison the pixel.
    if (!(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a)))
        return Color4(1.0f, 1.0f, 1.0f, 1.0f);
    return c;
}

void VezIziz::getColorRange(Color4& low, Color4& high) {
    low = Color4(0.0f, 0.0f, 0.0f, 0.0f);
    high = Color4(1.0f, 1.0f, 1.0f, 1.0f);
}
