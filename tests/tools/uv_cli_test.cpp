// The conversions as a user runs them: ptex-bake --from-image and --attach, ptex-unwrap, and
// meshes of other formats in ptex-bake and lorvo-render. Errors are one line with exit status 1
// and leave nothing behind.

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"
#include "tool_run.h"
#include "tools/MeshFile.h"
#include "tools/ObjMesh.h"
#include "uv_images.h"
#include "uv_test_mesh.h"

using namespace vez::tools;
using namespace vez::test;
using OIIO::TypeDesc;

namespace {

// The mesh and a 64 x 64 gradient image for each material, as OBJ, MTL and PNG files.
struct UvScene {
    // The folder has to be declared first: members are initialised in this order, and obj builds
    // its path from dir.
    ScratchFolder dir{"uv-cli"};
    UvTestMesh mesh = uvTestMesh();
    std::string obj = dir / "grid.obj";
    UvScene() {
        for (const char* name : {"left.png", "right.png"})
            writeImage(
                dir / name,
                makeImage(64, 64, 3,
                          [&](int x, int y, int c) {
                              // Red rises with x and green with y, from 0 at pixel 0 to 1 at pixel
                              // 63. Blue is 1 in left.png and 0 in right.png, so a colour tells
                              // both the place and the image it came from.
                              return c == 0 ? x / 63.0f : c == 1 ? y / 63.0f : name[0] == 'l';
                          }),
                TypeDesc::UINT8);
        writeUvObj(obj, mesh, {"left.png", "right.png"});
    }
    // Since / binds tighter than +, the tests can write s / "grid.ptx" + ": ok\n" and get the path
    // with the text after it.
    std::string operator/(const std::string& name) const { return dir / name; }
};

// Compares the whole of standard error, so a second line or a missing newline fails too. A tool
// that was killed has status -1 and does not pass as an ordinary failure.
bool oneFailure(const SplitRun& r, const std::string& line) {
    return r.status == 1 && r.out.empty() && r.err == line + "\n";
}

// Reads one face's texels at full resolution as raw bytes. A file that cannot be opened gives an
// empty vector, so a caller must rule that out before comparing two results: two failed reads
// would be equal.
std::vector<uint8_t> faceTexels(const std::string& path, int face) {
    Ptex::String error;
    PtexPtr<PtexTexture> tx(PtexTexture::open(path.c_str(), error));
    if (!tx) return {};
    const Ptex::FaceInfo& fi = tx->getFaceInfo(face);
    // The buffer holds texels times channels times bytes per channel: an 8 x 8 face with 3 uint8
    // channels needs 192 bytes. It must have its full size before getData, which writes through
    // the bare pointer.
    std::vector<uint8_t> data(size_t(fi.res.size()) * tx->numChannels() *
                              Ptex::DataSize(tx->dataType()));
    // A stride of 0 asks Ptex for rows packed without gaps, which is the layout the buffer was
    // sized for.
    tx->getData(face, data.data(), 0);
    return data;
}

}  // namespace

