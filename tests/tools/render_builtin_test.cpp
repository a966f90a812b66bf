// The built-in scene rendered through the plug-in module, checked pixel by pixel against
// direct evaluations of our Ptex filter on the faces the pixels hit.

#include <Ptexture.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/PtexFaceGeometry.h"
#include "tools/SceneSetup.h"

using namespace vez::tools;

namespace {

const std::string kModule = std::string(VEZ_BINARY_DIR) + "/plugin/lorvo_VezIziz.so";

// Empties the folder first, so that a run cannot pick up files baked by an earlier one. Tests must
// pass different names, or one would delete the files of another.
std::string tempDir(const char* name) {
    std::string dir = std::string(VEZ_BINARY_DIR) + "/tools_test_" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// (s, t) with p - o = s a + t b, for p in the plane of o, a, b.
void planeCoords(const Vec3& p, const Vec3& o, const Vec3& a, const Vec3& b, float& s, float& t) {
    // Dotting p - o = s a + t b with a and with b gives two equations, solved here by Cramer's
    // rule. With a = (2, 0, 0), b = (0, 1, 0) and d = (1, 0.5, 0): aa = 4, bb = 1, ab = 0, da = 2,
    // db = 0.5, so det = 4 and s = t = 0.5. Parallel or zero-length a and b make det 0, so callers
    // must pass real patch edges.
    const Vec3 d = p - o;
    const double aa = dot(a, a), ab = dot(a, b), bb = dot(b, b), da = dot(d, a), db = dot(d, b);
    const double det = aa * bb - ab * ab;
    s = static_cast<float>((da * bb - db * ab) / det);
    t = static_cast<float>((db * aa - da * ab) / det);
}

// A faceId of -1 says that no patch held the point; u and v mean something only when it is 0 or
// more.
struct FacePoint {
    int faceId = -1;
    float u = 0, v = 0;
};

// Where an object-space point on original face `f` lies in the Ptex file.
FacePoint locate(const PolyMesh& mesh, Ptex::MeshType meshType, int f, const Vec3& p) {
    int total = 0;
    const std::vector<int> first = firstPtexFaces(mesh, meshType, total);
    const std::vector<PtexFacePatch> patches = ptexFacePatches(mesh, meshType);
    const int n = mesh.faceVertCounts[f];
    // In a quad file a face that is not a quad is split into one subface per corner, with
    // consecutive ids from first[f]: a pentagon covers first[f] to first[f] + 4. Triangle files
    // and quads have a single patch, so the loop runs once.
    const int count = (meshType == Ptex::mt_triangle || n == 4) ? 1 : n;
    for (int q = 0; q < count; ++q) {
        const PtexFacePatch& pa = patches[first[f] + q];
        FacePoint fp;
        fp.faceId = first[f] + q;
        // Triangles and whole quads return without a bounds test, since there is no other patch
        // the point could be on. Only subfaces have to be searched.
        if (pa.triangle) {
            planeCoords(p, pa.p[0], pa.p[1] - pa.p[0], pa.p[2] - pa.p[0], fp.u, fp.v);
            return fp;
        }
        if (!pa.subface) {  // the built-in quads are rectangles
            planeCoords(p, pa.p[0], pa.p[1] - pa.p[0], pa.p[3] - pa.p[0], fp.u, fp.v);
            return fp;
        }
        // A subface need not be a parallelogram, so it is cut along the diagonal p[1]-p[3] and
        // each half is solved as a triangle. The second half is measured from p[2], the corner at
        // (1, 1), with both axes reversed: s = 0.25, t = 0.5 there means u = 0.75, v = 0.5.
        float s, t;
        planeCoords(p, pa.p[0], pa.p[1] - pa.p[0], pa.p[3] - pa.p[0], s, t);
        if (s >= 0 && t >= 0 && s + t <= 1) return {fp.faceId, s, t};
        planeCoords(p, pa.p[2], pa.p[3] - pa.p[2], pa.p[1] - pa.p[2], s, t);
        if (s >= 0 && t >= 0 && s + t <= 1) return {fp.faceId, 1 - s, 1 - t};
    }
    return {};
}

// Away from texel boundaries, where a point filter's answer is unambiguous.
bool clearOfTexelEdges(float x) {
    // x is in texels, not in face units: 3.1 leaves 0.1 and is rejected, 3.5 passes.
    float f = x - std::floor(x);
    return f > 0.15f && f < 0.85f;
}

// A face with n corners is fanned into n - 2 triangles, in face order: a quad followed by a
// triangle gives 0, 0, 1. This has to match the order in which the renderer numbers its triangles,
// or hitTriangle would lead to the wrong face.
std::vector<int> triangleToFace(const PolyMesh& mesh) {
    std::vector<int> map;
    for (int f = 0; f < mesh.numFaces(); ++f)
        for (int k = 0; k < mesh.faceVertCounts[f] - 2; ++k) map.push_back(f);
    return map;
}

}  // namespace

TEST(RenderBuiltin, PixelsCarryTheFilteredTextureOfTheirFace) {
    RenderJob job;
    SetupError error;
    ASSERT_TRUE(makeBuiltinScene(tempDir("builtin"), job.objects, error)) << error.line("test");
    // Selects the point filter in the plug-in, the same one as f_point below. The comparison holds
    // only while both sides use one filter.
    for (ObjectSpec& o : job.objects) o.parameters.push_back({"filter_type", "0"});
    job.options.width = 160;
    job.options.height = 120;
    job.options.threads = 3;
    job.modulePath = kModule;
    RenderResult result;
    ASSERT_TRUE(runRenderJob(job, result, error)) << error.line("test");

    // The order must be that of job.objects, because o indexes the meshes, the types, the jobs and
    // the values in hitObject alike.
    const PolyMesh meshes[2] = {builtinHouseMesh(), builtinSphereMesh()};
    const Ptex::MeshType meshTypes[2] = {Ptex::mt_quad, Ptex::mt_triangle};
    int checked[2] = {0, 0};
    int checkedSubfaces = 0;
    for (int o = 0; o < 2; ++o) {
        Ptex::String openError;
        PtexTexture* tx = PtexTexture::open(job.objects[o].ptexPath.c_str(), openError, false);
        ASSERT_NE(tx, nullptr) << openError;
        Ptex::PtexFilter::Options options;
        options.filter = Ptex::PtexFilter::f_point;
        PtexFilter* filter = Ptex::PtexFilter::getFilter(tx, options);
        ASSERT_NE(filter, nullptr);
        const std::vector<int> faceOf = triangleToFace(meshes[o]);
        for (size_t px = 0; px < result.hitObject.size(); ++px) {
            if (result.hitObject[px] != o) continue;
            const int f = faceOf.at(result.hitTriangle[px]);
            const FacePoint fp = locate(meshes[o], meshTypes[o], f, result.hitPoint[px]);
            ASSERT_GE(fp.faceId, 0) << "pixel " << px << " is on no Ptex face of face " << f;
            const Ptex::Res res = tx->getFaceInfo(fp.faceId).res;
            const float su = fp.u * res.u(), sv = fp.v * res.v();
            if (!clearOfTexelEdges(su) || !clearOfTexelEdges(sv)) continue;
            // Triangle texels are also bounded by diagonals where u + v crosses a texel step. With
            // 8 texels, u = 0.3 and v = 0.2 give 2.4 and 1.6, which both pass, but their sum of
            // 4.0 lies on such a diagonal.
            if (meshTypes[o] == Ptex::mt_triangle && !clearOfTexelEdges(su + sv)) continue;
            if (fp.u < 0.02f || fp.v < 0.02f || fp.u > 0.98f || fp.v > 0.98f) continue;
            float want[3] = {0, 0, 0};
            filter->eval(want, 0, 3, fp.faceId, fp.u, fp.v, 0, 0, 0, 0, 1.0f, 0.0f);
            const Vec3& got = result.texture.pixels[px];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], want[c], 1e-4f)
                    << "object " << o << " pixel " << px << " Ptex face " << fp.faceId
                    << " (u, v) (" << fp.u << ", " << fp.v << ") channel " << c;
            ++checked[o];
            if (tx->getFaceInfo(fp.faceId).isSubface()) ++checkedSubfaces;
        }
        filter->release();
        tx->release();
    }
    // Many pixels are skipped above, so these counts keep the test from passing with little or
    // nothing compared, above all for the subfaces.
    EXPECT_GT(checked[0], 200);
    EXPECT_GT(checked[1], 200);
    EXPECT_GT(checkedSubfaces, 20);
}

