// Triangle filters on small triangle meshes written by our writer: the worked tetrahedron
// (point slots, kernels inside a face, across an edge into a coarser face, around a valence-3
// corner, beyond the hypotenuse, the neighbourhood-constant shortcut), the eval contract,
// every pairing of glued edges, tiled faces, damaged adjacency and one filter shared by many
// threads.

#include <gtest/gtest.h>

#include <Ptexture.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "forwarding_texture.h"

namespace {

const float kSentinel = -777.0f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct TriFace {
    int log2;
    int adj[3];
    int edges[3];
    bool constant;
};

// Raw value of channel c of slot (x, y) of face f with n slots per row.
using SlotFn = std::function<float(int f, int x, int y, int n, int c)>;

struct TriFile {
    std::vector<TriFace> faces;
    Ptex::DataType dt = Ptex::dt_float;
    int nchannels = 1;
    SlotFn slot;
};

void storeValue(std::vector<uint8_t>& data, size_t at, Ptex::DataType dt, float x) {
    switch (dt) {
        case Ptex::dt_uint8:
            data[at] = uint8_t(x);
            break;
        case Ptex::dt_uint16: {
            uint16_t h = uint16_t(x);
            std::memcpy(&data[at * 2], &h, 2);
            break;
        }
        case Ptex::dt_half:
            Ptex::ConvertFromFloat(&data[at * 2], &x, Ptex::dt_half, 1);
            break;
        case Ptex::dt_float:
            std::memcpy(&data[at * 4], &x, 4);
            break;
    }
}

std::string writeTriFile(const std::string& name, const TriFile& layout) {
    std::string path = std::string(VEZ_BINARY_DIR) + "/filter_triangle_" + name + ".ptx";
    Ptex::String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_triangle, layout.dt, layout.nchannels,
                                     -1, int(layout.faces.size()), error);
    if (!w) {
        ADD_FAILURE() << "writer: " << error;
        return path;
    }
    const int ds = Ptex::DataSize(layout.dt);
    for (size_t f = 0; f < layout.faces.size(); f++) {
        const TriFace& tf = layout.faces[f];
        const int n = 1 << tf.log2;
        int adj[4] = {tf.adj[0], tf.adj[1], tf.adj[2], -1};
        int edges[4] = {tf.edges[0], tf.edges[1], tf.edges[2], 0};
        Ptex::FaceInfo info(Ptex::Res(int8_t(tf.log2), int8_t(tf.log2)), adj, edges);
        const int count = tf.constant ? 1 : n * n;
        std::vector<uint8_t> data(size_t(count) * layout.nchannels * ds);
        for (int i = 0; i < count; i++)
            for (int c = 0; c < layout.nchannels; c++)
                storeValue(data, size_t(i) * layout.nchannels + c, layout.dt,
                           layout.slot(int(f), i % n, i / n, n, c));
        bool ok = tf.constant ? w->writeConstantFace(int(f), info, data.data())
                              : w->writeFace(int(f), info, data.data());
        EXPECT_TRUE(ok) << name << " face " << f;
    }
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
    return path;
}

// The tetrahedron of the worked examples: F0 16x16, F1 4x4, F2 2x2, F3 constant 300.
TriFile tetraFile(Ptex::DataType dt, int nchannels, int channelStep) {
    TriFile s;
    s.faces = {{4, {2, 3, 1}, {2, 0, 0}, false},
               {2, {0, 3, 2}, {2, 2, 0}, false},
               {1, {1, 3, 0}, {2, 1, 0}, false},
               {2, {0, 2, 1}, {1, 1, 1}, true}};
    s.dt = dt;
    s.nchannels = nchannels;
    s.slot = [channelStep](int f, int x, int y, int n, int c) {
        float base = f == 3 ? 300.0f : float(100 * f + n * y + x);
        return base + float(channelStep * c);
    };
    return s;
}

// Every face constant (51, 153, 230): all are neighbourhood-constant.
TriFile constTetraFile() {
    TriFile s = tetraFile(Ptex::dt_uint8, 3, 0);
    for (TriFace& f : s.faces) f.log2 = 3, f.constant = true;
    s.slot = [](int, int, int, int, int c) { return c == 0 ? 51.0f : c == 1 ? 153.0f : 230.0f; };
    return s;
}

