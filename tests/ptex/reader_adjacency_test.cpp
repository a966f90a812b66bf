// Files whose adjacency names ids that are not faces (careless exporters write them): they
// open, getFaceInfo returns the ids as stored, the filters read such a neighbour as a border,
// and the texture says so once.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <cstring>
#include <string>
#include <vector>

#include "captured_stderr.h"
#include "error_log.h"
#include "test_files.h"
#include "writer_layout.h"

using namespace Ptex;

namespace {

// One face of a test mesh: its adjacency and, per edge, what a damaged copy stores there.
struct MeshFace {
    int adj[4];
    int adjedges[4];
    int damaged[4];  // kSame: as adj
};
const int kSame = -100;

struct Mesh {
    MeshType type;
    std::vector<MeshFace> faces;
};

// A 2x2 grid (faces 0 1 below 2 3) where three inner edges name ids that are not faces (the
// face count, far past it, below -1), so walks around the centre vertex meet them too.
Mesh quadGrid() {
    return {mt_quad,
            {{{-1, 1, 2, -1}, {0, 3, 0, 0}, {kSame, 4, kSame, kSame}},
             {{-1, -1, 3, 0}, {0, 0, 0, 1}, {kSame, kSame, -5, kSame}},
             {{0, 3, -1, -1}, {2, 3, 0, 0}, {kSame, kSame, kSame, kSame}},
             {{1, -1, -1, 2}, {2, 0, 0, 1}, {kSame, kSame, kSame, 99}}}};
}

// Two triangles glued along their edge 2; the other edges of both name ids that are not faces.
Mesh trianglePair() {
    return {mt_triangle,
            {{{-1, -1, 1, -1}, {0, 0, 2, 0}, {2, -3, kSame, kSame}},
             {{-1, -1, 0, -1}, {0, 0, 2, 0}, {77, kSame, kSame, kSame}}}};
}

// 8x8 uint8 faces, one channel, texels that differ by face and position.
std::string writeMesh(const std::string& path, const Mesh& mesh) {
    String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), mesh.type, dt_uint8, 1, -1, int(mesh.faces.size()), error);
    if (!w) return error.c_str();
    for (size_t f = 0; f < mesh.faces.size(); f++) {
        std::vector<uint8_t> px(64);
        for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(40 * f + 3 * (i % 8) + 2 * (i / 8));
        int adj[4], adjedges[4];
        std::memcpy(adj, mesh.faces[f].adj, sizeof(adj));
        std::memcpy(adjedges, mesh.faces[f].adjedges, sizeof(adjedges));
        const FaceInfo info(Res(3, 3), adj, adjedges);
        if (!w->writeFace(int(f), info, px.data())) break;
    }
    const bool ok = w->close(error);
    w->release();
    return ok ? "" : error.c_str();
}

// The mesh written with the damaged ids (damaged) or with -1 where they would be (a border).
void writeFile(const std::string& path, const Mesh& mesh, bool damaged) {
    ASSERT_EQ(writeMesh(path, mesh), "");
    std::vector<uint8_t> bytes = vez::test::readFileBytes(path);
    for (size_t f = 0; f < mesh.faces.size(); f++)
        for (int e = 0; e < 4; e++) {
            const int id = mesh.faces[f].damaged[e];
            if (id == kSame) continue;
            std::string error;
            ASSERT_TRUE(vez::test::setAdjacentFace(bytes, int(f), e, damaged ? id : -1, error))
                << error;
        }
    ASSERT_TRUE(vez::test::writeFileBytes(path, bytes));
}

PtexTexture* openTexture(const std::string& path) {
    String error;
    PtexTexture* t = PtexTexture::open(path.c_str(), error);
    EXPECT_NE(t, nullptr) << error;
    return t;
}

// Every filter type, with and without lerp, at points on, near and inside every edge and
// corner, with footprints from a texel to more than the face.
std::vector<float> filterAll(PtexTexture* tex) {
    std::vector<float> out;
    const float at[] = {0.0f, 0.01f, 0.2f, 0.5f, 0.9f, 0.99f, 1.0f};
    const float widths[] = {0.0f, 0.05f, 0.4f, 1.5f};
    for (int type = PtexFilter::f_point; type <= PtexFilter::f_mitchell; type++)
        for (bool lerp : {false, true}) {
            PtexFilter::Options opts(PtexFilter::FilterType(type), lerp, 0.5f);
            PtexPtr<PtexFilter> filter(PtexFilter::getFilter(tex, opts));
            for (int f = 0; f < tex->numFaces(); f++)
                for (float u : at)
                    for (float v : at)
                        for (float w : widths) {
                            float r = -1;
                            filter->eval(&r, 0, 1, f, u, v, w, 0, 0, w * 0.7f);
                            out.push_back(r);
                        }
        }
    return out;
}

