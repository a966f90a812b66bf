// ptex-info as a program: the atlas and single-face PNGs (read back with libpng), its errors,
// damaged faces and metadata, and the memory an atlas of a large file takes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ptex_test_files.h"
#include "tool_run.h"

using vez::test::constantFace;
using vez::test::patternFace;
using vez::test::TestFace;

namespace {

const std::string Dir = std::string(VEZ_BINARY_DIR) + "/tests/tools/";
const std::string Tool = std::string(VEZ_BINARY_DIR) + "/tools/ptex-info";

struct ToolRun {
    // Stays -1 when the program could not be started or waited for, or was ended by a signal, so
    // neither can be mistaken for an exit status of 0 or 1.
    int status = -1;
    std::string out, err;
    // In KiB, the unit in which Linux fills ru_maxrss.
    long peakKiB = 0;
    int errLines() const {
        int n = 0;
        // Counts line ends, so a last line without a newline is not counted.
        for (char c : err) n += c == '\n';
        return n;
    }
};

// Runs ptex-info with `args`; its peak resident memory comes from the kernel's account of it.
ToolRun run(const std::vector<std::string>& args) {
    const std::string outPath = Dir + "ptex_info_test.out", errPath = Dir + "ptex_info_test.err";
    ToolRun r;
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(Tool.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(Tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKiB = usage.ru_maxrss;
    r.out = vez::test::readFileText(outPath);
    r.err = vez::test::readFileText(errPath);
    return r;
}

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::vector<int> at(int x, int y) const {
        // A pixel outside the image is an empty list, which differs from every colour, so a
        // picture that is too small or was not read fails a comparison with a colour instead of
        // reading past the buffer.
        if (x < 0 || y < 0 || x >= width || y >= height) return {};
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

Png readPng(const std::string& path) {
    Png img;
    png_image image{};
    // libpng's simplified API requires the caller to zero the structure and set the version before
    // the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
    // The format must be chosen before PNG_IMAGE_SIZE, which computes the buffer size from it.
    // libpng converts whatever the file holds to 8-bit RGB, three bytes a pixel, as at() expects.
    image.format = PNG_FORMAT_RGB;
    img.rgb.resize(PNG_IMAGE_SIZE(image));
    // A picture that breaks off half-way is returned as an empty one, so no partly filled buffer
    // is compared. The row stride of 0 means rows without padding.
    if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) return Png{};
    img.width = int(image.width);
    img.height = int(image.height);
    return img;
}

std::vector<int> rgb(int r, int g, int b) {
    return {r, g, b};
}

float u8(int v) {
    // Gives v back exactly once the writer has stored it as uint8.
    return float(v) / 255.0f;
}

// An atlas read back: tile i's pixel (x, y), counted inside its one-pixel frame.
struct Atlas {
    Png png;
    int columns, tile;
    std::vector<int> at(int i, int x, int y) const {
        // A frame on both sides makes the pitch tile + 2. With 3 columns of 64-pixel tiles, pixel
        // (2, 32) of tile 4 is in column 1 of row 1, at (66 + 1 + 2, 66 + 1 + 32) = (69, 99) of
        // the image.
        const int pitch = tile + 2;
        return png.at((i % columns) * pitch + 1 + x, (i / columns) * pitch + 1 + y);
    }
    // Column -1 is the left edge of the frame, sampled half-way down, away from the corners.
    std::vector<int> frame(int i) const { return at(i, -1, tile / 2); }
};

// A pixel an image must have: in tile `tile` of an atlas, or at (x, y) of a face's picture.
struct Pixel {
    // The picture of a single face has no tiles; the overload for Png ignores the field and the
    // tests pass 0.
    int tile, x, y;
    std::vector<int> rgb;
    const char* what;
};

void expectPixels(const Atlas& a, const std::vector<Pixel>& pixels) {
    for (const Pixel& p : pixels)
        EXPECT_EQ(a.at(p.tile, p.x, p.y), p.rgb)
            << p.what << ": tile " << p.tile << " at (" << p.x << ", " << p.y << ")";
}

void expectPixels(const Png& png, const std::vector<Pixel>& pixels) {
    for (const Pixel& p : pixels)
        EXPECT_EQ(png.at(p.x, p.y), p.rgb) << p.what << ": (" << p.x << ", " << p.y << ")";
}

// uint8 RGB quads: constant red, a constant sub-face, a gradient (red along u, green along v,
// 32 a texel), a 16x4 face white left and black right, a 128x128 face red left and blue right.
std::string quadFile() {
    const std::string path = Dir + "info_quads.ptx";
    std::vector<TestFace> faces;
    faces.push_back(constantFace(Ptex::Res(2, 2), {1, 0, 0}));
    faces.push_back(constantFace(Ptex::Res(5, 5), {0, u8(128), 1}, true));
    faces.push_back(patternFace(Ptex::Res(3, 3), 3, [](int u, int v) {
        return std::vector<float>{u8(32 * u), u8(32 * v), 0};
    }));
    faces.push_back(patternFace(Ptex::Res(4, 2), 3, [](int u, int) {
        return u < 8 ? std::vector<float>{1, 1, 1} : std::vector<float>{0, 0, 0};
    }));
    faces.push_back(patternFace(Ptex::Res(7, 7), 3, [](int u, int) {
        return u < 64 ? std::vector<float>{1, 0, 0} : std::vector<float>{0, 0, 1};
    }));
    EXPECT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, faces), "");
    return path;
}

TEST(PtexInfoAtlas, QuadFacesFillTheirTilesTheRightWayUp) {
    const std::string png = Dir + "info_quads.png";
    const ToolRun r = run({quadFile(), "--atlas", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Atlas a{readPng(png), 3, 64};
    // Five faces: three columns, two rows of 64-pixel tiles in one-pixel frames.
    ASSERT_EQ(a.png.width, 3 * 66);
    ASSERT_EQ(a.png.height, 2 * 66);
    // Image rows run downwards while v runs upwards, so pixel (20, 52) of tile 2 is texel u = 20 /
    // 8 = 2, v = (63 - 52) / 8 = 1, which the gradient colours (64, 32, 0).
    expectPixels(a, {
                        {0, 32, 32, rgb(255, 0, 0), "constant face, centre"},
                        {0, 0, 0, rgb(255, 0, 0), "constant face, corner"},
                        {0, 63, 63, rgb(255, 0, 0), "constant face, corner"},
                        {1, 32, 32, rgb(0, 128, 255), "constant sub-face"},
                        // 8 pixels a texel, u to the right, v upwards
                        {2, 4, 60, rgb(0, 0, 0), "gradient texel (0, 0)"},
                        {2, 60, 60, rgb(224, 0, 0), "gradient texel (7, 0)"},
                        {2, 4, 4, rgb(0, 224, 0), "gradient texel (0, 7)"},
                        {2, 20, 52, rgb(64, 32, 0), "gradient texel (2, 1)"},
                        {3, 10, 2, rgb(255, 255, 255), "16x4 face, left"},
                        {3, 54, 61, rgb(0, 0, 0), "16x4 face, right"},
                        {4, 2, 32, rgb(255, 0, 0), "128x128 face, left"},
                        {4, 61, 32, rgb(0, 0, 255), "128x128 face, right"},
                    });
    // Frames: the same for ordinary faces, another colour for the sub-face; the empty sixth
    // cell is background.
    const std::vector<int> frame = a.frame(0);
    EXPECT_EQ(a.frame(2), frame);
    // With a pitch of 66, (0, 0) and (65, 65) are opposite corners of the first tile's frame,
    // which shows that the frame goes round the whole tile.
    EXPECT_EQ(a.png.at(0, 0), frame);
    EXPECT_EQ(a.png.at(65, 65), frame);
    EXPECT_NE(a.frame(1), frame);
    // The sub-face's frame must also differ from the face itself, or it could not be told from a
    // tile without a frame.
    EXPECT_NE(a.frame(1), rgb(0, 128, 255));
    const std::vector<int> empty = a.at(5, 32, 32);
    EXPECT_NE(empty, frame);
    // The cell without a face has no frame either: its edge has the same colour as its middle.
    EXPECT_EQ(a.frame(5), empty);
}

// Faces larger than their tile are averaged down, by their own rows and columns: each face is
// red on the left half of u, green on the lower half of v, so every corner of its tile has its
// own colour. At tile 16 the 64x16 and 16x64 faces shrink along one side; at tile 12 (not a
// level's size) all three shrink along both.
TEST(PtexInfoAtlas, FacesLargerThanTheirTileAreShrunkTheRightWayUp) {
    const std::string path = Dir + "info_shrunk.ptx", png = Dir + "info_shrunk.png";
    std::vector<TestFace> faces;
    for (const Ptex::Res res : {Ptex::Res(6, 4), Ptex::Res(4, 6), Ptex::Res(5, 5)}) {
        faces.push_back(patternFace(res, 3, [res](int u, int v) {
            return std::vector<float>{u < res.u() / 2 ? 1.0f : 0, v < res.v() / 2 ? 1.0f : 0, 0};
        }));
    }
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, faces), "");
    for (const int tile : {16, 12}) {
        SCOPED_TRACE("--tile " + std::to_string(tile));
        const ToolRun r = run({path, "--atlas", png, "--tile", std::to_string(tile)});
        ASSERT_EQ(r.status, 0) << r.err;
        const Atlas a{readPng(png), 2, tile};  // two columns, two rows
        ASSERT_EQ(a.png.width, 2 * (tile + 2));
        ASSERT_EQ(a.png.height, 2 * (tile + 2));
        const int last = tile - 2;
        for (int face = 0; face < 3; ++face) {
            expectPixels(a, {{face, 1, 1, rgb(255, 0, 0), "u low, v high: top left"},
                             {face, last, 1, rgb(0, 0, 0), "u high, v high: top right"},
                             {face, 1, last, rgb(255, 255, 0), "u low, v low: bottom left"},
                             {face, last, last, rgb(0, 255, 0), "u high, v low: bottom right"}});
        }
    }
}

TEST(PtexInfoAtlas, RangeColumnsLabelsAndTileSize) {
    const std::string file = quadFile(), png = Dir + "info_range.png";
    // Both ends of the range are included. Tiles count from the start of the range, so tile 0
    // holds face 2 and tile 1 face 3.
    ToolRun r = run({file, "--atlas", png, "--faces", "2-3", "--columns", "1", "--tile", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    Atlas a{readPng(png), 1, 16};
    ASSERT_EQ(a.png.width, 18);
    ASSERT_EQ(a.png.height, 2 * 18);
    // Eight texels over 16 pixels make two pixels a texel, so pixel (15, 15), the bottom right
    // corner, is texel (7, 0).
    expectPixels(a, {{0, 15, 15, rgb(224, 0, 0), "face 2, shrunk 2:1"},
                     {1, 2, 8, rgb(255, 255, 255), "face 3"}});

    // A single id is a range of one face. --columns and --tile are left out, so this run shows the
    // defaults again: one column and a 64-pixel tile.
    r = run({file, "--atlas", png, "--faces", "2", "--labels"});
    ASSERT_EQ(r.status, 0) << r.err;
    a = Atlas{readPng(png), 1, 64};
    ASSERT_EQ(a.png.width, 66);
    // "2" in white on a black box in the top-left corner: the glyph's top row is full, its
    // second row has only the right column.
    expectPixels(a, {{0, 0, 0, rgb(0, 0, 0), "label box"},
                     {0, 1, 1, rgb(255, 255, 255), "glyph row 0"},
                     {0, 3, 1, rgb(255, 255, 255), "glyph row 0"},
                     {0, 1, 2, rgb(0, 0, 0), "glyph row 1, left"},
                     {0, 3, 2, rgb(255, 255, 255), "glyph row 1, right"},
                     {0, 20, 20, rgb(64, 160, 0), "the face past the label"}});
}

// A triangle file: a constant face, and an 8x8 face whose upright texel triangles are 50 and
// whose inverted ones are 200 (grey).
TEST(PtexInfoAtlas, TriangleFacesAreTheLowerLeftHalfOfTheirTiles) {
    const std::string path = Dir + "info_triangles.ptx", png = Dir + "info_triangles.png";
    std::vector<TestFace> faces;
    faces.push_back(constantFace(Ptex::Res(3, 3), {u8(90)}));
    faces.push_back(patternFace(Ptex::Res(3, 3), 1, [](int u, int v) {
        return std::vector<float>{u8(u + v <= 7 ? 50 : 200)};
    }));
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_triangle, Ptex::dt_uint8, 1, -1, faces), "");
    ToolRun r = run({path, "--atlas", png});
    ASSERT_EQ(r.status, 0) << r.err;
    const Atlas a{readPng(png), 2, 64};
    ASSERT_EQ(a.png.width, 2 * 66);
    const std::vector<int> background = a.at(0, 50, 10);
    EXPECT_NE(background, rgb(90, 90, 90));
    // Each 8x8-pixel cell: the upright triangle lower left, the inverted one upper right.
    expectPixels(a, {{0, 10, 50, rgb(90, 90, 90), "constant face"},
                     {0, 31, 31, rgb(90, 90, 90), "constant face, on the diagonal"},
                     {0, 32, 31, background, "right of the diagonal"},
                     {1, 2, 61, rgb(50, 50, 50), "upright texel of cell (0, 0)"},
                     {1, 6, 57, rgb(200, 200, 200), "inverted texel of cell (0, 0)"},
                     {1, 26, 37, rgb(50, 50, 50), "upright texel of cell (3, 3)"},
                     {1, 30, 33, rgb(200, 200, 200), "inverted texel of cell (3, 3)"},
                     {1, 40, 10, background, "outside the triangle"}});

    // One triangle face alone is enlarged four times, so that both halves of a cell show.
    r = run({path, "--face", "1", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    const Png face = readPng(png);
    ASSERT_EQ(face.width, 32);
    ASSERT_EQ(face.height, 32);
    expectPixels(face, {{0, 0, 31, rgb(50, 50, 50), "upright texel of cell (0, 0)"},
                        {0, 3, 28, rgb(200, 200, 200), "inverted texel of cell (0, 0)"}});
}

// A triangle file whose one face is 8x2 (grey 30 u + 15 v): our writer refuses such a face,
// so a quad file is written and its header's mesh type changed. The reader returns it as it
// is stored, and it is drawn as its grid of slots, filling the tile.
TEST(PtexInfoAtlas, ATriangleFaceOfUnequalSidesIsDrawnAsStored) {
    const std::string path = Dir + "info_uneven_triangle.ptx", out = Dir + "info_uneven/";
    const std::vector<TestFace> faces = {patternFace(
        Ptex::Res(3, 1), 1, [](int u, int v) { return std::vector<float>{u8(30 * u + 15 * v)}; })};
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, faces), "");
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(8);  // the mesh type: 0 for triangles
        f.write("\0", 1);
        ASSERT_TRUE(f.good());
    }
    vez::test::makeEmptyFolder(out);

