/*
 * Answers one colour request: evaluateColor first asks the calling thread's cache, and on a miss
 * evaluateMiss takes the hit point into object space, maps it to a Ptex face, filters the channels
 * there and assembles the colour. Only a colour that came through this whole chain is stored; the
 * early white answers are not, so such a hit runs through the checks again. The threads share one
 * ShadingState, whose lock is held just around the shared filter.
 */
#include "sampling/Shading.h"

#include <algorithm>

#include "sampling/FaceMapping.h"

namespace vez::sampling {

using LUtils::Color4;
using LUtils::ShadingContext;
using LUtils::Vector3;

namespace {

// The calling thread's table, or null when this request must not use the cache: the stamp 0
// would match every emptied entry, and a slot or thread outside the tables has none.
ColorCache* cacheFor(const ThreadCaches& caches, const ShadingContext& ctx) {
    const int32_t thread = ctx.threadRecord.threadIndex;
    if (!caches.caches || (ctx.rayFlags & LUtils::kNoCacheFlag) || ctx.hitStamp == 0 ||
        ctx.cacheSlot < 0 || thread < 0 || thread >= caches.numThreads) {
        return nullptr;
    }
    return caches.caches[thread].get();
}

Vector3 worldHitPoint(const ShadingContext& ctx) {
    const Vector3& o = ctx.rayOrigin;
    const Vector3& d = ctx.rayDirection;
    const Vector3& s = ctx.hitShift;
    const float t = ctx.hitDistance;
    const float k = ctx.hitShiftScale;
    return Vector3((d.x * t + o.x) + s.x * k, (d.y * t + o.y) + s.y * k, (d.z * t + o.z) + s.z * k);
}

// Evaluates every channel (at most kMaxShadingChannels) into `values`, which is zeroed first
// so a filter that writes nothing yields zeros. The thread's own filter runs without a lock;
// a thread without one shares the frame's filter under the state's lock. False when there is
// no filter.
bool filterChannels(ShadingState& state, const ShadingFrame& frame, int32_t thread,
                    const FaceSample& at, float* values, int32_t& n) {
    auto run = [&](PtexFilter* filter) {
        n = std::clamp(frame.texture->numChannels(), 0, kMaxShadingChannels);
        // At least one value is zeroed, because assembleColor can read the first value even for n
        // = 0 and then gets black instead of uninitialised memory.
        std::fill_n(values, std::max(n, 1), 0.0f);
        if (n > 0) {
            filter->eval(values, 0, n, at.faceId, at.u, at.v, at.uw1, at.vw1, at.uw2, at.vw2,
                         state.width, state.blur);
        }
    };
    if (frame.threadFilters && thread >= 0 && thread < frame.numThreadFilters &&
        frame.threadFilters[thread]) {
        run(frame.threadFilters[thread]);
        return true;
    }
    if (!frame.filter) return false;
    // The guard also lets go when eval throws, which evaluateColor turns into white; a lock left
    // held would block the next thread.
    std::lock_guard<std::mutex> hold(state.lock);
    run(frame.filter);
    return true;
}

}  // namespace

Color4 assembleColor(const ShadingState& state, const float* v, int32_t n, int32_t a) {
    // Starting from white means that a hand-picked channel out of range leaves its component at 1.
    Color4 result(1.0f, 1.0f, 1.0f, 1.0f);
    const bool alphaIndexes = a >= 0 && a < n;
    if (!state.autoColor) {
        if (state.rChannel >= 0 && state.rChannel < n) result.r = v[state.rChannel];
        if (state.gChannel >= 0 && state.gChannel < n) result.g = v[state.gChannel];
        if (state.bChannel >= 0 && state.bChannel < n) result.b = v[state.bChannel];
    } else {
        float r = 0.0f, g = 0.0f, b = 0.0f;
        // With a = -1, three channels are the colour and any other count gives grey from the
        // first, four included. With an alpha channel the others supply colour or grey; a layout
        // that matches no branch, such as n = 4 with a = 1, stays black.
        if (a == -1 || (n == 2 && !alphaIndexes)) {
            if (n == 3) {
                r = v[0], g = v[1], b = v[2];
            } else {
                r = g = b = v[0];
            }
        } else if (n == 4 && a == 0) {
            r = v[1], g = v[2], b = v[3];
        } else if (n == 4 && a == 3) {
            r = v[0], g = v[1], b = v[2];
        } else if (n == 2) {
            // Here a is 0 or 1, so 1 - a is the other channel.
            r = g = b = v[1 - a];
        }
        result.r = r, result.g = g, result.b = b;
    }

    // Taken from the assembled colour, not from the raw channels: (1, 0.5, 0) gives 0.3 + 0.295 =
    // 0.595.
    const float luminance = (0.3f * result.r + 0.59f * result.g) + 0.11f * result.b;
    if (state.alphaType == kAlphaTypeZero) {
        result.a = 0.0f;
    } else if (state.alphaType == kAlphaTypeChannel && state.autoAlpha) {
        result.a = alphaIndexes ? v[a] : luminance;
    } else if (state.alphaType == kAlphaTypeChannel) {
        result.a = state.aChannel >= 0 && state.aChannel < n ? v[state.aChannel] : luminance;
    } else {
        result.a = luminance;
    }
    return result;
}

namespace {

const Color4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// A request the thread's cache (`table`, may be null) did not answer. The filter may throw
// when memory runs out.
Color4 evaluateMiss(ShadingState& state, const ShadingFrame& frame, const ShadingContext& ctx,
                    ColorCache* table) {
    PtexTexture* texture = frame.texture;
    const Vector3 world = worldHitPoint(ctx);
    if (!ctx.hitObject) return kWhite;
    const auto* space = static_cast<const LUtils::ObjectSpaceInterface*>(
        ctx.hitObject->getInterface(LUtils::kObjectSpaceInterfaceId));
    if (!space) return kWhite;
    const Vector3 point = space->toObjectSpace(ctx, world);

    const mesh::OrigMesh* mesh = frame.mesh;
    const int32_t face = ctx.hitFace;
    if (!mesh || face < 0 || face >= mesh->numFaces) return kWhite;
    // Face 10 uses entries 30 to 32 and so needs a length of at least 33. quadFrame reads them
    // without a check of its own, and the 64-bit product cannot overflow.
    if (!frame.faces || 3 * static_cast<int64_t>(face) + 3 > frame.numFacesEntries) return kWhite;

    const FaceSample at = mapToFace(*mesh, frame.faces, texture->meshType(), face, point, ctx.dPdx,
                                    ctx.dPdy, state.filterType != 0);
    // The id is derived from the mesh, so the texture's own face count has to bound it before the
    // filter gets it.
    if (at.faceId < 0 || at.faceId >= texture->numFaces()) return kWhite;

    float values[kMaxShadingChannels];
    int32_t n = 0;
    if (!filterChannels(state, frame, ctx.threadRecord.threadIndex, at, values, n)) return kWhite;
    const Color4 result = assembleColor(state, values, n, texture->alphaChannel());

    if (table) storeColor(*table, ctx.cacheSlot, ctx.hitStamp, result);
    return result;
}

}  // namespace

Color4 evaluateColor(ShadingState& state, const ShadingFrame& frame,
                     const ShadingContext& ctx) noexcept {
    if (!frame.texture) return kWhite;

    ColorCache* table = cacheFor(state.threadCaches, ctx);
    if (table) {
        // The colour is copied out, as the pointer holds only until a store grows the table.
        if (const Color4* cached = lookupColor(*table, ctx.cacheSlot, ctx.hitStamp)) {
            return *cached;
        }
    }
    // This function is noexcept, so an exception that got past this block would end the program.
    try {
        return evaluateMiss(state, frame, ctx, table);
    } catch (...) {
        return kWhite;
    }
}

}  // namespace vez::sampling
