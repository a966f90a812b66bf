// Kernel builders and kernel operations of the separable quad filters, against hand-checked
// kernels (one 16x16 face, u = 0.37, v = 0.5, footprint 0.1 unless a row says otherwise), and the
// batched exp of the triangle filter's Gaussian.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "filter/common/PtexExpBatch.h"
#include "filter/quad/PtexKernelBuilders.h"
#include "filter/quad/PtexSeparableKernel.h"

namespace {

using Ptex::PtexKernelBuilder;
using Ptex::PtexSeparableKernel;

// Copies just the uw live entries, so the size check in expectWeights also tests how many texels
// the kernel covers in u.
std::vector<float> weightsU(const PtexSeparableKernel& k) {
    return std::vector<float>(k.ku, k.ku + k.uw);
}
std::vector<float> weightsV(const PtexSeparableKernel& k) {
    return std::vector<float>(k.kv, k.kv + k.vw);
}

void expectWeights(const std::vector<float>& actual, const std::vector<float>& expected,
                   const char* what) {
    // The sizes are compared first because the loop indexes expected by actual's length. A fatal
    // assertion returns from this helper alone, so the calling test goes on with its next check.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], 2e-6f * std::max(1.0f, std::fabs(expected[i])))
            << what << " weight " << i;
}

// One build() call and the kernel it should leave after trim(). The weights are raw, not
// normalised: the six u weights of the first row add up to about 2.005 rather than 1.
struct BuilderCase {
    const char* name;
    Ptex::KernelShape shape;
    float sharpness;
    bool lerp;
    float u, uw, vw;
    // Expected log2 resolution in u and the first covered texel at that resolution. The start is
    // negative when the kernel begins beyond the left edge: -2 in the last row puts its first two
    // weights outside the face.
    int level, ustart;
    std::vector<float> ku;
    int vstart;
    std::vector<float> kv;  // empty: not checked
};

// In the 0.1 rows without lerp, u = 0.37 lies at 5.92 on 16 texels, so six weights from texel 3
// cover 3 to 8 and peak at texel 5, whose centre 5.5 is nearest. v = 0.5 lies at 8.0, midway
// between the centres 7.5 and 8.5, which is why kv reads the same in both directions. Wider u
// footprints lower the level: 0.3 gives 2, 0.7 gives 1 and 1.5 gives 0.
const BuilderCase kBuilderCases[] = {
    {"gaussian",
     Ptex::ks_gaussian,
     0,
     false,
     0.37f,
     0.1f,
     0.1f,
     4,
     3,
     {0.01030308f, 0.2069429f, 0.871262f, 0.7688861f, 0.1422296f, 0.005514843f},
     5,
     {0.007575677f, 0.1724216f, 0.8225775f, 0.8225775f, 0.1724216f, 0.007575677f}},
    {"bicubic_s05",
     Ptex::ks_bicubic,
     0.5f,
     false,
     0.37f,
     0.1f,
     0.1f,
     4,
     3,
     {-0.02079475f, 0.1539797f, 0.7308353f, 0.6510072f, 0.08977669f, -0.01814377f},
     5,
     {-0.01993811f, 0.119222f, 0.6929525f, 0.6929525f, 0.119222f, -0.01993811f}},
    {"bspline",
     Ptex::ks_bicubic,
     0,
     false,
     0.37f,
     0.1f,
     0.1f,
     4,
     3,
     {0.01930952f, 0.2285328f, 0.6068043f, 0.5590778f, 0.1729938f, 0.009697676f},
     5,
     {0.01395667f, 0.1997477f, 0.5842692f, 0.5842692f, 0.1997477f, 0.01395667f}},
    {"catmullrom",
     Ptex::ks_bicubic,
     1,
     false,
     0.37f,
     0.1f,
     0.1f,
     4,
     3,
     {-0.0608995f, 0.07942671f, 0.8548661f, 0.7429366f, 0.00655961f, -0.04598522f},
     5,
     {-0.05383301f, 0.03869629f, 0.8016357f, 0.8016357f, 0.03869629f, -0.05383301f}},
    {"mitchell",
     Ptex::ks_bicubic,
     2.f / 3.f,
     false,
     0.37f,
     0.1f,
     0.1f,
     4,
     3,
     {-0.03416336f, 0.1291289f, 0.7721789f, 0.6816503f, 0.06203783f, -0.02742457f},
     5,
     {-0.03123653f, 0.09238023f, 0.7291802f, 0.7291802f, 0.09238023f, -0.03123653f}},
    // Lerp toward the next level: pairs share the coarse weight, extents rounded to even.
    {"bicubic_s05_lerp",
     Ptex::ks_bicubic,
     0.5f,
     true,
     0.37f,
     0.1f,
     0.1f,
     4,
     2,
     {-0.003521991f, -0.01183989f, 0.3285013f, 0.5592434f, 0.4665248f, 0.2420326f, -0.008016967f,
      -0.0007594586f},
     4,
     {-0.001953149f, -0.009928393f, 0.2840169f, 0.5135091f, 0.5135091f, 0.2840169f, -0.009928393f,
      -0.001953149f}},
    // Wide footprints: level 2 and level 1 paths, and the level-0 smoothstep.
    {"bspline_wide_l2",
     Ptex::ks_bicubic,
     0,
     true,
     0.37f,
     0.3f,
     0.1f,
     2,
     -1,
     {1.144409e-06f, 0.3149199f, 0.7064462f, 0.1628337f, 0.03734146f},
     0,
     {}},
    {"bspline_wide_l1",
     Ptex::ks_bicubic,
     0,
     true,
     0.37f,
     0.7f,
     0.1f,
     1,
     -1,
     {0.06239995f, 0.9313107f, 0.6787195f},
     0,
     {}},
    {"bspline_wide_l0",
     Ptex::ks_bicubic,
     0,
     false,
     0.37f,
     1.5f,
     0.1f,
     0,
     -1,
     {0.04630601f, 0.953694f},
     0,
     {}},
    {"gaussian_near_edge",
     Ptex::ks_gaussian,
     0,
     false,
     0.02f,
     0.05f,
     0.05f,
     4,
     -2,
     {0.001327046f, 0.2605919f, 0.9372548f, 0.06174142f},
     0,
     {}},
};

class KernelBuilder : public testing::TestWithParam<BuilderCase> {};

TEST_P(KernelBuilder, MatchesWorkedKernel) {
    const BuilderCase& c = GetParam();
    PtexKernelBuilder b(c.shape, c.lerp, c.sharpness);
    PtexSeparableKernel k;
    // The centre in v is fixed at 0.5 and the face at 16x16 (log2 4 both ways), so a new row can
    // vary the shape, the u position and the two widths.
    b.build(k, c.u, 0.5f, c.uw, c.vw, 4, 4);
    k.trim();
    EXPECT_EQ(k.ulog2, c.level);
    EXPECT_EQ(k.u, c.ustart);
    expectWeights(weightsU(k), c.ku, "u");
    // Rows with an empty kv leave v unchecked, so the vstart of 0 they carry is a filler and not
    // an expected start.
    if (!c.kv.empty()) {
        EXPECT_EQ(k.vlog2, 4);
        EXPECT_EQ(k.v, c.vstart);
        expectWeights(weightsV(k), c.kv, "v");
    }
}

// The row name becomes part of the test name, so it has to be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Worked, KernelBuilder, testing::ValuesIn(kBuilderCases),
                         [](const testing::TestParamInfo<BuilderCase>& i) { return i.param.name; });

