// ptex-bake as a user runs it: every error is one line naming the file and the problem, with
// a non-zero exit, and nothing but the output file ever changes.

#include <Ptexture.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

using namespace vez::test;
namespace fs = std::filesystem;

namespace {

// Ends in a slash, so file names are appended directly. The tests here share this folder and SetUp
// empties it, so two of them must not run at the same time.
const std::string kOut = std::string(VEZ_BINARY_DIR) + "/tools_test_bake_cli/";

// Also checks that the file opens as a Ptex texture: the -1 for one that does not can match no
// expected face count.
int ptexFaces(const std::string& path) {
    Ptex::String error;
    PtexTexture* tx = PtexTexture::open(path.c_str(), error, false);
    if (!tx) return -1;
    const int n = tx->numFaces();
    tx->release();
    return n;
}

// Starts each test from a folder holding just cube.obj and an empty subdir. cube_ keeps the mesh's
// text, so a test can tell whether the input was changed.
class BakeCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing happens before a test, not after, so the files of the last test stay on disk.
        fs::remove_all(kOut);
        fs::create_directories(kOut + "subdir");
        fs::copy_file(kMeshes + "cube.obj", kOut + "cube.obj");
        cube_ = readFileText(kOut + "cube.obj");
    }
    std::string cube_;
};

}  // namespace

TEST_F(BakeCli, ErrorsAreOneLineNamingTheFile) {
    writeFileText(kOut + "bigindex.obj",
                  "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 99999999999999999999999\n");
    writeFileText(kOut + "inf.obj", "v 0 0 0\nv inf 0 0\nv 1 1 0\nf 1 2 3\n");
    struct Case {
        std::string args, line;  // the whole expected line, or its start when it ends in ": "
    };
    const std::vector<Case> cases = {
        {kOut + "missing.obj " + kOut + "x.ptx",
         "ptex-bake: " + kOut + "missing.obj: cannot open the file"},
        {kOut + "bigindex.obj " + kOut + "x.ptx",
         "ptex-bake: " + kOut +
             "bigindex.obj: line 4: vertex index 99999999999999999999999 is out of range"},
        {kOut + "inf.obj " + kOut + "x.ptx",
         "ptex-bake: " + kOut + "inf.obj: line 2: \"inf\" is not a finite number"},
        {kMeshes + "house.obj " + kOut + "x.ptx --type triangle",
         "ptex-bake: " + kMeshes + "house.obj: the triangle type needs a mesh of triangles only"},
        {kMeshes + "cube.obj " + kOut + "x.ptx --alpha 3",
         "ptex-bake: --alpha: 3 is not -1 or one of the 3 channels"},
        {kMeshes + "cube.obj " + kOut + "no/such/dir/x.ptx",
         "ptex-bake: " + kOut + "no/such/dir/x.ptx: cannot make a file in " + kOut +
             "no/such/dir: No such file or directory"},
        {kMeshes + "cube.obj " + kOut + "subdir", "ptex-bake: " + kOut + "subdir: is a directory"},
        {kMeshes + "cube.obj -",
         "ptex-bake: -: a Ptex file cannot go to standard output (give a file name)"},
        {kMeshes + "cube.obj " + kOut + "x.png",
         "ptex-bake: " + kOut +
             "x.png: cannot write a .png file, only Ptex (a name ending in .ptx)"},
        {kMeshes + "cube.obj " + kOut + "x.ptx --density x",
         "ptex-bake: --density: x is not a positive number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = runTool("ptex-bake", c.args);
        EXPECT_NE(r.status, 0);
        // The whole captured output is compared, so an additional line or a missing newline fails
        // the case too.
        EXPECT_EQ(r.output, c.line + "\n");
    }
    // Checked once after all the cases: had a failing run left one of these files in the folder,
    // it would still be there.
    for (const char* left : {"x.ptx", "x.png", "-"}) EXPECT_FALSE(fs::exists(kOut + left)) << left;
}

// A polygon that is not a quad becomes one subface per corner, so the 256-gon and the triangle
// together give 256 + 3 = 259 faces.
TEST_F(BakeCli, PolygonsOfManyCornersBakeAllTheirSubfaces) {
    std::string text;
    // The step is about 2 * pi / 256, which spaces the corners evenly round a unit circle.
    for (int i = 0; i < 256; ++i)
        text += "v " + std::to_string(std::cos(i * 0.0245437f)) + " " +
                std::to_string(std::sin(i * 0.0245437f)) + " 0\n";
    text += "f";
    for (int i = 1; i <= 256; ++i) text += " " + std::to_string(i);
    writeFileText(kOut + "ngon.obj", text + "\nf 1 2 3\n");
    const RunResult r = runTool("ptex-bake", kOut + "ngon.obj " + kOut + "ngon.ptx -q");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ptexFaces(kOut + "ngon.ptx"), 256 + 3);
}