// One 256x256 face with two small neighbours; the float copy is stored in tiles, the uint8
// copy is not.
TriFile bigFile(Ptex::DataType dt) {
    TriFile s;
    s.faces = {{8, {1, -1, 2}, {0, 0, 0}, false},
               {3, {0, -1, -1}, {0, 0, 0}, false},
               {2, {-1, -1, 0}, {0, 0, 2}, false}};
    s.dt = dt;
    s.slot = [](int f, int x, int y, int, int) { return float((37 * f + 3 * x + 5 * y) % 251); };
    return s;
}

// Damaged adjacency: face 0 is its own neighbour across edge 2 with stored edge 3, which
// leaves a piece where it was.
TriFile damagedFile() {
    TriFile s;
    s.faces = {{3, {-1, -1, 0}, {0, 0, 3}, false}};
    s.slot = [](int, int x, int y, int, int) { return float(x + y); };
    return s;
}

// Two 8x8 faces glued along edge e of face 0 and edge a of face 1.
TriFile gluedPair(int e, int a) {
    TriFile s;
    TriFace f0 = {3, {-1, -1, -1}, {0, 0, 0}, false};
    TriFace f1 = f0;
    f0.adj[e] = 1, f0.edges[e] = a;
    f1.adj[a] = 0, f1.edges[a] = e;
    s.faces = {f0, f1};
    s.slot = [](int f, int x, int y, int, int) {
        return f == 0 ? float(16 * y + x) : float(200 + 3 * x + 7 * y);
    };
    return s;
}

PtexTexture* openFile(const std::string& name) {
    static std::map<std::string, std::unique_ptr<PtexTexture, void (*)(PtexTexture*)>> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second.get();
    TriFile layout;
    if (name == "tetra") layout = tetraFile(Ptex::dt_float, 1, 0);
    if (name == "tetra_half3") layout = tetraFile(Ptex::dt_half, 3, 16);
    if (name == "const_tetra") layout = constTetraFile();
    if (name == "tetra_f32_70") layout = tetraFile(Ptex::dt_float, 70, 1);
    if (name == "big_f32") layout = bigFile(Ptex::dt_float);
    if (name == "big_u8") layout = bigFile(Ptex::dt_uint8);
    if (name == "damaged") layout = damagedFile();
    if (name.compare(0, 5, "glued") == 0) layout = gluedPair(name[5] - '0', name[6] - '0');
    std::string path = writeTriFile(name, layout);
    Ptex::String error;
    PtexTexture* tex = PtexTexture::open(path.c_str(), error);
    EXPECT_TRUE(tex) << name << ": " << error;
    cache.emplace(name,
                  std::unique_ptr<PtexTexture, void (*)(PtexTexture*)>(tex, [](PtexTexture* t) {
                      if (t) t->release();
                  }));
    return tex;
}

using FilterPtr = std::unique_ptr<PtexFilter, void (*)(PtexFilter*)>;

FilterPtr makeFilter(PtexTexture* tex, int type, bool lerp = false) {
    PtexFilter::Options opts(PtexFilter::FilterType(type), lerp);
    return FilterPtr(PtexFilter::getFilter(tex, opts), [](PtexFilter* f) {
        if (f) f->release();
    });
}

struct Query {
    int face;
    float u, v, uw1, vw1, uw2, vw2;
    float width = 1, blur = 0;
};

float evalOne(PtexFilter* f, const Query& q) {
    float r[2] = {kSentinel, kSentinel};
    f->eval(r, 0, 1, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2, q.width, q.blur);
    EXPECT_EQ(kSentinel, r[1]) << "wrote past the channel";
    return r[0];
}

