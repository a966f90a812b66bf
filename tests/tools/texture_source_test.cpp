// TextureSource: face data read through a budget, damaged faces found and read past.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptex_test_files.h"
#include "tools/TextureSource.h"

using vez::tools::TextureSource;
using vez_test::TestFace;
using Read = TextureSource::Read;

namespace {

const std::string Dir = std::string(VEZ_BINARY_DIR) + "/tests/tools/";

// Face f has the single uint8 channel f + 1 in its first half of texels and f + 101 in the
// rest, so no face is constant and each face's bytes name it.
std::vector<TestFace> namedFaces(int n, Ptex::Res res) {
    std::vector<TestFace> faces;
    for (int f = 0; f < n; ++f)
        faces.push_back(vez_test::patternFace(res, 1, [&](int u, int v) {
            const bool second = v * res.u() + u >= res.size() / 2;
            return std::vector<float>{float(f + (second ? 101 : 1)) / 255.0f};
        }));
    return faces;
}

void expectFace(const std::vector<uint8_t>& texels, int f, Ptex::Res res) {
    ASSERT_EQ(texels.size(), size_t(res.size()));
    EXPECT_EQ(int(texels.front()), f + 1) << "face " << f;
    EXPECT_EQ(int(texels.back()), f + 101) << "face " << f;
}

TEST(TextureSource, ReopensWhenTheDataReadPassesTheBudgetAndReadsTheSame) {
    const std::string path = Dir + "source_budget.ptx";
    const Ptex::Res res(4, 4);  // 256 bytes a face
    ASSERT_EQ(
        vez_test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, namedFaces(20, res)),
        "");
    TextureSource source(2000);
    std::string error;
    ASSERT_TRUE(source.open(path, error)) << error;
    std::vector<uint8_t> texels;
    for (int f = 0; f < 20; ++f) {
        ASSERT_EQ(source.read(f, res, texels), Read::Ok) << "face " << f;
        expectFace(texels, f, res);
    }
    // Somewhat over 256 bytes held per face: a few faces per open.
    EXPECT_GT(source.opens(), 2);
    EXPECT_LT(source.opens(), 20);
}

struct DamageCase {
    const char* name;
    Ptex::Res res;
    bool withConstantFace;  // the probe for one-row reads needs one
};

class TextureSourceDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(TextureSourceDamage, AFaceThatDoesNotInflateIsZerosAndTheNextFacesStillRead) {
    const DamageCase& c = GetParam();
    const std::string path = Dir + "source_damage_" + c.name + ".ptx";
    std::vector<TestFace> faces = namedFaces(6, c.res);
    if (c.withConstantFace) faces.push_back(vez_test::constantFace(Ptex::Res(2, 2), {0.5f}));
    ASSERT_EQ(vez_test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, faces, false),
              "");
    ASSERT_TRUE(vez_test::damageSection(path, "level 0 block 2"));
    TextureSource source;
    std::string error;
    ASSERT_TRUE(source.open(path, error)) << error;
    std::vector<uint8_t> texels;
    for (int f = 0; f < 6; ++f) {
        const Read r = source.read(f, c.res, texels);
        if (f == 2) {
            EXPECT_EQ(r, Read::Damaged);
            EXPECT_EQ(texels, std::vector<uint8_t>(size_t(c.res.size()), 0));
        } else {
            EXPECT_EQ(r, Read::Ok) << "face " << f;
            expectFace(texels, f, c.res);
        }
    }
    EXPECT_EQ(source.opens(), 2);
}

INSTANTIATE_TEST_SUITE_P(Reads, TextureSourceDamage,
                         ::testing::Values(DamageCase{"rows", Ptex::Res(3, 3), false},
                                           DamageCase{"one_row", Ptex::Res(3, 0), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureSource, StopsReopeningAfterTooManyDamagedFaces) {
    const std::string path = Dir + "source_all_damaged.ptx";
    const Ptex::Res res(3, 3);
    ASSERT_EQ(vez_test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1,
                                      namedFaces(10, res), false),
              "");
    ASSERT_TRUE(vez_test::damageSection(path, "level 0 headers"));
    TextureSource source(size_t(1) << 30, 3);
    std::string error;
    ASSERT_TRUE(source.open(path, error)) << error;
    std::vector<uint8_t> texels;
    std::vector<Read> got;
    for (int f = 0; f < 10; ++f) got.push_back(source.read(f, res, texels));
    std::vector<Read> want(10, Read::Skipped);
    for (int f = 0; f < 4; ++f) want[size_t(f)] = Read::Damaged;
    EXPECT_EQ(got, want);
    EXPECT_EQ(source.opens(), 4);
    EXPECT_EQ(texels, std::vector<uint8_t>(size_t(res.size()), 0));
}

TEST(TextureSource, OpenErrorsAreOneLine) {
    TextureSource source;
    std::string error;
    EXPECT_FALSE(source.open(Dir + "no-such-file.ptx", error));
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(source.open(Dir, error));
    EXPECT_EQ(error, "is a directory");
    EXPECT_EQ(vez::tools::oneLine("a\nb\na\n\n"), "a (2 times); b");
}

}  // namespace
