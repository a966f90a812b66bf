/*
 * Feeds the bytes of each entry in the mesh_lists directory to the fuzz entry point and expects 0
 * back; an input that crashes it ends the whole test program.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The mesh-list fuzz target, replayed on its seeds and on every input it ever crashed on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(MeshListsReplay, SeedsAndCrashersRunCleanly) {
    const std::filesystem::path dir =
        std::filesystem::path(VEZ_TEST_DATA).parent_path() / "sampling" / "data" / "mesh_lists";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        // Names the input in a failed expectation.
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
        ++replayed;
    }
    // Without this count an empty directory would pass with nothing replayed.
    EXPECT_GT(replayed, 0);
}

}  // namespace