    ToolRun r = run({path, "--atlas", out + "atlas.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Atlas a{readPng(out + "atlas.png"), 1, 64};
    ASSERT_EQ(a.png.width, 66);
    // 8 pixels a texel along u, 32 along v.
    expectPixels(a, {{0, 4, 60, rgb(0, 0, 0), "texel (0, 0)"},
                     {0, 20, 40, rgb(60, 60, 60), "texel (2, 0)"},
                     {0, 60, 4, rgb(225, 225, 225), "texel (7, 1)"},
                     {0, 4, 4, rgb(15, 15, 15), "texel (0, 1)"}});

    r = run({path, "--face", "0", "--png", out + "face.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Png face = readPng(out + "face.png");
    ASSERT_EQ(face.width, 32);
    ASSERT_EQ(face.height, 8);
    expectPixels(face, {{0, 0, 7, rgb(0, 0, 0), "texel (0, 0)"},
                        {0, 31, 0, rgb(225, 225, 225), "texel (7, 1)"}});
    EXPECT_EQ(vez::test::namesIn(out), (std::vector<std::string>{"atlas.png", "face.png"}));
}

// Under an address-space limit, a face too large to hold fails the tool with one line, and
// the staging folder beside the output goes with it.
TEST(PtexInfoFace, AFaceTooLargeForTheMemoryFailsWithOneLineAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under the limit";
#endif
    const std::string path = Dir + "info_large_face.ptx", out = Dir + "info_large/";
    {
        // One 4096x4096 uint8 face, 16 MB as read.
        Ptex::String error;
        PtexWriter* w =
            PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error, false);
        ASSERT_TRUE(w) << error;
        std::vector<uint8_t> texels(size_t(4096) * 4096);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i % 4096 / 16);
        w->writeFace(0, Ptex::FaceInfo(Ptex::Res(12, 12)), texels.data());
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
    }
    vez::test::makeEmptyFolder(out);
    const std::string args =
        path + " --face 0 --png " + out + "face.png";  // 16 MB texels, under 20 MB in all
    const vez::test::RunResult r = vez::test::runTool("ptex-info", args, "ulimit -v 20000; exec");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(vez::test::oneErrorLine(r, "ptex-info")) << r.output;
    EXPECT_EQ(vez::test::namesIn(out), std::vector<std::string>{});
}

// Half RGBA: constant grey 0.25, a transparent constant face, and a 4x4 face opaque blue on
// the left and transparent on the right.
TEST(PtexInfoAtlas, HalfDataIsExposedAndAlphaShowsACheckerboard) {
    const std::string path = Dir + "info_half.ptx", png = Dir + "info_half.png";
    std::vector<TestFace> faces;
    faces.push_back(constantFace(Ptex::Res(2, 2), {0.25f, 0.25f, 0.25f, 1}));
    faces.push_back(constantFace(Ptex::Res(2, 2), {1, 0, 0, 0}));
    faces.push_back(patternFace(Ptex::Res(2, 2), 4, [](int u, int) {
        return u < 2 ? std::vector<float>{0, 0, 1, 1} : std::vector<float>{0, 1, 0, 0};
    }));
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_half, 4, 3, faces), "");
    ToolRun r = run({path, "--atlas", png});
    ASSERT_EQ(r.status, 0) << r.err;
    Atlas a{readPng(png), 2, 64};
    ASSERT_EQ(a.png.width, 2 * 66);
    // The checkerboard: 8-pixel squares of light and darker grey.
    expectPixels(a, {{0, 32, 32, rgb(137, 137, 137), "sRGB of 0.25"},
                     {1, 4, 4, rgb(204, 204, 204), "transparent: light square"},
                     {1, 12, 4, rgb(153, 153, 153), "transparent: dark square"},
                     {1, 12, 12, rgb(204, 204, 204), "transparent: light square"},
                     {2, 8, 32, rgb(0, 0, 255), "opaque blue"},
                     {2, 52, 36, rgb(204, 204, 204), "transparent green: light square"},
                     {2, 60, 36, rgb(153, 153, 153), "transparent green: dark square"}});