TEST(UvCli, FromImageBakesWhatRendersAlone) {
    UvScene s;
    const SplitRun r = runSplit("ptex-bake", {"--from-image", s.obj, s / "grid.ptx"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 13 quads, 2 triangles of 3 sub-faces and 2 pentagons of 5.
    const std::string start = s / "grid.ptx" + ": 29 Ptex faces (quad, uint8, 3 channels), ";
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    // These 17 are the mesh's own faces, 13 + 2 + 2, before the triangles and pentagons are split
    // into sub-faces. The texel count between the two checked parts of the line is left open.
    const std::string end = " texels, from 17 faces of " + s.obj + " and 2 images\n";
    // Without this a shorter output would make the subtraction below wrap around, and substr would
    // throw instead of reporting a failed check.
    ASSERT_GT(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(r.err, "");
    const SplitRun check = runSplit("ptex-info", {s / "grid.ptx", "--check"});
    EXPECT_EQ(check.out, s / "grid.ptx" + ": ok\n");
#ifdef VEZ_HAS_RENDERER
    // No mesh is named on this command line, so the renderer has to work from what the bake stored
    // in the Ptex file.
    const SplitRun render = runSplit(
        "lorvo-render",
        {"--ptex", s / "grid.ptx", "-o", s / "grid.png", "-W", "32", "-H", "32", "--no-progress"});
    EXPECT_EQ(render.status, 0) << render.err;
#endif
}

TEST(UvCli, FromImageErrorsAreOneLineAndLeaveNothing) {
    UvScene s;
    vez::test::writeFileText(s / "garbage.png", "no image");
    writeUvObj(s / "outside.obj", uvTestMesh([](float x, float y, float& u, float& v) {
                   // Takes u past the image's right edge: a corner at x = 3 gets u = 1.5, the
                   // value the error for face 3 quotes. v stays as y / 4.
                   u = x / 2.0f;
                   v = y / 4.0f;
               }),
               {"left.png", "right.png"});
    // One image for two materials: the right one is left without a map_Kd, which face 3 is the
    // first to need.
    writeUvObj(s / "noimage.obj", s.mesh, {"left.png"});
    const std::string out = s / "out.ptx";
    struct Case {
        std::vector<std::string> args;
        std::string line;  // whole, or its start when it ends in "..."
    };
    const std::vector<Case> cases = {
        {{"--from-image", kMeshes + "cube.obj", out},
         "ptex-bake: " + kMeshes + "cube.obj: the mesh has no texture coordinates (UVs)"},
        {{"--from-image", s.obj, out, "--image", s / "garbage.png"},
         "ptex-bake: " + s / "garbage.png" + ": cannot read the image: ..."},
        {{"--from-image", s / "outside.obj", out},
         "ptex-bake: " + s / "outside.obj" +
             ": face 3 (material \"right\") corner 1: UV (1.5, 0) lies outside the image and no "
             "wrap mode is given (--wrap clamp, periodic, mirror or black)"},
        {{"--from-image", s / "noimage.obj", out},
         "ptex-bake: " + s / "noimage.obj" +
             ": face 3 (material \"right\") has no image: its material gives no map_Kd image "
             "(give one for all faces with --image)"},
        {{"--from-image", s.obj, out, "--type", "triangle"},
         "ptex-bake: " + s.obj +
             ": face 2 has 4 corners: the triangle type needs a mesh of triangles only"},
        {{s.obj, out, "--image", s / "left.png"}, "ptex-bake: --image requires --from-image"},
    };
    // Taken once all the input files are written, so a later difference in the folder can come
    // from the tool alone. An input added after this point would fail every case.
    const std::vector<std::string> before = namesIn(s.dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const SplitRun r = runSplit("ptex-bake", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // A line ending in "..." stands for a message whose tail is not fixed here. Its start is
        // compared without the dots, and the first newline must be the last character, which still
        // holds the tool to one line.
        if (c.line.size() > 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(r.err.substr(0, c.line.size() - 3), c.line.substr(0, c.line.size() - 3));
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        } else {
            EXPECT_EQ(r.err, c.line + "\n");
        }
        EXPECT_EQ(namesIn(s.dir.path()), before);
    }
    // The same UVs bake with a wrap mode.
    const SplitRun wrapped =
        runSplit("ptex-bake", {"--from-image", s / "outside.obj", out, "--wrap", "periodic", "-q"});
    // Shows that the missing wrap mode was what stopped this mesh above. It runs after the loop
    // because it leaves out.ptx in the folder, which the comparison of names would report.
    EXPECT_EQ(wrapped.status, 0) << wrapped.err;
}

TEST(UvCli, UnwrapFillsAGutterAndTheRest) {
    UvScene s;
    // The grid over the lower-left quarter of the image.
    writeUvObj(s / "quarter.obj", uvTestMesh([](float x, float y, float& u, float& v) {
                   // The grid's far edge at x = 4 lands on u = 0.5, so in a 64-pixel image the
                   // faces end before column 32. v does the same upwards from the bottom edge,
                   // which makes row 32 their top row.
                   u = x / 8.0f;
                   v = y / 8.0f;
               }),
               {"left.png", "right.png"});
    ASSERT_EQ(runSplit("ptex-bake", {"--from-image", s / "quarter.obj", s / "q.ptx", "-q"}).status,
              0);
    const SplitRun r =
        runSplit("ptex-unwrap", {s / "quarter.obj", s / "q.ptx", s / "q.png", "--size", "64"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const TestImage gutter = readImage(s / "q.png");
    ASSERT_EQ(gutter.channels, 4);  // coverage as alpha: the file has none
    // Faces cover columns 0-31 and rows 32-63; four pixels of gutter, transparent beyond.
    EXPECT_EQ(gutter.at(31, 40, 3), 1.0f);
    // Column 35 is the last of the four gutter pixels after column 31, and column 36 the first one
    // beyond them.
    EXPECT_EQ(gutter.at(35, 40, 3), 1.0f);
    // The gutter carries on the colour of the nearest face edge. Two steps of 8 bits are allowed
    // for filtering and rounding.
    EXPECT_NEAR(gutter.at(35, 40, 0), gutter.at(31, 40, 0), 2.0f / 255);
    EXPECT_EQ(gutter.at(36, 40, 3), 0.0f);
    // The same test above the faces: their top row is 32, so the gutter takes rows 28 to 31 and
    // row 27 stays transparent.
    EXPECT_EQ(gutter.at(10, 27, 3), 0.0f);
    EXPECT_EQ(gutter.at(10, 28, 3), 1.0f);

    const SplitRun filled =
        runSplit("ptex-unwrap", {s / "quarter.obj", s / "q.ptx", s / "f.tif", "--size", "64x32",
                                 "--gutter", "0", "--fill", "1,0,0", "--filter", "gaussian", "-q"});
    ASSERT_EQ(filled.status, 0) << filled.err;
    const TestImage red = readImage(s / "f.tif");
    // With a fill colour the uncovered pixels have a value of their own, and the image keeps the
    // file's three channels without an added alpha.
    ASSERT_EQ(red.channels, 3);
    ASSERT_EQ(red.height, 32);
    // At 64 x 32 the faces cover columns 0 to 31 and rows 16 to 31. This pixel lies outside both
    // ranges and, with no gutter, must show the plain fill colour.
    EXPECT_EQ(red.at(40, 5, 0), 1.0f);
    EXPECT_EQ(red.at(40, 5, 1), 0.0f);
}

// Both quads share the edge at u = 1, but the second one's outer vertices go back to u = 0, which
// folds it onto the first.
TEST(UvCli, UnwrapNamesFacesWhoseUvsOverlap) {
    ScratchFolder dir("uv-cli");
    // Two quads side by side whose UVs are mirror images on one square.
    vez::test::writeFileText(dir / "mirror.obj",
                             "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                             "f 1/1 2/2 3/3 4/4\nf 2/2 5/1 6/4 3/3\n");
    ASSERT_EQ(runSplit("ptex-bake", {dir / "mirror.obj", dir / "m.ptx", "-q"}).status, 0);
    const SplitRun r = runSplit(
        "ptex-unwrap", {dir / "mirror.obj", dir / "m.ptx", dir / "m.png", "--size", "16", "-q"});
    EXPECT_EQ(r.status, 0);
    // An overlap is a warning: the status stays 0, and -q does not silence it.
    EXPECT_EQ(r.err, "ptex-unwrap: " + dir / "mirror.obj" +
                         ": overlapping UVs (mirrored or stacked faces), the later face drawn "
                         "wins: faces 0 and 1\n");
}

TEST(UvCli, UnwrapErrorsAreOneLineAndLeaveNothing) {
    UvScene s;
    ASSERT_EQ(runSplit("ptex-bake", {"--from-image", s.obj, s / "grid.ptx", "-q"}).status, 0);
    // The cube serves two cases: with its own mesh, which has no UVs to unwrap, and with the grid,
    // whose 29 Ptex faces do not match the cube's 6.
    ASSERT_EQ(runSplit("ptex-bake", {kMeshes + "cube.obj", s / "cube.ptx", "-q"}).status, 0);
    const std::vector<std::string> before = namesIn(s.dir.path());
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{s.obj, s / "grid.ptx", s / "out.xyz"},
         "ptex-unwrap: " + s / "out.xyz" +
             ": cannot write a .xyz file (no image format of that "
             "name)"},
        {{kMeshes + "cube.obj", s / "cube.ptx", s / "out.png"},
         "ptex-unwrap: " + kMeshes + "cube.obj: the mesh has no texture coordinates (UVs)"},
        {{s.obj, s / "cube.ptx", s / "out.png"},
         "ptex-unwrap: " + s.obj + ": the mesh gives 29 Ptex faces, the Ptex file has 6 (" +
             s / "cube.ptx" + ")"},
        {{s.obj, s / "grid.ptx", s / "out.png", "--material", "glass"},
         "ptex-unwrap: " + s.obj + ": no material \"glass\" in the mesh"},
        {{s.obj, s / "grid.ptx", s / "out.png", "--size", "0"},
         "ptex-unwrap: --size: want N or WxH (1 to 32768), got \"0\""},
        {{s.obj, s / "grid.ptx", s.obj},
         "ptex-unwrap: " + s.obj + ": is also the input file " + s.obj + " (not replaced)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(oneFailure(runSplit("ptex-unwrap", c.args), c.line));
        EXPECT_EQ(namesIn(s.dir.path()), before);
    }
}

TEST(UvCli, AttachGivesAPaintedFileItsMeshAndKeepsItsTexels) {
    ScratchFolder dir("uv-cli");
    const std::string ptx = dir / "painted.ptx";
    ASSERT_EQ(runSplit("ptex-bake", {kMeshes + "house.obj", ptx, "--no-mesh", "-q"}).status, 0);
    // Read before the attach, which changes this same file in place. Face 7 stands for the rest.
    const std::vector<uint8_t> texels = faceTexels(ptx, 7);
    // An empty result here could match another failed read at the end and hide a lost file.
    ASSERT_FALSE(texels.empty());

    const SplitRun r = runSplit("ptex-bake", {"--attach", kMeshes + "house.obj", ptx});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              ptx + ": carries the mesh of " + kMeshes + "house.obj (11 faces, 11 vertices)\n");
    EXPECT_EQ(runSplit("ptex-info", {ptx, "--check"}).out, ptx + ": ok\n");
    // This metadata key is where the face sizes of a stored mesh go. The file was baked with
    // --no-mesh, so the attach must have added it.
    EXPECT_NE(runSplit("ptex-info", {ptx}).out.find("PtexFaceVertCounts"), std::string::npos);
    EXPECT_EQ(faceTexels(ptx, 7), texels);
#ifdef VEZ_HAS_RENDERER
    EXPECT_EQ(runSplit("lorvo-render", {"--ptex", ptx, "-o", dir / "house.png", "-W", "32", "-H",
                                        "32", "--no-progress"})
                  .status,
              0);
#endif
}

TEST(UvCli, AttachRefusesAMeshThatDoesNotFitWithOneLine) {
    ScratchFolder dir("uv-cli");
    const std::string ptx = dir / "painted.ptx";
    ASSERT_EQ(runSplit("ptex-bake", {kMeshes + "house.obj", ptx, "--no-mesh", "-q"}).status, 0);
    // The house with two walls swapped: the same faces, other neighbours.
    PolyMesh house;
    std::string error;
    ASSERT_TRUE(loadObj(kMeshes + "house.obj", house, error)) << error;
    std::vector<int32_t>& idx = house.faceVertIndices;
    // Exchanges the four corners at indices 5 to 8 with those at 13 to 16. Face and corner counts
    // stay the same, so the face count check cannot catch this mesh and the tool has to compare
    // neighbours across edges.
    std::swap_ranges(idx.begin() + 5, idx.begin() + 9, idx.begin() + 13);
    ASSERT_TRUE(saveObj(dir / "swapped.obj", house));
    // The file's full contents, since an attach works in place: a refusal must leave it the same
    // to the last byte, not merely readable.
    const std::string bytes = vez::test::readFileText(ptx);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--attach", kMeshes + "cube.obj", ptx},
         "ptex-bake: " + kMeshes + "cube.obj: does not fit " + ptx +
             ": the mesh gives 6 Ptex faces, the Ptex file has 25"},
        {{"--attach", dir / "swapped.obj", ptx},
         "ptex-bake: " + dir / "swapped.obj" + ": does not fit " + ptx + ": face 0 edge 3: ..."},
        {{"--attach", kMeshes + "house.obj", dir / "missing.ptx"},
         "ptex-bake: " + dir / "missing.ptx" + ": cannot open the file"},
        {{"--attach", kMeshes + "house.obj", ptx, "--pattern", "uv"},
         "ptex-bake: --pattern excludes --attach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const SplitRun r = runSplit("ptex-bake", c.args);
        EXPECT_EQ(r.status, 1);
        // Drops the three dots where a line has them. The test looks at the last character alone,
        // so a complete message that ends in a full stop would lose its last three characters
        // here.
        const std::string start = c.line.substr(0, c.line.size() - (c.line.back() == '.' ? 3 : 0));
        EXPECT_EQ(r.err.substr(0, start.size()), start);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(vez::test::readFileText(ptx), bytes);
    }
}

TEST(UvCli, OtherMeshFormatsBakeAndRender) {
    if (!otherMeshFormats()) GTEST_SKIP() << "built without Assimp";
    ScratchFolder dir("uv-cli");
    // house.obj as PLY: the same faces and vertices in the same order.
    PolyMesh house;
    std::string error;
    ASSERT_TRUE(loadObj(kMeshes + "house.obj", house, error)) << error;
    // A PLY header states the vertex and face counts ahead of the data, so both are taken from the
    // loaded mesh.
    std::string ply =
        "ply\nformat ascii 1.0\nelement vertex " + std::to_string(house.positions.size()) +
        "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
        std::to_string(house.numFaces()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    // std::to_string writes six decimals. The image comparison at the end leans on the house's
    // coordinates coming through that unchanged.
    for (const Vec3& p : house.positions)
        ply += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
    // Runs on across faces, because the indices of all faces lie in one flat list: with counts 5
    // and 4, the first face takes entries 0 to 4 and the second 5 to 8.
    size_t c = 0;
    for (int32_t n : house.faceVertCounts) {
        ply += std::to_string(n);
        for (int k = 0; k < n; ++k) ply += " " + std::to_string(house.faceVertIndices[c++]);
        ply += "\n";
    }
    vez::test::writeFileText(dir / "house.ply", ply);
    ASSERT_EQ(runSplit("ptex-bake", {dir / "house.ply", dir / "house.ptx", "-q"}).status, 0);
    EXPECT_EQ(runSplit("ptex-info", {dir / "house.ptx", "--check"}).out,
              dir / "house.ptx" + ": ok\n");
#ifdef VEZ_HAS_RENDERER
    // Shared by both renders, so that they differ in nothing but the mesh file, its flag and the
    // output name. One thread keeps the order of the work the same too.
    const std::vector<std::string> view = {"--ptex", dir / "house.ptx", "-W", "48", "-H",
                                           "48",     "--no-progress",   "-t", "1"};
    auto render = [&](const std::string& flag, const std::string& mesh, const std::string& png) {
        std::vector<std::string> args = view;
        args.insert(args.end(), {flag, mesh, "-o", png});
        return runSplit("lorvo-render", args).status;
    };
    // Both renders have to succeed before their files are worth comparing, hence ASSERT and not
    // EXPECT.
    ASSERT_EQ(render("--mesh", dir / "house.ply", dir / "ply.png"), 0);
    ASSERT_EQ(render("--obj", kMeshes + "house.obj", dir / "obj.png"), 0);
    // Compared as files, byte for byte, with no tolerance: the same faces in the same order must
    // give the same picture whichever reader loaded them.
    EXPECT_EQ(vez::test::readFileText(dir / "ply.png"), vez::test::readFileText(dir / "obj.png"));
#endif
}
