// TextureSource: face data read within the cache's memory limit, damaged faces found and read
// past.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ptex_test_files.h"
#include "tools/PtexFiles.h"
#include "tools/TextureSource.h"

using vez::test::TestFace;
using vez::tools::PtexFiles;
using vez::tools::TextureSource;
using Read = TextureSource::Read;

namespace {

const std::string Dir = std::string(VEZ_BINARY_DIR) + "/tests/tools/";

// Face f has the single uint8 channel f + 1 in its first half of texels and f + 101 in the
// rest, so no face is constant and each face's bytes name it.
std::vector<TestFace> namedFaces(int n, Ptex::Res res) {
    std::vector<TestFace> faces;
    for (int f = 0; f < n; ++f)
        faces.push_back(vez::test::patternFace(res, 1, [&](int u, int v) {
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

PtexCache::Stats statsOf(PtexFiles& files) {
    PtexCache::Stats stats{};
    files.cache().getStats(stats);
    return stats;
}

TEST(TextureSource, WhatStaysLoadedIsBoundedByTheCacheLimitAndReadsTheSame) {
    const std::string path = Dir + "source_budget.ptx";
    const Ptex::Res res(7, 7);  // 16 KiB a face, 320 KiB in all
    ASSERT_EQ(
        vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, namedFaces(20, res)),
        "");
    PtexFiles files(true, 64 << 10);
    TextureSource source(files);
    std::string error;
    ASSERT_TRUE(source.open(path, error)) << error;
    std::vector<uint8_t> texels;
    for (int f = 0; f < 20; ++f) {
        ASSERT_EQ(source.read(f, res, texels), Read::Ok) << "face " << f;
        expectFace(texels, f, res);
    }
    source.release();
    // Held for all the reads, the texture would have kept every face.
    const PtexCache::Stats stats = statsOf(files);
    EXPECT_LE(stats.memUsed, uint64_t(64 << 10));
    EXPECT_LT(stats.peakMemUsed, uint64_t(160 << 10));
}

// A file whose face table alone is past the cache's limit: all it loads is dropped at every
// release, so a source that gave the texture back after every read would have the level
// headers read again for every face.
TEST(TextureSource, AFileLargerThanTheLimitIsNotDroppedAfterEveryFace) {
    const std::string path = Dir + "source_many.ptx";
    const int n = 3000;
    const Ptex::Res res(1, 1);
    std::vector<TestFace> faces;
    for (int f = 0; f < n; ++f)
        faces.push_back(vez::test::patternFace(
            res, 1, [f](int u, int) { return std::vector<float>{float(f % 250 + u) / 255.0f}; }));
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, faces), "");
    PtexFiles files(true, 16 << 10);
    TextureSource source(files);
    std::string error;
    ASSERT_TRUE(source.open(path, error)) << error;
    // Nothing is loaded yet: the cache counts only the face table and its own tables.
    const uint64_t base = files.memUsed();
    std::vector<uint8_t> texels;
    int loaded = 0, dropped = 0;
    for (int f = 0; f < n; ++f) {
        ASSERT_EQ(source.read(f, res, texels), Read::Ok) << "face " << f;
        ASSERT_EQ(int(texels.back()), f % 250 + 1) << "face " << f;
        const uint64_t used = files.memUsed();
        if (used > base)
            loaded++;
        else
            dropped++;
    }
    EXPECT_GT(loaded, n * 9 / 10) << dropped << " reads left nothing loaded";
    EXPECT_GT(dropped, 0) << "the cache's limit never applied";
}

struct DamageCase {
    const char* name;
    Ptex::Res res;
};

class TextureSourceDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(TextureSourceDamage, AFaceThatDoesNotInflateIsZerosAndTheNextFacesStillRead) {
    const DamageCase& c = GetParam();
    const std::string path = Dir + "source_damage_" + c.name + ".ptx";
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1,
                                       namedFaces(6, c.res), false),
              "");
    ASSERT_TRUE(vez::test::damageSection(path, "level 0 block 2"));
    PtexFiles files(true);
    TextureSource source(files);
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
    EXPECT_EQ(source.recoveries(), 1);
    EXPECT_EQ(files.messages().take(), "") << "the damaged face's messages are the source's";
}

INSTANTIATE_TEST_SUITE_P(Reads, TextureSourceDamage,
                         ::testing::Values(DamageCase{"rows", Ptex::Res(3, 3)},
                                           DamageCase{"one_row", Ptex::Res(3, 0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureSource, StopsReadingAfterTooManyDamagedFaces) {
    const Ptex::Res res(3, 3);
    // Every face damaged; or a file that turns into noise after the first damaged face, so
    // that the cache cannot open it again.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by noise" : "every face damaged");
        const std::string path = Dir + "source_all_damaged.ptx";
        ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1,
                                           namedFaces(10, res), false),
                  "");
        ASSERT_TRUE(
            vez::test::damageSection(path, replaced ? "level 0 block 0" : "level 0 headers"));
        PtexFiles files(true);
        TextureSource source(files, 3);
        std::string error;
        ASSERT_TRUE(source.open(path, error)) << error;
        std::vector<uint8_t> texels;
        std::vector<Read> got;
        for (int f = 0; f < 10; ++f) {
            got.push_back(source.read(f, res, texels));
            if (f == 0 && replaced) std::ofstream(path, std::ios::trunc) << std::string(300, 'x');
        }
        std::vector<Read> want(10, Read::Skipped);
        for (int f = 0; f < 4; ++f) want[size_t(f)] = Read::Damaged;
        EXPECT_EQ(got, want);
        EXPECT_EQ(source.recoveries(), 3);
        EXPECT_EQ(texels, std::vector<uint8_t>(size_t(res.size()), 0));
        EXPECT_EQ(source.faceInfo(5).res, Ptex::FaceInfo().res) << "given up: no file";
    }
}

TEST(TextureSource, OpenErrorsAreOneLineAndTheHeaderIsKept) {
    PtexFiles files(true);
    TextureSource source(files);
    std::string error;
    EXPECT_FALSE(source.open(Dir + "no-such-file.ptx", error));
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(source.open(Dir, error));
    EXPECT_EQ(error, "is a directory");

    const std::string path = Dir + "source_header.ptx";
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_triangle, Ptex::dt_uint8, 1, -1,
                                       namedFaces(3, Ptex::Res(2, 2))),
              "");
    ASSERT_TRUE(source.open(path, error)) << error;
    source.release();  // the header and face infos need no texture held
    EXPECT_EQ(source.info().numFaces, 3);
    EXPECT_EQ(source.info().meshType, Ptex::mt_triangle);
    EXPECT_EQ(source.faceInfo(2).res, Ptex::Res(2, 2));
}

}  // namespace