// Degenerate widths all become one texel of the face; box and bilinear also cap them at the face.
TEST(KernelBuilder, DegenerateWidthsGiveDefinedKernels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        Ptex::KernelShape shape;
        float w;
        int level;
    };
    // A regular width w lands on the level whose texel is that wide: 0.25 gives 2, 0.5 gives 1 and
    // 1.0 gives 0. NaN depends on the shape: the Gaussian row expects the full 16 texels, the box
    // row the single texel of level 0.
    const Row rows[] = {
        {Ptex::ks_gaussian, 0, 4},    {Ptex::ks_gaussian, -1, 4},   {Ptex::ks_gaussian, nan, 4},
        {Ptex::ks_gaussian, inf, 0},  {Ptex::ks_box, 0, 4},         {Ptex::ks_box, nan, 0},
        {Ptex::ks_box, inf, 0},       {Ptex::ks_box, 0.25f, 2},     {Ptex::ks_bilinear, 0.5f, 1},
        {Ptex::ks_bilinear, 1.0f, 0}, {Ptex::ks_bicubic, 0.25f, 2}, {Ptex::ks_bicubic, 0.5f, 1},
    };
    for (const Row& r : rows) {
        PtexKernelBuilder b(r.shape, true, 0);
        PtexSeparableKernel k;
        b.build(k, 0.37f, 0.5f, r.w, r.w, 4, 4);
        k.trim();
        EXPECT_EQ(k.ulog2, r.level) << "shape " << r.shape << " width " << r.w;
        // No weights are compared here. The kernel must hold between 1 and 10 entries and have a
        // finite sum, since a filter divides by that sum.
        EXPECT_GT(k.uw, 0) << "shape " << r.shape << " width " << r.w;
        EXPECT_LE(k.uw, 10) << "shape " << r.shape << " width " << r.w;
        float s = k.weightU();
        EXPECT_TRUE(std::isfinite(s)) << "shape " << r.shape << " width " << r.w;
    }
}

