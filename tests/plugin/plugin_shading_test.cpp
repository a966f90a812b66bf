// Colours through the module against a direct evaluation of our Ptex filter at the face id
// and (u, v) worked out here from the geometry; the cache, the face test and the failure
// paths of frame begin.

#include <gtest/gtest.h>

#include <Ptexture.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sampling/PtexOwner.h>

#include "ModuleHost.h"
#include "colours.h"

using namespace vez::test;
using LUtils::Color4;
using LUtils::Vector3;

namespace {

Vector3 add(Vector3 a, Vector3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 sub(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 mul(Vector3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vector3 mid(Vector3 a, Vector3 b) {
    return mul(add(a, b), 0.5f);
}
Vector3 comb(Vector3 o, Vector3 e1, Vector3 e2, float a, float b) {
    return add(o, add(mul(e1, a), mul(e2, b)));
}

// One hit and what the filter must be asked for it.
struct Probe {
    int32_t face;  // render face
    Vector3 p, dPdx, dPdy;
    int32_t faceId;
    float u, v, uw1, vw1, uw2, vw2;
};

// Probes in the sub-quads of a polygon with corners c (not a quad), in both halves of each.
void polygonProbes(const std::vector<Vector3>& c, int32_t firstId, int32_t renderFace,
                   std::vector<Probe>& out) {
    const int n = static_cast<int>(c.size());
    Vector3 center{};
    for (const Vector3& q : c) center = add(center, q);
    center = mul(center, 1.0f / static_cast<float>(n));
    for (int i = 0; i < n; ++i) {
        Vector3 q0 = c[i], q1 = mid(c[i], c[(i + 1) % n]), q2 = center,
                q3 = mid(c[i], c[(i + n - 1) % n]);
        // Near the corner: the frame at q0 with axes towards q1 and q3.
        Vector3 e1 = sub(q1, q0), e2 = sub(q3, q0);
        out.push_back({renderFace, comb(q0, e1, e2, 0.3f, 0.15f), comb({}, e1, e2, 0.02f, 0.01f),
                       comb({}, e1, e2, -0.01f, 0.03f), firstId + i, 0.3f, 0.15f, 0.02f, 0.01f,
                       -0.01f, 0.03f});
        // Near the centre: the frame at q2, coordinates flipped.
        Vector3 f1 = sub(q3, q2), f2 = sub(q1, q2);
        out.push_back({renderFace, comb(q2, f1, f2, 0.2f, 0.35f), comb({}, f1, f2, 0.02f, 0.01f),
                       comb({}, f1, f2, 0.0f, 0.04f), firstId + i, 0.8f, 0.65f, -0.02f, -0.01f,
                       -0.0f, -0.04f});
    }
}

std::vector<Probe> quadProbes() {
    std::vector<Probe> probes;
    // The unit quad: (u, v) is the point itself, the footprint the differentials, from
    // either render triangle.
    const float uv[][2] = {{0.1f, 0.2f}, {0.37f, 0.81f}, {0.9f, 0.05f}, {0.55f, 0.45f}};
    for (int f = 0; f < 2; ++f) {
        for (const auto& q : uv) {
            Vector3 dx{0.03f, 0.01f, 0}, dy{-0.005f, 0.02f, 0};
            probes.push_back({f, {q[0], q[1], 0}, dx, dy, 0, q[0], q[1], dx.x, dx.y, dy.x, dy.y});
        }
    }
    MeshLists m = quadScene();
    polygonProbes({m.vertices[1], m.vertices[4], m.vertices[2]}, 1, 2, probes);
    std::vector<Vector3> pent(m.vertices.begin() + 5, m.vertices.end());
    for (int f = 3; f < 6; ++f) polygonProbes(pent, 4, f, probes);
    return probes;
}

// A triangle-mesh object: four triangles, one tilted and one in a plane x = constant.
MeshLists triScene() {
    MeshLists m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0.5f},
                  {2, 1, 1}, {3, 0, 0}, {3, 1, 0}, {3, 0, 1}};
    m.origFaces = {0, 1, 2, 1, 3, 2, 1, 4, 5, 6, 7, 8};
    m.origFacesDegree = {3, 3, 3, 3};
    m.faces = m.origFaces;
    return m;
}

std::vector<Probe> triProbes(bool reversed) {
    MeshLists m = triScene();
    std::vector<Probe> probes;
    const float ab[][2] = {{0.23f, 0.31f}, {0.61f, 0.13f}, {0.07f, 0.71f}};  // off texel edges
    for (int t = 0; t < 4; ++t) {
        Vector3 c0 = m.vertices[m.origFaces[3 * t]], c1 = m.vertices[m.origFaces[3 * t + 1]],
                c2 = m.vertices[m.origFaces[3 * t + 2]];
        Vector3 e1 = sub(c1, c0), e2 = sub(c2, c0);
        for (const auto& q : ab) {
            Probe p{t,
                    comb(c0, e1, e2, q[0], q[1]),
                    comb({}, e1, e2, 0.01f, 0.02f),
                    comb({}, e1, e2, 0.03f, -0.01f),
                    t,
                    q[0],
                    q[1],
                    0.01f,
                    0.02f,
                    0.03f,
                    -0.01f};
            // Reversed corners swap the two axes of the frame.
            if (reversed)
                p = {p.face, p.p, p.dPdx, p.dPdy, t, q[1], q[0], 0.02f, 0.01f, -0.01f, 0.03f};
            probes.push_back(p);
        }
    }
    return probes;
}

Color4 expectedColor(Ptex::PtexFilter* f, int nchan, const Probe& p, float width, float blur) {
    float v[8] = {};
    f->eval(v, 0, nchan, p.faceId, p.u, p.v, p.uw1, p.vw1, p.uw2, p.vw2, width, blur);
    // Automatic colour of a four-channel file whose alpha is last, alpha the luminance.
    Color4 c(v[0], v[1], v[2], 0.0f);
    c.a = (0.3f * c.r + 0.59f * c.g) + 0.11f * c.b;
    return c;
}

void expectNear(const Color4& got, const Color4& want, const std::string& what) {
    // (u, v) worked out here may differ from the mapping's in the last bit only.
    const float tol = 1e-4f;
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
    EXPECT_NEAR(got.a, want.a, tol) << what;
}

void expectWhite(const Color4& c, const std::string& what = "") {
    EXPECT_TRUE(isWhite(c)) << colourText(c) << " " << what;
}

constexpr int kThreads = 16;

class ShadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host_.desc, nullptr) << host_.error;
        renderer_.renderSettings.numThreads = kThreads;
        renderer_.frameState.time = 0.0;
    }

    // Frame after frame, one per filter type: every probe from all threads at once.
    void runScene(const char* file, const MeshLists& scene, const std::vector<Probe>& probes,
                  bool reversed) {
        std::string path = fixture(file);
        Ptex::String err;
        const vez::sampling::PtexOwner<Ptex::PtexTexture> tex(
            Ptex::PtexTexture::open(path.c_str(), err, false));
        ASSERT_NE(tex, nullptr) << err;
        ASSERT_EQ(tex->numChannels(), 4);
        ASSERT_EQ(tex->alphaChannel(), 3);

        Instance inst(host_.desc);
        ASSERT_TRUE(inst.setString("ptex_file", path.c_str()));
        ASSERT_TRUE(inst.setBool("reverse_vertices", reversed));
        inst.setMesh(scene);
        inst.iface->renderBegin(&renderer_);
        OffsetObject obj({10.0f, -3.0f, 2.0f});
        uint32_t stamp = 1;
        const int settings[][2] = {{0, 0}, {1, 0}, {2, 0},  {2, 5}, {3, 0},
                                   {4, 0}, {6, 0}, {-1, 0}, {99, 0}};
        for (const auto& setting : settings) {
            const int filterType = setting[0], lerp = setting[1];
            SCOPED_TRACE("filter_type " + std::to_string(filterType) + " lerp " +
                         std::to_string(lerp));
            const float width = filterType == 3 ? 1.5f : 1.0f, blur = filterType == 2 ? 0.1f : 0;
            ASSERT_TRUE(inst.setInt("filter_type", filterType));
            ASSERT_TRUE(inst.setFloat("width", width));
            ASSERT_TRUE(inst.setFloat("blur", blur));
            ASSERT_TRUE(inst.setFloat("sharpness", 0.5f));
            ASSERT_TRUE(inst.setInt("lerp", lerp));  // any non-zero int is true
            // Numbers outside the filter types mean the box filter.
            const auto type = (filterType < 0 || filterType > 7)
                                  ? Ptex::PtexFilter::f_box
                                  : static_cast<Ptex::PtexFilter::FilterType>(filterType);
            Ptex::PtexFilter::Options opts(type, lerp != 0, 0.5f);
            const vez::sampling::PtexOwner<Ptex::PtexFilter> filter(
                Ptex::PtexFilter::getFilter(tex.get(), opts));
            ASSERT_NE(filter, nullptr);
            std::vector<Color4> want;
            for (const Probe& p : probes)
                want.push_back(expectedColor(filter.get(), 4, p, width, blur));

            inst.iface->frameBegin(&renderer_);
            std::vector<std::vector<Color4>> got(kThreads);
            std::vector<std::thread> threads;
            const uint32_t frameStamp = stamp;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    // Twice over: the second round is answered from the caches.
                    for (int round = 0; round < 2; ++round) {
                        for (size_t i = 0; i < probes.size(); ++i) {
                            const Probe& p = probes[(i + t) % probes.size()];
                            got[t].push_back(inst.eval(request(
                                obj, p.face, p.p, p.dPdx, p.dPdy, t, static_cast<int32_t>(i),
                                frameStamp + static_cast<uint32_t>(i))));
                        }
                    }
                });
            }
            for (auto& th : threads) th.join();
            stamp += static_cast<uint32_t>(probes.size());
            for (int t = 0; t < kThreads; ++t) {
                for (size_t k = 0; k < got[t].size(); ++k) {
                    size_t i = (k % probes.size() + t) % probes.size();
                    expectNear(got[t][k], want[i],
                               "thread " + std::to_string(t) + " probe " + std::to_string(i));
                }
            }
            inst.iface->frameEnd();
        }
        inst.iface->renderEnd();
    }

    ModuleHost host_;
    LUtils::LorvoRenderer renderer_;
};

}  // namespace

