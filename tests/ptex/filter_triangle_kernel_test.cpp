// The triangle kernel's move across an edge, for every pair of edges (and the adjedge of 3 that
// damaged files store), against the table of moves written out by hand: bounds, centre and
// ellipse, bit for bit, the sign of zero included.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "filter/triangle/PtexTriangleKernel.h"

namespace {

using Ptex::PtexTriangleKernel;
namespace lanes = Ptex::trilanes;

struct Moved {
    float u, v;
    float lo[3], hi[3];  // (u1, v1, w1), (u2, v2, w2)
    float abc[3];
};

struct MoveCase {
    int e, a;
    Moved want;
};

// From u = 0.125, v = 0.25 (w = 0.625), u in [-0.0625, 0.375], v in [0, 0.5], w in [0.25, 0.875]
// and (A, B, C) = (2, 0.5, 3): R1 gives (3, 5.5, 4.5), R2 (4.5, 3.5, 2).
const Moved kStart = {0.125f, 0.25f, {-0.0625f, 0.0f, 0.25f}, {0.375f, 0.5f, 0.875f}, {2, 0.5f, 3}};

const MoveCase kCases[] = {
    {0, 0, {0.875f, -0.25f, {0.625f, -0.5f, 0.125f}, {1.0625f, -0.0f, 0.75f}, {2, 0.5f, 3}}},
    {0, 1, {0.375f, 0.875f, {0.125f, 0.625f, -0.5f}, {0.75f, 1.0625f, -0.0f}, {3, 5.5f, 4.5f}}},
    {0, 2, {-0.25f, 0.375f, {-0.5f, 0.125f, 0.625f}, {-0.0f, 0.75f, 1.0625f}, {4.5f, 3.5f, 2}}},
    {1, 0, {0.75f, -0.625f, {0.5f, -0.875f, 0.625f}, {1.0f, -0.25f, 1.0625f}, {4.5f, 3.5f, 2}}},
    {1, 1, {0.875f, 0.75f, {0.625f, 0.5f, -0.875f}, {1.0625f, 1.0f, -0.25f}, {2, 0.5f, 3}}},
    {1, 2, {-0.625f, 0.875f, {-0.875f, 0.625f, 0.5f}, {-0.25f, 1.0625f, 1.0f}, {3, 5.5f, 4.5f}}},
    {2, 0, {0.375f, -0.125f, {0.125f, -0.375f, 0.5f}, {0.75f, 0.0625f, 1.0f}, {3, 5.5f, 4.5f}}},
    {2, 1, {0.75f, 0.375f, {0.5f, 0.125f, -0.375f}, {1.0f, 0.75f, 0.0625f}, {4.5f, 3.5f, 2}}},
    {2, 2, {-0.125f, 0.75f, {-0.375f, 0.5f, 0.125f}, {0.0625f, 1.0f, 0.75f}, {2, 0.5f, 3}}},
    // An adjedge of 3 moves as the next row's (e + 1, 0); past the last row nothing moves.
    {0, 3, {0.75f, -0.625f, {0.5f, -0.875f, 0.625f}, {1.0f, -0.25f, 1.0625f}, {4.5f, 3.5f, 2}}},
    {1, 3, {0.375f, -0.125f, {0.125f, -0.375f, 0.5f}, {0.75f, 0.0625f, 1.0f}, {3, 5.5f, 4.5f}}},
    {2, 3, kStart},
};

PtexTriangleKernel kernelOf(const Moved& m) {
    PtexTriangleKernel k;
    k.lo = lanes::make(m.lo[0], m.lo[1], m.lo[2]);
    k.hi = lanes::make(m.hi[0], m.hi[1], m.hi[2]);
    k.centre = lanes::make(m.u, m.v, 0.0f);
    k.abc = lanes::make(m.abc[0], m.abc[1], m.abc[2]);
    k.level = 3;
    return k;
}

Moved movedOf(const PtexTriangleKernel& k) {
    return {lanes::get<0>(k.centre),
            lanes::get<1>(k.centre),
            {lanes::get<0>(k.lo), lanes::get<1>(k.lo), lanes::get<2>(k.lo)},
            {lanes::get<0>(k.hi), lanes::get<1>(k.hi), lanes::get<2>(k.hi)},
            {lanes::get<0>(k.abc), lanes::get<1>(k.abc), lanes::get<2>(k.abc)}};
}

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

TEST(TriangleKernel, ReorientFollowsTheTableOfMoves) {
    for (const MoveCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "e " << c.e << ", a " << c.a);
        PtexTriangleKernel k = kernelOf(kStart);
        k.reorient(c.e, c.a);
        const Moved got = movedOf(k);
        EXPECT_EQ(bits(got.u), bits(c.want.u)) << "u " << got.u;
        EXPECT_EQ(bits(got.v), bits(c.want.v)) << "v " << got.v;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(bits(got.lo[i]), bits(c.want.lo[i]))
                << "lower bound " << i << " " << got.lo[i];
            EXPECT_EQ(bits(got.hi[i]), bits(c.want.hi[i]))
                << "upper bound " << i << " " << got.hi[i];
            EXPECT_EQ(bits(got.abc[i]), bits(c.want.abc[i]))
                << "ellipse " << i << " " << got.abc[i];
        }
        EXPECT_EQ(k.level, 3);
    }
}

// The piece beyond an edge keeps the cut bound as +0 and crosses; the rest keeps +0 as its
// lower bound there, and a later test of that bound sees no crossing.
TEST(TriangleKernel, SplitCutsAtPositiveZero) {
    PtexTriangleKernel k = kernelOf(kStart), beyond;
    ASSERT_EQ(k.below(), lanes::kU);
    k.split(lanes::kU, 2, 2, beyond);
    EXPECT_EQ(bits(lanes::get<0>(k.lo)), bits(0.0f));
    EXPECT_EQ(k.below(), 0);
    // Across edge 2 into an edge 2: u' = -u, so the cut upper bound becomes the lower bound -0.
    EXPECT_EQ(bits(lanes::get<0>(beyond.lo)), bits(-0.0f));
    EXPECT_EQ(bits(lanes::get<0>(beyond.hi)), bits(0.0625f));
    EXPECT_EQ(beyond.below(), 0);
}

}  // namespace