// Worked point-filter slots.
TEST(TrianglePointFilter, PicksEvenOrOddSlot) {
    PtexTexture* tex = openFile("tetra");
    ASSERT_TRUE(tex);
    FilterPtr f = makeFilter(tex, PtexFilter::f_point);
    ASSERT_TRUE(f);
    struct Row {
        int face;
        float u, v, expected;
    };
    const Row rows[] = {
        {1, 0.6f, 0.2f, 107},    // odd triangle of cell (2,0)
        {1, 0.2f, 0.3f, 104},    // fs + ft rounds to exactly 1: even
        {1, 0.5f, 0.5f, 110},    // on the hypotenuse
        {1, 1, 0, 103},          // clamped cell, fs = 1
        {1, 0, 1, 112},          //
        {1, 1, 1, 100},          // beyond the hypotenuse: odd of the clamped cell
        {1, -0.2f, 0.5f, 108},   // negative u truncates to column 0
        {1, 0.25f, 0.75f, 113},  //
        {0, 0.35f, 0.3f, 171},   //
        {2, 0.3f, 0.6f, 202},    //
        {3, 0.2f, 0.2f, 300},    // constant face
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, evalOne(f.get(), {r.face, r.u, r.v, 0, 0, 0, 0}))
            << "face " << r.face << " at " << r.u << ", " << r.v;
}

// Worked kernel results on the tetrahedron.
TEST(TriangleFilter, WorkedTetrahedronQueries) {
    PtexTexture* tex = openFile("tetra");
    ASSERT_TRUE(tex);
    FilterPtr f = makeFilter(tex, PtexFilter::f_gaussian);
    ASSERT_TRUE(f);
    struct Row {
        const char* what;
        Query q;
        float expected;
    };
    const Row rows[] = {
        {"inside one face", {0, 0.35f, 0.3f, 0.08f, 0.02f, -0.01f, 0.06f}, 124.361000f},
        {"across edge 2 into a coarser face", {0, 0.06f, 0.5f, 0.1f, 0, 0, 0.1f}, 175.123993f},
        {"valence-3 corner", {0, 0.05f, 0.05f, 0.05f, 0, 0, 0.05f}, 114.844879f},
        {"beyond the hypotenuse onto a constant face", {0, 0.7f, 0.7f, 0.01f, 0, 0, 0.01f}, 300},
    };
    for (const Row& r : rows) {
        float got = evalOne(f.get(), r.q);
        EXPECT_NEAR(r.expected, got, 1e-6f * std::fabs(r.expected)) << r.what;
    }
    // Nothing passes the cut-off anywhere: zero total weight gives NaN.
    EXPECT_TRUE(std::isnan(evalOne(f.get(), {0, 0.75f, 0.5f, 0.01f, 0, 0, 0.01f})));
}

