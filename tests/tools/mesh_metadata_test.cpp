// Ptex files that carry their mesh: the three metadata entries written by the baker, read
// back, rendered without the OBJ, and rejected when they disagree with the file.

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/MeshMetadata.h"
#include "tools/ObjMesh.h"
#include "tools/PtexBaker.h"
#include "tools/SceneSetup.h"

using namespace vez::tools;

namespace {

// The tests below share this directory and nothing here empties it, so a name used twice
// ("alone.ptx", "missing.ptx") is simply written over.
const std::string kOut = std::string(VEZ_BINARY_DIR) + "/tools_test_meta";
const std::string kMeshes = std::string(VEZ_TEST_DATA) + "/meshes/";

// Returns void because ASSERT_TRUE needs it. A failed bake ends this helper but not the calling
// test, which goes on to its next line.
void bake(const PolyMesh& mesh, Ptex::MeshType meshType, const std::string& path) {
    std::filesystem::create_directories(kOut);
    BakeOptions options;
    options.meshType = meshType;
    options.density = 20.0f;
    BakeReport report;
    std::string error;
    ASSERT_TRUE(bakePtex(mesh, options, path, report, error)) << error;
}

// The caller owns the texture and has to release() it. A failed open is recorded here but null
// still comes back, since ASSERT_NE cannot be used in a function that returns a value; callers
// assert on the pointer themselves. The last argument, false, leaves premultiplication by alpha
// off.
PtexTexture* open(const std::string& path) {
    Ptex::String error;
    PtexTexture* tx = PtexTexture::open(path.c_str(), error, false);
    EXPECT_NE(tx, nullptr) << error;
    return tx;
}

// A file of `faces` constant faces whose metadata `writeMeta` supplies.
std::string writeWithMeta(const std::string& name, Ptex::MeshType type, int faces,
                          const std::function<void(PtexWriter&)>& writeMeta) {
    std::filesystem::create_directories(kOut);
    const std::string path = kOut + "/" + name + ".ptx";
    Ptex::String error;
    // Three uint8 channels and no alpha channel (-1), which is why `grey` below holds three bytes.
    PtexWriter* w = PtexWriter::open(path.c_str(), type, Ptex::dt_uint8, 3, -1, faces, error);
    EXPECT_NE(w, nullptr) << error;
    const uint8_t grey[3] = {128, 128, 128};
    // The default FaceInfo carries no neighbours, so the face count and the mesh type are what the
    // metadata can disagree with.
    for (int f = 0; f < faces; ++f) w->writeConstantFace(f, Ptex::FaceInfo(), grey);
    // The metadata has to be handed over before close(), which finishes the file and reports write
    // errors; release() then frees the writer.
    writeMeta(*w);
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
    return path;
}

}  // namespace

TEST(MeshMetadata, BakedFileGivesBackItsMesh) {
    PolyMesh mesh;
    std::string error;
    ASSERT_TRUE(loadObj(kMeshes + "pentagon.obj", mesh, error)) << error;
    const std::string path = kOut + "/pentagon.ptx";
    bake(mesh, Ptex::mt_quad, path);
    PtexTexture* tx = open(path);
    ASSERT_NE(tx, nullptr);
    PolyMesh back;
    ASSERT_TRUE(readMeshMetadata(*tx, back, error)) << error;
    EXPECT_EQ(back.faceVertCounts, mesh.faceVertCounts);
    EXPECT_EQ(back.faceVertIndices, mesh.faceVertIndices);
    ASSERT_EQ(back.positions.size(), mesh.positions.size());
    // Compared without a tolerance: the floats are stored in binary and must come back unrounded.
    for (size_t i = 0; i < mesh.positions.size(); ++i)
        for (int a = 0; a < 3; ++a) EXPECT_EQ(back.positions[i][a], mesh.positions[i][a]);
    const MeshMetadataSummary s = describeMeshMetadata(*tx);
    EXPECT_TRUE(s.present);
    EXPECT_TRUE(s.agrees) << s.problem;
    // The mesh is a pentagon, a quad and a triangle, so 5 + 4 + 3 = 12 corners. `faces` counts
    // these three mesh faces, not the 5 + 1 + 3 = 9 Ptex faces they become with the quad type.
    EXPECT_EQ(s.vertices, 8);
    EXPECT_EQ(s.faces, 3);
    EXPECT_EQ(s.corners, 12);
    tx->release();
}

