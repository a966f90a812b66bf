// Quad filters on small files written by our writer: footprints across edges, corners of
// several valences, subfaces, resolution changes, border modes, lerp, rotation, and the eval
// contract. Texel values follow a formula, so each expected value was worked out by hand.

#include <gtest/gtest.h>

#include <Ptexture.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Resolution and connectivity of one face. adj[e] is the face across edge e, or -1 at the border,
// and edges[e] is the edge of that neighbour that meets this one. Edges are numbered bottom 0,
// right 1, top 2, left 3.
struct FaceSpec {
    int ulog2, vlog2;
    int adj[4];
    int edges[4];
    bool subface;
};

// Value of channel c of texel (i, j) of face f with su texels per row.
using TexelFn = std::function<float(int f, int i, int j, int su, int sv, int c)>;

// Everything writeFile needs. The defaults describe a one-channel float file with clamped borders;
// faces and texel have to be set, since the writer calls texel for each value of each face.
struct FileSpec {
    std::vector<FaceSpec> faces;
    Ptex::DataType dt = Ptex::dt_float;
    int nchannels = 1;
    Ptex::BorderMode border = Ptex::m_clamp;
    Ptex::EdgeFilterMode edgeMode = Ptex::efm_none;
    TexelFn texel;
};

// The hundreds give the face and the rest the texel's row-major index: texel (1, 3) of face 2 with
// 8 texels per row is 225. This stays unambiguous while a face has at most 100 texels; the largest
// here has 64.
float byFace(int f, int i, int j, int su, int, int) {
    return float(100 * f + j * su + i);
}

// Writes the layout into the build directory and returns the path, also after a failure, so that
// the caller's open reports a problem too. A name should belong to one layout, because a second
// write goes to the same path.
std::string writeFile(const std::string& name, const FileSpec& layout) {
    std::string path = std::string(VEZ_BINARY_DIR) + "/filter_quad_" + name + ".ptx";
    Ptex::String error;
    // The -1 says that the file has no alpha channel.
    PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, layout.dt, layout.nchannels, -1,
                                     int(layout.faces.size()), error);
    if (!w) {
        ADD_FAILURE() << "writer: " << error;
        return path;
    }
    w->setBorderModes(layout.border, layout.border);
    w->setEdgeFilterMode(layout.edgeMode);
    int ds = Ptex::DataSize(layout.dt);
    for (size_t f = 0; f < layout.faces.size(); f++) {
        const FaceSpec& fs = layout.faces[f];
        int su = 1 << fs.ulog2, sv = 1 << fs.vlog2;
        std::vector<uint8_t> data(size_t(su) * sv * layout.nchannels * ds);
        for (int j = 0; j < sv; j++)
            for (int i = 0; i < su; i++)
                for (int c = 0; c < layout.nchannels; c++) {
                    float x = layout.texel(int(f), i, j, su, sv, c);
                    // The index counts values, not bytes, with the channels of a texel side by
                    // side: texel (1, 2), channel 1, of a 4-wide face with two channels is (2 * 4
                    // + 1) * 2 + 1 = 19.
                    size_t at = (size_t(j) * su + i) * layout.nchannels + c;
                    // Values are stored as they come, without scaling, so an integer layout has to
                    // supply numbers within its type's range. The default branch stores four-byte
                    // floats.
                    switch (layout.dt) {
                        case Ptex::dt_uint8:
                            data[at] = uint8_t(x);
                            break;
                        case Ptex::dt_uint16:
                            reinterpret_cast<uint16_t*>(data.data())[at] = uint16_t(x);
                            break;
                        default:
                            reinterpret_cast<float*>(data.data())[at] = x;
                            break;
                    }
                }
        // FaceInfo takes plain int arrays, and fs is const, hence the copies.
        int adj[4], edges[4];
        std::copy(fs.adj, fs.adj + 4, adj);
        std::copy(fs.edges, fs.edges + 4, edges);
        Ptex::FaceInfo info(Ptex::Res(int8_t(fs.ulog2), int8_t(fs.vlog2)), adj, edges, fs.subface);
        EXPECT_TRUE(w->writeFace(int(f), info, data.data())) << name << " face " << f;
    }
    // close() completes the file and reports write errors; release() then frees the writer, so it
    // has to come last.
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
    return path;
}

// A 4x4 face whose right edge meets the left edge of a 2x2 face, which makes a footprint across
// the edge change resolution. Face 0 holds 0 to 15 and face 1 holds 100 to 103, so a small share
// of the neighbour shows clearly in the result.
FileSpec pairSpec(Ptex::BorderMode border, Ptex::DataType dt = Ptex::dt_float) {
    FileSpec s;
    s.faces = {{2, 2, {-1, 1, -1, -1}, {0, 3, 0, 0}, false},
               {1, 1, {-1, -1, -1, 0}, {0, 0, 0, 1}, false}};
    s.border = border;
    s.dt = dt;
    s.texel = [](int f, int i, int j, int su, int, int) {
        return float((100 * f + j * su + i) % 256);
    };
    return s;
}

FileSpec k16Spec() {
    FileSpec s;
    s.faces = {{4, 4, {-1, -1, -1, -1}, {0, 0, 0, 0}, false}};
    // The values are quadratic in i, so kernels of different shape give different results, and
    // linear in j, so a v kernel centred at 0.5 contributes 3 * 7.5 = 22.5. The mean over the face
    // is 77.5 + 22.5 = 100, which the level-0 row expects to within rounding.
    s.texel = [](int, int i, int j, int, int, int) { return float(i * i + 3 * j); };
    return s;
}