TEST(SeparableKernel, HalveKeepsAnOddLeadingEntryAlone) {
    PtexSeparableKernel k;
    // In u the entries cover texels 3 to 6. Texel 3 is the upper half of coarse texel 1 and stays
    // alone (1), 4 and 5 merge into 2 + 4 = 6, and 6 stays alone (8). In v the start 2 is even, so
    // the first pair merges to 1 + 2 = 3 and the last entry is left over.
    k.ulog2 = 3, k.vlog2 = 3, k.u = 3, k.uw = 4, k.v = 2, k.vw = 3;
    float a[] = {1, 2, 4, 8}, b[] = {1, 2, 4};
    std::copy(a, a + 4, k.ku);
    std::copy(b, b + 3, k.kv);
    k.halveU();
    k.halveV();
    EXPECT_EQ(k.ulog2, 2);
    EXPECT_EQ(k.u, 1);
    expectWeights(weightsU(k), {1, 6, 8}, "u");
    EXPECT_EQ(k.v, 1);
    expectWeights(weightsV(k), {3, 4}, "v");
}

TEST(SeparableKernel, CutsRebaseIntoTheNeighbour) {
    PtexSeparableKernel k, p;
    // With four texels a side, u = 3 and two entries cover texels 3 and 4. Texel 4 lies past the
    // right edge and becomes texel 4 - 4 = 0 of the piece. In v the entry at -1 becomes -1 + 4 = 3
    // when the bottom is cut.
    k.ulog2 = 2, k.vlog2 = 2, k.u = 3, k.uw = 2, k.v = -1, k.vw = 3, k.rot = 2;
    k.ku[0] = 0.9f, k.ku[1] = 0.1f;
    k.kv[0] = 0.2f, k.kv[1] = 0.5f, k.kv[2] = 0.3f;
    k.cutRight(p);
    EXPECT_EQ(p.u, 0);
    EXPECT_EQ(p.rot, 0);  // a cut piece starts unturned
    expectWeights(weightsU(p), {0.1f}, "piece u");
    expectWeights(weightsU(k), {0.9f}, "rest u");
    k.cutBottom(p);
    EXPECT_EQ(p.v, 3);
    expectWeights(weightsV(p), {0.2f}, "bottom piece v");
    EXPECT_EQ(k.v, 0);

    // A kernel entirely beyond the edge moves whole, turn count included.
    PtexSeparableKernel w, q;
    // Texels 5 and 6 are both past a four-texel face, so the start is rebased to 5 - 4 = 1 and
    // nothing stays behind.
    w.ulog2 = 2, w.vlog2 = 2, w.u = 5, w.uw = 2, w.v = 0, w.vw = 1, w.rot = 3;
    w.ku[0] = w.ku[1] = 0.5f, w.kv[0] = 1;
    w.cutRight(q);
    EXPECT_EQ(q.u, 1);
    EXPECT_EQ(q.rot, 3);
    EXPECT_TRUE(w.empty());
}