// Tries outputs that are the input under another name, or not regular files. The hard link is the
// case that comparing paths cannot catch: its name is unrelated, but it is the same file on disk.
TEST_F(BakeCli, NeverWritesOverAnInputOrAnythingButAFile) {
    fs::create_hard_link(kOut + "cube.obj", kOut + "hard.obj");
    fs::create_symlink(kOut + "cube.obj", kOut + "link.obj");
    ASSERT_EQ(mkfifo((kOut + "fifo.ptx").c_str(), 0600), 0);
    struct Case {
        std::string output, problem;
    };
    const std::vector<Case> cases = {
        {kOut + "cube.obj", "is also the input file " + kOut + "cube.obj (not replaced)"},
        {kOut + "subdir/../cube.obj", "is also the input file " + kOut + "cube.obj (not replaced)"},
        {kOut + "hard.obj", "is also the input file " + kOut + "cube.obj (not replaced)"},
        {kOut + "link.obj", "is a symbolic link (give the file it points to)"},
        {kOut + "fifo.ptx", "not a regular file (a device, FIFO or socket is not replaced)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // Opening a FIFO for writing blocks until something reads from it, so the timeout keeps
        // such a run from hanging the test.
        const RunResult r = runTool("ptex-bake", kOut + "cube.obj " + c.output, "timeout 60");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "ptex-bake: " + c.output + ": " + c.problem + "\n");
        // Checked after each case, since the hard link and the symbolic link both lead to this
        // file's content.
        EXPECT_EQ(readFileText(kOut + "cube.obj"), cube_);
    }
    // Renaming a finished file over the link or the FIFO would leave a regular file in its place;
    // these two checks would show that.
    EXPECT_TRUE(fs::is_symlink(kOut + "link.obj"));
    EXPECT_TRUE(isFifo(kOut + "fifo.ptx"));
}

// Puts a symbolic link at the output's name plus ".new". Writing through it would overwrite
// victim, so the test checks that file's text, that the link is still there, and that the bake
// still delivers the cube's 6 faces.
TEST_F(BakeCli, ALinkBesideTheOutputIsNotFollowed) {
    writeFileText(kOut + "victim", "precious");
    fs::create_symlink(kOut + "victim", kOut + "out.ptx.new");
    const RunResult r = runTool("ptex-bake", kOut + "cube.obj " + kOut + "out.ptx -q");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFileText(kOut + "victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(kOut + "out.ptx.new"));
    EXPECT_EQ(ptexFaces(kOut + "out.ptx"), 6);
}

// Bakes a good file, then bakes over it under a file size limit that makes the write fail. The old
// file must survive byte for byte.
TEST_F(BakeCli, AFailedWriteLeavesTheOldFile) {
    ASSERT_EQ(runTool("ptex-bake", kOut + "cube.obj " + kOut + "old.ptx -q").status, 0);
    const std::string old = readFileText(kOut + "old.ptx");
    // readFileText gives an empty string for an unreadable file, so without this check the
    // comparison at the end could pass on two empty strings.
    ASSERT_FALSE(old.empty());
    // A texture far larger than the 1 KiB a file may grow to.
    const RunResult r =
        runTool("ptex-bake", kMeshes + "house.obj " + kOut + "old.ptx --density 500 --data float",
                fileSizeLimit(1));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneErrorLine(r, "ptex-bake")) << r.output;
    EXPECT_NE(r.output.find(kOut + "old.ptx: "), std::string::npos) << r.output;
    EXPECT_EQ(readFileText(kOut + "old.ptx"), old);
    // The complete listing shows that the failed run left no partial file under another name;
    // cube.obj and subdir come from SetUp.
    EXPECT_EQ(namesIn(kOut), (std::vector<std::string>{"cube.obj", "old.ptx", "subdir"}));
}

// A strip of triangles all wound one way runs every shared edge the same way twice: one line
// counts them and names the first few.
TEST_F(BakeCli, ManyEdgesLeftOpenMakeOneLine) {
    std::string text;
    // Zigzags between two rows: (0,0), (0,1), (1,0), (1,1) and so on, up to (6,1).
    for (int i = 0; i < 14; ++i)
        text += "v " + std::to_string(i / 2) + " " + std::to_string(i % 2) + " 0\n";
    // Each triangle starts one vertex after the last: 1 2 3, then 2 3 4. Edge 1 of the first and
    // edge 0 of the second both run from 2 to 3, and 12 triangles share 11 such edges.
    for (int i = 1; i <= 12; ++i)
        text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
                std::to_string(i + 2) + "\n";
    writeFileText(kOut + "strip.obj", text);
    const RunResult r =
        runTool("ptex-bake", kOut + "strip.obj " + kOut + "strip.ptx --type triangle -q");
    ASSERT_EQ(r.status, 0) << r.output;
    // All 11 edges are counted but only the first five are named, so the message stays one line
    // however many there are.
    EXPECT_EQ(r.output, "ptex-bake: " + kOut +
                            "strip.obj: 11 edges running the same way as another face's (flipped "
                            "or non-manifold), left open: face 1 edge 0 (as face 0 edge 1), face 2 "
                            "edge 0 (as face 1 edge 1), face 3 edge 0 (as face 2 edge 1), face 4 "
                            "edge 0 (as face 3 edge 1), face 5 edge 0 (as face 4 edge 1), ...\n");
    // Open edges are a warning, not an error: the exit status is 0 and each of the 12 triangles
    // has its face.
    EXPECT_EQ(ptexFaces(kOut + "strip.ptx"), 12);
}