// Three quads and a triangle stored as three subfaces.
FileSpec triSpec() {
    FileSpec s;
    // Faces 2, 3 and 4 are the subfaces. The top edge of face 1 touches both 2 and 3 but can name
    // one of them, 3, while both name face 1 back. The right edge of face 5 does the same with 2
    // and 4, naming 2. A change to one entry has to keep these pairs in step.
    s.faces = {
        {2, 2, {-1, 1, 5, -1}, {0, 3, 0, 0}, false}, {3, 2, {-1, -1, 3, 0}, {0, 0, 3, 1}, false},
        {2, 2, {1, 3, 4, 5}, {2, 2, 1, 1}, true},    {1, 1, {-1, 4, 2, 1}, {0, 2, 1, 2}, true},
        {2, 2, {5, 2, 3, -1}, {1, 2, 1, 0}, true},   {3, 3, {0, 2, -1, -1}, {2, 3, 0, 0}, false}};
    s.texel = byFace;
    return s;
}

// Five quads around one vertex (valence 5).
FileSpec fan5Spec() {
    FileSpec s;
    // The faces share the vertex at their (0, 0) corner. The bottom edge of face f meets the left
    // edge of the face before it, and its left edge the bottom edge of the face after it: face 2
    // has 1 below and 3 to the left.
    for (int f = 0; f < 5; f++)
        s.faces.push_back({3, 3, {(f + 4) % 5, -1, -1, (f + 1) % 5}, {3, 0, 0, 0}, false});
    s.texel = byFace;
    return s;
}

// A closed cube: valence 3 at every corner.
FileSpec cubeSpec() {
    FileSpec s;
    // No edge is open, so border folding plays no part, and the edge numbers differ from face to
    // face, so kernels that cross an edge also have to be turned.
    s.faces = {
        {2, 2, {5, 4, 3, 2}, {0, 0, 0, 0}, false}, {2, 2, {2, 3, 4, 5}, {2, 2, 2, 2}, false},
        {2, 2, {0, 3, 1, 5}, {3, 3, 0, 1}, false}, {2, 2, {0, 4, 1, 2}, {2, 3, 1, 1}, false},
        {2, 2, {0, 5, 1, 3}, {1, 3, 2, 1}, false}, {2, 2, {0, 2, 1, 4}, {0, 3, 3, 1}, false}};
    s.texel = byFace;
    return s;
}

// Two faces whose shared edge turns the frame by three quarters; channel 1 is a vector part.
FileSpec rotpairSpec(Ptex::EdgeFilterMode mode) {
    FileSpec s;
    // Face 0's right edge meets face 1's bottom edge, with the direction along it reversed: rows 0
    // and 1 of face 0 continue into texels 3 and 2 of face 1's bottom row.
    s.faces = {{2, 2, {-1, 1, -1, -1}, {0, 0, 0, 0}, false},
               {2, 2, {0, -1, -1, -1}, {1, 0, 0, 0}, false}};
    s.nchannels = 2;
    s.edgeMode = mode;
    // At u = 0.95, v = 0.3 the neighbour's share is 0.3 of the pair (102.3, 1.15). Without
    // rotation it adds (30.69, 0.345) to face 0's (4.06, 0.56). With tangent vectors the pair
    // first becomes (1.15, -102.3), which gives the expected (4.405, -30.13).
    s.texel = [](int f, int i, int j, int, int, int c) {
        return c == 0 ? float(100 * f + 4 * j + i) : 0.5f * i - j;
    };
    return s;
}

// A 3x3 grid of faces of mixed resolutions, uint16, three channels of ramps and a checker.
FileSpec grid9Spec() {
    FileSpec s;
    // Log2 resolutions, from 2x4 texels up to 512x256. None is 0, which the ramps need because
    // they divide by su - 1 and sv - 1.
    const int res[9][2] = {{8, 7}, {1, 2}, {3, 1}, {5, 4}, {9, 8}, {2, 4}, {6, 2}, {7, 4}, {2, 1}};
    const int adj[9][4] = {{3, 1, -1, -1}, {4, 2, -1, 0}, {5, -1, -1, 1},
                           {6, 4, 0, -1},  {7, 5, 1, 3},  {8, -1, 2, 4},
                           {-1, 7, 3, -1}, {-1, 8, 4, 6}, {-1, -1, 5, 7}};
    // Ids grow to the right and downwards, so face 3 lies below face 0. The edge list {2, 3, 0, 1}
    // pairs opposite sides, so the frames of neighbours are not turned.
    for (int f = 0; f < 9; f++)
        s.faces.push_back({res[f][0],
                           res[f][1],
                           {adj[f][0], adj[f][1], adj[f][2], adj[f][3]},
                           {2, 3, 0, 1},
                           false});
    s.dt = Ptex::dt_uint16;
    s.nchannels = 3;
    // Both ramps run from 0 to 65535 across a face whatever its resolution, so they jump back to 0
    // where the next face starts.
    s.texel = [](int, int i, int j, int su, int sv, int c) {
        if (c == 0) return float(uint16_t(i / float(su - 1) * 65535.f));
        if (c == 1) return float(uint16_t(j / float(sv - 1) * 65535.f));
        return float(((i ^ j) & 1) * 65535);
    };
    return s;
}

