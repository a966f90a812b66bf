// Replays the inputs the writer round-trip fuzzer once failed on; each must now pass.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "writer_layout.h"

// Feeds the files of the crasher directory, sorted by name, to the fuzz entry point declared here
// and expects 0 back from each run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(PtexWriterCrashers, ReplayEveryCase) {
    const std::string dir = std::string(VEZ_TEST_DATA) + "/ptex/crashers-writer";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    // A missing directory or one with just dot files leaves the list empty, so the test stops here
    // rather than pass without replaying an input.
    ASSERT_FALSE(names.empty()) << dir;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> input = vez_test::readFileBytes(dir + "/" + name);
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}
