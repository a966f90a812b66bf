// Baked adjacency of small meshes against neighbours worked out by hand.

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ObjMesh.h"
#include "tools/PtexAdjacency.h"
#include "tools/PtexBaker.h"

using namespace vez::tools;

namespace {

struct Expected {
    int faces[4];
    int edges[4];  // ignored where the face is -1
};

PolyMesh load(const char* name) {
    PolyMesh mesh;
    std::string error;
    EXPECT_TRUE(loadObj(std::string(VEZ_TEST_DATA) + "/meshes/" + name, mesh, error)) << error;
    return mesh;
}

void expectLinks(const PtexAdjacency& adj, const std::vector<Expected>& want) {
    ASSERT_EQ(adj.faces.size(), want.size());
    for (size_t f = 0; f < want.size(); ++f)
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(adj.faces[f].adjFaces[e], want[f].faces[e]) << "face " << f << " edge " << e;
            if (want[f].faces[e] >= 0) {
                EXPECT_EQ(adj.faces[f].adjEdges[e], want[f].edges[e])
                    << "face " << f << " edge " << e;
            }
        }
}

// Bakes `mesh` and reads the stored face infos back.
std::vector<Ptex::FaceInfo> bakeAndRead(const PolyMesh& mesh, Ptex::MeshType meshType,
                                        const std::string& name, BakeReport& report) {
    const std::string path = std::string(VEZ_BINARY_DIR) + "/" + name;
    BakeOptions options;
    options.meshType = meshType;
    options.density = 4.0f;
    std::string error;
    EXPECT_TRUE(bakePtex(mesh, options, path, report, error)) << error;
    Ptex::String openError;
    PtexTexture* tx = PtexTexture::open(path.c_str(), openError, false);
    EXPECT_NE(tx, nullptr) << openError;
    std::vector<Ptex::FaceInfo> infos;
    if (!tx) return infos;
    for (int f = 0; f < tx->numFaces(); ++f) infos.push_back(tx->getFaceInfo(f));
    tx->release();
    return infos;
}

}  // namespace

TEST(PtexAdjacency, CubeQuadsMeetAcrossEveryEdge) {
    // Corners of cube.obj: f0 4567, f1 1032, f2 5126, f3 0473, f4 7623, f5 0154.
    const std::vector<Expected> want = {
        {{5, 2, 4, 3}, {2, 3, 0, 1}}, {{5, 3, 4, 2}, {0, 3, 2, 1}}, {{5, 1, 4, 0}, {1, 3, 1, 1}},
        {{5, 0, 4, 1}, {3, 3, 3, 1}}, {{0, 2, 1, 3}, {2, 2, 2, 2}}, {{1, 2, 0, 3}, {0, 0, 0, 0}},
    };
    PtexAdjacency adj = computeAdjacency(load("cube.obj"), Ptex::mt_quad);
    EXPECT_TRUE(adj.problems.empty());
    expectLinks(adj, want);
    for (const PtexFaceLinks& f : adj.faces) EXPECT_FALSE(f.subface);
}

TEST(PtexAdjacency, GridHasBoundaryEdges) {
    // 3 x 2 quads, face j * 3 + i; bottom, right, top, left neighbours.
    const std::vector<Expected> want = {
        {{-1, 1, 3, -1}, {0, 3, 0, 0}}, {{-1, 2, 4, 0}, {0, 3, 0, 1}},
        {{-1, -1, 5, 1}, {0, 0, 0, 1}}, {{0, 4, -1, -1}, {2, 3, 0, 0}},
        {{1, 5, -1, 3}, {2, 3, 0, 1}},  {{2, -1, -1, 4}, {2, 0, 0, 1}},
    };
    PtexAdjacency adj = computeAdjacency(load("grid.obj"), Ptex::mt_quad);
    EXPECT_TRUE(adj.problems.empty());
    expectLinks(adj, want);
}

TEST(PtexAdjacency, PentagonSubfacesMeetQuadAndTriangle) {
    // Pentagon (ids 0-4), a quad on its edge 0 (id 5), a triangle on its edge 1 (ids 6-8).
    const std::vector<Expected> want = {
        {{5, 1, 4, -1}, {2, 2, 1, 0}},    // sub 0: quad across the first half of edge 0
        {{6, 2, 0, 5}, {3, 2, 1, 2}},     // sub 1: triangle sub 0, quad on the second half
        {{-1, 3, 1, 8}, {0, 2, 1, 0}},    // sub 2: triangle sub 2 across the second half of edge 1
        {{-1, 4, 2, -1}, {0, 2, 1, 0}},   // sub 3
        {{-1, 0, 3, -1}, {0, 2, 1, 0}},   // sub 4
        {{-1, -1, 1, -1}, {0, 0, 3, 0}},  // quad: the half it meets first is pentagon sub 1
        {{-1, 7, 8, 1}, {0, 2, 1, 0}},    // triangle sub 0 (at the shared corner 1)
        {{-1, 8, 6, -1}, {0, 2, 1, 0}},   // triangle sub 1
        {{2, 6, 7, -1}, {3, 2, 1, 0}},    // triangle sub 2 (at the shared corner 2)
    };
    PtexAdjacency adj = computeAdjacency(load("pentagon.obj"), Ptex::mt_quad);
    EXPECT_TRUE(adj.problems.empty());
    expectLinks(adj, want);
    EXPECT_EQ(adj.firstPtexFace, (std::vector<int>{0, 5, 6}));
    for (int f : {0, 1, 2, 3, 4, 6, 7, 8}) EXPECT_TRUE(adj.faces[f].subface) << f;
    EXPECT_FALSE(adj.faces[5].subface);
}

