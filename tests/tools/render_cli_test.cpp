// lorvo-render and ptex-bake as a user runs them: every error is one line naming the file and
// the problem, with a non-zero exit.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kBin = std::string(VEZ_BINARY_DIR) + "/tools/";
const std::string kOut = std::string(VEZ_BINARY_DIR) + "/tools_test_cli/";
const std::string kMeshes = std::string(VEZ_TEST_DATA) + "/meshes/";

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr
};

RunResult run(const std::string& tool, const std::string& args) {
    RunResult r;
    FILE* p = popen((kBin + tool + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) r.output += buf;
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class RenderCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::create_directories(kOut);
        for (const char* m : {"cube", "house"}) {
            RunResult r = run("ptex-bake", kMeshes + m + ".obj " + kOut + m + ".ptx -q");
            ASSERT_EQ(r.status, 0) << r.output;
        }
        // An all-triangle mesh for a triangle-type file.
        writeFile(kOut + "tris.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
        RunResult r = run("ptex-bake", kOut + "tris.obj " + kOut + "tris.ptx --type triangle -q");
        ASSERT_EQ(r.status, 0) << r.output;
        r = run("ptex-bake", kMeshes + "cube.obj " + kOut + "cube-nomesh.ptx --no-mesh -q");
        ASSERT_EQ(r.status, 0) << r.output;
        std::ifstream in(kOut + "house.ptx", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        writeFile(kOut + "truncated.ptx", bytes.substr(0, bytes.size() / 3));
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
        RunResult r = run("lorvo-render", c.args + " -W 8 -H 8 -o " + kOut + "err.png");
        EXPECT_NE(r.status, 0);
        ASSERT_FALSE(r.output.empty());
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "not one line: " << r.output;
        EXPECT_EQ(r.output.rfind("lorvo-render: ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(c.file), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.problem), std::string::npos) << r.output;
    }
}

TEST_F(RenderCli, RendersAFileAloneAndReportsASummary) {
    const std::string png = kOut + "alone.png";
    std::filesystem::remove(png);
    RunResult r = run("lorvo-render", "--ptex " + kOut +
                                          "house.ptx --set filter_type=2 --rotate 0,40,0 "
                                          "-W 32 -H 24 -s 2 -t 3 --no-progress -o " +
                                          png);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(png));
    EXPECT_NE(r.output.find("32x24, 2 samples, 3 threads"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("shading requests/s, cache hit rate 50.0%"), std::string::npos)
        << r.output;
}

TEST_F(RenderCli, BakeErrors) {
    struct Case {
        std::string args, problem;
    };
    const std::vector<Case> cases = {
        {kOut + "missing.obj " + kOut + "x.ptx", "missing.obj: cannot open"},
        {kMeshes + "house.obj " + kOut + "x.ptx --type triangle", "triangles only"},
        {kMeshes + "cube.obj " + kOut + "x.ptx --alpha 3", "ptex-bake: --alpha: 3 is not"},
        {kMeshes + "cube.obj " + kOut + "no/such/dir/x.ptx",
         "ptex-bake: " + kOut + "no/such/dir/x.ptx: "},
        {kMeshes + "cube.obj " + kOut + "subdir", "ptex-bake: " + kOut + "subdir: "},
        {kMeshes + "cube.obj " + kOut + "x.ptx --density x",
         "ptex-bake: --density: x is not a positive number"},
    };
    std::filesystem::create_directories(kOut + "subdir");  // not a file to write
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = run("ptex-bake", c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(c.problem), std::string::npos) << r.output;
    }
}
