// UV images to Ptex and back: round trips on a mesh of quads, triangles and pentagons, faces
// larger and smaller than their image region against values worked out here, several
// materials, and every input the conversion refuses.

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_files.h"
#include "tools/ImageToPtex.h"
#include "tools/PtexToImage.h"
#include "uv_images.h"
#include "uv_test_mesh.h"

using namespace vez::tools;
using namespace vez::test;
using OIIO::TypeDesc;

namespace {

struct Baked {
    bool ok = false;
    std::string error;
    ImageBakeReport report;
};

Baked bake(const UvTestMesh& m, const ImageBakeOptions& options, const std::string& path) {
    Baked b;
    b.ok = bakeFromImages(m.mesh, m.uvs, options, path, b.report, b.error);
    return b;
}

// The file drawn back into a UV image of the given size, no gutter, nothing outside.
UnwrapImage unwrap(const UvTestMesh& m, const std::string& ptx, int size, int material = -1,
                   PtexFilter::FilterType filter = PtexFilter::f_bilinear) {
    UnwrapImage image;
    Ptex::String error;
    PtexPtr<PtexTexture> tx(PtexTexture::open(ptx.c_str(), error, true));
    EXPECT_TRUE(tx) << error.c_str();
    if (!tx) return image;
    UnwrapOptions options;
    options.width = options.height = size;
    options.gutter = 0;
    options.addAlpha = false;
    options.material = material;
    options.filter = filter;
    UnwrapReport report;
    std::string problem;
    EXPECT_TRUE(unwrapPtex(m.mesh, m.uvs, *tx, options, image, report, problem)) << problem;
    EXPECT_EQ(report.overlapPairs, 0);
    return image;
}

// The largest difference between the image and the round trip over the pixels of columns
// [x0, x1) for which `where(x, y)` holds, channels [0, channels), and how many differ by more
// than `tolerance`.
struct Difference {
    float largest = 0.0f;
    int over = 0;
};
template <class Where>
Difference compare(const TestImage& in, const UnwrapImage& out, int x0, int x1, int channels,
                   float tolerance, Where where) {
    Difference d;
    for (int y = 0; y < in.height; ++y)
        for (int x = x0; x < x1; ++x)
            if (where(x, y))
                for (int c = 0; c < channels; ++c) {
                    const float e =
                        std::fabs(in.at(x, y, c) -
                                  out.pixels[(size_t(y) * out.width + x) * out.channels + c]);
                    d.largest = std::max(d.largest, e);
                    d.over += e > tolerance;
                }
    return d;
}
Difference compare(const TestImage& in, const UnwrapImage& out, int x0, int x1, int channels,
                   float tolerance) {
    return compare(in, out, x0, x1, channels, tolerance, [](int, int) { return true; });
}

// The pixels of the test mesh's quads (not the triangles' cell (0, 0) nor the pentagons'
// cells (1, 1) and (2, 1)) in a 64 x 64 image.
bool inQuadCell(int x, int y) {
    const int i = x / 16, j = (63 - y) / 16;
    return !(i == 0 && j == 0) && !(j == 1 && (i == 1 || i == 2));
}

// The largest difference between neighbouring pixels: how far a value can move over one pixel.
float largestStep(const TestImage& im) {
    float step = 0.0f;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            for (int c = 0; c < im.channels; ++c) {
                if (x + 1 < im.width)
                    step = std::max(step, std::fabs(im.at(x + 1, y, c) - im.at(x, y, c)));
                if (y + 1 < im.height)
                    step = std::max(step, std::fabs(im.at(x, y + 1, c) - im.at(x, y, c)));
            }
    return step;
}

std::vector<float> texel(PtexTexture& tx, int face, int u, int v) {
    std::vector<float> out(tx.numChannels());
    tx.getPixel(face, u, v, out.data(), 0, tx.numChannels());
    return out;
}

}  // namespace