int differing(const std::vector<float>& a, const std::vector<float>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
    return n;
}

}  // namespace

TEST(ReaderAdjacency, NeighboursThatAreNotFacesReadAsBorders) {
    for (const Mesh& mesh : {quadGrid(), trianglePair()}) {
        SCOPED_TRACE(mesh.type == mt_quad ? "quads" : "triangles");
        vez::test::ScratchFile damagedFile("adjacency_damaged.ptx"),
            borderFile("adjacency_border.ptx");
        writeFile(damagedFile.path(), mesh, true);
        writeFile(borderFile.path(), mesh, false);
        PtexPtr<PtexTexture> damaged(openTexture(damagedFile.path())),
            border(openTexture(borderFile.path()));
        ASSERT_TRUE(damaged && border);

        for (size_t f = 0; f < mesh.faces.size(); f++)
            for (int e = 0; e < (mesh.type == mt_quad ? 4 : 3); e++) {
                const int stored = mesh.faces[f].damaged[e];
                EXPECT_EQ(damaged->getFaceInfo(int(f)).adjface(e),
                          stored == kSame ? mesh.faces[f].adj[e] : stored)
                    << "face " << f << " edge " << e;
            }
        const std::vector<float> got = filterAll(damaged), want = filterAll(border);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(differing(got, want), 0) << "of " << got.size() << " lookups";
    }
}

// One message for the texture, on standard error without a handler and through the handler
// with one; the texture keeps working.
TEST(ReaderAdjacency, ReportedOnceAndTheTextureWorks) {
    vez::test::ScratchFile file("adjacency_report.ptx");
    writeFile(file.path(), quadGrid(), true);
    const std::string line =
        "PtexReader warning: face 0 adjacent face (4) out of range (3 such "
        "edges), read as no neighbour PtexFile: " +
        file.path() + "\n";
    PtexTexture* tex = nullptr;
    EXPECT_EQ(vez::test::stderrOf([&] { tex = openTexture(file.path()); }), line);
    ASSERT_TRUE(tex);
    EXPECT_EQ(vez::test::stderrOf([&] {
                  filterAll(tex);
                  std::vector<uint8_t> px(64);
                  tex->getData(1, px.data(), 0);
                  EXPECT_EQ(px[9], 40 + 3 + 2);
                  tex->getData(3, px.data(), 0, Res(1, 1));
              }),
              "");
    tex->release();

    vez::test::ErrorLog handler;
    PtexPtr<PtexCache> cache(PtexCache::create(0, 0, false, nullptr, &handler));
    for (int i = 0; i < 3; i++) {
        String error;
        PtexPtr<PtexTexture> t(cache->get(file.path().c_str(), error));
        ASSERT_TRUE(t) << error;
        filterAll(t);
        float pixel = 0;
        t->getPixel(2, 7, 7, &pixel, 0, 1);
        EXPECT_FLOAT_EQ(pixel, float(80 + 21 + 14) / 255.0f);
    }
    EXPECT_EQ(handler.lines(), std::vector<std::string>{line});
}

// A file of the public writer with such ids (faces 20 to 22 of its 23).
TEST(ReaderAdjacency, PublicWriterFileOpensWithItsIds) {
    PtexTexture* tex = nullptr;
    const std::string err = vez::test::stderrOf(
        [&] { tex = openTexture(VEZ_TEST_DATA "/ptex/ptxinfo/adjacency_bad.ptx"); });
    ASSERT_TRUE(tex);
    EXPECT_NE(err.find("face 20 adjacent face (23) out of range (3 such edges)"), std::string::npos)
        << err;
    const int want[3][4] = {{-1, -1, 23, -1}, {99, -1, -1, -1}, {-5, 22, -1, 22}};
    for (int f = 20; f < 23; f++)
        EXPECT_EQ(std::memcmp(tex->getFaceInfo(f).adjfaces, want[f - 20], sizeof(want[0])), 0)
            << "face " << f;
    tex->release();
}