TEST_F(ShadingTest, QuadMeshWithQuadTriangleAndPentagon) {
    runScene("grid_clamp_u16_rgba.ptx", quadScene(), quadProbes(), false);
}

TEST_F(ShadingTest, TriangleMesh) {
    runScene("trigrid_f32_rgba.ptx", triScene(), triProbes(false), false);
}

TEST_F(ShadingTest, TriangleMeshReversed) {
    runScene("trigrid_f32_rgba.ptx", triScene(), triProbes(true), true);
}

namespace {

// A ready instance on the quad scene with the point filter.
class ReadyInstance : public ShadingTest {
protected:
    void SetUp() override {
        ShadingTest::SetUp();
        inst_ = std::make_unique<Instance>(host_.desc);
        path_ = fixture("grid_clamp_u16_rgba.ptx");
        inst_->setString("ptex_file", path_.c_str());
        inst_->setMesh(quadScene());
        Ptex::String err;
        const vez::sampling::PtexOwner<Ptex::PtexTexture> tex(
            Ptex::PtexTexture::open(path_.c_str(), err, false));
        ASSERT_NE(tex, nullptr) << err;
        const vez::sampling::PtexOwner<Ptex::PtexFilter> f(Ptex::PtexFilter::getFilter(
            tex.get(), Ptex::PtexFilter::Options(Ptex::PtexFilter::f_point)));
        probes_ = quadProbes();
        for (const Probe& p : probes_) want_.push_back(expectedColor(f.get(), 4, p, 1.0f, 0.0f));
        inst_->iface->renderBegin(&renderer_);
        inst_->iface->frameBegin(&renderer_);
    }
    Color4 at(int probe, int thread, int slot, uint32_t stamp, uint32_t flags = 0, int face = -2) {
        const Probe& p = probes_[static_cast<size_t>(probe)];
        LUtils::ShadingContext ctx =
            request(obj_, face == -2 ? p.face : face, p.p, p.dPdx, p.dPdy, thread, slot, stamp);
        ctx.rayFlags = flags;
        return inst_->eval(ctx);
    }
    void expectAllWhite(const std::string& what) {
        for (size_t i = 0; i < probes_.size(); ++i)
            expectWhite(
                at(static_cast<int>(i), 0, static_cast<int>(i), 1 + static_cast<uint32_t>(i)),
                what);
    }

