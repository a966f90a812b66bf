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

// Ends in a slash, so file names are appended directly. The folder outlives a run, so a test may
// find files left by the one before.
const std::string kOut = std::string(VEZ_BINARY_DIR) + "/tools_test_cli/";

// The input files are made once, before the first test, and shared by all of them, so a test must
// not change them. Tests that put files at risk work in subfolders of kOut that they empty first.
class RenderCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::create_directories(kOut);
        for (const char* m : {"cube", "house"}) {
            // Baked without --no-mesh, so these files carry their mesh and can be rendered with
            // --ptex alone.
            RunResult r = runTool("ptex-bake", kMeshes + m + ".obj " + kOut + m + ".ptx -q");
            ASSERT_EQ(r.status, 0) << r.output;
        }
        // An all-triangle mesh for a triangle-type file.
        writeFileText(kOut + "tris.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
        // Gives a triangle-type file to pair with house.obj, whose faces have too many corners for
        // it.
        RunResult r =
            runTool("ptex-bake", kOut + "tris.obj " + kOut + "tris.ptx --type triangle -q");
        ASSERT_EQ(r.status, 0) << r.output;
        // The counterpart of cube.ptx: the same texture source, but a render from it needs --obj.
        r = runTool("ptex-bake", kMeshes + "cube.obj " + kOut + "cube-nomesh.ptx --no-mesh -q");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string bytes = readFileText(kOut + "house.ptx");
        // The first third keeps the start of a real file and loses the rest, while the two bytes
        // of short.ptx end before the header does.
        writeFileText(kOut + "truncated.ptx", bytes.substr(0, bytes.size() / 3));
        writeFileText(kOut + "short.ptx", bytes.substr(0, 2));
        writeFileText(kOut + "badmeta.ptx", bytes);
        // The damage is done in place, so a full copy of house.ptx is written first and the
        // original stays usable.
        ASSERT_TRUE(vez::test::damageSection(kOut + "badmeta.ptx", "small metadata"));
        writeFileText(kOut + "noise.ptx", std::string(300, '\x5a'));
        writeFileText(kOut + "noface.obj", "# nothing but a comment\nv 0 0 0\n");
        // The face asks for vertex 7 where only three exist.
        writeFileText(kOut + "badindex.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 7\n");
        // mkfifo fails when the name already exists, as it does after an earlier run; removing an
        // absent file is no error.
        std::filesystem::remove(kOut + "fifo.obj");
        // A plain open for reading would wait here until a writer came, so the tool has to look at
        // the kind of file before it opens it.
        ASSERT_EQ(mkfifo((kOut + "fifo.obj").c_str(), 0600), 0);  // nobody writes to it
    }
};

}  // namespace

