// ptex-info: the summary of a file, the face list, and a clear failure for files that do not open.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace {

// status is the exit code, or -1 when the tool could not be started or did not exit normally. out
// holds standard output and standard error together.
struct ToolRun {
    int status;
    std::string out;
};

// The arguments go through the shell unquoted, so a path containing spaces would be split.
// Standard error is merged into the pipe because the tests search it for the reader's messages.
ToolRun run(const std::string& args) {
    const std::string cmd = std::string(VEZ_BINARY_DIR) + "/tools/ptex-info " + args + " 2>&1";
    ToolRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    // Called only once the pipe is drained. pclose waits for the tool, which could itself be stuck
    // writing to a full pipe.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const std::string Data = std::string(VEZ_TEST_DATA) + "/ptex/";

TEST(PtexInfo, SummarisesAFile) {
    ToolRun r = run(Data + "grid_clamp_u16_rgba.ptx");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* text : {"mesh type:     quad", "data type:     uint16", "channels:      4",
                             "alpha channel: 3", "border modes:  u clamp, v clamp",
                             "edge filter:   none", "mip maps:      yes", "scale", "name"})
        EXPECT_NE(r.out.find(text), std::string::npos) << "missing \"" << text << "\" in\n"
                                                       << r.out;
    // The face list must be absent unless --faces is given.
    EXPECT_EQ(r.out.find("face list:"), std::string::npos);
}

TEST(PtexInfo, ListsFacesWithTheirAdjacency) {
    ToolRun r = run("--faces " + Data + "subfaces_half_ga.ptx");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("faces:         21"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("face list:"), std::string::npos);
    // Face 1 of the fixture: 8x8 subface, neighbours 6 2 5 12 across edges 2 2 1 1.
    EXPECT_NE(r.out.find("bottom=6(2) right=2(2) top=5(1) left=12(1)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("subface"), std::string::npos);
}

// A file of the public writer whose neighbours include ids that are not faces (23 of 23
// faces, 99, -5): listed as stored, one warning, and no failure.
TEST(PtexInfo, ListsNeighboursThatAreNotFacesAsStored) {
    ToolRun r = run("--faces " + Data + "ptxinfo/adjacency_bad.ptx");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* text : {"bottom=-1(0) right=-1(0) top=23(0) left=-1(0)",
                             "bottom=99(0) right=-1(0) top=-1(0) left=-1(0)",
                             "bottom=-5(0) right=22(3) top=-1(0) left=22(1)"})
        EXPECT_NE(r.out.find(text), std::string::npos) << "missing \"" << text << "\" in\n"
                                                       << r.out;
    const std::string warning = "face 20 adjacent face (23) out of range (3 such edges)";
    const size_t at = r.out.find(warning);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(warning, at + 1), std::string::npos) << "said more than once";
}

TEST(PtexInfo, FilesThatDoNotOpenExitNonZeroWithTheReaderError) {
    ToolRun missing = run(Data + "no-such-file.ptx");
    EXPECT_NE(missing.status, 0);
    // The path once, in front: the reader's message names it too.
    EXPECT_EQ(missing.out,
              "ptex-info: " + Data +
                  "no-such-file.ptx: Can't open ptex file: No such file or directory\n");

    ToolRun notPtex = run(Data + "README.md");
    EXPECT_NE(notPtex.status, 0);
    EXPECT_EQ(notPtex.out, "ptex-info: " + Data + "README.md: Not a ptex file\n");

    ToolRun noArgs = run("");
    EXPECT_NE(noArgs.status, 0);
}

}  // namespace