// 64 x 64 pixels over 4 x 4 cells: a quad's texels fall on pixel centres and give the pixels
// back exactly. Sub-faces and triangles are resampled: their texel grids lie across the
// pixels', so where a texel centre cannot reach a pixel's (at the mesh's border, beside a
// pentagon's centre) the value may move by up to about half a pixel's change, never by more
// than two thirds of the image's largest step between neighbouring pixels.
TEST(ImageBake, RoundTripGivesTheImageBack) {
    ScratchFolder dir("image-bake");
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    struct Case {
        const char* name;
        TypeDesc type;
        int channels;
        std::function<float(int, int, int)> value;
        Ptex::DataType dataType;
    } cases[] = {
        {"gradient.png", TypeDesc::UINT8, 3,
         [](int x, int y, int c) {
             return (c == 0 ? x : c == 1 ? y : 63 - x) / 63.0f;
         },
         Ptex::dt_uint8},
        {"checker.png", TypeDesc::UINT8, 1,
         [](int x, int y, int) { return float(((x / 8) + (y / 8)) % 2); }, Ptex::dt_uint8},
        {"half.exr", TypeDesc::HALF, 4,
         [&](int x, int y, int c) { return c == 3 ? 1.0f : (x + 2 * y) / 190.0f + noise(random); },
         Ptex::dt_half},
        {"float.exr", TypeDesc::FLOAT, 2,
         [](int x, int y, int c) { return c ? 1.0f - y / 63.0f : std::sin(x * 0.2f); },
         Ptex::dt_float},
    };
    const UvTestMesh m = uvTestMesh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeImage(dir / c.name, makeImage(64, 64, c.channels, c.value), c.type));
        ImageBakeOptions options;
        options.image = dir / c.name;
        const Baked b = bake(m, options, dir / "out.ptx");
        ASSERT_TRUE(b.ok) << b.error;
        EXPECT_EQ(b.report.dataType, c.dataType);
        EXPECT_EQ(b.report.channels, c.channels);
        const TestImage stored = readImage(dir / c.name);  // as quantised in the file
        const UnwrapImage back = unwrap(m, dir / "out.ptx", 64);
        EXPECT_LE(compare(stored, back, 0, 64, c.channels, 0.0f, inQuadCell).largest, 1e-6f);
        EXPECT_LE(compare(stored, back, 0, 64, c.channels, 0.0f).largest,
                  largestStep(stored) * 2.0f / 3.0f);
    }
}

// Texels finer than the pixels interpolate them bilinearly; coarser ones are the mean of the
// pixels they cover (the image's mip levels). Both worked out here from the image itself.
TEST(ImageBake, MagnifiedFacesInterpolateAndMinifiedOnesAverage) {
    ScratchFolder dir("image-bake");
    UvTestMesh one;  // one quad over the whole image
    one.mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    one.mesh.faceVertCounts = {4};
    one.mesh.faceVertIndices = {0, 1, 2, 3};
    one.uvs.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    one.uvs.cornerUvs = {0, 1, 2, 3};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const TestImage image = makeImage(64, 64, 1, [&](int, int, int) { return unit(random); });
    ASSERT_TRUE(writeImage(dir / "noise.exr", image, TypeDesc::FLOAT));
    ImageBakeOptions options;
    options.image = dir / "noise.exr";

    // Four texels a pixel: u = (x + 0.5) / 256 is pixel position 64 u - 0.5 from pixel centres.
    options.densityScale = 4.0f;
    ASSERT_TRUE(bake(one, options, dir / "fine.ptx").ok);
    Ptex::String error;
    PtexPtr<PtexTexture> fine(PtexTexture::open((dir / "fine.ptx").c_str(), error));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->getFaceInfo(0).res.ulog2, 8);
    auto pixel = [&](int x, int y) {  // clamped at the edges; y counted from the bottom
        x = std::clamp(x, 0, 63);
        y = std::clamp(y, 0, 63);
        return image.at(x, 63 - y, 0);
    };
    for (int ty = 0; ty < 256; ty += 7)
        for (int tx = 0; tx < 256; tx += 5) {
            const float px = (tx + 0.5f) / 4.0f - 0.5f, py = (ty + 0.5f) / 4.0f - 0.5f;
            const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
            const float fx = px - x0, fy = py - y0;
            const float want = (1 - fx) * (1 - fy) * pixel(x0, y0) +
                               fx * (1 - fy) * pixel(x0 + 1, y0) +
                               (1 - fx) * fy * pixel(x0, y0 + 1) + fx * fy * pixel(x0 + 1, y0 + 1);
            ASSERT_NEAR(texel(*fine, 0, tx, ty)[0], want, 1e-4f) << tx << ", " << ty;
        }

    // One texel per 8 x 8 pixels.
    options.densityScale = 0.125f;
    ASSERT_TRUE(bake(one, options, dir / "coarse.ptx").ok);
    PtexPtr<PtexTexture> coarse(PtexTexture::open((dir / "coarse.ptx").c_str(), error));
    ASSERT_TRUE(coarse);
    EXPECT_EQ(coarse->getFaceInfo(0).res.ulog2, 3);
    for (int ty = 0; ty < 8; ++ty)
        for (int tx = 0; tx < 8; ++tx) {
            float mean = 0.0f;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) mean += pixel(8 * tx + x, 8 * ty + y) / 64.0f;
            EXPECT_NEAR(texel(*coarse, 0, tx, ty)[0], mean, 1e-4f) << tx << ", " << ty;
        }
}