// Writes and opens a fixture on its first use and shares the texture between tests from then on.
// The map has no lock, so get() has to be called before a test starts its threads. The cache owns
// the texture; callers must not release it.
class QuadFiles {
public:
    static PtexTexture* get(const std::string& name) {
        static std::map<std::string, std::unique_ptr<PtexTexture, void (*)(PtexTexture*)>> cache;
        auto it = cache.find(name);
        if (it != cache.end()) return it->second.get();
        FileSpec layout;
        // A new fixture needs its own line here, since a name that matches none leaves the layout
        // without faces.
        if (name == "pair_clamp") layout = pairSpec(Ptex::m_clamp);
        if (name == "pair_black") layout = pairSpec(Ptex::m_black);
        if (name == "pair_u8") layout = pairSpec(Ptex::m_clamp, Ptex::dt_uint8);
        if (name == "k16") layout = k16Spec();
        if (name == "tri") layout = triSpec();
        if (name == "fan5") layout = fan5Spec();
        if (name == "cube") layout = cubeSpec();
        if (name == "rotpair_tanvec") layout = rotpairSpec(Ptex::efm_tanvec);
        if (name == "rotpair_none") layout = rotpairSpec(Ptex::efm_none);
        if (name == "grid9") layout = grid9Spec();
        std::string path = writeFile(name, layout);
        Ptex::String error;
        PtexTexture* tex = PtexTexture::open(path.c_str(), error);
        EXPECT_TRUE(tex) << name << ": " << error;
        // A failed open is cached as null, so callers check the pointer before using it.
        cache.emplace(name,
                      std::unique_ptr<PtexTexture, void (*)(PtexTexture*)>(tex, [](PtexTexture* t) {
                          if (t) t->release();
                      }));
        return tex;
    }
};

// Filters are given back through release() rather than delete. The tests declare them after a
// texture they own, so the filter goes first when the scope ends.
struct FilterDeleter {
    void operator()(PtexFilter* f) const {
        if (f) f->release();
    }
};
using FilterPtr = std::unique_ptr<PtexFilter, FilterDeleter>;

// One eval call and its expected result. The filter is an int so that rows can hold values outside
// the FilterType enum.
struct Footprint {
    const char* name;
    const char* file;
    int filter;
    bool lerp;
    float sharpness;
    bool noedgeblend;
    int face;
    // The two footprint vectors are combined by adding absolute values, then scaled by width and
    // widened by blur. P6 gets 0.3 + 0.1 = 0.4 in u and 0.2 + 0.1 = 0.3 in v; P7 gets 0.1 * 2 +
    // 0.1 = 0.3 in u.
    float u, v, uw1, vw1, uw2, vw2, width, blur;
    // The number of entries is also the number of channels requested. In P2, u = 0.95 puts 0.7 on
    // texel column 3 and 0.3 on the neighbour; the rows weigh 0.3 and 0.7. Face 0 gives 0.7 * (0.3
    // * 3 + 0.7 * 7) = 4.06, and the neighbour, where both rows fall on one coarse texel, gives
    // 0.3 * 100 = 30. Together that is 34.06, or 0.1335686 after the division by 255 in the uint8
    // row.
    std::vector<float> expected;
};

