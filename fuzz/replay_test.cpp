// A fuzz target's entry point, without libFuzzer, on every seed and kept input of its corpus
// folders (VEZ_FUZZ_CORPUS: entries separated by '|', each a folder or folder/*.suffix).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(VEZ_FUZZ_SUITE, EveryKeptInputRunsCleanly) {
    std::istringstream corpus(VEZ_FUZZ_CORPUS);
    std::string entry;
    int replayed = 0;
    while (std::getline(corpus, entry, '|')) {
        std::string dir = entry, suffix;
        const size_t star = entry.find("/*");
        if (star != std::string::npos) {
            dir = entry.substr(0, star);
            suffix = entry.substr(star + 2);
        }
        const std::vector<std::string> files = vez::test::filesIn(dir, suffix);
        // A folder that moved or emptied would leave nothing to replay.
        EXPECT_FALSE(files.empty()) << "no inputs in " << entry;
        for (const std::string& path : files) {
            SCOPED_TRACE(path);
            const std::vector<uint8_t> bytes = vez::test::readFileBytes(path);
            EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "corpus: " << VEZ_FUZZ_CORPUS;
}

}  // namespace