// Multi-channel half data: channel c holds the tetrahedron's value + 16 c, so each channel's
// result is the single-channel result shifted by 16 c.
TEST(TriangleFilter, HalfChannelsFollowFirstchan) {
    PtexTexture* tex = openFile("tetra_half3");
    ASSERT_TRUE(tex);
    FilterPtr f = makeFilter(tex, PtexFilter::f_box);
    ASSERT_TRUE(f);
    const float worked[] = {124.361000f, 175.123993f, 114.844879f};
    const Query qs[] = {{0, 0.35f, 0.3f, 0.08f, 0.02f, -0.01f, 0.06f},
                        {0, 0.06f, 0.5f, 0.1f, 0, 0, 0.1f},
                        {0, 0.05f, 0.05f, 0.05f, 0, 0, 0.05f}};
    for (int i = 0; i < 3; i++) {
        const Query& q = qs[i];
        float r[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
        f->eval(r, 0, 3, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(worked[i] + 16 * c, r[c], 1e-4f) << i << " " << c;
        EXPECT_EQ(kSentinel, r[3]);
        float r1[2] = {kSentinel, kSentinel};
        f->eval(r1, 2, 1, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2);
        EXPECT_EQ(r[2], r1[0]) << "channel 2 alone";
        EXPECT_EQ(kSentinel, r1[1]);
    }
}

// More channels than one block of sums: every channel still follows its offset.
TEST(TriangleFilter, WideChannelRange) {
    PtexTexture* tex = openFile("tetra_f32_70");
    ASSERT_TRUE(tex);
    FilterPtr f = makeFilter(tex, PtexFilter::f_gaussian);
    ASSERT_TRUE(f);
    std::vector<float> r(71, kSentinel);
    f->eval(r.data(), 0, 70, 0, 0.06f, 0.5f, 0.1f, 0, 0, 0.1f);
    for (int c = 0; c < 70; c++) EXPECT_NEAR(175.123993f + c, r[size_t(c)], 2e-4f) << c;
    EXPECT_EQ(kSentinel, r[70]);
    float one[2] = {kSentinel, kSentinel};
    f->eval(one, 66, 1, 0, 0.06f, 0.5f, 0.1f, 0, 0, 0.1f);
    EXPECT_EQ(r[66], one[0]);
}

TEST(TriangleFilter, NeighbourhoodConstantShortcut) {
    PtexTexture* tex = openFile("const_tetra");
    ASSERT_TRUE(tex);
    for (int fid = 0; fid < 4; fid++)
        EXPECT_EQ(Ptex::FaceInfo::flag_constant | Ptex::FaceInfo::flag_nbconstant,
                  tex->getFaceInfo(fid).flags);
    FilterPtr f = makeFilter(tex, PtexFilter::f_bicubic);
    ASSERT_TRUE(f);
    const Query qs[] = {{0, 0.3f, 0.3f, 0.1f, 0, 0, 0.1f},
                        {2, 5, -3, 2, 2, -2, 2},
                        {3, kNaN, kInf, kNaN, 0, 0, kInf, kNaN, kNaN}};
    for (const Query& q : qs) {
        float r[3] = {};
        f->eval(r, 0, 3, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2, q.width, q.blur);
        EXPECT_EQ(0.200000018f, r[0]);
        EXPECT_EQ(0.600000024f, r[1]);
        EXPECT_EQ(0.901960850f, r[2]);
    }
}

// The channel range and face id checks of both filters, on non-constant and constant data.
TEST(TriangleFilter, ChannelRangeAndInvalidArguments) {
    struct Row {
        const char* what;
        const char* file;
        int face, firstchan, nchannels;
        int triWritten;    // triangle filter: channels written, the rest untouched
        bool pointZeroes;  // point filter: nchannels zeroed before the available ones
        int pointWritten;  // point filter: channels holding texel values
    };
    const Row rows[] = {
        {"clipped range", "tetra_half3", 0, 1, 5, 2, true, 2},
        {"clipped range, nb-constant", "const_tetra", 0, 1, 5, 2, true, 2},
        {"firstchan = numChannels", "tetra_half3", 0, 3, 2, 0, true, 0},
        {"firstchan past the channels", "tetra_half3", 0, 7, 2, 0, true, 0},
        {"negative firstchan", "tetra_half3", 0, -1, 2, 0, true, 0},
        {"negative firstchan, nb-constant", "const_tetra", 0, -2, 2, 0, true, 0},
        {"face -1", "tetra_half3", -1, 0, 3, 0, false, 0},
        {"face numFaces", "tetra_half3", 4, 0, 3, 0, false, 0},
        {"nchannels 0", "tetra_half3", 0, 0, 0, 0, false, 0},
        {"nchannels -1", "tetra_half3", 0, 0, -1, 0, false, 0},
    };
    for (const Row& row : rows) {
        PtexTexture* tex = openFile(row.file);
        ASSERT_TRUE(tex);
        FilterPtr tri = makeFilter(tex, PtexFilter::f_gaussian);
        FilterPtr point = makeFilter(tex, PtexFilter::f_point);
        ASSERT_TRUE(tri && point);
        float r[8];
        std::fill(r, r + 8, kSentinel);
        tri->eval(r, row.firstchan, row.nchannels, row.face, 0.3f, 0.3f, 0.1f, 0, 0, 0.1f);
        for (int c = 0; c < 8; c++) {
            if (c < row.triWritten)
                EXPECT_TRUE(r[c] != kSentinel && std::isfinite(r[c])) << row.what << " tri " << c;
            else
                EXPECT_EQ(kSentinel, r[c]) << row.what << " tri " << c;
        }
        std::fill(r, r + 8, kSentinel);
        point->eval(r, row.firstchan, row.nchannels, row.face, 0.3f, 0.3f, 0, 0, 0, 0);
        const int zeroed = row.pointZeroes ? std::max(row.nchannels, 0) : 0;
        for (int c = 0; c < 8; c++) {
            if (c < row.pointWritten)
                EXPECT_GT(r[c], 0.0f) << row.what << " point " << c;
            else if (c < zeroed)
                EXPECT_EQ(0.0f, r[c]) << row.what << " point " << c;
            else
                EXPECT_EQ(kSentinel, r[c]) << row.what << " point " << c;
        }
    }
}

// Every type but the point filter, lerp on or off, is the same triangle filter.
TEST(TriangleFilter, EveryNonPointTypeIsTheSameFilter) {
    PtexTexture* tex = openFile("tetra");
    ASSERT_TRUE(tex);
    FilterPtr ref = makeFilter(tex, PtexFilter::f_bilinear);
    ASSERT_TRUE(ref);
    const Query qs[] = {{0, 0.35f, 0.3f, 0.08f, 0.02f, -0.01f, 0.06f},
                        {1, 0.1f, 0.8f, 0.3f, 0.1f, 0.05f, 0.2f, 1.5f, 0.2f},
                        {2, 0.9f, 0.05f, 0, 0, 0, 0, 0, 0}};
    for (int type : {-1, 2, 3, 4, 5, 6, 7, 8, 99})
        for (bool lerp : {false, true}) {
            FilterPtr f = makeFilter(tex, type, lerp);
            ASSERT_TRUE(f) << type;
            for (const Query& q : qs) {
                float a = evalOne(ref.get(), q), b = evalOne(f.get(), q);
                EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a))
                    << "type " << type << " lerp " << lerp << ": " << a << " vs " << b;
            }
        }
}