using F = PtexFilter;
// clang-format off
const Footprint kFootprints[] = {
    // Edges and a coarser neighbour; folds at the boundary in clamp and black modes.
    {"P1_box_into_coarser", "pair_clamp", F::f_box, 0, 0, 0, 0, .9f, .4f, .25f, 0, 0, .25f, 1, 0, {16.68f}},
    {"P2_bilinear_halved_rows", "pair_clamp", F::f_bilinear, 0, 0, 0, 0, .95f, .3f, 0, 0, 0, 0, 1, 0, {34.06f}},
    {"P3_noedgeblend", "pair_clamp", F::f_bilinear, 0, 0, 1, 0, .95f, .3f, 0, 0, 0, 0, 1, 0, {5.8f}},
    {"P4_clamp_fold", "pair_clamp", F::f_bilinear, 0, 0, 0, 0, .05f, .3f, 0, 0, 0, 0, 1, 0, {2.8f}},
    {"P4b_black_drops", "pair_black", F::f_bilinear, 0, 0, 0, 0, .05f, .3f, 0, 0, 0, 0, 1, 0, {1.96f}},
    {"P5_point", "pair_clamp", F::f_point, 0, 0, 0, 0, .95f, .3f, 0, 0, 0, 0, 1, 0, {7}},
    {"P6_box_parallelogram", "pair_clamp", F::f_box, 0, 0, 0, 0, .6f, .5f, .3f, .2f, -.1f, .1f, 1, 0, {7.875f}},
    {"P7_box_width_blur", "pair_clamp", F::f_box, 0, 0, 0, 0, .6f, .5f, .1f, 0, 0, .1f, 2, .1f, {7.833333f}},
    {"P8_box_small_face", "pair_clamp", F::f_box, 0, 0, 0, 1, .25f, .5f, .5f, 0, 0, .5f, 1, 0, {101}},
    {"P2_uint8", "pair_u8", F::f_bilinear, 0, 0, 0, 0, .95f, .3f, 0, 0, 0, 0, 1, 0, {0.1335686f}},
    // Kernel shapes, lerp and the wide-footprint paths on one face.
    {"k16_gaussian", "k16", F::f_gaussian, 0, 0, 0, 0, .37f, .5f, .1f, 0, 0, .1f, 1, 0, {52.51662f}},
    {"k16_bicubic", "k16", F::f_bicubic, 0, .5f, 0, 0, .37f, .5f, .1f, 0, 0, .1f, 1, 0, {52.26158f}},
    {"k16_bspline", "k16", F::f_bspline, 0, .9f, 0, 0, .37f, .5f, .1f, 0, 0, .1f, 1, 0, {52.70803f}},
    {"k16_catmullrom", "k16", F::f_catmullrom, 0, 0, 0, 0, .37f, .5f, .1f, 0, 0, .1f, 1, 0, {51.80963f}},
    {"k16_mitchell", "k16", F::f_mitchell, 0, 0, 0, 0, .37f, .5f, .1f, 0, 0, .1f, 1, 0, {52.11155f}},
    {"k16_bicubic_lerp", "k16", F::f_bicubic, 1, .5f, 0, 0, .37f, .5f, .1f, 0, 0, .1f, 1, 0, {52.51999f}},
    {"k16_wide_level2", "k16", F::f_bspline, 1, 0, 0, 0, .37f, .5f, .3f, 0, 0, .1f, 1, 0, {59.42604f}},
    {"k16_wide_level1", "k16", F::f_bspline, 1, 0, 0, 0, .37f, .5f, .7f, 0, 0, .1f, 1, 0, {88.6994f}},
    {"k16_wide_level0", "k16", F::f_bspline, 0, 0, 0, 0, .37f, .5f, 1.5f, 0, 0, .1f, 1, 0, {99.99999f}},
    {"k16_gaussian_fold", "k16", F::f_gaussian, 0, 0, 0, 0, .02f, .5f, .05f, 0, 0, .05f, 1, 0, {22.54896f}},
    // Subfaces: main to subfaces across a T-vertex, subface to main faces, T-vertex corners.
    {"tri_main_to_subfaces", "tri", F::f_bspline, 0, 0, 0, 1, .5f, .97f, .1f, 0, 0, .1f, 1, 0, {178.9474f}},
    {"tri_subface_corner", "tri", F::f_bspline, 0, 0, 0, 2, .1f, .2f, .2f, 0, 0, .2f, 1, 0, {260.2073f}},
    {"tri_tvertex_p1", "tri", F::f_bspline, 0, 0, 0, 2, .95f, .05f, .15f, 0, 0, .15f, 1, 0, {199.0152f}},
    {"tri_tvertex_p0", "tri", F::f_bilinear, 0, 0, 0, 3, .03f, .96f, 0, 0, 0, 0, 1, 0, {202.3584f}},
    {"tri_subface_local", "tri", F::f_box, 0, 0, 0, 3, .5f, .5f, .6f, 0, 0, .6f, 1, 0, {301.5f}},
    {"tri_corner_is_subface", "tri", F::f_catmullrom, 0, 0, 0, 0, .97f, .95f, .1f, 0, 0, .1f, 1, 0, {143.4512f}},
    {"tri_valence3_lerp", "tri", F::f_gaussian, 1, 0, 0, 4, .9f, .9f, .15f, 0, 0, .15f, 1, 0, {372.4212f}},
    // Irregular valence, and valence 3 corners dropped.
    {"fan5_bspline", "fan5", F::f_bspline, 0, 0, 0, 2, .05f, .04f, .1f, 0, 0, .1f, 1, 0, {196.2169f}},
    {"fan5_mitchell", "fan5", F::f_mitchell, 0, 0, 0, 2, .05f, .04f, .1f, 0, 0, .1f, 1, 0, {193.8105f}},
    {"cube_bilinear_corner", "cube", F::f_bilinear, 0, 0, 0, 0, .02f, .03f, 0, 0, 0, 0, 1, 0, {193.8853f}},
    {"cube_bspline_corner", "cube", F::f_bspline, 0, 0, 0, 0, .1f, .1f, .2f, 0, 0, .2f, 1, 0, {127.8981f}},
    // A rotated neighbour, with and without tangent-vector rotation.
    {"rotpair_tanvec", "rotpair_tanvec", F::f_bilinear, 0, 0, 0, 0, .95f, .3f, 0, 0, 0, 0, 1, 0, {4.405001f, -30.12999f}},
    {"rotpair_none", "rotpair_none", F::f_bilinear, 0, 0, 0, 0, .95f, .3f, 0, 0, 0, 0, 1, 0, {34.74999f, 0.905f}},
    // Out-of-range filter types are the box filter.
    {"type_minus1_is_box", "pair_clamp", -1, 0, 0, 0, 0, .9f, .4f, .25f, 0, 0, .25f, 1, 0, {16.68f}},
    {"type_8_is_box", "pair_clamp", 8, 0, 0, 0, 0, .9f, .4f, .25f, 0, 0, .25f, 1, 0, {16.68f}},
    {"type_100_is_box", "pair_clamp", 100, 0, 0, 0, 0, .9f, .4f, .25f, 0, 0, .25f, 1, 0, {16.68f}},
};
// clang-format on

class QuadFootprint : public testing::TestWithParam<Footprint> {};

TEST_P(QuadFootprint, MatchesWorkedValue) {
    const Footprint& q = GetParam();
    PtexTexture* tex = QuadFiles::get(q.file);
    ASSERT_TRUE(tex);
    PtexFilter::Options opts(F::FilterType(q.filter), q.lerp, q.sharpness, q.noedgeblend);
    FilterPtr f(PtexFilter::getFilter(tex, opts));
    ASSERT_TRUE(f);
    int n = int(q.expected.size());
    // One slot more than requested, filled with a marker that no expected value uses, to detect a
    // write past the end.
    std::vector<float> r(n + 1, -777.f);
    f->eval(r.data(), 0, n, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2, q.width, q.blur);
    for (int c = 0; c < n; c++)
        EXPECT_NEAR(r[c], q.expected[c], 2e-6f * std::max(1.f, std::fabs(q.expected[c])))
            << "channel " << c;
    EXPECT_EQ(r[n], -777.f) << "wrote past the requested channels";
}

INSTANTIATE_TEST_SUITE_P(Worked, QuadFootprint, testing::ValuesIn(kFootprints),
                         [](const testing::TestParamInfo<Footprint>& i) { return i.param.name; });

