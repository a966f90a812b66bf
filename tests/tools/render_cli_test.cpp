// lorvo-render as a user runs it: every error is one line naming the file and the problem,
// with a non-zero exit, and nothing but the output file ever changes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ptex_test_files.h"
#include "tool_run.h"

using namespace vez::test;
namespace fs = std::filesystem;

namespace {

const std::string kOut = std::string(VEZ_BINARY_DIR) + "/tools_test_cli/";

class RenderCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::create_directories(kOut);
        for (const char* m : {"cube", "house"}) {
            RunResult r = runTool("ptex-bake", kMeshes + m + ".obj " + kOut + m + ".ptx -q");
            ASSERT_EQ(r.status, 0) << r.output;
        }
        // An all-triangle mesh for a triangle-type file.
        writeFile(kOut + "tris.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
        RunResult r =
            runTool("ptex-bake", kOut + "tris.obj " + kOut + "tris.ptx --type triangle -q");
        ASSERT_EQ(r.status, 0) << r.output;
        r = runTool("ptex-bake", kMeshes + "cube.obj " + kOut + "cube-nomesh.ptx --no-mesh -q");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string bytes = readFile(kOut + "house.ptx");
        writeFile(kOut + "truncated.ptx", bytes.substr(0, bytes.size() / 3));
        writeFile(kOut + "short.ptx", bytes.substr(0, 2));
        writeFile(kOut + "badmeta.ptx", bytes);
        ASSERT_TRUE(vez::test::damageSection(kOut + "badmeta.ptx", "small metadata"));
        writeFile(kOut + "noise.ptx", std::string(300, '\x5a'));
        writeFile(kOut + "noface.obj", "# nothing but a comment\nv 0 0 0\n");
        writeFile(kOut + "badindex.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 7\n");
        std::filesystem::remove(kOut + "fifo.obj");
        ASSERT_EQ(mkfifo((kOut + "fifo.obj").c_str(), 0600), 0);  // nobody writes to it
    }
};

}  // namespace

