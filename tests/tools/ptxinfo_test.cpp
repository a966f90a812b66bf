// ptxinfo against the public utility's recorded runs (standard output, standard error and exit
// status, byte for byte), and its command line where no recorded run reaches.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using vez::test::readFileText;
using vez::test::runSplit;
using vez::test::SplitRun;

const std::string Fixtures = std::string(VEZ_TEST_DATA) + "/ptex/";
const std::string Recorded = Fixtures + "ptxinfo/";

// One recorded run: `<stem>.<opts>.rc` with its .txt and, when not empty, its .err.
struct RecordedRun {
    std::string stem, opts;
    std::string name() const { return stem + "." + opts; }
};

void PrintTo(const RecordedRun& r, std::ostream* os) {
    *os << r.name();
}

std::vector<RecordedRun> recordedRuns() {
    std::vector<RecordedRun> runs;
    for (const auto& e : std::filesystem::directory_iterator(Recorded)) {
        const std::string file = e.path().filename().string();
        if (e.path().extension() != ".rc") continue;
        const std::string base = file.substr(0, file.size() - 3);
        const size_t dot = base.rfind('.');
        if (dot == std::string::npos) continue;
        runs.push_back({base.substr(0, dot), base.substr(dot + 1)});
    }
    std::sort(runs.begin(), runs.end(),
              [](const RecordedRun& a, const RecordedRun& b) { return a.name() < b.name(); });
    return runs;
}

// The first line where two outputs part, for a readable failure.
std::string firstDifference(const std::string& want, const std::string& got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    const size_t line = want.rfind('\n', i == 0 ? 0 : i - 1);
    const size_t from = line == std::string::npos || i == 0 ? 0 : line + 1;
    auto lineAt = [from](const std::string& s) {
        return from >= s.size() ? std::string("(end)") : s.substr(from, s.find('\n', from) - from);
    };
    return "at byte " + std::to_string(i) + ", wanted line \"" + lineAt(want) + "\", got \"" +
           lineAt(got) + "\"";
}

// Guards the table below against a lost file: every texture has its nine runs (one of them
// left out for its size).
TEST(PtxinfoRecorded, EveryTextureHasItsRecordedRuns) {
    std::vector<std::string> stems;
    for (const std::string& dir : {Fixtures, Recorded})
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".ptx") stems.push_back(e.path().stem().string());
    ASSERT_EQ(stems.size(), 16u);
    std::vector<std::string> names;
    for (const RecordedRun& r : recordedRuns()) names.push_back(r.name());
    for (const std::string& stem : stems)
        for (const char* opts : {"plain", "m", "f", "t", "d", "i", "c", "mfti", "v"}) {
            const std::string name = stem + "." + opts;
            if (name == "big_tiled_u8_rgb.d") continue;
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
            EXPECT_TRUE(std::filesystem::exists(Recorded + name + ".txt")) << name;
        }
}

class PtxinfoRecordedRun : public ::testing::TestWithParam<RecordedRun> {};

TEST_P(PtxinfoRecordedRun, GivesTheSameOutputErrorsAndStatus) {
    const RecordedRun& run = GetParam();
    // Run as recorded: inside the texture's folder, with the bare file name.
    const std::string dir =
        std::filesystem::exists(Recorded + run.stem + ".ptx") ? Recorded : Fixtures;
    ASSERT_TRUE(std::filesystem::exists(dir + run.stem + ".ptx")) << run.stem;
    std::vector<std::string> args;
    if (run.opts != "plain") args.push_back("-" + run.opts);
    args.push_back(run.stem + ".ptx");
    const SplitRun r = runSplit("ptxinfo", args, dir);

    const std::string out = readFileText(Recorded + run.name() + ".txt");
    const std::string err = readFileText(Recorded + run.name() + ".err");  // empty when absent
    EXPECT_EQ(std::to_string(r.status) + "\n", readFileText(Recorded + run.name() + ".rc"));
    EXPECT_TRUE(r.out == out) << "standard output " << firstDifference(out, r.out);
    EXPECT_TRUE(r.err == err) << "standard error " << firstDifference(err, r.err);
}

INSTANTIATE_TEST_SUITE_P(References, PtxinfoRecordedRun, ::testing::ValuesIn(recordedRuns()),
                         [](const auto& info) {
                             std::string n = info.param.name();
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

const char* const Usage =
    "Usage: ptxinfo [options] file\n"
    "  -v show the Ptex library version\n"
    "  -m dump the metadata\n"
    "  -f dump the face info\n"
    "  -d dump the data\n"
    "  -D dump the data of every mipmap level\n"
    "  -t dump the tiling info\n"
    "  -i dump the internal info\n"
    "  -c check that the adjacency data is valid\n";

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class PtxinfoCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(PtxinfoCommandLine, StatusOutputAndErrors) {
    const CommandLineCase& c = GetParam();
    // Inside the fixtures, so that messages show bare names.
    const SplitRun r = runSplit("ptxinfo", c.args, Fixtures);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

const std::string Cube = "cube_u8_rgb.ptx";

INSTANTIATE_TEST_SUITE_P(
    Cases, PtxinfoCommandLine,
    ::testing::Values(
        // A usage error prints nothing on standard output, not even the version.
        CommandLineCase{"no_file", {}, 1, "", Usage},
        CommandLineCase{"dash_alone", {"-", Cube}, 1, "", Usage},
        CommandLineCase{"double_dash", {"--", Cube}, 1, "", Usage},
        CommandLineCase{"unknown_letter", {"-h", Cube}, 1, "", Usage},
        CommandLineCase{"unknown_after_version", {"-vmx", Cube}, 1, "", Usage},
        CommandLineCase{"two_files", {Cube, "-v", Cube}, 1, "", Usage},
        // The version alone; other letters are then ignored, the check too.
        CommandLineCase{"version_only", {"-v"}, 0, "Ptex v2.4\n", ""},
        CommandLineCase{"version_and_check", {"-vc", "-mm"}, 0, "Ptex v2.4\n", ""},
        CommandLineCase{"missing_file",
                        {"-vc", "missing.ptx"},
                        1,
                        "Ptex v2.4\n",
                        "Can't open ptex file: missing.ptx\nNo such file or directory\n"},
        CommandLineCase{
            "empty_name", {""}, 1, "", "Can't open ptex file: \nNo such file or directory\n"},
        // Options after the file, repeated and grouped, change nothing.
        CommandLineCase{"options_after_the_file",
                        {Cube, "-cc"},
                        0,
                        "Adjacency information appears consistent.\n",
                        ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A file shorter than a header: the library's own read failure comes first.
TEST(PtxinfoOpen, AnEmptyFileGivesTheReadFailureAndTheOpenError) {
    const std::string dir = std::string(VEZ_BINARY_DIR) + "/tests/tools/ptxinfo_empty/";
    std::filesystem::create_directories(dir);
    vez::test::writeFileText(dir + "empty.ptx", "");
    const SplitRun r = runSplit("ptxinfo", {"-f", "empty.ptx"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "PtexReader error: read failed (EOF) PtexFile: empty.ptx\n"
              "Not a ptex file: empty.ptx\n");
}

}  // namespace