TEST(SeparableKernel, FoldsClampOrDropAtTheBorder) {
    PtexSeparableKernel k;
    // The entries cover texels -2 to 1. Clamp adds the two outside weights to texel 0, 0.001327 +
    // 0.260592 + 0.937255 = 1.199174, while black discards them and leaves texel 0 as it was.
    k.ulog2 = 2, k.vlog2 = 2, k.u = -2, k.uw = 4, k.v = 0, k.vw = 1;
    float a[] = {0.001327046f, 0.2605919f, 0.9372548f, 0.06174142f};
    std::copy(a, a + 4, k.ku);
    k.kv[0] = 1;
    // Folding changes the kernel in place, so the copy for the black case has to be taken before
    // the first fold.
    PtexSeparableKernel black = k;
    k.foldLeft(Ptex::m_clamp);
    EXPECT_EQ(k.u, 0);
    expectWeights(weightsU(k), {1.199174f, 0.06174142f}, "clamp");
    black.foldLeft(Ptex::m_black);
    expectWeights(weightsU(black), {0.9372548f, 0.06174142f}, "black");

    // Every weight beyond the edge: clamp keeps all of it on the edge texel, black none.
    PtexSeparableKernel out;
    out.ulog2 = 2, out.vlog2 = 0, out.u = 5, out.uw = 2, out.v = 0, out.vw = 1;
    out.ku[0] = 0.25f, out.ku[1] = 0.75f, out.kv[0] = 1;
    PtexSeparableKernel outBlack = out;
    out.foldRight(Ptex::m_clamp);
    EXPECT_EQ(out.u, 3);
    expectWeights(weightsU(out), {1.0f}, "clamp beyond");
    outBlack.foldRight(Ptex::m_black);
    EXPECT_TRUE(outBlack.empty());
}

// Valence 5 corner of the five-quad fan: the kernel after Turn(2) and its symmetric form.
TEST(SeparableKernel, SymmetrizeScalesToTheCornerWeight) {
    PtexSeparableKernel k;
    k.ulog2 = 3, k.vlog2 = 3, k.u = -2, k.v = -2, k.uw = 4, k.vw = 4;
    float a[] = {0.0001667738f, 0.2211666f, 0.6571666f, 0.1214999f};
    float b[] = {0.0009720325f, 0.2699507f, 0.6371826f, 0.09189463f};
    std::copy(a, a + 4, k.ku);
    std::copy(b, b + 4, k.kv);
    PtexSeparableKernel c;
    // Two cuts isolate the part that is past both the left and the bottom edge: entries -2 and -1
    // become 6 and 7 in u and in v. The half turn then reverses both directions, which brings the
    // entry nearest the corner to texel 0.
    k.cutLeft(c);
    PtexSeparableKernel corner;
    c.cutBottom(corner);
    corner.turn(2);
    EXPECT_EQ(corner.u, 0);
    EXPECT_EQ(corner.v, 0);
    float w0 = corner.weight();
    EXPECT_NEAR(w0, 0.05996424f, 1e-7f);
    // The symmetric weights are the sums of the two directions: 0.2211666 + 0.2699507 = 0.4911173,
    // then 0.0001667738 + 0.0009720325 = 0.001138806. ku is the same list times 0.247463, which is
    // w0 divided by the square of that list's sum, so the total weight stays 0.05996424.
    float nw = corner.symmetrize(w0);
    EXPECT_FLOAT_EQ(nw, w0);
    expectWeights(weightsV(corner), {0.4911173f, 0.001138806f}, "c");
    expectWeights(weightsU(corner), {0.1215333f, 0.0002818124f}, "scaled");
}

// Runs of every length up to nine (the batch's padding) over bit patterns spread across all
// floats, NaNs, infinities, overflow, underflow and denormals included: the bits of std::exp.
TEST(ExpBatch, GivesTheBitsOfStdExpEverywhere) {
    std::vector<float> x, y;
    size_t mismatches = 0, checked = 0;
    uint32_t bits = 0;
    // The bound keeps bits from wrapping round to zero: the longest run adds 9 * 251 = 2259, less
    // than the 4096 patterns left above 0xfffff000.
    for (int len = 1; bits < 0xfffff000u; len = len % 9 + 1) {
        x.resize(size_t(len));
        for (float& f : x) {
            std::memcpy(&f, &bits, sizeof f);
            bits += 251;
        }
        // expBatch works in place, so x keeps the inputs. The buffer is rounded up to a multiple
        // of four floats: a run of 5 gets 8.
        y.assign(size_t(len + 3) & ~size_t(3), -1.0f);
        std::copy(x.begin(), x.end(), y.begin());
        Ptex::expBatch(y.data(), len);
        for (int i = 0; i < len; i++) {
            const float want = std::exp(x[size_t(i)]);
            checked++;
            // Bits are compared because a NaN is unequal to itself as a float. Each mismatch is
            // counted, but just the first five are printed.
            if (std::memcmp(&want, &y[size_t(i)], sizeof want) != 0 && mismatches++ < 5)
                ADD_FAILURE() << "exp(" << x[size_t(i)] << ") gave " << y[size_t(i)] << ", want "
                              << want;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Guards against a loop that ends early: 2^32 patterns in steps of 251 come to about 17.1
    // million values.
    EXPECT_GT(checked, 17000000u);
}

}  // namespace