// Bicubic (sharpness 1) over face 0 of the 3x3 grid; rows from v = 0.25 up are all the same.
TEST(QuadFilter, GridRegressionRows) {
    PtexTexture* tex = QuadFiles::get("grid9");
    ASSERT_TRUE(tex);
    FilterPtr f(PtexFilter::getFilter(tex, PtexFilter::Options(F::f_bicubic, false, 1)));
    ASSERT_TRUE(f);
    // The rows are v = 0, 0.125 and 0.25. Channel 0 is a ramp in u read on a 0 to 1 scale, so the
    // middle columns are close to u itself. At u = 1 the kernel straddles face 1, whose ramp
    // starts at 0 again, and the value drops to about one half.
    const float rows[3][9] = {
        {0.046628f, 0.110258f, 0.245472f, 0.372732f, 0.499992f, 0.627253f, 0.754513f, 0.946889f,
         0.492145f},
        {0.053722f, 0.116356f, 0.249454f, 0.374723f, 0.499992f, 0.625261f, 0.750530f, 0.942521f,
         0.475610f},
        {0.052934f, 0.115679f, 0.249012f, 0.374502f, 0.499992f, 0.625483f, 0.750973f, 0.943007f,
         0.477447f},
    };
    for (int vi = 0; vi <= 8; vi++)
        for (int ui = 0; ui <= 8; ui++) {
            float r = -777;
            f->eval(&r, 0, 1, 0, ui * 0.125f, vi * 0.125f, 0.125f, 0, 0, 0.125f);
            // Rows 2 to 8 share the last expected row, because from v = 0.25 up the footprint no
            // longer reaches the face below.
            EXPECT_NEAR(r, rows[std::min(vi, 2)][ui], 1.5e-6f)
                << "u " << ui * 0.125f << " v " << vi * 0.125f;
        }
}

// __structSize below the offset of noedgeblend turns it off; 16 and more keep it.
TEST(QuadFilter, OptionsStructSizeDecidesNoedgeblend) {
    PtexTexture* tex = QuadFiles::get("pair_clamp");
    ASSERT_TRUE(tex);
    // 34.06 is the blended value of row P2 and 5.8 the unblended one of row P3, so the result
    // shows whether the flag was read. Size 100, larger than the struct, is accepted like the
    // exact size.
    const struct {
        int size;
        float expected;
    } rows[] = {{0, 34.06f}, {12, 34.06f}, {15, 34.06f}, {16, 5.8f}, {20, 5.8f}, {100, 5.8f}};
    for (auto row : rows) {
        PtexFilter::Options opts(F::f_bilinear, false, 0, true);
        // The constructor fills in the real size, so the override has to follow it and come before
        // getFilter reads the options.
        opts.__structSize = row.size;
        FilterPtr f(PtexFilter::getFilter(tex, opts));
        ASSERT_TRUE(f);
        opts.noedgeblend = false;  // the filter keeps its own copy
        float r = -777;
        f->eval(&r, 0, 1, 0, .95f, .3f, 0, 0, 0, 0);
        EXPECT_NEAR(r, row.expected, 1e-5f) << "__structSize " << row.size;
    }
    EXPECT_EQ(PtexFilter::getFilter(nullptr, PtexFilter::Options()), nullptr);
    PtexFilter::Options defaults;
    EXPECT_EQ(defaults.__structSize, int(sizeof(PtexFilter::Options)));
    EXPECT_EQ(defaults.filter, F::f_box);
    EXPECT_FALSE(defaults.lerp);
    EXPECT_EQ(defaults.sharpness, 0.f);
    EXPECT_FALSE(defaults.noedgeblend);
}

// Which result slots each filter writes, for every channel range and invalid face ids.
TEST(QuadFilter, EvalWritesExactlyTheValidChannels) {
    PtexTexture* tex = QuadFiles::get("grid9");
    ASSERT_TRUE(tex);
    const int C = 3, numFaces = tex->numFaces();
    for (int type : {int(F::f_point), int(F::f_box), int(F::f_gaussian)}) {
        FilterPtr f(PtexFilter::getFilter(tex, PtexFilter::Options(F::FilterType(type))));
        ASSERT_TRUE(f);
        for (int face : {-1, 4, numFaces})
            for (int first = -1; first <= C + 1; first++)
                for (int nch = -1; nch <= C + 2; nch++) {
                    // Eight slots leave room beyond the largest request, C + 2 = 5.
                    float r[8];
                    std::fill(r, r + 8, -777.f);
                    f->eval(r, first, nch, face, .3f, .6f, .05f, 0, 0, .05f);
                    bool valid = face >= 0 && face < numFaces && nch > 0 && first >= 0;
                    // Channels the file really has from first on: first = 1 with nch = 4 leaves 3
                    // - 1 = 2. The outer max turns a start past the last channel into 0 instead of
                    // a negative count.
                    int values = valid ? std::max(0, std::min(nch, C - first)) : 0;
                    // The point filter fills the rest of the request with zeros, so that same
                    // request writes four slots. The box and Gaussian filters write two and leave
                    // the others alone.
                    int zeros = (valid && type == F::f_point) ? nch - values : 0;
                    for (int i = 0; i < 8; i++) {
                        bool written = i < values + zeros;
                        // The marker works because the file is uint16 and its results lie near the
                        // 0 to 1 range, far from -777.
                        EXPECT_EQ(r[i] != -777.f, written)
                            << "type " << type << " face " << face << " first " << first << " n "
                            << nch << " slot " << i;
                        if (i >= values && written) {
                            EXPECT_EQ(r[i], 0.f);
                        }
                    }
                }
    }
}