// Footprint limits: a zero footprint is one main-face texel across; negative width and blur
// act through their squares; a huge footprint reads face constants everywhere.
TEST(TriangleFilter, FootprintLimits) {
    PtexTexture* tex = openFile("tetra");
    ASSERT_TRUE(tex);
    FilterPtr f = makeFilter(tex, PtexFilter::f_gaussian);
    ASSERT_TRUE(f);
    const Query base = {0, 0.35f, 0.3f, 0.08f, 0.02f, -0.01f, 0.06f, 1.5f, 0.3f};
    Query neg = base;
    neg.width = -1.5f, neg.blur = -0.3f;
    EXPECT_EQ(evalOne(f.get(), base), evalOne(f.get(), neg));
    Query zeroWidth = base;
    zeroWidth.width = 0, zeroWidth.blur = 0;
    EXPECT_EQ(evalOne(f.get(), {0, 0.35f, 0.3f, 0, 0, 0, 0}), evalOne(f.get(), zeroWidth));
    // A huge footprint is a weighted mix of the four face constants and F3's 300.
    float huge = evalOne(f.get(), {0, 0.3f, 0.3f, 1e6f, 0, 0, 1e6f});
    EXPECT_GT(huge, 107.5f);
    EXPECT_LT(huge, 300.0f);
}

// Non-finite arguments give a defined value and never fault: coordinates are clamped
// (NaN to 0), a non-finite footprint falls to the largest box.
TEST(TriangleFilter, NonFiniteArguments) {
    PtexTexture* tex = openFile("tetra");
    ASSERT_TRUE(tex);
    FilterPtr f = makeFilter(tex, PtexFilter::f_gaussian);
    FilterPtr point = makeFilter(tex, PtexFilter::f_point);
    ASSERT_TRUE(f && point);
    EXPECT_EQ(evalOne(f.get(), {0, 0, 0.3f, 0.1f, 0, 0, 0.1f}),
              evalOne(f.get(), {0, kNaN, 0.3f, 0.1f, 0, 0, 0.1f}));
    EXPECT_EQ(evalOne(f.get(), {0, 1, 0, 0.1f, 0, 0, 0.1f}),
              evalOne(f.get(), {0, kInf, -kInf, 0.1f, 0, 0, 0.1f}));
    const float odd[] = {kNaN, kInf, -kInf, 1e30f};
    for (float x : odd) {
        evalOne(f.get(), {0, 0.3f, 0.3f, x, x, 0, x});
        evalOne(f.get(), {0, 0.3f, 0.3f, 0.1f, 0, 0, 0.1f, x, x});
        float p = evalOne(point.get(), {1, x, x, 0, 0, 0, 0});
        EXPECT_TRUE(p >= 100 && p <= 115) << x << " gave " << p;
    }
}