// Each face takes its own material's image; the layouts combine (grey with alpha beside RGB
// makes RGBA), and the texels on either side of where the images meet are each image's own.
TEST(ImageBake, EachMaterialTakesItsOwnImage) {
    ScratchFolder dir("image-bake");
    const TestImage left = makeImage(64, 64, 3, [](int x, int y, int c) {
        return c == 0 ? x / 63.0f : c == 1 ? 0.5f : y / 63.0f;
    });
    // Stored premultiplied, as OpenImageIO keeps alpha: grey 0.25 is 0.5 where alpha is 0.5.
    const TestImage right = makeImage(64, 64, 2, [](int x, int y, int c) {
        return c == 1 ? 0.5f + 0.5f * float((x / 8 + y / 8) % 2) : 0.25f;
    });
    ASSERT_TRUE(writeImage(dir / "left.png", left, TypeDesc::UINT8));
    ASSERT_TRUE(writeImage(dir / "right.tif", right, TypeDesc::UINT16, 1));
    UvTestMesh m = uvTestMesh();
    m.uvs.materials[0].image = dir / "left.png";
    m.uvs.materials[1].image = dir / "right.tif";
    const Baked b = bake(m, ImageBakeOptions(), dir / "two.ptx");
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.report.dataType, Ptex::dt_uint16);
    EXPECT_EQ(b.report.channels, 4);
    EXPECT_EQ(b.report.alphaChannel, 3);
    EXPECT_EQ(b.report.images, (std::vector<std::string>{dir / "left.png", dir / "right.tif"}));

    Ptex::String error;
    PtexPtr<PtexTexture> tx(PtexTexture::open((dir / "two.ptx").c_str(), error));
    ASSERT_TRUE(tx);
    // Quad (1, 0) is the last face left of x = 2 and quad (2, 0) the first right of it (Ptex
    // faces 6 and 7, after the triangles' sub-faces): the texels along their shared edge come
    // from different images.
    const std::vector<float> l = texel(*tx, 6, 15, 8), r = texel(*tx, 7, 0, 8);
    const float u16 = 1.0f / 65535;
    EXPECT_NEAR(l[0], std::round(31.0f / 63.0f * 255) / 255, u16);  // left's red at column 31
    EXPECT_NEAR(l[1], std::round(0.5f * 255) / 255, u16);
    EXPECT_NEAR(l[3], 1.0f, u16);
    const float alpha = right.at(32, 63 - 8, 1);  // pixel row 55 from the top
    EXPECT_NEAR(r[3], alpha, u16);
    EXPECT_NEAR(r[0], 0.25f / alpha, 2 * u16);  // right's grey in all three, not premultiplied
    EXPECT_NEAR(r[2], 0.25f / alpha, 2 * u16);

    // Drawn back per material: each half of the image is its own image again.
    const TestImage leftStored = readImage(dir / "left.png");
    const UnwrapImage backLeft = unwrap(m, dir / "two.ptx", 64, 0);
    EXPECT_LE(compare(leftStored, backLeft, 0, 32, 3, 0.0f, inQuadCell).largest, 1e-6f);
    const UnwrapImage backRight = unwrap(m, dir / "two.ptx", 64, 1);
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x) {
            if (!inQuadCell(x, y)) continue;
            const float* p = &backRight.pixels[(size_t(y) * 64 + x) * 4];
            ASSERT_NEAR(p[3], right.at(x, y, 1), 2 * u16) << x << ", " << y;
            ASSERT_NEAR(p[1], 0.25f, 2 * u16) << x << ", " << y;  // premultiplied again
        }
    // Each unwrap draws its own material's faces only.
    EXPECT_EQ(backLeft.pixels[(size_t(10) * 64 + 40) * 4 + 3], 0.0f);
}

