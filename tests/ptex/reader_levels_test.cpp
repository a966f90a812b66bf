// Every face of every fixture at every resolution, with and without premultiply, reads as it
// did: the texels and the structure presented (constant, packed, tiled and each tile's kind).
// The reference was written by the reader of an earlier release, whose answers matched the
// public library's on every fixture.

#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "levels.h"

namespace {

// Compares what the reader returns for a fixed list of fixture textures in two independent ways.
// The first test makes one text line per face hash, for each fixture without and then with
// premultiply, and matches the lines by position with the recorded list, so the order of this
// array and of the loops is part of the reference. The second rebuilds faces from the face data
// objects and their tiles and expects the same bytes that getData copies out.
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
            for (const std::string& l : vez::test::levels::faceHashes(t))
                actual.push_back(file + " " + std::to_string(premult) + " " + l);
        }
    // A length mismatch stops the test here, because the loop below indexes expected by the size
    // of actual and would otherwise run past its end.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) EXPECT_EQ(actual[i], expected[i]);
}

// A face at res as a viewer reassembles it from the face data object and its tiles.
std::vector<uint8_t> throughFaceData(PtexTexture* t, int f, Ptex::Res r) {
    const int ps = Ptex::DataSize(t->dataType()) * t->numChannels();
    std::vector<uint8_t> out(size_t(r.size()) * size_t(ps));
    PtexPtr<PtexFaceData> d(t->getData(f, r));
    auto put = [&](PtexFaceData* block, int u0, int v0, Ptex::Res br) {
        for (int v = 0; v < br.v(); v++)
            for (int u = 0; u < br.u(); u++) {
                // Rows of out are r.u() texels wide and packed. With 3-byte texels and a face 8
                // texels wide, texel (2, 1) starts at byte (1 * 8 + 2) * 3 = 30.
                uint8_t* dst = &out[(size_t(v0 + v) * size_t(r.u()) + size_t(u0 + u)) * size_t(ps)];
                if (block->isConstant())
                    memcpy(dst, block->getData(), size_t(ps));
                else
                    block->getPixel(u, v, dst);
            }
    };
    if (!d->isTiled()) {
        put(d, 0, 0, r);
        return out;
    }
    const Ptex::Res tr = d->tileRes();
    // A tiled face has no single texel buffer to point at; its texels are reached through the
    // tiles.
    EXPECT_EQ(d->getData(), nullptr);
    for (int i = 0; i < r.ntiles(tr); i++) {
        PtexPtr<PtexFaceData> tile(d->getTile(i));
        EXPECT_FALSE(tile->isTiled());
        EXPECT_TRUE(tile->isConstant() || tile->res() == tr);
        // Tiles are numbered along u first. For a 256x256 face in 128x64 tiles there are two per
        // row, so tile 5 starts at u = (5 % 2) << 7 = 128 and v = (5 / 2) << 6 = 128. Passing tr
        // rather than the tile's own resolution lets a constant tile fill its whole area.
        put(tile, (i % r.ntilesu(tr)) << tr.ulog2, (i / r.ntilesu(tr)) << tr.vlog2, tr);
    }
    return out;
}

TEST(ReaderLevels, FaceDataObjectsAndTilesHoldWhatGetDataCopies) {
    for (const char* name : Fixtures) {
        Ptex::String error;
        PtexPtr<PtexTexture> t(PtexTexture::open(
            (std::string(VEZ_TEST_DATA) + "/ptex/" + name + ".ptx").c_str(), error));
        ASSERT_TRUE(t) << error;
        const int ps = Ptex::DataSize(t->dataType()) * t->numChannels();
        for (int f = 0; f < t->numFaces(); f++) {
            const Ptex::Res full = t->getFaceInfo(f).res;
            // Both sides are halved together until the shorter one is a single texel: an 8x32 face
            // (3, 5) is read at four levels, the last being (0, 2).
            for (int l = 0; l <= full.ulog2 && l <= full.vlog2; l++) {
                const Ptex::Res r(int8_t(full.ulog2 - l), int8_t(full.vlog2 - l));
                std::vector<uint8_t> copied(size_t(r.size()) * size_t(ps));
                // Stride 0 asks for packed rows, which is the layout both buffers are sized for.
                t->getData(f, copied.data(), 0, r);
                ASSERT_EQ(throughFaceData(t, f, r), copied)
                    << name << " face " << f << " level " << l;
            }
        }
    }
}

}  // namespace