TEST(PtexAdjacency, TriangleTypeUsesThreeEdges) {
    // Two triangles sharing the diagonal of a square.
    PolyMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.faceVertCounts = {3, 3};
    mesh.faceVertIndices = {0, 1, 2, 0, 2, 3};
    PtexAdjacency adj = computeAdjacency(mesh, Ptex::mt_triangle);
    expectLinks(adj, {{{-1, -1, 1, -1}, {0, 0, 0, 0}}, {{0, -1, -1, -1}, {2, 0, 0, 0}}});
}

TEST(PtexAdjacency, BakedFileStoresTheAdjacency) {
    BakeReport report;
    PolyMesh mesh = load("pentagon.obj");
    std::vector<Ptex::FaceInfo> infos =
        bakeAndRead(mesh, Ptex::mt_quad, "adj_pentagon.ptx", report);
    PtexAdjacency adj = computeAdjacency(mesh, Ptex::mt_quad);
    ASSERT_EQ(infos.size(), adj.faces.size());
    for (size_t f = 0; f < infos.size(); ++f) {
        EXPECT_EQ(infos[f].isSubface(), adj.faces[f].subface) << f;
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(infos[f].adjface(e), adj.faces[f].adjFaces[e]) << f << "/" << e;
            if (adj.faces[f].adjFaces[e] >= 0) {
                EXPECT_EQ(infos[f].adjedge(e), adj.faces[f].adjEdges[e]) << f << "/" << e;
            }
        }
    }
}

// Bad meshes still give a file that opens, with every face present; the problems are named.
TEST(PtexAdjacency, BadMeshesGiveValidFilesAndNameTheProblem) {
    struct Case {
        const char* name;
        std::vector<int32_t> counts, indices;
        const char* problem;
    };
    const std::vector<Case> cases = {
        // Three quads around the edge 0-1.
        {"nonmanifold", {4, 4, 4}, {0, 1, 2, 3, 1, 0, 4, 5, 1, 0, 6, 7}, "non-manifold"},
        // The second quad runs the shared edge the same way.
        {"flipped", {4, 4}, {0, 1, 2, 3, 0, 1, 5, 4}, "flipped"},
        // A quad with a repeated corner.
        {"degenerate", {4, 4}, {0, 1, 1, 3, 1, 0, 4, 5}, "degenerate"},
        // A triangle with all corners on one point.
        {"zero area", {3, 4}, {2, 2, 2, 0, 1, 2, 3}, "zero size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolyMesh mesh;
        mesh.positions = {{0, 0, 0},  {1, 0, 0},  {1, 1, 0},    {0, 1, 0},
                          {0, -1, 0}, {1, -1, 0}, {0.5f, 0, 1}, {0.5f, 1, 1}};
        mesh.faceVertCounts = c.counts;
        mesh.faceVertIndices = c.indices;
        BakeReport report;
        std::vector<Ptex::FaceInfo> infos =
            bakeAndRead(mesh, Ptex::mt_quad, std::string("adj_bad.ptx"), report);
        int total = 0;
        firstPtexFaces(mesh, Ptex::mt_quad, total);
        EXPECT_EQ(static_cast<int>(infos.size()), total);
        bool named = false;
        for (const std::string& p : report.problems.lines())
            named |= p.find(c.problem) != std::string::npos;
        EXPECT_TRUE(named) << "no problem mentions \"" << c.problem << "\"";
        for (const Ptex::FaceInfo& info : infos)
            for (int e = 0; e < 4; ++e) EXPECT_LT(info.adjface(e), total);
    }
}

// On a closed mesh whose edges are all split (or none are), every Ptex face edge has a
// neighbour, and the neighbour's edge leads back.
TEST(PtexAdjacency, ClosedMeshesLinkEveryEdgeBothWays) {
    struct Case {
        const char* name;
        PolyMesh mesh;
        Ptex::MeshType meshType;
    };
    PolyMesh sphere;
    {
        // An octahedron: eight triangles.
        sphere.positions = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        sphere.faceVertIndices = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4,
                                  2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
        sphere.faceVertCounts.assign(8, 3);
    }
    const std::vector<Case> cases = {
        {"cube", load("cube.obj"), Ptex::mt_quad},
        {"dodecahedron", load("dodecahedron.obj"), Ptex::mt_quad},
        {"octahedron as sub-faces", sphere, Ptex::mt_quad},
        {"octahedron as triangles", sphere, Ptex::mt_triangle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtexAdjacency adj = computeAdjacency(c.mesh, c.meshType);
        EXPECT_TRUE(adj.problems.empty());
        const int edges = c.meshType == Ptex::mt_triangle ? 3 : 4;
        for (int f = 0; f < static_cast<int>(adj.faces.size()); ++f)
            for (int e = 0; e < edges; ++e) {
                const int g = adj.faces[f].adjFaces[e], ge = adj.faces[f].adjEdges[e];
                ASSERT_GE(g, 0) << "face " << f << " edge " << e;
                EXPECT_EQ(adj.faces[g].adjFaces[ge], f) << "face " << f << " edge " << e;
                EXPECT_EQ(adj.faces[g].adjEdges[ge], e) << "face " << f << " edge " << e;
            }
    }
}