// NaN and infinite positions and widths give defined values and never fault.
TEST(QuadFilter, NonFiniteArgumentsGiveDefinedResults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* file;
        int type;
        float u, v, w;
        float expected;  // NaN: only finite is required
    };
    // Texel (0, 0) of face 0 holds 0, which is the value expected from the rows that end up at
    // that corner.
    const Row rows[] = {
        {"pair_clamp", F::f_point, nan, nan, 0, 0},          // texel (0, 0)
        {"pair_clamp", F::f_point, 1e10f, -1e10f, 0, 0},     // texel 0 as well
        {"pair_clamp", F::f_bilinear, nan, 0, 0, 0},         // clamped to the corner
        {"pair_black", F::f_box, nan, .5f, .1f, 0},          // no position: zero
        {"pair_black", F::f_box, -1, .5f, .1f, 0},           // beyond the black border
        {"pair_black", F::f_gaussian, 1.9f, .5f, .2f, nan},  // kernel far outside the face
        {"k16", F::f_gaussian, .5f, .5f, nan, nan},
        {"k16", F::f_box, .5f, .5f, inf, nan},
        {"k16", F::f_bspline, inf, -inf, inf, nan},
        {"k16", F::f_catmullrom, .5f, .5f, -3, nan},
    };
    for (const Row& row : rows) {
        PtexTexture* tex = QuadFiles::get(row.file);
        ASSERT_TRUE(tex);
        FilterPtr f(PtexFilter::getFilter(tex, PtexFilter::Options(F::FilterType(row.type))));
        float r[2] = {-777, -777};
        // The width goes into both axes, so a NaN, infinite or negative one reaches the u and the
        // v kernel alike.
        f->eval(r, 0, 1, 0, row.u, row.v, row.w, 0, 0, row.w);
        EXPECT_TRUE(std::isfinite(r[0])) << row.file << " type " << row.type << " u " << row.u;
        if (!std::isnan(row.expected)) {
            EXPECT_EQ(r[0], row.expected) << row.file << " type " << row.type << " u " << row.u;
        }
        EXPECT_EQ(r[1], -777.f);
    }
}

// One filter object shared by many threads gives the single-thread results.
TEST(QuadFilter, OneFilterSharedByThreads) {
    PtexTexture* tex = QuadFiles::get("tri");
    ASSERT_TRUE(tex);
    FilterPtr f(PtexFilter::getFilter(tex, PtexFilter::Options(F::f_bspline)));
    // The arguments depend on i alone, so each thread can repeat the same list. The moduli 101,
    // 97, 6 and 7 share no factor, so no combination repeats within 2000 queries, and u and v run
    // from 0 to 1 inclusive.
    auto query = [&](int i, float* r) {
        float u = float((i * 37) % 101) / 100.f, v = float((i * 53) % 97) / 96.f;
        f->eval(r, 0, 1, i % 6, u, v, 0.05f + 0.01f * (i % 7), 0, 0, 0.08f);
    };
    const int count = 2000;
    std::vector<float> expected(count);
    for (int i = 0; i < count; i++) query(i, &expected[i]);
    // Each thread writes to its own vector, which leaves the filter and its texture as the shared
    // state under test.
    std::vector<std::vector<float>> got(8, std::vector<float>(count));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < count; i++) query(i, &got[t][i]);
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 8; t++)
        for (int i = 0; i < count; i++)
            ASSERT_EQ(got[t][i], expected[i]) << "thread " << t << " query " << i;
}

// A 16x16 grid of 8x8 faces with three channels: four lanes loaded at the last texel of a face's
// block would reach past its end.
FileSpec gridSpec(Ptex::DataType dt) {
    FileSpec s;
    const int n = 16;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Neighbour id, or -1 off the grid. Here ids grow upwards, so the bottom neighbour is
            // y - 1, unlike in the 3x3 grid.
            auto at = [&](int dx, int dy) {
                int fx = x + dx, fy = y + dy;
                return fx < 0 || fy < 0 || fx >= n || fy >= n ? -1 : fy * n + fx;
            };
            s.faces.push_back(
                {3, 3, {at(0, -1), at(1, 0), at(0, 1), at(-1, 0)}, {2, 3, 0, 1}, false});
        }
    s.dt = dt;
    // With three channels the last texel of an 8x8 face holds values 189 to 191 of 192, so a load
    // of four from 189 would touch value 192, the first one past the block.
    s.nchannels = 3;
    s.texel = [](int f, int i, int j, int, int, int c) {
        // The modulus keeps values within uint8, and they are exact in float, so the same formula
        // can be checked for both data types. Face 1, texel (2, 3), channel 1 gives 131 + 51 + 14
        // + 53 = 249.
        return float((f * 131 + j * 17 + i * 7 + c * 53) % 251);
    };
    return s;
}

