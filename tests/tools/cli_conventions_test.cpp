// What every tool does as command-line users expect: --version answers whatever else the
// command line lacks, and the usage names the program, not the path it was started by.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using vez::test::kToolDir;
using vez::test::runSplit;
using vez::test::SplitRun;

std::vector<std::string> tools() {
    std::vector<std::string> names = {"ptex-bake", "ptex-info"};
#ifdef VEZ_HAS_RENDERER
    names.push_back("lorvo-render");
#endif
    return names;
}

class ToolConventions : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolConventions, VersionIsOneLineOnStandardOutput) {
    const std::string& tool = GetParam();
    // ptex-bake needs a mesh and an output, ptex-info a file: --version goes before those.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"x.obj", "--version"}}) {
        const SplitRun r = runSplit(kToolDir + tool, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, tool + " " VEZ_VERSION " (VezIziz, Ptex 2.4)\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_P(ToolConventions, UsageNamesTheProgram) {
    const std::string& tool = GetParam();
    const SplitRun r = runSplit(kToolDir + tool, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nUsage: " + tool + " [OPTIONS]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kToolDir), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolConventions, ::testing::ValuesIn(tools()),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