TEST_F(RenderCli, ErrorsNameTheFileAndTheProblem) {
    const std::string cube = kMeshes + "cube.obj", house = kMeshes + "house.obj";
    struct Case {
        std::string args;
        std::string file;     // expected in the message
        std::string problem;  // expected in the message
    };
    const std::vector<Case> cases = {
        {"--obj " + kOut + "missing.obj --ptex " + kOut + "cube.ptx", kOut + "missing.obj",
         "cannot open"},
        {"--obj " + kOut + "noface.obj --ptex " + kOut + "cube.ptx", "noface.obj", "no faces"},
        {"--obj " + kOut + "badindex.obj --ptex " + kOut + "cube.ptx", "badindex.obj", "vertex"},
        {"--obj /dev/zero --ptex " + kOut + "cube.ptx", "/dev/zero", "not a regular file"},
        {"--obj " + kOut + "fifo.obj --ptex " + kOut + "cube.ptx", "fifo.obj",
         "not a regular file"},
        {"--obj " + kOut + " --ptex " + kOut + "cube.ptx", kOut, "is a directory"},
        {"--obj " + cube + " --ptex " + kOut + "missing.ptx", "missing.ptx", "cannot open"},
        {"--obj " + cube + " --ptex " + kOut + "truncated.ptx", "truncated.ptx", ""},
        {"--obj " + cube + " --ptex " + kOut + "noise.ptx", "noise.ptx", ""},
        {"--obj " + cube + " --ptex " + kOut + "house.ptx", "cube.obj",
         "the mesh gives 6 Ptex faces, the Ptex file has 25"},
        {"--obj " + house + " --ptex " + kOut + "tris.ptx", "house.obj",
         "corners but the Ptex file is of triangle type"},
        {"--ptex " + kOut + "cube-nomesh.ptx", "cube-nomesh.ptx", "carries no mesh"},
        {"--obj " + cube, "cube.obj", "no Ptex file given"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --module " + kOut + "missing.so",
         "missing.so", "cannot open shared object"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --module " + cube, "cube.obj", ""},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --module " + kOut + "fifo.obj", "fifo.obj",
         "not a regular file"},
        {"--ptex " + kOut + "fifo.obj", "fifo.obj", "not a regular file"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --set nosuch=1", "nosuch",
         "unknown parameter \"nosuch\""},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --set filter_type=box", "filter_type",
         "bad value \"box\" for \"filter_type\" (want an integer)"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --set width=wide", "width",
         "want a number"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --set lerp=maybe", "lerp",
         "want true or false"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --set faces=1", "faces",
         "is not set from the command line"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --set =1", "--set", "want name=value"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --set ptex_file=" + kOut + "house.ptx",
         "--set ptex_file", "conflicts with --ptex"},
        {"--obj " + cube + " --set ptex_file=" + kOut + "house.ptx", "cube.obj",
         "the mesh gives 6 Ptex faces"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --rotate 1,2", "--rotate", "want x,y,z"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --scale 0", "--scale", "cannot be undone"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --azimuth nan", "", "cannot frame"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --scale 1e37", "", "cannot frame"},
        {"--obj " + cube + " --ptex " + kOut + "cube.ptx --spp 0", "--spp", "not in range"},
        {"--obj " + cube + " --bogus", "--bogus", "not expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = runTool("lorvo-render", c.args + " -W 8 -H 8 -o " + kOut + "err.png");
        EXPECT_NE(r.status, 0);
        ASSERT_FALSE(r.output.empty());
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "not one line: " << r.output;
        EXPECT_EQ(r.output.rfind("lorvo-render: ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(c.file), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.problem), std::string::npos) << r.output;
    }
}

// What the Ptex library has to say about a damaged file is in the tool's one line, if at all.
TEST_F(RenderCli, ADamagedPtexFileGivesTheToolsLineOnly) {
    const std::string cube = kMeshes + "cube.obj", shortFile = kOut + "short.ptx",
                      badmeta = kOut + "badmeta.ptx";
    struct Case {
        std::string args, line;
    };
    const std::vector<Case> cases = {
        {"--ptex " + shortFile, shortFile + ": Not a ptex file: " + shortFile},
        {"--obj " + cube + " --ptex " + shortFile, shortFile + ": Not a ptex file: " + shortFile},
        {"--ptex " + badmeta,
         badmeta +
             ": no usable mesh in the file: its metadata is unreadable (PtexReader error: unzip "
             "failed, file corrupt PtexFile: " +
             badmeta + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = runTool("lorvo-render", c.args + " -W 8 -H 8 -o " + kOut + "err.png");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "lorvo-render: " + c.line + "\n");
    }
}

TEST_F(RenderCli, RendersAFileAloneAndReportsASummary) {
    const std::string png = kOut + "alone.png";
    std::filesystem::remove(png);
    RunResult r = runTool("lorvo-render", "--ptex " + kOut +
                                              "house.ptx --set filter_type=2 --rotate 0,40,0 "
                                              "-W 32 -H 24 -s 2 -t 3 --no-progress -o " +
                                              png);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(png));
    EXPECT_NE(r.output.find("32x24, 2 samples, 3 threads"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("shading requests/s, cache hit rate 50.0%"), std::string::npos)
        << r.output;
}

TEST_F(RenderCli, NeverWritesOverAnInputOrAnythingButAFile) {
    fs::remove_all(kOut + "safety");
    fs::create_directories(kOut + "safety/sub");
    const std::string dir = kOut + "safety/", obj = dir + "cube.obj", ptx = dir + "cube.ptx";
    fs::copy_file(kMeshes + "cube.obj", obj);
    fs::copy_file(kOut + "cube.ptx", ptx);
    fs::create_hard_link(ptx, dir + "hard.ptx");
    writeFile(dir + "victim", "precious");
    fs::create_symlink(dir + "victim", dir + "link.png");
    ASSERT_EQ(mkfifo((dir + "fifo.png").c_str(), 0600), 0);
    const std::string objBytes = readFile(obj), ptxBytes = readFile(ptx);
    struct Case {
        std::string output, problem;
    };
    const std::vector<Case> cases = {
        {ptx, "is also the input file " + ptx + " (not replaced)"},
        {obj, "is also the input file " + obj + " (not replaced)"},
        {dir + "sub/../cube.obj", "is also the input file " + obj + " (not replaced)"},
        {dir + "hard.ptx", "is also the input file " + ptx + " (not replaced)"},
        {dir + "link.png", "is a symbolic link (give the file it points to)"},
        {dir + "fifo.png", "not a regular file (a device, FIFO or socket is not replaced)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r =
            runTool("lorvo-render", "--obj " + obj + " --ptex " + ptx + " -W 8 -H 8 -o " + c.output,
                    "timeout 60");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "lorvo-render: " + c.output + ": " + c.problem + "\n");
        EXPECT_EQ(readFile(obj), objBytes);
        EXPECT_EQ(readFile(ptx), ptxBytes);
    }
    EXPECT_EQ(readFile(dir + "victim"), "precious");
    EXPECT_TRUE(isFifo(dir + "fifo.png"));
}

TEST_F(RenderCli, AFailedWriteLeavesTheOldImage) {
    fs::remove_all(kOut + "full");
    fs::create_directories(kOut + "full");
    const std::string png = kOut + "full/image.png", scene = "--ptex " + kOut + "house.ptx ";
    RunResult r = runTool("lorvo-render", scene + "-W 16 -H 12 -o " + png);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string old = readFile(png);
    // An image far larger than the 1 KiB a file may grow to.
    r = runTool("lorvo-render", scene + "-W 400 -H 300 -o " + png, fileSizeLimit(1));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneErrorLine(r, "lorvo-render")) << r.output;
    EXPECT_NE(r.output.find(png + ": cannot write: File too large"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(png), old);
    EXPECT_EQ(fileNames(kOut + "full"), std::vector<std::string>{"image.png"});
}

TEST_F(RenderCli, TheBuiltinSceneIsBakedUnderTmpdir) {
    fs::remove_all(kOut + "tmp");
    fs::create_directories(kOut + "tmp");
    const std::string args = "-W 8 -H 8 --no-progress -o " + kOut + "builtin.png";
    RunResult r = runTool("lorvo-render", args, "TMPDIR=" + kOut + "missing");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              "lorvo-render: " + kOut + "missing: not a folder for temporary files (set TMPDIR)\n");
    r = runTool("lorvo-render", args, "TMPDIR=" + kOut + "tmp");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_empty(kOut + "tmp")) << "the baked files are removed";
}

// Under an address-space limit, a size the render cannot hold is refused before any work; the
// line names the size and what it needs.
TEST_F(RenderCli, ASizeTheMemoryCannotHoldIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under the limit";
#endif
    const std::string png = kOut + "huge.png";
    const RunResult r = runTool("lorvo-render", "-W 16384 -H 16384 --no-progress -o " + png,
                                "ulimit -v 4000000; exec");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneErrorLine(r, "lorvo-render")) << r.output;
    EXPECT_EQ(r.output.rfind("lorvo-render: -W 16384 -H 16384: the render needs 11.8 GB", 0), 0u)
        << r.output;
    EXPECT_NE(r.output.find("address-space limit"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(png));
}
