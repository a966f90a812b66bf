/*
 * Checks that evaluateColor recovers the right Ptex face, (u, v) and filter footprint from a ray
 * hit. The scene builders choose a face position first and derive the world point and steps from
 * it, so each Hit carries both the input and the answer. Shader turns a Hit into a ShadingContext,
 * and the colour is compared with a second filter evaluated at the stored position. Another test
 * shades the same kind of scenes on eight threads, comparing per-thread filters with one shared
 * filter. The frames hold raw pointers, so textures, scenes and filters must outlive the shading
 * calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>
#include <sampling/PtexOwner.h>
#include <sampling/Shading.h>

#include "../mesh/MeshParameters.h"
#include "FakePtex.h"
#include "TestGeometry.h"

// Colours of real Ptex files, shaded through meshes whose Ptex face ids and (u, v) the test
// knows from how it placed each point, compared with the filter evaluated there directly.

namespace {

using LUtils::Color4;
using LUtils::ShadingContext;
using LUtils::Vector3;
using namespace vez::test;

using vez::sampling::PtexOwner;

// A failed open is recorded without stopping the test and the null owner is returned, so callers
// have to check it and skip that file.
PtexOwner<PtexTexture> openFixture(const char* name) {
    Ptex::String error;
    PtexOwner<PtexTexture> t(
        PtexTexture::open((std::string(VEZ_TEST_DATA) + "/ptex/" + name).c_str(), error));
    EXPECT_NE(nullptr, t) << name << ": " << error;
    return t;
}

// The shader is given renderFace, the point and the two steps; it has to work out faceId, (u, v)
// and the four widths, which are stored only for the comparison.
struct Hit {
    int32_t renderFace;
    Vector3 point, dPdx, dPdy;
    int32_t faceId;
    float u, v, uw1, vw1, uw2, vw2;
};

// Polygons side by side at z = 0; every hit lies on a polygon at a known sub-face and (u, v).
struct Scene {
    std::vector<Vector3> vertices;
    std::vector<int32_t> corners, degrees;
    std::vector<Hit> hits;
    std::unique_ptr<vez::test::MeshParameters> lists;
    std::unique_ptr<vez::mesh::OrigMesh> mesh;

    void build(bool triangles) {
        lists = std::make_unique<vez::test::MeshParameters>(
            vertices, corners, degrees, vez::test::fanTriangles(corners, degrees));
        if (triangles) {
            mesh = std::make_unique<vez::mesh::OrigTriMesh>();
        } else {
            mesh = std::make_unique<vez::mesh::OrigPolyMesh>();
        }
        lists->load(*mesh);
    }
};

// Footprint steps in face coordinates, the same for each hit: dPdx is the world vector of (0.02,
// 0.005) and dPdy that of (-0.004, 0.03). All four differ, so swapped axes or a lost sign give
// another footprint.
constexpr float kDu1 = 0.02f, kDv1 = 0.005f, kDu2 = -0.004f, kDv2 = 0.03f;

// Quads, pentagons and a triangle in the order 4, 5, 3, 4, 5, 4, 5: 21 Ptex faces.
Scene polygonScene(int hitsPerFace) {
    Scene s;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> w(0.05f, 0.95f);
    const int layout[] = {4, 5, 3, 4, 5, 4, 5};
    int32_t renderFace = 0, ptexId = 0;
    for (int f = 0; f < 7; ++f) {
        const int n = layout[f];
        const float ox = 3.0f * float(f);
        std::vector<Vector3> poly;
        if (n == 4) {
            poly = {{ox, 0, 0}, {ox + 1, 0, 0}, {ox + 1, 1, 0}, {ox, 1, 0}};
        } else {
            for (int i = 0; i < n; ++i) {
                // The start angle and the flattened height make the sub-faces differ in shape, so
                // a wrong corner moves the point. With radius 1 and a pitch of 3, neighbours do
                // not overlap.
                const float a = 0.4f + 6.2831853f * float(i) / float(n);
                poly.emplace_back(ox + std::cos(a), 0.8f * std::sin(a), 0.0f);
            }
        }
        for (const Vector3& p : poly) {
            s.corners.push_back(static_cast<int32_t>(s.vertices.size()));
            s.vertices.push_back(p);
        }
        s.degrees.push_back(n);
        for (int k = 0; k < hitsPerFace; ++k) {
            const float u = w(rng), v = w(rng);
            // subFacePoint changes halves at u + v = 1, where rounding could put the recovered
            // position on the other side.
            if (n != 4 && std::fabs(u + v - 1.0f) < 0.02f) continue;  // keep off the split
            Hit h;
            h.u = u, h.v = v, h.uw1 = kDu1, h.vw1 = kDv1, h.uw2 = kDu2, h.vw2 = kDv2;
            if (n == 4) {
                h.faceId = ptexId;
                // The first triangle of the quad covers v <= u and the second the rest: (0.6, 0.3)
                // lies in renderFace, (0.3, 0.6) in renderFace + 1.
                h.renderFace = renderFace + (v <= u ? 0 : 1);
                h.point = Vector3(ox + u, v, 0);
                h.dPdx = Vector3(kDu1, kDv1, 0);
                h.dPdy = Vector3(kDu2, kDv2, 0);
            } else {
                const int corner = k % n;
                h.faceId = ptexId + corner;
                // Names some triangle of the polygon, not always the one under the point: for a
                // pentagon, k = 4 gives corner 4 but triangle 1. The expected position is the same
                // whichever is named, so the shader may take only the polygon from it.
                h.renderFace = renderFace + k % (n - 2);
                h.point = subFacePoint(poly, corner, u, v).point;
                h.dPdx = subFacePoint(poly, corner, u, v, kDu1, kDv1).step;
                h.dPdy = subFacePoint(poly, corner, u, v, kDu2, kDv2).step;
            }
            s.hits.push_back(h);
        }
        // An n-gon has n - 2 render triangles, but one Ptex face if it is a quad and n otherwise.
        // The first quad takes render faces 0-1 and id 0, the pentagon after it 2-4 and ids 1-5,
        // the triangle 5 and ids 6-8.
        renderFace += n - 2;
        ptexId += n == 4 ? 1 : n;
    }
    s.build(false);
    return s;
}

// Separate triangles of assorted shapes, one per Ptex face.
Scene triangleScene(int numFaces, int hitsPerFace) {
    Scene s;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> w(0.02f, 0.96f), shape(-0.4f, 0.4f);
    for (int f = 0; f < numFaces; ++f) {
        const float ox = 2.0f * float(f);
        // Corners move by at most 0.4, so b reaches ox + 1.4 at most while the next triangle
        // starts no further left than ox + 1.6. No triangle can collapse or turn over.
        const Vector3 a(ox, 0, 0), b(ox + 1 + shape(rng), shape(rng), 0),
            c(ox + shape(rng), 1 + shape(rng), 0);
        for (const Vector3& p : {a, b, c}) {
            s.corners.push_back(static_cast<int32_t>(s.vertices.size()));
            s.vertices.push_back(p);
        }
        s.degrees.push_back(3);
        for (int k = 0; k < hitsPerFace; ++k) {
            float u = w(rng), v = w(rng);
            // Mirrors points near or beyond the side b-c back inside: (0.9, 0.5) becomes (0.08,
            // 0.48).
            if (u + v > 0.98f) u = 0.98f - u, v = 0.98f - v;
            if (u < 0.01f || v < 0.01f) continue;
            Hit h;
            h.renderFace = f, h.faceId = f;
            h.u = u, h.v = v, h.uw1 = kDu1, h.vw1 = kDv1, h.uw2 = kDu2, h.vw2 = kDv2;
            h.point = a + u * (b - a) + v * (c - a);
            h.dPdx = kDu1 * (b - a) + kDv1 * (c - a);
            h.dPdy = kDu2 * (b - a) + kDv2 * (c - a);
            s.hits.push_back(h);
        }
    }
    s.build(true);
    return s;
}

struct Shader {
    FakeSpace space;
    FakeHitObject hitObject{&space};
    vez::sampling::ShadingState state;
    vez::sampling::ShadingFrame frame;
    // Stores raw pointers to the texture, the filter and the scene's mesh and lists, so all of
    // them must outlive this object. The faces list has three entries per render triangle.
    Shader(PtexTexture* texture, PtexFilter* filter, const Scene& scene, int filterType) {
        frame.texture = texture;
        frame.filter = filter;
        frame.mesh = scene.mesh.get();
        frame.faces = scene.lists->faceList();
        frame.numFacesEntries = 3 * scene.mesh->numFaces;
        state.filterType = filterType;
        state.alphaType = 1;
    }
    // The ray starts one unit above the point and travels one unit down, so origin plus direction
    // times distance is h.point again.
    ShadingContext context(const Hit& h, int32_t thread = 0) {
        ShadingContext ctx;
        ctx.threadRecord.threadIndex = thread;
        ctx.rayOrigin = h.point + Vector3(0, 0, 1);
        ctx.rayDirection = Vector3(0, 0, -1);
        ctx.hitDistance = 1;
        ctx.hitObject = &hitObject;
        ctx.hitFace = h.renderFace;
        ctx.dPdx = h.dPdx;
        ctx.dPdy = h.dPdy;
        return ctx;
    }
};

struct FileCase {
    const char* file;
    bool triangles;
    // The automatic colour and the file's alpha from the filtered channels.
    Color4 (*expected)(const float* v);
};

const FileCase kFiles[] = {
    // Two channels, alpha 0: grey from channel 1.
    {"subfaces_half_ga.ptx", false, [](const float* v) { return Color4(v[1], v[1], v[1], v[0]); }},
    // Four channels, alpha 3.
    {"trigrid_f32_rgba.ptx", true, [](const float* v) { return Color4(v[0], v[1], v[2], v[3]); }},
};

TEST(EvaluateColorOnPtexFiles, EqualsTheFilterAtTheKnownFacePosition) {
    for (const FileCase& file : kFiles) {
        const PtexOwner<PtexTexture> texture = openFixture(file.file);
        if (!texture) continue;
        const Scene scene =
            file.triangles ? triangleScene(texture->numFaces(), 12) : polygonScene(40);
        ASSERT_GT(scene.mesh->numFaces, 0);
        for (int type : {1, 2, 3, 4, 7}) {
            const PtexFilter::Options options(static_cast<PtexFilter::FilterType>(type));
            const PtexOwner<PtexFilter> shared(PtexFilter::getFilter(texture.get(), options));
            // A second instance, so the expected values do not pass through the filter that the
            // shader is using.
            const PtexOwner<PtexFilter> direct(PtexFilter::getFilter(texture.get(), options));
            ASSERT_TRUE(shared && direct);
            Shader shader(texture.get(), shared.get(), scene, type);
            for (const Hit& h : scene.hits) {
                float v[4] = {0, 0, 0, 0};
                direct->eval(v, 0, texture->numChannels(), h.faceId, h.u, h.v, h.uw1, h.vw1, h.uw2,
                             h.vw2, 1.0f, 0.0f);
                const Color4 want = file.expected(v);
                const Color4 got =
                    vez::sampling::evaluateColor(shader.state, shader.frame, shader.context(h));
                SCOPED_TRACE(testing::Message() << file.file << " filter " << type << " face "
                                                << h.faceId << " uv " << h.u << "," << h.v);
                // The shader recovers (u, v) and the widths from float world positions, so the
                // colours agree only within a tolerance.
                EXPECT_NEAR(want.r, got.r, 2e-4f);
                EXPECT_NEAR(want.g, got.g, 2e-4f);
                EXPECT_NEAR(want.b, got.b, 2e-4f);
                EXPECT_NEAR(want.a, got.a, 2e-4f);
            }
        }
    }
}

// One filter per render thread, no lock: the colours are those of the shared filter, bit for bit.
TEST(EvaluateColorOnPtexFiles, ThreadFiltersGiveTheSharedFiltersColours) {
    constexpr int kThreads = 8;
    for (const FileCase& file : kFiles) {
        const PtexOwner<PtexTexture> texture = openFixture(file.file);
        if (!texture) continue;
        const Scene scene =
            file.triangles ? triangleScene(texture->numFaces(), 20) : polygonScene(60);
        const PtexFilter::Options options(PtexFilter::f_bicubic);
        const PtexOwner<PtexFilter> shared(PtexFilter::getFilter(texture.get(), options));
        std::vector<PtexOwner<PtexFilter>> own;
        std::vector<PtexFilter*> ownViews;
        for (int i = 0; i < kThreads; ++i) {
            own.emplace_back(PtexFilter::getFilter(texture.get(), options));
            ownViews.push_back(own.back().get());
        }
        Shader single(texture.get(), shared.get(), scene, 4),
            perThread(texture.get(), shared.get(), scene, 4);
        perThread.frame.threadFilters = ownViews.data();
        perThread.frame.numThreadFilters = kThreads;

        // Sized before the threads start; thread t then appends only to a[t] and b[t], so the
        // results need no lock.
        std::vector<std::vector<Color4>> a(kThreads), b(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop goes on changing it. The rest is captured by
            // reference, which holds because the threads are joined before those locals go out of
            // scope.
            threads.emplace_back([&, t] {
                for (int rep = 0; rep < 3; ++rep) {
                    for (const Hit& h : scene.hits) {
                        a[t].push_back(vez::sampling::evaluateColor(
                            perThread.state, perThread.frame, perThread.context(h, t)));
                        b[t].push_back(vez::sampling::evaluateColor(single.state, single.frame,
                                                                    single.context(h, t)));
                    }
                }
            });
        }
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < kThreads; ++t) {
            // Both lists are filled in the same order, so equal indices mean the same hit.
            ASSERT_EQ(a[t].size(), b[t].size());
            for (size_t i = 0; i < a[t].size(); ++i) {
                ASSERT_EQ(a[t][i].r, b[t][i].r) << file.file << " thread " << t << " request " << i;
                ASSERT_EQ(a[t][i].g, b[t][i].g);
                ASSERT_EQ(a[t][i].b, b[t][i].b);
                ASSERT_EQ(a[t][i].a, b[t][i].a);
            }
        }
    }
}

}  // namespace