// Threads filter faces next to ones that other threads are loading (the next block in the
// texture's memory is being filled while a filter reads the last texels of the one before), on a
// fresh texture each round; every answer is the single-threaded one. Under the thread sanitizer,
// a read past a block into its neighbour's bytes is reported here.
TEST(QuadFilter, FilteringBesideLoadsGivesSingleThreadResults) {
    struct Query {
        F::FilterType type;
        float u, v, w;
    };
    // Corners and edges at full and reduced resolutions, each reaching the face's last texel.
    const Query queries[] = {{F::f_bilinear, .97f, .97f, 0},
                             {F::f_box, .9f, .92f, .25f},
                             {F::f_bspline, .85f, .95f, .4f},
                             {F::f_gaussian, .95f, .97f, .1f}};
    const int nq = int(sizeof queries / sizeof *queries);
    for (Ptex::DataType dt : {Ptex::dt_float, Ptex::dt_uint8}) {
        const FileSpec layout = gridSpec(dt);
        const std::string path = writeFile(dt == Ptex::dt_float ? "grid_f32" : "grid_u8", layout);
        // Opens the file anew instead of going through QuadFiles, whose cached textures may
        // already hold loaded faces. The returned pointer releases the texture at the end of its
        // scope.
        auto open = [&] {
            Ptex::String error;
            PtexTexture* tex = PtexTexture::open(path.c_str(), error);
            EXPECT_TRUE(tex) << error;
            return PtexPtr<PtexTexture>(tex);
        };
        // Filters come out in the order of queries; filterFace relies on that when it uses one
        // index for both.
        auto filtersOf = [&](PtexTexture* tex) {
            std::vector<FilterPtr> filters;
            for (const Query& q : queries)
                filters.emplace_back(PtexFilter::getFilter(tex, PtexFilter::Options(q.type)));
            return filters;
        };
        // Writes 3 floats per query, so a face takes nq * 3 = 12 floats of out.
        auto filterFace = [&](const std::vector<FilterPtr>& filters, int face, float* out) {
            for (int q = 0; q < nq; q++)
                filters[size_t(q)]->eval(out + 3 * q, 0, 3, face, queries[q].u, queries[q].v,
                                         queries[q].w, 0, 0, queries[q].w);
        };
        const int texelBytes = 3 * Ptex::DataSize(dt);
        // Reads the full 8x8 face, then the 4x4 reduction straight behind its 64 texels. The
        // stride 0 stands for tightly packed rows.
        auto readFace = [&](PtexTexture* tex, int face, uint8_t* out) {
            tex->getData(face, out, 0, Ptex::Res(3, 3));
            tex->getData(face, out + 64 * texelBytes, 0, Ptex::Res(2, 2));
        };
        // 64 + 16 texels: 960 bytes per face for float and 240 for uint8. It has to match the two
        // reads in readFace.
        const int faceBytes = (64 + 16) * texelBytes;

        PtexPtr<PtexTexture> ref = open();
        ASSERT_TRUE(ref);
        const std::vector<FilterPtr> refFilters = filtersOf(ref);
        const int nf = ref->numFaces();
        std::vector<float> filtered(size_t(nf) * nq * 3);
        std::vector<uint8_t> data(size_t(nf) * faceBytes);
        // The reference comes from this thread alone, on its own texture, before other threads
        // exist.
        for (int face = 0; face < nf; face++) {
            filterFace(refFilters, face, &filtered[size_t(face) * nq * 3]);
            readFace(ref, face, &data[size_t(face) * faceBytes]);
        }
        // The reference reads the texels as written.
        for (int face = 0; face < nf; face++)
            for (int k = 0; k < 64 * 3; k++) {
                // k counts values row by row: k = 100 is channel 1 of texel 33, which is column 1
                // of row 4. getData returns the stored numbers, so a uint8 value is compared as
                // the byte itself and not as a fraction of 255.
                const uint8_t* p = &data[size_t(face) * faceBytes] + k * Ptex::DataSize(dt);
                float x = p[0];
                if (dt == Ptex::dt_float) std::memcpy(&x, p, sizeof x);
                ASSERT_EQ(x, layout.texel(face, k / 3 % 8, k / 24, 8, 8, k % 3))
                    << face << " " << k;
            }

        const int filterers = 6, loaders = 2;
        for (int round = 0; round < 3; round++) {
            // A new texture per round makes its faces load again while the threads run; a reused
            // one would have them in memory already.
            PtexPtr<PtexTexture> tex = open();
            ASSERT_TRUE(tex);
            const std::vector<FilterPtr> filters = filtersOf(tex);
            // The result buffers have their full size before the first thread starts, so the
            // threads write to separate memory and nothing is resized under them.
            std::vector<std::vector<float>> gotFiltered(filterers,
                                                        std::vector<float>(filtered.size()));
            std::vector<std::vector<uint8_t>> gotData(loaders, std::vector<uint8_t>(data.size()));
            std::vector<std::thread> threads;
            for (int t = 0; t < filterers; t++)
                threads.emplace_back([&, t] {
                    // Filterers and loaders walk the faces in the same order, so they tend to meet
                    // at the same and at neighbouring faces.
                    for (int face = 0; face < nf; face++)
                        filterFace(filters, face, &gotFiltered[t][size_t(face) * nq * 3]);
                });
            for (int t = 0; t < loaders; t++)
                threads.emplace_back([&, t] {
                    for (int face = 0; face < nf; face++)
                        readFace(tex, face, &gotData[t][size_t(face) * faceBytes]);
                });
            // The threads hold references to locals of this round, so they have to be joined
            // before the results are compared, because a failed assertion leaves the function.
            for (auto& t : threads) t.join();
            for (int t = 0; t < filterers; t++)
                ASSERT_EQ(gotFiltered[t], filtered) << "data type " << dt << " filter thread " << t;
            for (int t = 0; t < loaders; t++)
                ASSERT_EQ(gotData[t], data) << "data type " << dt << " loading thread " << t;
        }
    }
}

// Random and hostile arguments on every quad fixture and every border mode: never a write outside
// the valid channels, and (under the sanitizers) never a read outside the face data.
TEST(QuadFilter, HostileArgumentsStayInBounds) {
    const char* fixtures[] = {"big_tiled_u8_rgb",       "cube_f32_tanvec",     "cube_u8_rgb",
                              "grid_black_u16_rgba",    "grid_clamp_u16_rgba", "grid_nomip_u8_la",
                              "grid_periodic_u16_rgba", "subfaces_half_ga"};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0, -0.f, 1, -1, 2, 0.5f, 1e-30f, 1e30f, nan, inf, -inf, 1.5f, -0.3f};
    uint32_t seed = 12345;
    // A fixed seed and a step modulo 2^32 give the same sequence of numbers in each run, so a
    // failure can be repeated.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // One draw in eight is taken from specials, the others are spread over [lo, hi). Shifting out
    // the low 8 bits leaves 24, which a float holds exactly, so the fraction stays below 1.
    auto value = [&](float lo, float hi) {
        uint32_t r = next();
        if ((r & 7) == 0) return specials[(r >> 3) % (sizeof specials / sizeof *specials)];
        return lo + (hi - lo) * float(r >> 8) / float(1 << 24);
    };
    for (const char* name : fixtures) {
        std::string path = std::string(VEZ_TEST_DATA) + "/ptex/" + name + ".ptx";
        Ptex::String error;
        PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
        ASSERT_TRUE(tex) << error;
        const int C = tex->numChannels(), nf = tex->numFaces();
        // Types 0 to 7 are the filters; -1 and 8 lie just outside and must still give a usable
        // filter.
        for (int type = -1; type <= 8; type++)
            for (int lerp = 0; lerp < 2; lerp++)
                for (int noedge = 0; noedge < 2; noedge++) {
                    FilterPtr f(PtexFilter::getFilter(
                        tex, PtexFilter::Options(F::FilterType(type), lerp, value(-1, 2), noedge)));
                    ASSERT_TRUE(f);
                    for (int i = 0; i < 300; i++) {
                        float r[16];
                        std::fill(r, r + 16, -777.f);
                        // The draws reach one step past the valid range at both ends: faces -1 to
                        // nf, first channels -1 to C and counts -1 to C + 1.
                        int face = int(next() % unsigned(nf + 2)) - 1;
                        int first = int(next() % unsigned(C + 2)) - 1;
                        int n = int(next() % unsigned(C + 3)) - 1;
                        f->eval(r, first, n, face, value(-2.5f, 3.5f), value(-2.5f, 3.5f),
                                value(-2, 2), value(-2, 2), value(-2, 2), value(-2, 2),
                                value(-1, 4), value(-1, 2));
                        // A negative count must write nothing, so it is raised to 0 and all 16
                        // slots are checked. Slots below n are left out, because whether they are
                        // written depends on the face, the first channel and the filter type.
                        int limit = std::max(n, 0);
                        for (int s = limit; s < 16; s++)
                            ASSERT_EQ(r[s], -777.f) << name << " type " << type << " slot " << s;
                    }
                }
    }
}