// A tiled face filters like the same texels stored untiled (float vs uint8 copy).
TEST(TriangleFilter, TiledFaceMatchesUntiled) {
    PtexTexture* tiled = openFile("big_f32");
    PtexTexture* packed = openFile("big_u8");
    ASSERT_TRUE(tiled && packed);
    {
        PtexPtr<PtexFaceData> d(tiled->getData(0));
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->isTiled()) << "the float face should be stored in tiles";
    }
    FilterPtr ft = makeFilter(tiled, PtexFilter::f_gaussian);
    FilterPtr fp = makeFilter(packed, PtexFilter::f_gaussian);
    ASSERT_TRUE(ft && fp);
    const Query qs[] = {
        // At full resolution, where the float face is tiled.
        {0, 0.5f, 0.25f, 0.004f, 0, 0, 0.004f},        // across tile borders
        {0, 0.25f, 0.5f, 0.005f, 0.001f, 0, 0.003f},   // odd slots near the hypotenuse
        {0, 0.5f, 0.5f, 0.004f, 0, 0, 0.004f},         // on the hypotenuse, beyond edge 1
        {0, 0.005f, 0.3f, 0.004f, 0, 0, 0.004f},       // split across edge 2
        {0, 0.3f, 0.002f, 0.004f, 0.001f, 0, 0.004f},  // split across edge 0
    };
    for (const Query& q : qs) {
        float a = evalOne(ft.get(), q);
        float b = evalOne(fp.get(), q) * 255.0f;
        EXPECT_NEAR(b, a, 1e-4f * std::fabs(b)) << q.u << ", " << q.v;
    }
}

// Every pairing of edges: a point on the shared edge, with a footprint that is round in the
// equilateral picture, gives the same result from either face, since both see the same texels
// laid out flat.
TEST(TriangleFilter, SharedEdgeSeenFromEitherFace) {
    // Point at parameter t along edge e, from its corner e towards corner e + 1.
    auto onEdge = [](int e, float t, float& u, float& v) {
        const float us[3] = {t, 1 - t, 0}, vs[3] = {0, t, 1 - t};
        u = us[e], v = vs[e];
    };
    const float s = 0.15f, k = 0.577350269f;  // (s, 0) and (-s/sqrt3, 2s/sqrt3)
    for (int e = 0; e < 3; e++)
        for (int a = 0; a < 3; a++) {
            std::string name = "glued" + std::to_string(e) + std::to_string(a);
            PtexTexture* tex = openFile(name);
            ASSERT_TRUE(tex) << name;
            FilterPtr f = makeFilter(tex, PtexFilter::f_gaussian);
            ASSERT_TRUE(f);
            for (float t : {0.3f, 0.5f, 0.85f}) {
                Query q0 = {0, 0, 0, s, 0, -s * k, 2 * s * k};
                Query q1 = q0;
                q1.face = 1;
                onEdge(e, t, q0.u, q0.v);
                onEdge(a, 1 - t, q1.u, q1.v);
                float r0 = evalOne(f.get(), q0), r1 = evalOne(f.get(), q1);
                EXPECT_NEAR(r0, r1, 1e-5f * std::fabs(r0))
                    << "edges " << e << "/" << a << " t " << t;
            }
        }
}

// Damaged adjacency never hangs or faults.
TEST(TriangleFilter, DamagedAdjacencyTerminates) {
    PtexTexture* tex = openFile("damaged");
    ASSERT_TRUE(tex);
    FilterPtr f = makeFilter(tex, PtexFilter::f_gaussian);
    ASSERT_TRUE(f);
    float self = evalOne(f.get(), {0, 0.02f, 0.5f, 0.3f, 0, 0, 0.3f});
    EXPECT_TRUE(std::isfinite(self)) << self;
}

// Face data copied into a block of exactly its own bytes, as another kind of texture may hand it
// out; tiled data is passed on as it is.
class ExactFaceData final : public PtexFaceData {
public:
    ExactFaceData(PtexFaceData* d, int psize)
        : constant_(d->isConstant()), res_(d->res()), psize_(size_t(psize)) {
        const size_t bytes = (constant_ ? 1 : size_t(res_.size())) * psize_;
        data_.reset(new uint8_t[bytes]);
        std::memcpy(data_.get(), d->getData(), bytes);
        d->release();
    }
    void release() override { delete this; }
    bool isConstant() override { return constant_; }
    Ptex::Res res() override { return res_; }
    void getPixel(int u, int v, void* result) override {
        const size_t i = constant_ ? 0 : size_t(v) * size_t(res_.u()) + size_t(u);
        std::memcpy(result, data_.get() + i * psize_, psize_);
    }
    void* getData() override { return data_.get(); }
    bool isTiled() override { return false; }
    Ptex::Res tileRes() override { return res_; }
    PtexFaceData* getTile(int) override { return nullptr; }

private:
    bool constant_;
    Ptex::Res res_;
    size_t psize_;
    std::unique_ptr<uint8_t[]> data_;
};