TEST(RenderBuiltin, ImageDoesNotDependOnTheThreadCount) {
    RenderJob job;
    SetupError error;
    ASSERT_TRUE(makeBuiltinScene(tempDir("threads"), job.objects, error)) << error.line("test");
    job.options.width = 64;
    job.options.height = 48;
    job.options.samples = 4;
    job.modulePath = kModule;
    RenderResult one, many;
    job.options.threads = 1;
    ASSERT_TRUE(runRenderJob(job, one, error)) << error.line("test");
    job.options.threads = 8;
    ASSERT_TRUE(runRenderJob(job, many, error)) << error.line("test");
    int hits = 0;
    for (size_t i = 0; i < one.image.pixels.size(); ++i) {
        // Equality is exact, without a tolerance: adding up samples in an order that depends on
        // scheduling could change the last bits of a float and would fail here.
        for (int c = 0; c < 3; ++c) ASSERT_EQ(one.image.pixels[i][c], many.image.pixels[i][c]) << i;
        hits += one.hitObject[i] >= 0;
    }
    EXPECT_GT(hits, 0);
    // Two requests per hit (colour and opacity), the second for the same slot and stamp.
    EXPECT_EQ(many.stats.requests, 2 * many.stats.repeats);
    // hits counts pixels while requests counts samples, and a pixel has 4 of those, so only a
    // lower bound can be given.
    EXPECT_GE(many.stats.requests, 2 * hits);
}