    std::unique_ptr<Instance> inst_;
    std::string path_;
    std::vector<Probe> probes_;
    std::vector<Color4> want_;
    OffsetObject obj_{{1.0f, 2.0f, 3.0f}};
};

}  // namespace

TEST_F(ReadyInstance, CacheAnswersRepeatsAndNoCacheFlagBypassesIt) {
    const int a = 0, b = 12;  // probes on different faces with different colours
    ASSERT_GT(std::fabs(want_[a].r - want_[b].r) + std::fabs(want_[a].g - want_[b].g), 1e-3f);
    expectNear(at(a, 0, 3, 100), want_[a], "first");
    // Same slot and stamp: the stored colour, whatever the point.
    expectNear(at(b, 0, 3, 100), want_[a], "cached");
    // noCacheFlag: evaluated anew and not stored.
    expectNear(at(b, 0, 3, 100, LUtils::kNoCacheFlag), want_[b], "no cache");
    expectNear(at(b, 0, 3, 100), want_[a], "still cached");
    // Another stamp at the slot replaces the entry.
    expectNear(at(b, 0, 3, 101), want_[b], "new stamp");
    expectNear(at(a, 0, 3, 101), want_[b], "replaced");
    // Each thread has its own table.
    expectNear(at(b, 1, 3, 100), want_[b], "other thread");
    // Stamp 0 marks empty entries: never cached.
    expectNear(at(a, 0, 7, 0), want_[a], "stamp 0");
    expectNear(at(b, 0, 7, 0), want_[b], "stamp 0 again");
    // Outside the tables: no cache, still the right colour.
    expectNear(at(b, kThreads, 3, 100), want_[b], "thread outside");
    expectNear(at(b, -1, 3, 100), want_[b], "negative thread");
    expectNear(at(b, 0, -1, 100), want_[b], "negative slot");
    // A new frame empties the caches.
    inst_->iface->frameBegin(&renderer_);
    expectNear(at(b, 0, 3, 100), want_[b], "after frame begin");
}

