// What the renderer hands a texture with every shading request, checked by a recording
// texture in place of the plug-in.

#include <gtest/gtest.h>
#include <lorvo/LorvoShading.h>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "plugin/TextureInterface.h"
#include "tools/Renderer.h"
#include "tools/SceneSetup.h"

using namespace vez::tools;
using namespace vez::plugin;

namespace {

// What the checks need from one shading request, copied out during the call so that the test can
// look at it after the render has ended.
struct Request {
    int thread, slot;
    uint32_t stamp;
    int face;
    Vec3 objectPoint, dPdx, dPdy;
};

// One instance is called from several render threads at once, so the list they share is filled
// under a mutex. The test reads that list without the lock, which holds because it does so after
// renderScene has returned.
class RecordingTexture final : public TextureInterface {
public:
    PluginBase* getPlugin() override { return nullptr; }
    LUtils::Color4 evaluateColor(const LUtils::ShadingContext& ctx) override {
        Request r{
            ctx.threadRecord.threadIndex, ctx.cacheSlot, ctx.hitStamp, ctx.hitFace, {}, {}, {}};
        // The hit object is asked for its object space by interface id. Without a hit object or
        // that interface the pointer is null and objectPoint keeps its initial value.
        auto* space = static_cast<LUtils::ObjectSpaceInterface*>(
            ctx.hitObject ? ctx.hitObject->getInterface(LUtils::kObjectSpaceInterfaceId) : nullptr);
        if (space) {
            // The hit is rebuilt in world space as origin plus direction times distance, moved by
            // the scaled hit shift. It has to be complete before toObjectSpace takes it back into
            // the mesh's own space.
            const Vec3 world = ctx.rayDirection * ctx.hitDistance + ctx.rayOrigin +
                               ctx.hitShift * ctx.hitShiftScale;
            r.objectPoint = space->toObjectSpace(ctx, world);
        }
        r.dPdx = ctx.dPdx;
        r.dPdy = ctx.dPdy;
        // The request is built in a local first, so the lock covers just the push_back, which may
        // move the whole vector while another thread wants to append.
        std::lock_guard<std::mutex> guard(lock);
        requests.push_back(r);
        return {0.5f, 0.5f, 0.5f, 1.0f};
    }
    void getColorRange(LUtils::Color4& low, LUtils::Color4& high) override {
        low = {0, 0, 0, 0};
        high = {1, 1, 1, 1};
    }
    std::mutex lock;
    std::vector<Request> requests;
};

}  // namespace