// The texture system outlives a conversion: the next one must read an image rewritten under
// the same name, not the tiles kept of the old one.
TEST(ImageBake, AnImageRewrittenBetweenConversionsIsReadAnew) {
    ScratchFolder dir("image-bake");
    const UvTestMesh m = uvTestMesh();
    ImageBakeOptions options;
    options.image = dir / "paint.exr";
    for (const float grey : {0.25f, 0.75f}) {
        SCOPED_TRACE(grey);
        ASSERT_TRUE(writeImage(options.image,
                               makeImage(16, 16, 1, [&](int, int, int) { return grey; }),
                               TypeDesc::FLOAT));
        ASSERT_TRUE(bake(m, options, dir / "paint.ptx").ok);
        Ptex::String error;
        PtexPtr<PtexTexture> tx(PtexTexture::open((dir / "paint.ptx").c_str(), error));
        ASSERT_TRUE(tx) << error.c_str();
        EXPECT_EQ(texel(*tx, 6, 0, 0)[0], grey);
    }
}

TEST(ImageBake, RefusesWhatItCannotConvertBeforeWriting) {
    ScratchFolder dir("image-bake");
    ASSERT_TRUE(writeImage(dir / "ok.png", makeImage(8, 8, 3, [](int, int, int) { return 0.5f; }),
                           TypeDesc::UINT8));
    vez::test::writeFileText(dir / "garbage.png", "not an image");
    const UvTestMesh good = uvTestMesh();
    UvTestMesh noUvs = good;
    noUvs.uvs.uvs.clear();
    noUvs.uvs.cornerUvs.assign(noUvs.uvs.cornerUvs.size(), -1);
    UvTestMesh oneFaceWithout = good;
    oneFaceWithout.uvs.cornerUvs[5] = -1;  // face 1's third corner
    UvTestMesh outside = uvTestMesh([](float x, float y, float& u, float& v) {
        u = x / 4.0f * 1.5f;
        v = y / 4.0f;
    });
    UvTestMesh notFinite = good;
    notFinite.uvs.uvs[7] = std::nanf("");
    UvTestMesh noImage = good;
    noImage.uvs.materials[1].problem = "its material gives no map_Kd image";
    struct Case {
        const char* name;
        const UvTestMesh* mesh;
        std::string image;
        Ptex::MeshType type;
        std::string error, errorPath;
    } cases[] = {
        {"no UVs", &noUvs, dir / "ok.png", Ptex::mt_quad,
         "the mesh has no texture coordinates (UVs)", ""},
        {"a face without", &oneFaceWithout, dir / "ok.png", Ptex::mt_quad,
         "face 1 (material \"left\") has no texture coordinates (UVs) at every corner", ""},
        {"a UV not a number", &notFinite, dir / "ok.png", Ptex::mt_quad,
         "texture coordinate 3 is not a finite number", ""},
        {"unreadable image", &good, dir / "garbage.png", Ptex::mt_quad,
         "cannot read the image: ", dir / "garbage.png"},
        {"missing image", &good, dir / "none.png", Ptex::mt_quad, "cannot open the file",
         dir / "none.png"},
        {"outside, no wrap", &outside, dir / "ok.png", Ptex::mt_quad,
         "face 3 (material \"right\") corner 1: UV (1.125, 0) lies outside the image and no wrap "
         "mode is given (--wrap clamp, periodic, mirror or black)",
         ""},
        {"no image", &noImage, "", Ptex::mt_quad, "face 0 (material \"left\") has no image: ", ""},
        {"triangle type", &good, dir / "ok.png", Ptex::mt_triangle,
         "face 2 has 4 corners: the triangle type needs a mesh of triangles only", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBakeOptions options;
        options.image = c.image;
        options.meshType = c.type;
        const Baked b = bake(*c.mesh, options, dir / "never.ptx");
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(b.error.find('\n'), std::string::npos);
        EXPECT_EQ(b.report.errorPath, c.errorPath);
        EXPECT_FALSE(std::filesystem::exists(dir / "never.ptx"));
    }
    // The same UVs outside the image are read with a wrap mode.
    ImageBakeOptions wrapped;
    wrapped.image = dir / "ok.png";
    wrapped.wrap = WrapMode::Periodic;
    EXPECT_TRUE(bake(outside, wrapped, dir / "wrapped.ptx").ok);
}

TEST(ImageBake, PtexFacesBeyondWhatAFileHoldsAreRefused) {
    PolyMesh mesh;  // counts alone: the limit is checked before the corner lists
    mesh.faceVertCounts = {4, 0x40000000, 0x40000000};
    EXPECT_EQ(ptexFaceLimitProblem(mesh, Ptex::mt_quad),
              "face 2 takes the Ptex faces past 2147483647, the most a file holds");
    mesh.faceVertCounts = {4, 0x40000000, 0x3ffffffe};
    EXPECT_EQ(ptexFaceLimitProblem(mesh, Ptex::mt_quad), "");
}