// Rendered once from the OBJ and once from the file alone: the same image.
TEST(MeshMetadata, FileAloneRendersLikeTheObj) {
    // Needed here although bake() does the same, because saveObj() writes into the directory
    // before the first bake.
    std::filesystem::create_directories(kOut);
    const std::string sphereObj = kOut + "/sphere.obj";
    ASSERT_TRUE(saveObj(sphereObj, builtinSphereMesh()));
    // One mesh for each mesh type, so that both ways of numbering Ptex faces are rendered.
    for (const auto& [obj, meshType] : {std::make_pair(kMeshes + "house.obj", Ptex::mt_quad),
                                        std::make_pair(sphereObj, Ptex::mt_triangle)}) {
        SCOPED_TRACE(obj);
        PolyMesh mesh;
        std::string error;
        ASSERT_TRUE(loadObj(obj, mesh, error)) << error;
        const std::string ptx = kOut + "/alone.ptx";
        bake(mesh, meshType, ptx);
        RenderJob job;
        job.options.width = 80;
        job.options.height = 60;
        job.options.samples = 2;
        job.options.threads = 4;
        job.modulePath = std::string(VEZ_BINARY_DIR) + "/plugin/lorvo_VezIziz.so";
        ObjectSpec layout;
        layout.ptexPath = ptx;
        layout.transform = Transform(Vec3(10, 20, 0), Vec3(0.5f, 0, 0), Vec3(1.5f, 1.5f, 1.5f));
        layout.parameters = {{"filter_type", "4"}};
        layout.objPath = obj;
        job.objects = {layout};
        RenderResult fromObj, fromFile;
        SetupError setupError;
        ASSERT_TRUE(runRenderJob(job, fromObj, setupError)) << setupError.line("test");
        // Clearing the OBJ path is the one change between the two jobs, so the second render has
        // to take its mesh from the metadata in the Ptex file.
        job.objects[0].objPath.clear();
        ASSERT_TRUE(runRenderJob(job, fromFile, setupError)) << setupError.line("test");
        int hits = 0;
        for (size_t i = 0; i < fromObj.image.pixels.size(); ++i) {
            // A negative hitObject marks a pixel where no object was hit.
            hits += fromObj.hitObject[i] >= 0;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(fromObj.image.pixels[i][c], fromFile.image.pixels[i][c]) << "pixel " << i;
        }
        // Two empty images would also be equal. Of the 80 x 60 = 4800 pixels, more than 500 must
        // show the object for the comparison to mean something.
        EXPECT_GT(hits, 500);
    }
}