    r = run({path, "--atlas", png, "--exposure", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    a.png = readPng(png);
    expectPixels(a, {{0, 32, 32, rgb(188, 188, 188), "sRGB of 0.5"}});
}

// "-" is standard output for both pictures; nothing named "-" is left behind.
TEST(PtexInfoAtlas, ADashWritesThePictureToStandardOutput) {
    const std::string file = quadFile(), png = Dir + "info_stdout.png";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{file, "--atlas", "-"}, {file, "--face", "2", "--png", "-"}}) {
        SCOPED_TRACE(args[1]);
        const vez::test::SplitRun r = vez::test::runSplit("ptex-info", args, Dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        vez::test::writeFileText(png, r.out);
        const Png img = readPng(png);
        if (args[1] == "--atlas") {
            EXPECT_EQ(img.width, 3 * 66);
            EXPECT_EQ(img.height, 2 * 66);
            EXPECT_EQ(Atlas({img, 3, 64}).at(4, 2, 32), rgb(255, 0, 0));
        } else {
            EXPECT_EQ(img.width, 8);
            EXPECT_EQ(img.at(7, 7), rgb(224, 0, 0));
        }
        EXPECT_FALSE(std::filesystem::exists(Dir + "-"));
    }
}

TEST(PtexInfoFace, OneFaceAtItsStoredResolutionOrALevel) {
    const std::string file = quadFile(), png = Dir + "info_face.png";
    ToolRun r = run({file, "--face", "2", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    Png img = readPng(png);
    // A quad face is written at one pixel a texel, without a frame, and v still runs upwards:
    // image row 4 is v = 7 - 4 = 3.
    ASSERT_EQ(img.width, 8);
    ASSERT_EQ(img.height, 8);
    expectPixels(img, {{0, 7, 7, rgb(224, 0, 0), "texel (7, 0)"},
                       {0, 0, 0, rgb(0, 224, 0), "texel (0, 7)"},
                       {0, 2, 4, rgb(64, 96, 0), "texel (2, 3)"}});

    // Level 1: 4x4, each texel the floor of the average of four (red 64i + 16).
    r = run({file, "--face", "2", "--png", png, "--level", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    img = readPng(png);
    ASSERT_EQ(img.width, 4);
    // Texel (3, 0) of level 1 covers u 6 and 7 and v 0 and 1, so red is (192 + 224) / 2 = 208 and
    // green (0 + 32) / 2 = 16.
    expectPixels(img, {{0, 3, 3, rgb(208, 16, 0), "level 1 texel (3, 0)"}});

    // The single picture keeps the 16x4 shape, unlike the atlas, which stretches the face over a
    // square tile.
    r = run({file, "--face", "3", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    img = readPng(png);
    EXPECT_EQ(img.width, 16);
    EXPECT_EQ(img.height, 4);

    // 5 is the last level of a 32x32 face, as 32 >> 5 = 1. The face is constant, so its one colour
    // holds at every level.
    r = run({file, "--face", "1", "--png", png, "--level", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    img = readPng(png);
    ASSERT_EQ(img.width, 1);
    expectPixels(img, {{0, 0, 0, rgb(0, 128, 255), "constant 32x32 face at level 5"}});
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // FILE is the quad file unless the first argument is one
    const char* text;               // what the one line says
};

// An empty fixture, there to carry the parameter to TEST_P.
class PtexInfoErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PtexInfoErrors, OneLineAndExitStatusOne) {
    const ErrorCase& c = GetParam();
    // Static, so the file is written once in a process and not again for each case.
    static const std::string file = quadFile();
    std::vector<std::string> args;
    // The case table uses the placeholders FILE and OUT, which are replaced here wherever they
    // appear; other arguments pass unchanged. In "output_is_the_input" both places thus become the
    // same path.
    for (const std::string& a : c.args)
        args.push_back(a == "FILE" ? file : a == "OUT" ? Dir + "info_error.png" : a);
    const ToolRun r = run(args);
    // Exactly 1: a crash gives -1 and a tool that cannot be started 127, so neither passes as a
    // reported error.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.errLines(), 1) << r.err;
    // rfind with position 0 tries a match at the start alone, so this asks whether the line begins
    // with the tool's name.
    EXPECT_EQ(r.err.rfind("ptex-info: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << "wanted \"" << c.text << "\" in\n" << r.err;
    // Arguments are checked before anything is listed. A range past the end, for example, must not
    // leave half a report on standard output.
    EXPECT_EQ(r.out, "");
}

// Built before main runs. It uses Dir and so has to stay below it, as the constants of one source
// file are initialised from top to bottom. An old FIFO is removed first, because mkfifo refuses an
// existing name.
const std::string Fifo = [] {
    const std::string p = Dir + "info_fifo.ptx";
    unlink(p.c_str());
    mkfifo(p.c_str(), 0644);
    return p;
}();

// Two bytes are too few for a Ptex header, so the reader fails on the length before it can judge
// the contents.
const std::string ShortFile = [] {
    const std::string p = Dir + "info_short.ptx";
    std::ofstream(p, std::ios::binary) << "Pt";
    return p;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, PtexInfoErrors,
    ::testing::Values(
        ErrorCase{"tile_zero", {"FILE", "--atlas", "OUT", "--tile", "0"}, "--tile"},
        ErrorCase{"tile_large", {"FILE", "--atlas", "OUT", "--tile", "5000"}, "--tile"},
        ErrorCase{"tile_without_atlas", {"FILE", "--tile", "8"}, "--tile requires --atlas"},
        ErrorCase{"columns_zero", {"FILE", "--atlas", "OUT", "--columns", "0"}, "--columns"},
        ErrorCase{"range_reversed", {"FILE", "--atlas", "OUT", "--faces", "3-1"}, "--faces 3-1"},
        ErrorCase{"range_past_the_end",
                  {"FILE", "--atlas", "OUT", "--faces", "2-9"},
                  "--faces 2-9: the file has 5 faces (ids 0 to 4)"},
        ErrorCase{"listed_range_past_the_end", {"FILE", "--faces", "7"}, "the file has 5 faces"},
        ErrorCase{"face_id", {"FILE", "--face", "5", "--png", "OUT"}, "--face 5: the file has 5"},
        ErrorCase{"face_negative", {"FILE", "--face", "-1", "--png", "OUT"}, "--face"},
        ErrorCase{"level",
                  {"FILE", "--face", "2", "--png", "OUT", "--level", "4"},
                  "--level 4: face 2 is 8x8, its levels are 0 to 3"},
        ErrorCase{"face_without_png", {"FILE", "--face", "2"}, "--face requires --png"},
        ErrorCase{"level_without_face", {"FILE", "--level", "1"}, "--level requires --face"},
        ErrorCase{"exposure_nan", {"FILE", "--atlas", "OUT", "--exposure", "nan"}, "--exposure"},
        ErrorCase{"atlas_and_face",
                  {"FILE", "--atlas", "OUT", "--face", "1", "--png", "OUT"},
                  "excludes"},
        ErrorCase{"output_is_the_input", {"FILE", "--atlas", "FILE"}, "would replace"},
        ErrorCase{"atlas_of_two_files",
                  {"FILE", "FILE", "--atlas", "OUT"},
                  "ptex-info: --atlas: draws the faces of one file"},
        ErrorCase{"check_and_faces", {"FILE", "--check", "--faces"}, "excludes"},
        ErrorCase{"json_and_face", {"FILE", "--json", "--face", "1", "--png", "OUT"}, "excludes"},
        ErrorCase{"atlas_of_another_format",
                  {"FILE", "--atlas", "info.jpg"},
                  "ptex-info: info.jpg: cannot write a .jpg file, only PNG (a name ending in "
                  ".png)"},
        ErrorCase{"face_of_another_format",
                  {"FILE", "--face", "1", "--png", "face.tiff"},
                  "face.tiff: cannot write a .tiff file, only PNG"},
        ErrorCase{
            "output_folder_missing",
            {"FILE", "--atlas", "/nonexistent/info.png"},
            "/nonexistent/info.png: cannot make a file in /nonexistent: No such file or directory"},
        ErrorCase{"missing_file", {"/nonexistent/info.ptx"}, "No such file or directory"},
        ErrorCase{"directory", {"/tmp", "--atlas", "OUT"}, "/tmp: is a directory"},
        ErrorCase{"fifo", {Fifo}, "not a regular file"},
        ErrorCase{"not_ptex", {std::string(VEZ_TEST_DATA) + "/ptex/README.md"}, "Not a ptex"},
        // Shorter than a header: the reader's own message about it is not printed.
        ErrorCase{"short_file", {ShortFile}, "Not a ptex file"},
        ErrorCase{"short_file_atlas", {ShortFile, "--atlas", "OUT"}, "Not a ptex file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Twelve 8x8 faces, face f grey 10 f + 5 below and 10 f + 10 above, without reduced levels.
std::string greyFaces(const std::string& name, int n) {
    const std::string path = Dir + name;
    std::vector<TestFace> faces;
    for (int f = 0; f < n; ++f)
        faces.push_back(patternFace(Ptex::Res(3, 3), 1, [f](int, int v) {
            return std::vector<float>{u8((10 * f + (v < 4 ? 5 : 10)) % 256)};
        }));
    EXPECT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, faces, false),
              "");
    return path;
}

TEST(PtexInfoDamage, ADamagedFaceIsDrawnAsZerosAndNamedTheRestIsDrawn) {
    const std::string path = greyFaces("info_damaged.ptx", 12), png = Dir + "info_damaged.png";
    ASSERT_TRUE(vez::test::damageSection(path, "level 0 block 5"));
    const ToolRun r = run({path, "--atlas", png});
    EXPECT_EQ(r.status, 1);
    // Ours only: the library's messages are kept by the tool.
    EXPECT_EQ(r.err,
              "ptex-info: " + path + ": 1 face unreadable, drawn as zeros in red frames (5)\n");
    const Atlas a{readPng(png), 4, 64};
    ASSERT_EQ(a.png.width, 4 * 66);
    expectPixels(a, {{4, 32, 48, rgb(45, 45, 45), "the face before"},
                     {5, 32, 48, rgb(0, 0, 0), "the damaged face"},
                     {6, 32, 48, rgb(65, 65, 65), "the face after"},
                     {11, 32, 16, rgb(120, 120, 120), "the last face"}});
    EXPECT_NE(a.frame(5), a.frame(4));
    EXPECT_EQ(a.frame(6), a.frame(4));
}

TEST(PtexInfoDamage, EveryFaceDamagedGivesAFewLinesNotOnePerFace) {
    const std::string path = greyFaces("info_all_damaged.ptx", 300);
    const std::string png = Dir + "info_all_damaged.png";
    ASSERT_TRUE(vez::test::damageSection(path, "level 0 headers"));
    const ToolRun r = run({path, "--atlas", png, "--tile", "4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ptex-info: " + path +
                         ": 33 faces unreadable, drawn as zeros in red frames (0, 1, 2, 3, 4, 5, "
                         "6, 7, ...)\n"
                         "ptex-info: " +
                         path +
                         ": 267 faces not read after 33 unreadable ones (33, 34, 35, 36, 37, 38, "
                         "39, 40, ...)\n");
    EXPECT_EQ(readPng(png).width, 18 * 6);
}

// A file of one constant face and the metadata `writeMeta` writes.
template <class F>
std::string metadataFile(const std::string& name, F writeMeta) {
    const std::string path = Dir + name;
    Ptex::String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
    EXPECT_TRUE(w) << error;
    // Without a writer there is nothing to fill. The path is returned all the same, and the failed
    // EXPECT above has already marked the test as failed.
    if (!w) return path;
    const uint8_t grey = 7;
    // Res(0, 0) is a single texel, the smallest face there is, so the file is mostly metadata.
    w->writeConstantFace(0, Ptex::FaceInfo(Ptex::Res(0, 0)), &grey);
    // Metadata has to be handed over before close(), which finishes the file. release() then frees
    // the writer and comes last, whether or not close() succeeded.
    writeMeta(*w);
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
    return path;
}

TEST(PtexInfoDamage, UnreadableMetadataIsCountedAndTheFileFails) {
    const std::string path = metadataFile("info_metadata.ptx", [](PtexWriter& w) {
        const std::vector<int32_t> big(300, 42);  // 1200 bytes: stored apart from the others
        for (int k = 0; k < 1000; ++k)
            w.writeMeta(("key" + std::to_string(k)).c_str(), big.data(), int(big.size()));
    });
    ToolRun r = run({path});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(vez::test::damageSection(path, "large metadata data"));
    r = run({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ptex-info: " + path +
                         ": 16 metadata values unreadable (\"key0\", \"key1\", \"key2\", "
                         "\"key3\", ...)\n"
                         "ptex-info: " +
                         path + ": 984 more metadata values not read after 16 unreadable ones\n");
    EXPECT_NE(r.out.find("key999               int32  (not read)"), std::string::npos);
}

// A metadata block that does not inflate leaves no key to count: the file still fails, in one
// line that carries the reader's message.
TEST(PtexInfoDamage, AnUnreadableMetadataBlockFailsTheFile) {
    const std::string path = metadataFile("info_small_metadata.ptx", [](PtexWriter& w) {
        w.writeMeta("author", "someone");
        w.writeMeta("weights", std::vector<float>(20, 0.5f).data(), 20);
    });
    ToolRun r = run({path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("metadata:      2 keys"), std::string::npos) << r.out;
    ASSERT_TRUE(vez::test::damageSection(path, "small metadata"));
    r = run({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("metadata:      0 keys"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "ptex-info: " + path +
                         ": metadata unreadable (PtexReader error: unzip failed, file corrupt)\n");
}

// 100 000 faces of 4x4 texels; an atlas of 40 000 of them is 6800x6800 pixels (139 MB as RGB),
// of which ptex-info holds one row of tiles (0.7 MB). The reader's share is small here.
TEST(PtexInfoMemory, AnAtlasOfManyFacesHoldsOneRowOfTiles) {
    const std::string path = Dir + "info_many.ptx", png = Dir + "info_many.png";
    std::vector<TestFace> faces;
    for (int f = 0; f < 100000; ++f)
        faces.push_back(patternFace(Ptex::Res(2, 2), 3, [f](int u, int) {
            return std::vector<float>{u8(f % 251), u8(u * 60), u8(f / 1000)};
        }));
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, faces), "");
    faces.clear();
    const ToolRun r = run({path, "--atlas", png, "--faces", "30000-69999", "--tile", "32"});
    ASSERT_EQ(r.status, 0) << r.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(r.peakKiB, 100 * 1024);  // the sanitizers' own memory would swamp the figure
#endif
    const Atlas a{readPng(png), 200, 32};
    ASSERT_EQ(a.png.width, 200 * 34);
    ASSERT_EQ(a.png.height, 200 * 34);
    const int f = 30000 + 200 * 199 + 7;
    expectPixels(a, {{f - 30000, 2, 16, rgb(f % 251, 0, f / 1000), "a face of the last row"}});

    const ToolRun big = run({path, "--atlas", png, "--tile", "1024"});
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.err.find("more than 65535 on a side"), std::string::npos) << big.err;
}

}  // namespace