// Each case is one faulty command line. The checks are substring searches, so the wording around
// the expected parts may change, but the output must stay a single line that begins with the
// tool's name.
TEST_F(RenderCli, ErrorsNameTheFileAndTheProblem) {
    const std::string cube = kMeshes + "cube.obj", house = kMeshes + "house.obj";
    struct Case {
        std::string args;
        std::string file;     // expected in the message
        // An empty string is found in any output, so a case that leaves this or the file empty
        // drops that check and keeps the others.
        std::string problem;  // expected in the message
    };
    // The face counts come from pairing cube.obj, which gives 6 Ptex faces, with house.ptx, which
    // has 25. The same pairing through --set ptex_file gives the same complaint, which shows that
    // the parameter is used as the texture when --ptex is absent.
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
        // The small picture size keeps a run short if a faulty command line is accepted after all.
        RunResult r = runTool("lorvo-render", c.args + " -W 8 -H 8 -o " + kOut + "err.png");
        EXPECT_NE(r.status, 0);
        // Stops the test here on empty output, because size() - 1 below would wrap around.
        ASSERT_FALSE(r.output.empty());
        // The first newline must be the last character. Output of two lines fails, and so does a
        // line without its newline, since find then gives npos.
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "not one line: " << r.output;
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test.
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
    // The short file gives the same line with and without --obj. The file with bad metadata is
    // tried without --obj, because only then must the mesh come from the metadata; the library's
    // message belongs in the brackets.
    const std::vector<Case> cases = {
        {"--ptex " + shortFile, shortFile + ": Not a ptex file"},
        {"--obj " + cube + " --ptex " + shortFile, shortFile + ": Not a ptex file"},
        {"--ptex " + badmeta, badmeta + ": no usable mesh in the file: its metadata is unreadable "
                                        "(PtexReader error: unzip failed, file corrupt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = runTool("lorvo-render", c.args + " -W 8 -H 8 -o " + kOut + "err.png");
        EXPECT_EQ(r.status, 1);
        // The whole output is compared, so a message printed by the library itself, before or
        // after the tool's line, fails the test.
        EXPECT_EQ(r.output, "lorvo-render: " + c.line + "\n");
    }
}

TEST_F(RenderCli, RendersAFileAloneAndReportsASummary) {
    const std::string png = kOut + "alone.png";
    // Removes the picture of an earlier run, so that its existence below proves this run wrote it.
    std::filesystem::remove(png);
    RunResult r = runTool("lorvo-render", "--ptex " + kOut +
                                              "house.ptx --set filter_type=2 --rotate 0,40,0 "
                                              "-W 32 -H 24 -s 2 -t 3 --no-progress -o " +
                                              png);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(png));
    // No cache figure: the plug-in reports none, and the tool's own was always 50%.
    EXPECT_EQ(r.output.rfind("32x24, 2 samples, 3 threads, ", 0), 0u) << r.output;
    // The figures in the middle of the summary differ from run to run, so only its two ends are
    // fixed: the size, samples and threads asked for, and this tail with the output path.
    const std::string tail = " shading requests/s: " + png + "\n";
    // Without this guard the subtraction below could wrap, and substr would throw.
    ASSERT_GT(r.output.size(), tail.size());
    EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;
    EXPECT_EQ(r.output.find("cache"), std::string::npos) << r.output;
}