TEST_F(ReadyInstance, FaceTestAnswersWhiteAndLeavesTheCache) {
    const int a = 0, b = 12;
    expectNear(at(a, 0, 5, 300), want_[a], "stored");
    for (int face : {-1, 6, 1000, -1000}) {
        expectWhite(at(b, 0, 5, 301, 0, face), "face " + std::to_string(face));
        expectWhite(at(b, 0, 6, 302, 0, face), "face " + std::to_string(face));
    }
    // The white answers were not stored; the earlier entry stays.
    expectNear(at(b, 0, 6, 302), want_[b], "not stored");
    expectNear(at(b, 0, 5, 300), want_[a], "kept");
}

TEST_F(ReadyInstance, HitObjectWithoutObjectSpaceIsWhite) {
    struct Bare : LUtils::LorvoObject {
        void* getInterface(uint64_t) override { return nullptr; }
    } bare;
    LUtils::ShadingContext ctx = request(obj_, 0, probes_[0].p, {}, {}, 0, 1, 9);
    ctx.hitObject = &bare;
    expectWhite(inst_->eval(ctx));
    ctx.hitObject = nullptr;
    expectWhite(inst_->eval(ctx));
}

TEST_F(ReadyInstance, FrameBeginFailuresAnswerWhite) {
    std::string notPtex = fixture("README.md");
    MeshLists good = quadScene();
    MeshLists shortFaces = good;
    shortFaces.faces.pop_back();
    struct Case {
        const char* what;
        std::string file;
        MeshLists mesh;
        const char* dropList;
    } cases[] = {
        {"empty ptex_file", "", good, nullptr},
        {"missing file", fixture("no_such_file.ptx"), good, nullptr},
        {"not a Ptex file", notPtex, good, nullptr},
        {"no vertices", path_, good, "vertices"},
        {"no origFaces", path_, good, "origFaces"},
        {"no origFacesDegree", path_, good, "origFacesDegree"},
        {"no faces", path_, good, "faces"},
        {"faces shorter than the render faces", path_, shortFaces, nullptr},
    };
    for (const Case& c : cases) {
        inst_->setString("ptex_file", c.file.c_str());
        inst_->setMesh(c.mesh);
        if (c.dropList) inst_->param(c.dropList)->clearValues();
        inst_->iface->frameBegin(&renderer_);
        expectAllWhite(c.what);
        inst_->iface->frameEnd();
        expectAllWhite(c.what);
    }
    // The instance recovers once the scene is whole again.
    inst_->setString("ptex_file", path_.c_str());
    inst_->setMesh(good);
    inst_->iface->frameBegin(&renderer_);
    expectNear(at(0, 0, 0, 77), want_[0], "recovered");
}

