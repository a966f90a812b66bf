// Broken meshes and damaged files through the module: every request answers a colour,
// nothing crashes or reads outside a list (run under ASan/UBSan in CI).

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ModuleHost.h"
#include "test_files.h"

using namespace vez::test;
using LUtils::Color4;
using LUtils::Vector3;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Two triangles over the unit square sharing the edge 1-2. The render triangles equal the original
// faces, so render face i is also original face i and both lists hold 6 corners.
MeshLists triMesh() {
    MeshLists m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.origFaces = {0, 1, 2, 1, 3, 2};
    m.origFacesDegree = {3, 3};
    m.faces = m.origFaces;
    return m;
}

struct MeshCase {
    std::string what;
    MeshLists mesh;
};

std::vector<MeshCase> brokenPolyMeshes() {
    std::vector<MeshCase> cases;
    // Every case changes its own fresh scene, so damage never adds up from one case to the next.
    // The lambdas differ in type, hence the auto parameter.
    auto edit = [&](std::string what, auto change) {
        MeshLists m = quadScene();
        change(m);
        cases.push_back({std::move(what), m});
    };
    // The unchanged scene goes through the same probes, so a failure here points at the probing
    // and not at the damage.
    edit("intact", [](MeshLists&) {});
    // The degrees change while origFaces keeps its corners. With degrees summed to find a face's
    // first corner, the last face would start at 4 + 0 = 4 instead of 4 + 3 = 7.
    edit("degree 0", [](MeshLists& m) { m.origFacesDegree = {4, 0, 5}; });
    edit("degree 1", [](MeshLists& m) { m.origFacesDegree = {4, 1, 5}; });
    edit("degree 2", [](MeshLists& m) { m.origFacesDegree = {4, 2, 5}; });
    edit("negative degree", [](MeshLists& m) { m.origFacesDegree = {4, -3, 5}; });
    // Summing these degrees in 32 bits overflows: 4 + 3 + INT_MAX is past the largest int32_t.
    edit("huge degree", [](MeshLists& m) { m.origFacesDegree = {4, 3, INT_MAX}; });
    edit("corner beyond vertices", [](MeshLists& m) { m.origFaces[9] = 10; });
    edit("corner far beyond", [](MeshLists& m) { m.origFaces[0] = INT_MAX; });
    edit("negative corner", [](MeshLists& m) { m.origFaces[5] = -1; });
    // The degrees still call for 4 + 3 + 5 = 12 corners, so the pentagon, at 7 to 11, loses its
    // last two.
    edit("origFaces shorter than the degrees", [](MeshLists& m) { m.origFaces.resize(10); });
    edit("more degrees than corners", [](MeshLists& m) { m.origFacesDegree.push_back(4); });
    edit("fewer degrees", [](MeshLists& m) { m.origFacesDegree.pop_back(); });
    edit("faces shorter than the render faces", [](MeshLists& m) { m.faces.resize(12); });
    // Five whole triangles and two corners over: the sixth render face has a start in the list but
    // no end.
    edit("faces not a multiple of three", [](MeshLists& m) { m.faces.resize(17); });
    edit("faces corners outside vertices", [](MeshLists& m) {
        for (int32_t& f : m.faces) f += 1000;
    });
    edit("one vertex only", [](MeshLists& m) { m.vertices.resize(1); });
    edit("NaN positions", [](MeshLists& m) { m.vertices[2] = {kNaN, kNaN, kNaN}; });
    // Vertex 7 is a pentagon corner, so a centre averaged from the corners is not finite either.
    edit("infinite positions", [](MeshLists& m) { m.vertices[7] = {kInf, -kInf, 0}; });
    edit("all corners equal", [](MeshLists& m) {
        for (Vector3& v : m.vertices) v = {1, 1, 1};
    });
    edit("quad with a repeated corner", [](MeshLists& m) { m.origFaces[3] = 0; });
    return cases;
}