// Inconsistent adjacency (self-loops, edges that do not lead back, subfaces beside faces that do
// not name them back) must neither hang nor fault.
TEST(QuadFilter, InconsistentAdjacencyIsSafe) {
    FileSpec layout;
    // Face 0 names itself twice, face 1 names the single-texel face 2 on all four edges, and face
    // 3 names nothing but itself. A walk round a corner that waits to return to its start or to
    // reach a border could go on for ever here.
    layout.faces = {{2, 2, {0, 0, 3, -1}, {1, 3, 2, 0}, true},
                    {3, 1, {2, 2, 2, 2}, {0, 1, 2, 3}, false},
                    {0, 0, {1, 1, 0, 1}, {3, 3, 3, 3}, true},
                    {2, 3, {3, 3, 3, 3}, {2, 0, 1, 3}, true}};
    layout.texel = byFace;
    std::string path = writeFile("inconsistent", layout);
    Ptex::String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    ASSERT_TRUE(tex) << error;
    for (int type = 0; type <= 7; type++) {
        FilterPtr f(
            PtexFilter::getFilter(tex, PtexFilter::Options(F::FilterType(type), true, .5f)));
        for (int face = 0; face < 4; face++)
            for (float u : {-0.4f, 0.f, 0.03f, 0.5f, 0.97f, 1.f, 1.3f})
                for (float w : {0.f, 0.1f, 0.3f, 0.7f, 2.f}) {
                    float r[2] = {-777, -777};
                    // v = 1 - u moves along a diagonal, from outside one corner through the middle
                    // to outside the opposite one. The value in slot 0 is not compared; the calls
                    // have to return and leave slot 1 alone.
                    f->eval(r, 0, 1, face, u, 1 - u, w, 0, 0, w);
                    EXPECT_EQ(r[1], -777.f);
                }
    }
}

// Counts heap allocations made on this thread while a scope is open.
thread_local bool gCountAllocations = false;
thread_local long gAllocations = 0;

}  // namespace

#ifndef __SANITIZE_ADDRESS__
// The replacement pair below is malloc/free based on purpose (the address sanitizer keeps its
// own, so the count is taken in normal builds only).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    if (gCountAllocations) gAllocations++;
    // malloc(0) may return null, but operator new has to return a valid pointer, so a size of 0
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may pick this form when it knows the size. Like the plain one it has to use free,
// because the memory came from malloc.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#endif

namespace {

// Once the face data a query needs has been loaded, evaluating allocates nothing.
TEST(QuadFilter, EvalAllocatesNothing) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "allocations are counted in builds without the address sanitizer";
#endif
    const char* fixtures[] = {"big_tiled_u8_rgb", "subfaces_half_ga", "cube_f32_tanvec",
                              "grid_black_u16_rgba"};
    for (const char* name : fixtures) {
        std::string path = std::string(VEZ_TEST_DATA) + "/ptex/" + name + ".ptx";
        Ptex::String error;
        PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
        ASSERT_TRUE(tex) << error;
        std::vector<FilterPtr> filters;
        // Creating the filters may allocate, so it happens before counting starts. The odd types
        // run with lerp, the even ones without.
        for (int type = 0; type <= 7; type++)
            filters.emplace_back(PtexFilter::getFilter(
                tex, PtexFilter::Options(F::FilterType(type), type % 2 == 1, 0.3f)));
        // Both runs have to make identical queries, or the second could need face data that the
        // first did not load.
        auto runAll = [&] {
            // Room for eight channels; a fixture with more would need a larger array, since eval
            // is asked for all of them.
            float r[8];
            for (auto& f : filters)
                for (int face = 0; face < tex->numFaces(); face++)
                    for (int i = 0; i < 40; i++) {
                        // u takes 0 to 1 in sixths and v 0 to 1 in fifths, so borders and corners
                        // are included. Widths double from 0.002 to 0.512, which takes in both
                        // sharp and strongly reduced lookups.
                        float u = float(i % 7) / 6.f, v = float(i / 7) / 5.f;
                        float w = 0.002f * float(1 << (i % 9));
                        f->eval(r, 0, tex->numChannels(), face, u, v, w, 0, 0, w * 0.7f);
                    }
        };
        runAll();  // loads and caches the face data
        // The counter keeps its value from the previous fixture, so it is reset before the flag is
        // set.
        gAllocations = 0;
        gCountAllocations = true;
        runAll();
        // The flag goes off before the check, because the test framework may allocate while it
        // reports.
        gCountAllocations = false;
        EXPECT_EQ(gAllocations, 0) << name;
    }
}

}  // namespace
