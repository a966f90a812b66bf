// The baker's data types, channel layouts and per-face resolutions, read back with our reader.

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/PtexBaker.h"

using namespace vez::tools;

namespace {

// One quad, 1 x 0.5 units, and a triangle on its right edge.
PolyMesh quadAndTriangle() {
    PolyMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0.5f, 0}, {0, 0.5f, 0}, {1.5f, 0.25f, 0}};
    // Each count takes that many entries from faceVertIndices in turn: 4 for the quad (0 1 2 3),
    // then 3 for the triangle (1 4 2). The counts must add up to the 7 indices. Both faces use
    // vertices 1 and 2, which makes that edge a shared one.
    m.faceVertCounts = {4, 3};
    m.faceVertIndices = {0, 1, 2, 3, 1, 4, 2};
    return m;
}

}  // namespace

TEST(PtexBaker, DataTypesAndChannelsRoundTrip) {
    struct Case {
        Ptex::DataType type;
        // alpha is the index of the alpha channel, with -1 for none. The cases put it last, first
        // and nowhere.
        int channels, alpha;
        // For the integer types this is half a quantisation step, the most that rounding to the
        // nearest code can lose. For half it lies above the type's rounding error for values up to
        // 1.
        float tolerance;
    };
    const std::vector<Case> cases = {
        {Ptex::dt_uint8, 3, -1, 0.5f / 255}, {Ptex::dt_uint16, 4, 3, 0.5f / 65535},
        {Ptex::dt_half, 2, 1, 1e-3f},        {Ptex::dt_float, 1, -1, 1e-6f},
        {Ptex::dt_float, 4, 0, 1e-6f},
    };
    const std::string path = std::string(VEZ_BINARY_DIR) + "/tools_test_baker.ptx";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Ptex::DataTypeName(c.type)) + " x" + std::to_string(c.channels) +
                     " alpha " + std::to_string(c.alpha));
        BakeOptions options;
        options.dataType = c.type;
        options.channels = c.channels;
        options.alphaChannel = c.alpha;
        options.pattern = Pattern::Uv;
        options.density = 16.0f;
        BakeReport report;
        std::string error;
        ASSERT_TRUE(bakePtex(quadAndTriangle(), options, path, report, error)) << error;
        // Two polygons become four Ptex faces: the quad gives one and the triangle three, one for
        // each corner, as a quad mesh in Ptex stores polygons that are not quads.
        EXPECT_EQ(report.ptexFaces, 4);
        Ptex::String openError;
        // The last argument switches premultiplying off, so the texels come back as stored. A
        // successful open hands over a reference that must be released, here before the next case
        // bakes to the same path.
        PtexTexture* tx = PtexTexture::open(path.c_str(), openError, false);
        ASSERT_NE(tx, nullptr) << openError;
        EXPECT_EQ(tx->dataType(), c.type);
        EXPECT_EQ(tx->numChannels(), c.channels);
        EXPECT_EQ(tx->alphaChannel(), c.alpha);
        EXPECT_EQ(tx->numFaces(), 4);
        // The quad: 1 x 0.5 units at 16 texels per unit.
        const Ptex::Res res = tx->getFaceInfo(0).res;
        EXPECT_EQ(res.u(), 16);
        EXPECT_EQ(res.v(), 8);
        for (int y : {0, 5}) {
            for (int x : {0, 9, 15}) {
                float texel[4] = {0, 0, 0, 0};
                tx->getPixel(0, x, y, texel, 0, c.channels);
                // Expected values are taken at texel centres: x = 9 gives u = 9.5 / 16 = 0.59375
                // and y = 5 gives v = 5.5 / 8 = 0.6875.
                const float u = (x + 0.5f) / 16, v = (y + 0.5f) / 8;
                const float lum = 0.3f * u + 0.59f * v + 0.11f * 0.25f;
                // Fewer than three channels besides alpha cannot hold a colour, so each of them is
                // expected to hold the luminance. Two channels with alpha 1 leave one and are
                // grey; four with alpha 0 leave three and are coloured.
                const bool grey = c.channels - (c.alpha >= 0) < 3;
                const float colour[3] = {u, v, 0.25f};
                int k = 0;
                for (int ch = 0; ch < c.channels; ++ch) {
                    // k advances on colour channels and skips alpha, so with alpha in channel 0,
                    // channel 1 still expects u, channel 2 v and channel 3 the constant 0.25.
                    const float want = ch == c.alpha ? 1.0f : grey ? lum : colour[k++ % 3];
                    EXPECT_NEAR(texel[ch], want, c.tolerance) << x << "," << y << " channel " << ch;
                }
            }
        }
        tx->release();
    }
}

// The legs are 2 and 0.25 units long, which at 8 texels per unit would ask for 16 by 2 texels. The
// check is that both sides get the same power of two, whichever it is.
TEST(PtexBaker, TriangleTypeFacesAreSquare) {
    PolyMesh tri;
    tri.positions = {{0, 0, 0}, {2, 0, 0}, {0, 0.25f, 0}};
    tri.faceVertCounts = {3};
    tri.faceVertIndices = {0, 1, 2};
    BakeOptions options;
    options.meshType = Ptex::mt_triangle;
    options.density = 8.0f;
    const std::string path = std::string(VEZ_BINARY_DIR) + "/tools_test_baker_tri.ptx";
    BakeReport report;
    std::string error;
    ASSERT_TRUE(bakePtex(tri, options, path, report, error)) << error;
    Ptex::String openError;
    PtexTexture* tx = PtexTexture::open(path.c_str(), openError, false);
    ASSERT_NE(tx, nullptr) << openError;
    EXPECT_EQ(tx->meshType(), Ptex::mt_triangle);
    const Ptex::Res res = tx->getFaceInfo(0).res;
    EXPECT_EQ(res.ulog2, res.vlog2);
    tx->release();
}

TEST(PtexBaker, RefusesWhatItCannotBake) {
    struct Case {
        const char* name;
        Ptex::MeshType meshType;
        int channels, alpha;
        float density;
        // A fragment the error must contain, so a case cannot pass by being refused for a
        // different reason.
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"quads as triangles", Ptex::mt_triangle, 3, -1, 16, "triangles only"},
        {"no channels", Ptex::mt_quad, 0, -1, 16, "channel count"},
        {"alpha outside", Ptex::mt_quad, 3, 3, 16, "alpha channel"},
        {"zero density", Ptex::mt_quad, 3, -1, 0, "density"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeOptions options;
        options.meshType = c.meshType;
        options.channels = c.channels;
        options.alphaChannel = c.alpha;
        options.density = c.density;
        BakeReport report;
        std::string error;
        // The mesh holds a quad, which is what the first case is refused for. The other cases use
        // a quad mesh type, so there the option under test is the problem.
        EXPECT_FALSE(bakePtex(quadAndTriangle(), options,
                              std::string(VEZ_BINARY_DIR) + "/tools_test_refused.ptx", report,
                              error));
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
}