std::vector<MeshCase> brokenTriMeshes() {
    std::vector<MeshCase> cases;
    auto edit = [&](std::string what, auto change) {
        MeshLists m = triMesh();
        change(m);
        cases.push_back({std::move(what), m});
    };
    edit("intact", [](MeshLists&) {});
    // Face 1 starts inside the list, at 3, but its corners at 4 and 5 are gone.
    edit("origFaces shorter than 3 per face", [](MeshLists& m) { m.origFaces.resize(4); });
    // Seven faces of degree 3 call for 21 corners where 6 exist.
    edit("more faces than corners", [](MeshLists& m) { m.origFacesDegree.resize(7, 3); });
    edit("corner outside vertices", [](MeshLists& m) { m.origFaces[4] = 4; });
    edit("negative corner", [](MeshLists& m) { m.origFaces[0] = INT_MIN; });
    edit("faces shorter than the render faces", [](MeshLists& m) { m.faces.resize(3); });
    // Vertices 0 and 1 remain, yet both triangles still refer to vertex 2.
    edit("no vertices left", [](MeshLists& m) { m.vertices.resize(2); });
    edit("NaN positions", [](MeshLists& m) { m.vertices[1] = {kNaN, 0, 0}; });
    // The assignment runs right to left, so all three vertices take the place of vertex 0.
    // Triangle 0 shrinks to a point and triangle 1 to a segment: neither has an area to divide by.
    edit("degenerate triangle",
         [](MeshLists& m) { m.vertices[2] = m.vertices[1] = m.vertices[0]; });
    return cases;
}

// Requests at every render face around the list ends, at ordinary and non-finite points
// and differentials; each must answer a colour.
void probeEverything(Instance& inst, const std::string& what) {
    OffsetObject obj;
    // 6 is the first index past the quad scene's render faces and 2 the first past those of
    // triMesh, so one list covers both meshes.
    const int32_t facesToTry[] = {INT_MIN, -1, 0, 1, 2, 3, 4, 5, 6, 7, 100, INT_MAX};
    // 1e30 is finite, but its square overflows a float, so infinities can also arise midway from
    // finite input.
    const Vector3 points[] = {{0.3f, 0.2f, 0}, {2.1f, 0.2f, 0},     {3.5f, 0.5f, 0},  {-50, 7, 3},
                              {kNaN, 0.5f, 0}, {kInf, -kInf, kInf}, {1e30f, 1e30f, 0}};
    const Vector3 diffs[] = {
        {0.01f, 0, 0}, {kNaN, kNaN, kNaN}, {kInf, 0, 0}, {0, 0, 0}, {1e20f, 1e20f, 0}};
    // Stamps differ within a call, so no request is answered from the cache, while the 64 slots
    // are reused again and again. Starting over at 1 needs a frameBegin before each call, which
    // empties the caches.
    uint32_t stamp = 1;
    for (int32_t face : facesToTry) {
        for (const Vector3& p : points) {
            for (const Vector3& d : diffs) {
                // The second differential is the first with x and y swapped: {0.01, 0, 0} gives
                // {0, 0.01, 0}, a square footprint, but {1e20, 1e20, 0} gives itself, two parallel
                // axes.
                LUtils::ShadingContext ctx = request(obj, face, p, d, {d.y, d.x, d.z}, 0,
                                                     static_cast<int32_t>(stamp % 64), stamp);
                ++stamp;
                Color4 c = inst.eval(ctx);
                // Any finite colour will do; a crash, an ASan report or a NaN fails.
                EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) &&
                            std::isfinite(c.a))
                    << what << " face " << face << " point " << p.x << "," << p.y << "," << p.z
                    << " diff " << d.x;
            }
        }
    }
}

class RobustnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host_.desc, nullptr) << host_.error;
        renderer_.renderSettings.numThreads = 2;
    }
    // One instance lives through all the cases, so anything a broken mesh leaves behind meets the
    // next one. Parameters are set before frameBegin, which reads them for the frame.
    void runMeshes(const char* file, const std::vector<MeshCase>& cases) {
        Instance inst(host_.desc);
        std::string path = fixture(file);
        inst.setString("ptex_file", path.c_str());
        inst.iface->renderBegin(&renderer_);
        // 0 is Ptex's point filter and 2 its box filter, which takes in an area sized by the
        // differentials.
        for (int filterType : {0, 2}) {
            inst.setInt("filter_type", filterType);
            for (bool reversed : {false, true}) {
                inst.setBool("reverse_vertices", reversed);
                for (const MeshCase& c : cases) {
                    SCOPED_TRACE(c.what);
                    inst.setMesh(c.mesh);
                    inst.iface->frameBegin(&renderer_);
                    probeEverything(inst, c.what);
                    inst.iface->frameEnd();
                }
            }
        }
        inst.iface->renderEnd();
    }
    ModuleHost host_;
    LUtils::LorvoRenderer renderer_;
};

}  // namespace