TEST_F(ReadyInstance, LifecycleEdges) {
    // Frame begin again without a frame end releases the earlier frame (ASan: no leak).
    inst_->iface->frameBegin(&renderer_);
    expectNear(at(3, 2, 0, 5), want_[3], "second frame begin");
    // Two frame ends: the second finds nothing.
    inst_->iface->frameEnd();
    inst_->iface->frameEnd();
    expectAllWhite("after frame end");
    // A render begin with fewer threads; a thread index beyond them still gets colours.
    LUtils::LorvoRenderer four = renderer_;
    four.renderSettings.numThreads = 4;
    inst_->iface->renderBegin(&four);
    inst_->iface->frameBegin(&renderer_);  // keeps the four tables
    expectNear(at(5, 9, 0, 5), want_[5], "thread beyond the tables");
    expectNear(at(5, 3, 0, 5), want_[5], "last thread");
    // Out-of-range thread counts are clamped, never trusted.
    for (int n : {0, -5}) {
        LUtils::LorvoRenderer bad = renderer_;
        bad.renderSettings.numThreads = n;
        inst_->iface->renderBegin(&bad);
        inst_->iface->frameBegin(&bad);
        expectNear(at(5, 0, 0, 5), want_[5], "thread count " + std::to_string(n));
    }
    inst_->iface->renderBegin(nullptr);
    inst_->iface->frameBegin(nullptr);
    expectNear(at(5, 0, 0, 6), want_[5], "no renderer");
    // Destroyed while ready, without frame end or render end (ASan: nothing leaks).
    inst_.reset();
}

// The host sets a mesh list again (to the same values, then twice to others) or clears it
// between frame begin and frame end: the open frame answers as before (it used to read the
// freed lists: ASan reports it, and the normal build gets the reused blocks' new values).
TEST_F(ReadyInstance, MeshListsChangedDuringTheFrameChangeNothing) {
    const MeshLists scene = quadScene();
    const auto others = [&](int round) {
        MeshLists m = scene;
        for (Vector3& v : m.vertices) v = {v.y + float(round), v.x, 1.0f};
        for (int32_t& c : m.origFaces) c = (c + round) % 10;
        m.origFacesDegree = {3, 4 + round, 5 - round};
        for (int32_t& c : m.faces) c = (c + round) % 10;
        return m;
    };
    uint32_t stamp = 1000;
    const auto expectUnchanged = [&](const std::string& what) {
        for (size_t i = 0; i < probes_.size(); ++i)
            expectNear(at(static_cast<int>(i), 0, static_cast<int>(i), ++stamp), want_[i], what);
    };
    for (const char* list : {"vertices", "origFaces", "origFacesDegree", "faces"}) {
        LUtils::LorvoPluginParameter* p = inst_->param(list);
        ASSERT_NE(p, nullptr) << list;
        const auto set = [&](const MeshLists& m) {
            if (std::string(list) == "vertices") {
                p->setVectorList(m.vertices.data(), static_cast<int32_t>(m.vertices.size()));
                return;
            }
            const std::vector<int32_t>& v = std::string(list) == "origFaces" ? m.origFaces
                                            : std::string(list) == "faces"   ? m.faces
                                                                             : m.origFacesDegree;
            p->setIntList(v.data(), static_cast<int32_t>(v.size()));
        };
        set(scene);
        expectUnchanged(std::string(list) + " set to the same values");
        set(others(1));
        set(others(2));
        expectUnchanged(std::string(list) + " set to other values");
        p->clearValues();
        expectUnchanged(std::string(list) + " cleared");
    }
    // The next frame reads what the host holds now.
    inst_->setMesh(scene);
    inst_->iface->frameEnd();
    inst_->iface->frameBegin(&renderer_);
    expectUnchanged("next frame");
}

TEST_F(ShadingTest, NeverPreparedAnswersWhite) {
    Instance inst(host_.desc);
    OffsetObject obj;
    for (int face : {-1, 0, 3})
        expectWhite(inst.eval(request(obj, face, {0.5f, 0.5f, 0}, {}, {}, 0, 0, 1)));
    inst.iface->renderBegin(&renderer_);
    expectWhite(inst.eval(request(obj, 0, {0.5f, 0.5f, 0}, {}, {}, 0, 0, 1)));
    Color4 lo, hi;
    inst.texture->getColorRange(lo, hi);
    EXPECT_EQ(lo.r + lo.g + lo.b + lo.a, 0.0f);
    EXPECT_EQ(hi.r + hi.g + hi.b + hi.a, 4.0f);
}