// A texture of our reader whose face data comes in exact blocks (ExactFaceData).
class ExactBlocksTexture final : public vez::test::ForwardingTexture {
public:
    using vez::test::ForwardingTexture::ForwardingTexture;

private:
    PtexFaceData* faceData(PtexFaceData* d) override {
        if (!d || d->isTiled()) return d;
        return new ExactFaceData(d, Ptex::DataSize(dataType()) * numChannels());
    }
};

// Three channels are summed four elements at a time, which would reach past the last texel
// of a block: the address sanitizer build reports any such read in these exact blocks. Each
// level's last texel is the odd slot of its cell (0, 0), so the kernels sit near that corner of
// every face (and of the neighbours they spread into), at widths that pick every level. The
// results are our reader's, bit for bit.
TEST(TriangleFilter, ThreeChannelsReadNothingPastABlock) {
    for (Ptex::DataType dt : {Ptex::dt_uint8, Ptex::dt_uint16, Ptex::dt_half, Ptex::dt_float}) {
        TriFile layout = tetraFile(dt, 3, 0);
        layout.slot = [](int f, int x, int y, int, int c) {
            return float((7 * f + x + 3 * y + 50 * c) % 200);
        };
        const std::string name = "exact_blocks_" + std::to_string(int(dt));
        Ptex::String error;
        PtexPtr<PtexTexture> tex(PtexTexture::open(writeTriFile(name, layout).c_str(), error));
        ASSERT_TRUE(tex) << error;
        PtexPtr<PtexTexture> exact(new ExactBlocksTexture(tex.get()));
        FilterPtr direct = makeFilter(tex.get(), PtexFilter::f_gaussian);
        FilterPtr viaCopies = makeFilter(exact.get(), PtexFilter::f_gaussian);
        ASSERT_TRUE(direct && viaCopies);
        for (int face = 0; face < 4; face++)
            for (float w : {0.02f, 0.1f, 0.3f, 0.8f}) {
                const Query q = {face, 0.03f, 0.03f, w, 0, 0, w};
                float a[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
                float b[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
                direct->eval(a, 0, 3, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2);
                viaCopies->eval(b, 0, 3, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2);
                EXPECT_TRUE(std::isfinite(a[0]) && a[0] != kSentinel) << name << " face " << face;
                EXPECT_EQ(0, std::memcmp(a, b, sizeof a))
                    << name << " face " << face << " width " << w;
            }
    }
}

// One filter object evaluated from many threads gives the single-thread results.
TEST(TriangleFilter, SharedAcrossThreads) {
    PtexTexture* tex = openFile("tetra_half3");
    ASSERT_TRUE(tex);
    FilterPtr f = makeFilter(tex, PtexFilter::f_gaussian);
    ASSERT_TRUE(f);
    const int kQueries = 400;
    auto query = [](int i) {
        float t = float(i) / kQueries;
        return Query{i % 4,
                     std::fmod(t * 7.3f, 1.0f),
                     std::fmod(t * 3.1f, 1.0f) * 0.5f,
                     0.01f + 0.2f * t,
                     0.01f,
                     -0.02f,
                     0.05f + 0.1f * t};
    };
    std::vector<float> expected(kQueries * 3);
    for (int i = 0; i < kQueries; i++) {
        Query q = query(i);
        f->eval(&expected[i * 3], 0, 3, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2);
    }
    std::vector<int> mismatches(16, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; t++)
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 5; rep++)
                for (int i = 0; i < kQueries; i++) {
                    Query q = query((i + 37 * t) % kQueries);
                    float r[3];
                    f->eval(r, 0, 3, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2);
                    if (std::memcmp(r, &expected[((i + 37 * t) % kQueries) * 3], sizeof r))
                        mismatches[t]++;
                }
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 16; t++) EXPECT_EQ(0, mismatches[t]) << "thread " << t;
}

}  // namespace