TEST(RendererHost, RequestsCarryThreadSlotStampAndTheObjectSpaceHit) {
    RecordingTexture textures[2];
    std::vector<RenderObject> objects(2);
    objects[0].mesh = builtinHouseMesh();
    // Rotation, offset and uneven scale together keep world and object space well apart, so a
    // point left in world space would not pass for one in mesh space.
    objects[0].transform = Transform(Vec3(30, -20, 10), Vec3(-1, 0.5f, 0), Vec3(1.5f, 0.7f, 1.2f));
    objects[1].mesh = builtinSphereMesh();
    objects[1].transform = Transform(Vec3(0, 45, 0), Vec3(1.5f, 0, 0.5f), Vec3(0.6f, 0.6f, 0.6f));
    for (int o = 0; o < 2; ++o) {
        objects[o].triangles = fanTriangles(objects[o].mesh);
        // With a texture for each object, the requests are already sorted by object when the
        // checks begin.
        objects[o].texture = &textures[o];
    }
    RenderOptions options;
    options.width = 48;
    options.height = 36;
    // The sample and thread counts are the upper bounds tested below: slots run from 0 to 2,
    // thread indices from 0 to 3.
    options.samples = 3;
    options.threads = 4;
    RenderResult result;
    std::string error;
    ASSERT_TRUE(renderScene(objects, options, result, error)) << error;

    for (int o = 0; o < 2; ++o) {
        SCOPED_TRACE(o);
        const std::vector<Request>& rs = textures[o].requests;
        // Guards the loop below, which would pass without checking a thing if the list were empty.
        ASSERT_GT(rs.size(), 100u);
        std::map<std::pair<int, uint32_t>, int> asked;  // (thread, stamp) -> requests
        const PolyMesh& mesh = objects[o].mesh;
        for (const Request& r : rs) {
            EXPECT_GE(r.thread, 0);
            EXPECT_LT(r.thread, options.threads);
            EXPECT_GE(r.slot, 0);
            EXPECT_LT(r.slot, options.samples);
            EXPECT_NE(r.stamp, 0u);
            // The thread is part of the key because two threads may use the same stamp for
            // different hits.
            ++asked[{r.thread, r.stamp}];
            // The point lies on the hit render triangle, in the mesh's own space.
            const int* t = &objects[o].triangles[3 * r.face];
            // Three entries of the triangle list belong to one render triangle: face 4 takes
            // entries 12, 13 and 14, which index the mesh's positions.
            const Vec3 a = mesh.positions[t[0]], b = mesh.positions[t[1]], c = mesh.positions[t[2]];
            const Vec3 n = normalize(cross(b - a, c - a));
            // The normal has unit length, so this product is the distance from the triangle's
            // plane in mesh units, whatever the triangle's size.
            EXPECT_NEAR(dot(r.objectPoint - a, n), 0.0f, 1e-4f);
            const Vec3 inside = cross(b - a, r.objectPoint - a) + cross(c - b, r.objectPoint - b) +
                                cross(a - c, r.objectPoint - c);
            EXPECT_GT(dot(inside, n), -1e-4f);
            // The differentials lie in that plane too and are not zero.
            EXPECT_NEAR(dot(r.dPdx, n), 0.0f, 1e-4f);
            EXPECT_NEAR(dot(r.dPdy, n), 0.0f, 1e-4f);
            EXPECT_GT(length(r.dPdx), 0.0f);
        }
        // Every hit is asked twice (colour and opacity) with one slot and stamp.
        for (const auto& [key, count] : asked)
            EXPECT_EQ(count, 2) << key.first << "/" << key.second;
    }
    EXPECT_EQ(result.stats.requests,
              static_cast<int64_t>(textures[0].requests.size() + textures[1].requests.size()));
    // The second request of a pair counts as a repeat, so 200 requests mean 100 repeats.
    EXPECT_EQ(result.stats.repeats * 2, result.stats.requests);
}

TEST(RendererHost, PlacementsInvertAndCompose) {
    const Transform inner(Vec3(10, 20, 30), Vec3(1, -2, 3), Vec3(2, 0.5f, 1.5f));
    const Transform outer(Vec3(-45, 0, 90), Vec3(0, 1, 0), Vec3(-1, 1, 1));
    // The order matters: inner is applied first and outer to its result, as the direct computation
    // below does in two steps.
    const Transform both = inner.then(outer);
    ASSERT_TRUE(both.invertible());
    // A scale of 0 along y flattens the object, and no inverse can bring the lost coordinate back.
    EXPECT_FALSE(Transform(Vec3(), Vec3(), Vec3(1, 0, 1)).invertible());
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(1, 2, 3), Vec3(-4, 0.5f, 7)}) {
        const Vec3 direct = outer.point(inner.point(p));
        const Vec3 composed = both.point(p);
        const Vec3 back = both.inversePoint(composed);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(composed[a], direct[a], 1e-4f);
            EXPECT_NEAR(back[a], p[a], 1e-4f);
            EXPECT_NEAR(inner.inverseVector(inner.vector(p))[a], p[a], 1e-4f);
        }
        // Normals stay perpendicular to transformed tangents.
        const Vec3 n(0, 0, 1), t(1, 1, 0);
        EXPECT_NEAR(dot(both.normalToWorld(n), both.vector(t)), 0.0f, 1e-4f);
    }
}
