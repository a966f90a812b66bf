// Every face of every fixture at every resolution, with and without premultiply, reads as it
// did: the texels and the structure presented (constant, packed, tiled and each tile's kind).
// The reference was written by the reader of an earlier release, whose answers matched the
// public library's on every fixture.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "levels.h"

namespace {

const char* const Fixtures[] = {"big_tiled_u8_rgb",       "cube_f32_tanvec",     "cube_u8_rgb",
                                "grid_black_u16_rgba",    "grid_clamp_u16_rgba", "grid_nomip_u8_la",
                                "grid_periodic_u16_rgba", "icosa_u8_grey",       "subfaces_half_ga",
                                "trigrid_f32_rgba"};

TEST(ReaderLevels, EveryResolutionOfEveryFixtureReadsAsBefore) {
    std::ifstream ref(std::string(VEZ_TEST_DATA) + "/ptex/levels.expected");
    ASSERT_TRUE(ref) << "reference missing";
    std::vector<std::string> expected, actual;
    for (std::string line; std::getline(ref, line);) expected.push_back(line);
    for (const char* name : Fixtures)
        for (int premult = 0; premult < 2; premult++) {
            const std::string file = std::string(name) + ".ptx";
            Ptex::String error;
            PtexPtr<PtexTexture> t(PtexTexture::open(
                (std::string(VEZ_TEST_DATA) + "/ptex/" + file).c_str(), error, premult != 0));
            ASSERT_TRUE(t) << error;
            for (const std::string& l : levels::faceHashes(t))
                actual.push_back(file + " " + std::to_string(premult) + " " + l);
        }
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) EXPECT_EQ(actual[i], expected[i]);
}

}  // namespace