// From the module's registration: every parameter, with its type, default and description.
TEST_F(RenderCli, ListParamsPrintsWhatThePluginRegisters) {
    const SplitRun r = runSplit("lorvo-render", {"--list-params"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    // Collects the text before each newline: "a\nb\n" gives "a" and "b". Text after the last
    // newline is dropped, so the count is of finished lines.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    // Has to be an ASSERT, because the checks below index up to lines[19].
    ASSERT_EQ(lines.size(), 20u) << r.out;  // a heading and the nineteen parameters
    // The comparison is exact to the space, which pins the column widths: 19 characters for the
    // name, 13 for the type and 9 for the default. A longer name or type in the table would shift
    // these lines.
    EXPECT_EQ(lines[0], "name               type         default  meaning");
    EXPECT_EQ(lines[1], "ptex_file          string       \"\"       The Ptex texture file");
    EXPECT_EQ(lines[2],
              "filter_type        int          0        Type of filter used for the texture");
    EXPECT_EQ(lines[3],
              "width              float        1        width parameter used for filtering");
    EXPECT_EQ(lines[6],
              "lerp               bool         false    Interpolation between mipmap levels");
    EXPECT_EQ(lines[11],
              "a_channel          int          -1       The index of the channel which "
              "will be used as a alpha channel.");
    // A parameter without a default shows "-" in that column, as the outputs do too.
    EXPECT_EQ(lines[15], "vertices           vector list  -        list set by the host");
    EXPECT_EQ(lines[19],
              "color              texture      -        output: The final texture color");

    // A module that cannot be loaded must leave standard output empty, with no heading printed
    // first. Only the start of the error is checked; the reason after the path is left open.
    const SplitRun missing =
        runSplit("lorvo-render", {"--list-params", "--module", kOut + "no.so"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("lorvo-render: " + kOut + "no.so: ", 0), 0u) << missing.err;
}

// An unknown name lists those --set takes: the parameters of a value, not the host's lists.
TEST_F(RenderCli, AnUnknownParameterListsTheValidOnes) {
    // The list in the message has 14 names, the first 14 rows of the --list-params table in the
    // same order. The five rows from "vertices" on are missing from it, so a new settable
    // parameter changes both tests.
    const SplitRun r = runSplit("lorvo-render", {"--ptex", kOut + "house.ptx", "--set", "filter=2",
                                                 "-W", "8", "-H", "8", "-o", kOut + "err.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "lorvo-render: --set filter: unknown parameter \"filter\" (the plug-in takes "
              "ptex_file, filter_type, width, blur, sharpness, lerp, reverse_vertices, r_channel, "
              "g_channel, b_channel, a_channel, auto_color, auto_alpha, alpha_type)\n");
}

// "-o -" streams the PNG; the summary then goes to standard error.
TEST_F(RenderCli, ADashWritesThePictureToStandardOutput) {
    // Runs inside kOut, so that a tool taking "-" for a file name would leave a file there, which
    // the check further down would find.
    const SplitRun r = runSplit("lorvo-render",
                                {"--ptex", kOut + "house.ptx", "-W", "16", "-H", "12", "-s", "1",
                                 "--no-progress", "-o", "-"},
                                kOut);
    ASSERT_EQ(r.status, 0) << r.err;
    // The reads below reach byte 23: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
    // then width and height of 4 bytes each.
    ASSERT_GT(r.out.size(), 24u);
    EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // PNG stores its integers with the high byte first, so the bytes 0, 0, 0, 16 give 16. The cast
    // to uint8_t keeps a char above 127 from being sign-extended into the higher bits.
    auto be32 = [&r](size_t at) {
        uint32_t v = 0;
        for (size_t i = at; i < at + 4; ++i) v = (v << 8) | uint8_t(r.out[i]);
        return v;
    };
    EXPECT_EQ(be32(16), 16u);  // the header chunk's width and height
    EXPECT_EQ(be32(20), 12u);
    // Standard output holds the picture, so a summary line there would corrupt it.
    EXPECT_EQ(r.err.rfind("16x12, 1 samples", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(": standard output\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(kOut + "-"));

    // The format is judged by the name's ending, and the refusal must come without leaving a file
    // behind. The relative name lands in kOut, the folder of the run.
    const SplitRun jpg =
        runSplit("lorvo-render", {"--ptex", kOut + "house.ptx", "-W", "8", "-o", "x.jpg"}, kOut);
    EXPECT_EQ(jpg.status, 1);
    EXPECT_EQ(jpg.err,
              "lorvo-render: x.jpg: cannot write a .jpg file, only PNG (a name ending in .png)\n");
    EXPECT_FALSE(fs::exists(kOut + "x.jpg"));
}

// Points the output at the inputs under several names, then at a link and a FIFO. The inputs are
// copies, so a tool that did overwrite them would not spoil the shared files for other tests.
TEST_F(RenderCli, NeverWritesOverAnInputOrAnythingButAFile) {
    // Making the links and the FIFO fails if their names exist, so the folder is rebuilt from
    // nothing on each run.
    fs::remove_all(kOut + "safety");
    fs::create_directories(kOut + "safety/sub");
    const std::string dir = kOut + "safety/", obj = dir + "cube.obj", ptx = dir + "cube.ptx";
    fs::copy_file(kMeshes + "cube.obj", obj);
    fs::copy_file(kOut + "cube.ptx", ptx);
    // A second name for the same file: comparing paths cannot reveal it, only the identity of the
    // file can.
    fs::create_hard_link(ptx, dir + "hard.ptx");
    writeFileText(dir + "victim", "precious");
    fs::create_symlink(dir + "victim", dir + "link.png");
    ASSERT_EQ(mkfifo((dir + "fifo.png").c_str(), 0600), 0);
    const std::string objBytes = readFileText(obj), ptxBytes = readFileText(ptx);
    struct Case {
        std::string output, problem;
    };
    // The message names the output as it was typed and the input as it was given, so
    // "sub/../cube.obj" is reported against the plain path of cube.obj.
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
        // Opening a FIFO for writing waits for a reader, and none comes. The time limit turns such
        // a hang into a failure, since timeout exits with 124 and not 1.
        const RunResult r =
            runTool("lorvo-render", "--obj " + obj + " --ptex " + ptx + " -W 8 -H 8 -o " + c.output,
                    "timeout 60");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "lorvo-render: " + c.output + ": " + c.problem + "\n");
        // Checked after each case, so the trace shows which output did the harm.
        EXPECT_EQ(readFileText(obj), objBytes);
        EXPECT_EQ(readFileText(ptx), ptxBytes);
    }
    // Writing through link.png would have changed its target.
    EXPECT_EQ(readFileText(dir + "victim"), "precious");
    // Replacing the FIFO by renaming a finished picture over it would leave a regular file here.
    EXPECT_TRUE(isFifo(dir + "fifo.png"));
}

// Writes a good picture, then repeats the render to the same path under a file size limit that it
// must exceed. The first run has no limit and has to succeed, as its bytes are the reference.
TEST_F(RenderCli, AFailedWriteLeavesTheOldImage) {
    fs::remove_all(kOut + "full");
    fs::create_directories(kOut + "full");
    const std::string png = kOut + "full/image.png", scene = "--ptex " + kOut + "house.ptx ";
    RunResult r = runTool("lorvo-render", scene + "-W 16 -H 12 -o " + png);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string old = readFileText(png);
    // An image far larger than the 1 KiB a file may grow to.
    r = runTool("lorvo-render", scene + "-W 400 -H 300 -o " + png, fileSizeLimit(1));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneErrorLine(r, "lorvo-render")) << r.output;
    // "File too large" is the system's text for EFBIG. A write returns that error only if the
    // SIGXFSZ signal does not end the process first.
    EXPECT_NE(r.output.find(png + ": cannot write: File too large"), std::string::npos) << r.output;
    EXPECT_EQ(readFileText(png), old);
    // The folder must hold the old picture alone, so a partial or temporary file left beside it
    // also fails the test.
    EXPECT_EQ(namesIn(kOut + "full"), std::vector<std::string>{"image.png"});
}

// With neither --obj nor --ptex the tool renders its own scene, which it first bakes to temporary
// files. The first run names a folder that does not exist and must be refused; the second gets an
// empty one and must leave it empty.
TEST_F(RenderCli, TheBuiltinSceneIsBakedUnderTmpdir) {
    fs::remove_all(kOut + "tmp");
    fs::create_directories(kOut + "tmp");
    const std::string args = "-W 8 -H 8 --no-progress -o " + kOut + "builtin.png";
    RunResult r = runTool("lorvo-render", args, "TMPDIR=" + kOut + "missing");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              "lorvo-render: " + kOut + "missing: not a folder for temporary files (set TMPDIR)\n");
    // The picture goes to kOut and not to this folder, so anything found in it afterwards is a
    // leftover of the bake.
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
    // 16384 x 16384 is 268,435,456 pixels, and 11.8 GB comes to about 44 bytes for each. ulimit -v
    // counts in KiB, so the limit is about 4.1 GB, well below that need.
    const RunResult r = runTool("lorvo-render", "-W 16384 -H 16384 --no-progress -o " + png,
                                "ulimit -v 4000000; exec");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneErrorLine(r, "lorvo-render")) << r.output;
    EXPECT_EQ(r.output.rfind("lorvo-render: -W 16384 -H 16384: the render needs 11.8 GB", 0), 0u)
        << r.output;
    EXPECT_NE(r.output.find("address-space limit"), std::string::npos) << r.output;
    // The refusal comes before the output is created, so not even an empty file may appear.
    EXPECT_FALSE(fs::exists(png));
}