TEST_F(RobustnessTest, BrokenPolygonMeshes) {
    runMeshes("grid_clamp_u16_rgba.ptx", brokenPolyMeshes());
}

TEST_F(RobustnessTest, BrokenTriangleMeshes) {
    runMeshes("trigrid_f32_rgba.ptx", brokenTriMeshes());
}

// Here even the "intact" cases are a mismatch, between the mesh and the face type of the file.
TEST_F(RobustnessTest, BrokenMeshesOnTheOtherMeshType) {
    // Quad lists with a triangle file and triangle lists with a quad file.
    runMeshes("trigrid_f32_rgba.ptx", brokenPolyMeshes());
    runMeshes("grid_clamp_u16_rgba.ptx", brokenTriMeshes());
}

TEST_F(RobustnessTest, DamagedFiles) {
    const char* files[] = {"grid_clamp_u16_rgba.ptx", "trigrid_f32_rgba.ptx",
                           "subfaces_half_ga.ptx"};
    std::string damaged = std::string(VEZ_BINARY_DIR) + "/plugin_damaged.ptx";
    Instance inst(host_.desc);
    inst.iface->renderBegin(&renderer_);
    for (const char* name : files) {
        const std::string good = vez::test::readFileText(fixture(name));
        // The header flips below reach byte 19 * 3 = 57, so a file longer than 64 bytes keeps them
        // inside the string.
        ASSERT_GT(good.size(), 64u) << name;
        inst.setMesh(std::string(name).find("tri") == 0 ? triMesh() : quadScene());
        std::vector<std::string> copies;
        const size_t n = good.size();
        // These 12 cuts become copies 0 to 11 in the trace and the flipped bits copies 12 to 51.
        // The size_t braces give the list a single type.
        for (size_t cut : {size_t{0}, size_t{1}, size_t{8}, size_t{40}, size_t{64}, size_t{100},
                           n / 8, n / 4, n / 2, 3 * n / 4, n - 100, n - 1}) {
            // substr stops at the end of the string, so a cut beyond n yields the whole file.
            copies.push_back(good.substr(0, cut));
        }
        // A fixed seed, set anew for each file, makes a failing copy number reproducible.
        uint32_t seed = 12345;
        for (int k = 0; k < 40; ++k) {
            std::string c = good;
            // Unsigned arithmetic wraps modulo 2^32, which is well defined. The first step gives
            // 87628868.
            seed = seed * 1664525u + 1013904223u;
            size_t at = k < 20 ? static_cast<size_t>(k * 3) : seed % n;  // header bytes first
            // The top three bits of seed pick a bit from 0 to 7, so exactly one bit changes and
            // the copy always differs from the good file. For k = 0 they are 0: bit 0 of byte 0
            // flips.
            c[at] = static_cast<char>(c[at] ^ (1 << (seed >> 29)));
            copies.push_back(c);
        }
        for (size_t i = 0; i < copies.size(); ++i) {
            SCOPED_TRACE(std::string(name) + " copy " + std::to_string(i));
            // All copies share one path, overwritten only between frames, after the frameEnd of
            // the copy before.
            ASSERT_TRUE(vez::test::writeFileText(damaged, copies[i]));
            inst.setString("ptex_file", damaged.c_str());
            for (int filterType : {0, 2}) {
                inst.setInt("filter_type", filterType);
                inst.iface->frameBegin(&renderer_);
                probeEverything(inst, name);
                inst.iface->frameEnd();
            }
        }
    }
    inst.iface->renderEnd();
    std::remove(damaged.c_str());
}