TEST(MeshMetadata, DisagreeingEntriesAreNamed) {
    // The counts, indices and positions here agree with each other: 6 quads, 24 corners, 8
    // positions. Most cases below spoil one of them and leave the rest alone, so that the expected
    // message has a single cause.
    const std::vector<int32_t> quadCounts(6, 4);
    // Gives 0 to 7 three times over. The faces form no real cube; the indices just have to be in
    // range.
    std::vector<int32_t> cubeIndices;
    for (int i = 0; i < 24; ++i) cubeIndices.push_back(i % 8);
    const std::vector<float> positions(24, 0.5f);
    struct Case {
        const char* name;
        Ptex::MeshType type;
        int faces;
        std::vector<int32_t> counts, indices;
        std::vector<float> positions;
        const char* problem;
    };
    // A quad gives one Ptex face and a pentagon five, so {4, 4, 5} gives 1 + 1 + 5 = 7 against the
    // 6 in the file. In "corners" the counts ask for 6 x 4 = 24 indices and 20 are stored. In
    // "triangles" the face count of 2 does match, which leaves the quad in a triangle-type file as
    // the thing to report.
    const std::vector<Case> cases = {
        {"faces", Ptex::mt_quad, 7, quadCounts, cubeIndices, positions,
         "gives 6 Ptex faces, the file has 7"},
        {"pentagon",
         Ptex::mt_quad,
         6,
         {4, 4, 5},
         std::vector<int32_t>(13, 0),
         positions,
         "gives 7 Ptex faces, the file has 6"},
        {"index", Ptex::mt_quad, 6, quadCounts,
         [&] {
             auto v = cubeIndices;
             // Eight positions are numbered 0 to 7, so 8 is the smallest index that is too large.
             v[17] = 8;
             return v;
         }(),
         positions, "entry 17 is vertex 8, outside the 8 positions"},
        {"negative", Ptex::mt_quad, 6, quadCounts,
         [&] {
             auto v = cubeIndices;
             // Indices are signed, so a check against the upper limit alone would let this
             // through.
             v[0] = -1;
             return v;
         }(),
         positions, "outside"},
        {"positions", Ptex::mt_quad, 6, quadCounts, cubeIndices, std::vector<float>(23, 0.5f),
         "23 floats, not a multiple of three"},
        {"not finite", Ptex::mt_quad, 6, quadCounts, cubeIndices,
         [&] {
             auto v = positions;
             // Entry 4 is the y of the second position (4 = 1 x 3 + 1). The message counts single
             // floats, not vertices.
             v[4] = std::nanf("");
             return v;
         }(),
         "entry 4 is not a finite number"},
        {"corners", Ptex::mt_quad, 6, quadCounts, std::vector<int32_t>(20, 0), positions,
         "adds up to 24 corners"},
        {"triangles",
         Ptex::mt_triangle,
         2,
         {3, 4},
         std::vector<int32_t>(7, 0),
         positions,
         "triangle-type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing `c` by reference is fine because writeWithMeta() runs the callback before it
        // returns.
        const std::string path = writeWithMeta(c.name, c.type, c.faces, [&](PtexWriter& w) {
            // The last argument counts elements, not bytes, and the pointer's type decides the
            // type stored with the entry.
            w.writeMeta(kMetaFaceVertCounts, c.counts.data(), static_cast<int>(c.counts.size()));
            w.writeMeta(kMetaFaceVertIndices, c.indices.data(), static_cast<int>(c.indices.size()));
            w.writeMeta(kMetaVertPositions, c.positions.data(),
                        static_cast<int>(c.positions.size()));
        });
        PtexTexture* tx = open(path);
        ASSERT_NE(tx, nullptr);
        PolyMesh mesh;
        std::string error;
        EXPECT_FALSE(readMeshMetadata(*tx, mesh, error));
        // `problem` is a fragment of the message, hence the search instead of a comparison.
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        const MeshMetadataSummary s = describeMeshMetadata(*tx);
        EXPECT_TRUE(s.present);
        EXPECT_FALSE(s.agrees);
        // Both functions must give the same reason, word for word.
        EXPECT_EQ(s.problem, error);
        tx->release();
    }
}

TEST(MeshMetadata, MissingOrMistypedEntries) {
    // One quad, matching the single face that writeWithMeta() is asked for, so nothing but the
    // missing or mistyped entry is at fault.
    const int32_t counts[1] = {4}, indices[4] = {0, 1, 2, 3};
    const float positions[12] = {};
    struct Case {
        const char* name;
        std::function<void(PtexWriter&)> write;
        // Tells a file without any mesh entry from one whose mesh is incomplete or unusable: two
        // entries out of three, or one of the wrong type, still count as present.
        bool present;
        const char* problem;
    };
    // The "none" file does hold an entry, under an unrelated key, so having metadata is not enough
    // to count as carrying a mesh.
    const std::vector<Case> cases = {
        {"none", [](PtexWriter& w) { w.writeMeta("name", "no mesh here"); }, false,
         "carries no mesh"},
        {"no positions",
         [&](PtexWriter& w) {
             w.writeMeta(kMetaFaceVertCounts, counts, 1);
             w.writeMeta(kMetaFaceVertIndices, indices, 4);
         },
         true, "no \"PtexVertPositions\" entry"},
        {"float counts",
         [&](PtexWriter& w) {
             // Passing the float array picks the float overload of writeMeta(), which stores the
             // counts under the right key with the wrong type.
             w.writeMeta(kMetaFaceVertCounts, positions, 1);
             w.writeMeta(kMetaFaceVertIndices, indices, 4);
             w.writeMeta(kMetaVertPositions, positions, 12);
         },
         true, "\"PtexFaceVertCounts\" has the wrong type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtexTexture* tx = open(writeWithMeta("missing", Ptex::mt_quad, 1, c.write));
        ASSERT_NE(tx, nullptr);
        PolyMesh mesh;
        std::string error;
        EXPECT_FALSE(readMeshMetadata(*tx, mesh, error));
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        EXPECT_EQ(describeMeshMetadata(*tx).present, c.present);
        tx->release();
    }
}
