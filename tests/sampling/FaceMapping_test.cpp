/*
 * Checks the mapping from a point on a render triangle to a Ptex face id, its u and v, and
 * optionally a filter footprint. Meshes are loaded from vertex, corner and degree lists; a test
 * then builds a point from known parameters, maps it and expects those parameters back. Triangle
 * meshes, quads and polygons split into sub-quads are covered first, then the planar solve and
 * inside tests beneath the mapping. The later tests feed in tiny, noisy, degenerate and non-finite
 * geometry, where answers must stay accurate or at least finite and in range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <Ptexture.h>
#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>
#include <sampling/FaceMapping.h>

#include "../mesh/MeshParameters.h"
#include "TestGeometry.h"

namespace {

using LUtils::Vector3;
using vez::sampling::FaceSample;
using vez::sampling::mapToFace;
using vez::test::MeshParameters;
using namespace vez::test;

// An absolute tolerance, suited to coordinates between 0 and 1. Tests that need two computations
// to agree bit for bit use EXPECT_EQ instead.
constexpr float kTol = 1e-5f;

// A polygon mesh loaded from its lists, with fan-triangulated render faces.
struct PolyFixture {
    // The lists stay beside the mesh because every mapping also needs their face list. They are
    // initialised first, and the constructor body then loads the mesh from them.
    MeshParameters lists;
    vez::mesh::OrigPolyMesh mesh;
    PolyFixture(const std::vector<Vector3>& v, const std::vector<int32_t>& corners,
                const std::vector<int32_t>& degrees, int32_t reverse = 0)
        : lists(v, corners, degrees, vez::test::fanTriangles(corners, degrees)) {
        lists.load(mesh, reverse);
    }
    FaceSample map(int32_t face, const Vector3& p, const Vector3& dx = {}, const Vector3& dy = {},
                   bool footprint = true) const {
        // The 1 is Ptex::mt_quad, the mesh type under which a quad is one Ptex face and any other
        // polygon gets one face per corner.
        return mapToFace(mesh, lists.faceList(), 1, face, p, dx, dy, footprint);
    }
};

TEST(MapToFace, TriangleMeshTakesTheRenderTriangleAsPtexFace) {
    std::vector<Vector3> v;
    std::vector<int32_t> corners;
    // Eight triangles that share no vertices, so face 7 owns vertices 21 to 23. Testing the last
    // face shows up a wrong corner offset that face 0 would hide.
    for (int i = 0; i < 8; ++i) {
        v.insert(v.end(), {{float(i), 0, 0}, {float(i) + 2, 1, 0}, {float(i), 1, 3}});
        corners.insert(corners.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    MeshParameters lists(v, corners, std::vector<int32_t>(8, 3));
    vez::mesh::OrigTriMesh m;
    ASSERT_TRUE(lists.load(m));
    const Vector3 a = v[21], b = v[22], c = v[23];

    // u runs from a to b and v from a to c, so corner c is (0, 1).
    FaceSample r = mapToFace(m, nullptr, 0, 7, c, {}, {}, false);
    EXPECT_EQ(7, r.faceId);
    EXPECT_NEAR(0.0f, r.u, kTol);
    EXPECT_NEAR(1.0f, r.v, kTol);
    // A quad file does not make its faces quads: a triangle mesh has no records to read so.
    r = mapToFace(m, nullptr, Ptex::mt_quad, 7, c, {}, {}, false);
    EXPECT_EQ(7, r.faceId);
    EXPECT_NEAR(0.0f, r.u, kTol);
    EXPECT_NEAR(1.0f, r.v, kTol);

    // The offsets are multiples of the edges, so the expected values can be read off: 0.1 of edge
    // ab is (0.1, 0) and 0.2 of edge ac is (0, 0.2).
    r = mapToFace(m, nullptr, 0, 7, a + 0.25f * (b - a) + 0.5f * (c - a), 0.1f * (b - a),
                  0.2f * (c - a), true);
    EXPECT_NEAR(0.25f, r.u, kTol);
    EXPECT_NEAR(0.5f, r.v, kTol);
    EXPECT_NEAR(0.1f, r.uw1, kTol);
    EXPECT_NEAR(0.0f, r.vw1, kTol);
    EXPECT_NEAR(0.0f, r.uw2, kTol);
    EXPECT_NEAR(0.2f, r.vw2, kTol);

    // Reversed corners swap the face's axes.
    m.reverseVertices = 1;
    r = mapToFace(m, nullptr, 0, 7, c, {}, {}, false);
    EXPECT_NEAR(1.0f, r.u, kTol);
    EXPECT_NEAR(0.0f, r.v, kTol);
}

TEST(MapToFace, QuadMapsAlikeFromBothRenderTriangles) {
    // Corners c0..c3 of a unit square; render triangles (c0, c1, c2) and (c0, c2, c3).
    const std::vector<Vector3> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The corner (1, 1) is on the diagonal both triangles share and must map alike from either.
    // The points (0.7, 0.2) and (0.2, 0.7) lie on opposite sides of it, and their unequal
    // coordinates expose swapped axes.
    struct Case {
        int32_t face;  // render triangle
        Vector3 p;
        float u, v;  // without reversal; reversed, u and v swap
    } cases[] = {
        {0, {1, 1, 0}, 1, 1},
        {1, {1, 1, 0}, 1, 1},
        {0, {0.7f, 0.2f, 0}, 0.7f, 0.2f},
        {1, {0.2f, 0.7f, 0}, 0.2f, 0.7f},
        {0, {0, 0, 0}, 0, 0},
        {1, {0, 1, 0}, 0, 1},
    };
    for (int32_t reverse : {0, 1}) {
        PolyFixture f(v, {0, 1, 2, 3}, {4}, reverse);
        ASSERT_EQ(2, f.mesh.numFaces);
        for (const Case& c : cases) {
            const FaceSample r = f.map(c.face, c.p, {0.01f, 0, 0}, {0, 0.02f, 0.5f});
            const float u = reverse ? c.v : c.u, vv = reverse ? c.u : c.v;
            SCOPED_TRACE(testing::Message() << "reverse " << reverse << " face " << c.face
                                            << " point " << c.p.x << "," << c.p.y);
            EXPECT_EQ(0, r.faceId);
            EXPECT_NEAR(u, r.u, kTol);
            EXPECT_NEAR(vv, r.v, kTol);
            // The footprint follows the face's axes; the part off the plane is dropped.
            EXPECT_NEAR(reverse ? 0.0f : 0.01f, r.uw1, kTol);
            EXPECT_NEAR(reverse ? 0.01f : 0.0f, r.vw1, kTol);
            EXPECT_NEAR(reverse ? 0.02f : 0.0f, r.uw2, kTol);
            EXPECT_NEAR(reverse ? 0.0f : 0.02f, r.vw2, kTol);
        }
    }
}

TEST(MapToFace, PolygonsPickTheSubFaceHoldingThePoint) {
    // 40 quads, then a pentagon (Ptex faces 40..44) and a triangle (45..47), in a tilted plane.
    const Vector3 ex(0.8f, 0.0f, 0.6f), ey(0.0f, 1.0f, 0.0f);
    auto at = [&](float x, float y) { return x * ex + y * ey; };
    std::vector<Vector3> v = {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
    std::vector<Vector3> pentagon, triangle = {at(3, 0), at(5, 0.5f), at(3.5f, 2)};
    for (int i = 0; i < 5; ++i) {
        const float a = 0.3f + 6.2831853f * float(i) / 5.0f;
        pentagon.push_back(at(10 + std::cos(a), std::sin(a)));
    }
    std::vector<int32_t> corners, degrees(40, 4);
    // The quads all reuse the same four vertices; they are there to push the later polygons to
    // higher render face and Ptex face numbers.
    for (int i = 0; i < 40; ++i) corners.insert(corners.end(), {0, 1, 2, 3});
    for (int i = 0; i < 5; ++i) corners.push_back(static_cast<int32_t>(v.size()) + i);
    v.insert(v.end(), pentagon.begin(), pentagon.end());
    for (int i = 0; i < 3; ++i) corners.push_back(static_cast<int32_t>(v.size()) + i);
    v.insert(v.end(), triangle.begin(), triangle.end());
    degrees.insert(degrees.end(), {5, 3});
    PolyFixture f(v, corners, degrees);
    // 40 quads give 80 render triangles, the pentagon 3 and the triangle 1. A quad counts as one
    // Ptex face, so the pentagon's ids start at 40 although its render triangles start at 80.
    ASSERT_EQ(84, f.mesh.numFaces);
    ASSERT_EQ(40, f.mesh.polyFaces[40].firstPtexFace);

    struct Poly {
        const std::vector<Vector3>& corners;
        int32_t renderFace, firstId;
    } polys[] = {{pentagon, 81, 40}, {triangle, 83, 45}};
    // No pair has equal coordinates, so swapped axes are noticed, and some points lie close to
    // sub-quad borders, where picking the wrong neighbour is easiest.
    const float uvs[][2] = {{0.3f, 0.2f}, {0.8f, 0.7f}, {0.05f, 0.9f}, {0.9f, 0.95f}};
    for (const Poly& poly : polys) {
        for (int corner = 0; corner < int(poly.corners.size()); ++corner) {
            for (const auto& uv : uvs) {
                // All corners are asked through one render triangle, even where the point lies in
                // another one of the polygon. The choice of sub-face must depend on the polygon
                // and the point, not on the triangle that was hit.
                const FaceSample r =
                    f.map(poly.renderFace, subFacePoint(poly.corners, corner, uv[0], uv[1]).point);
                SCOPED_TRACE(testing::Message() << "first id " << poly.firstId << " corner "
                                                << corner << " uv " << uv[0] << "," << uv[1]);
                EXPECT_EQ(poly.firstId + corner, r.faceId);
                EXPECT_NEAR(uv[0], r.u, kTol);
                EXPECT_NEAR(uv[1], r.v, kTol);
            }
        }
    }
    // A point that no sub-quad holds falls to the last corner.
    EXPECT_EQ(44, f.map(80, at(20, 20)).faceId);
    // The last ids are 40 + 4 = 44 for the pentagon and 45 + 2 = 47 for the triangle.
    EXPECT_EQ(47, f.map(83, at(-5, 0)).faceId);
    // The centre lies in sub-quad 0, at its (1, 1) corner.
    const FaceSample c =
        f.map(82, f.mesh.polyFaces[40].center
                      ? Vector3(f.mesh.polyFaces[40].center[0], f.mesh.polyFaces[40].center[1],
                                f.mesh.polyFaces[40].center[2])
                      : Vector3());
    EXPECT_EQ(40, c.faceId);
    EXPECT_NEAR(1.0f, c.u, kTol);
    EXPECT_NEAR(1.0f, c.v, kTol);
}

// Borders must count as inside: a point on the line between two sub-quads would otherwise belong
// to neither and fall to the last corner. The first two points lie on the diagonal from q0 to q2,
// the next two on an edge and a corner, and the last two just outside.
TEST(InsideQuad, EdgesAndTheSharedDiagonalAreInside) {
    const Vector3 q0(0, 0, 0), q1(1, 0, 0), q2(1, 1, 0), q3(0, 1, 0);
    EXPECT_TRUE(vez::sampling::insideQuad({0.5f, 0.5f, 0}, q0, q1, q2, q3));
    EXPECT_TRUE(vez::sampling::insideQuad({0.25f, 0.25f, 0}, q0, q1, q2, q3));
    EXPECT_TRUE(vez::sampling::insideQuad({1, 0.5f, 0}, q0, q1, q2, q3));
    EXPECT_TRUE(vez::sampling::insideQuad({0, 1, 0}, q0, q1, q2, q3));
    EXPECT_FALSE(vez::sampling::insideQuad({1.01f, 0.5f, 0}, q0, q1, q2, q3));
    EXPECT_FALSE(vez::sampling::insideQuad({-0.01f, 0.5f, 0}, q0, q1, q2, q3));
}

// The earlier rule: the first pair, in the order (x, y), (y, z), (z, x), with |det| > 1e-6.
vez::sampling::PlanarCoords firstPairSolve(const Vector3& e1, const Vector3& e2, const Vector3& d,
                                           float* pairDet = nullptr) {
    // Solves d = s * e1 + t * e2 by Cramer's rule on two of the three axes. With e1 = (1, 0, 0),
    // e2 = (0, 1, 0) and d = (0.3, 0.6, 0), the pair (x, y) has determinant 1 and gives s = 0.3, t
    // = 0.6.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const float det = e1[i] * e2[j] - e1[j] * e2[i];
        // The threshold is absolute, so it depends on scale: edges of length 1e-4 have
        // determinants around 1e-8, and all pairs are rejected however well shaped the face is.
        if (std::fabs(double(det)) > 1e-6) {
            if (pairDet) *pairDet = det;
            return {(d[i] * e2[j] - d[j] * e2[i]) / det, (e1[i] * d[j] - e1[j] * d[i]) / det};
        }
    }
    // No pair qualified: the coordinates are zero and pairDet is left as the caller set it, which
    // is how the comparison below recognises this case.
    return {};
}

// The three determinants are, up to sign and order, the components of the cross product of e1 and
// e2. The largest belongs to the best conditioned pair of axes.
float largestDet(const Vector3& e1, const Vector3& e2) {
    float best = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        best = std::max(best, std::fabs(e1[i] * e2[j] - e1[j] * e2[i]));
    }
    return best;
}

// A wall at y = 100 with one corner a single float step higher. For the edges from corner 0 to
// corners 1 and 2, the pair (x, y) has a determinant of about -7.6e-6, which passes the 1e-6
// threshold but is pure noise: the first point would get s = 1 instead of 0.514. The pair (z, x)
// has determinant -1 and gives the right answer.
TEST(SolvePlanar, NoisyWallMapsFromBothTriangles) {
    const std::vector<Vector3> v = {{0, 100, 0}, {1, 100.000008f, 0}, {1, 100, 1}, {0, 100, 1}};
    PolyFixture f(v, {0, 1, 2, 3}, {4});
    struct Case {
        int32_t face;
        Vector3 p;
    } cases[] = {{0, {0.625f, 100.000008f, 0.111f}},
                 {0, {0.9f, 100.000008f, 0.2f}},
                 {1, {0.2f, 100.0f, 0.7f}},
                 {1, {0.5f, 100.000004f, 0.9f}}};
    for (const Case& c : cases) {
        const FaceSample r = f.map(c.face, c.p);
        SCOPED_TRACE(testing::Message() << "point " << c.p.x << "," << c.p.z);
        EXPECT_NEAR(c.p.x, r.u, kTol);
        EXPECT_NEAR(c.p.z, r.v, kTol);
    }
}

TEST(SolvePlanar, SmallFacesMapAsAtUnitScale) {
    // A quad, a triangle and a pentagon of a polygon mesh, tilted.
    const std::vector<Vector3> v = {{0, 0, 0},       {1, 0, 0.3f},       {1, 1, 0.5f},
                                    {0, 1, 0.2f},    {2, 0, 0},          {3, 0.2f, 0.1f},
                                    {2.4f, 1, 0.3f}, {4, 0, 0},          {5, 0.1f, 0.2f},
                                    {5.2f, 1, 0.5f}, {4.5f, 1.6f, 0.6f}, {3.8f, 1, 0.3f}};
    const std::vector<int32_t> corners = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::vector<int32_t> degrees = {4, 3, 5};
    std::vector<Vector3> small;
    // Scaling by 1e-4 shrinks the determinants by 1e-8, while u, v and the face id should not
    // change.
    for (const Vector3& p : v) small.push_back(1e-4f * p);
    PolyFixture unit(v, corners, degrees), tiny(small, corners, degrees);
    ASSERT_EQ(6, unit.mesh.numFaces);
    ASSERT_EQ(6, tiny.mesh.numFaces);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> w(0.05f, 1.0f);
    // The vertices of each render triangle, in the order of the fan triangulation: two for the
    // quad, one for the triangle and three for the pentagon. It must match the mesh's face order,
    // or the points would be built on another face than the one asked for.
    const int tri[6][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {7, 8, 9}, {7, 9, 10}, {7, 10, 11}};
    for (int face = 0; face < 6; ++face) {
        for (int k = 0; k < 20; ++k) {
            // Weights of at least 0.05, divided by their sum, put the point strictly inside the
            // triangle. The same weights serve both meshes, and the fixed seed makes the samples
            // repeatable.
            float a = w(rng), b = w(rng), c = w(rng);
            const float s = a + b + c;
            a /= s, b /= s, c /= s;
            const Vector3 p = a * v[tri[face][0]] + b * v[tri[face][1]] + c * v[tri[face][2]];
            const FaceSample big = unit.map(face, p, {}, {}, false);
            const FaceSample sm = tiny.map(face, 1e-4f * p, {}, {}, false);
            SCOPED_TRACE(testing::Message() << "face " << face << " sample " << k);
            EXPECT_EQ(big.faceId, sm.faceId);
            EXPECT_NEAR(big.u, sm.u, kTol);
            EXPECT_NEAR(big.v, sm.v, kTol);
        }
    }
}

TEST(SolvePlanar, AgreesWithTheFirstPairRuleWhereThatIsWellConditioned) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> w(-1.0f, 1.0f), st(0.0f, 1.0f);
    int compared = 0;
    for (int k = 0; k < 3000; ++k) {
        Vector3 e1(w(rng), w(rng), w(rng)), e2(w(rng), w(rng), w(rng));
        const int plane = k % 4;  // 0..2: lying in a coordinate plane; 3: tilted
        // With one component zero in both edges, two of the three determinants vanish, so both
        // rules are left with the same pair and their results must be equal to the bit.
        if (plane < 3) e1[plane] = e2[plane] = 0.0f;
        const float s = st(rng), t = st(rng);
        const Vector3 d = s * e1 + t * e2;
        float oldDet = 0;
        const vez::sampling::PlanarCoords before = firstPairSolve(e1, e2, d, &oldDet);
        // Still zero means that the first-pair rule found no usable pair, so there is nothing to
        // compare.
        if (std::fabs(oldDet) == 0.0f) continue;
        const vez::sampling::PlanarCoords now = vez::sampling::solvePlanar(e1, e2, d);
        if (plane < 3) {
            EXPECT_EQ(before.s, now.s) << "plane " << plane;
            EXPECT_EQ(before.t, now.t) << "plane " << plane;
        } else if (std::fabs(oldDet) >= 0.1f * largestDet(e1, e2)) {
            // Tilted frames are compared only where the first pair's determinant is at least a
            // tenth of the largest. Below that, rounding in the old rule could itself exceed the
            // tolerance.
            EXPECT_NEAR(before.s, now.s, kTol);
            EXPECT_NEAR(before.t, now.t, kTol);
            ++compared;
        }
    }
    // Every fourth round is tilted, 750 in all. Requiring more than 300 comparisons keeps the
    // filter above from quietly emptying the test.
    EXPECT_GT(compared, 300);
}

TEST(SolvePlanar, DegenerateFramesGiveDefinedFiniteAnswers) {
    const Vector3 zero, e(1, 2, 3), nan(std::nanf(""), 0, 0), inf(INFINITY, 1, 0);
    // In order: no edges at all, parallel edges, a NaN in one edge, an infinity in one edge, and
    // NaN in both.
    const Vector3 frames[][2] = {{zero, zero}, {e, 2.0f * e}, {nan, e}, {inf, e}, {nan, nan}};
    for (const auto& fr : frames) {
        // Starts as true, so a solver that fails to write the flag is caught by the check below.
        bool solved = true;
        const vez::sampling::PlanarCoords r = vez::sampling::solvePlanar(fr[0], fr[1], e, &solved);
        // The flag pointer may be omitted, and doing so must not change the answer.
        const vez::sampling::PlanarCoords again = vez::sampling::solvePlanar(fr[0], fr[1], e);
        EXPECT_TRUE(std::isfinite(r.s) && std::isfinite(r.t)) << r.s << " " << r.t;
        EXPECT_EQ(r.s, again.s);
        EXPECT_EQ(r.t, again.t);
        EXPECT_FALSE(solved);
        // The tested point equals the triangle's first corner, yet a frame that cannot be solved
        // contains nothing.
        EXPECT_FALSE(vez::sampling::insideTriangle(zero, zero, fr[0], fr[1]));
    }
    // A zero vector gives no direction to project along, so the point comes back unchanged.
    const Vector3 p = vez::sampling::projectOntoPlane(e, zero);
    EXPECT_EQ(e.x, p.x);
    EXPECT_EQ(e.y, p.y);
    EXPECT_EQ(e.z, p.z);
}

TEST(MapToFace, BadGeometryGivesFiniteCoordinates) {
    const float nan = std::nanf(""), inf = INFINITY;
    const std::vector<Vector3> v = {{0, 0, 0}, {nan, 0, 0}, {1, inf, 0}, {0, 1, 0},
                                    {1, 1, 1}, {1, 1, 1},   {1, 1, 1}};
    // A quad with NaN and infinite corners, a quad whose corners repeat so that its render
    // triangle holds all four, and a collapsed pentagon.
    MeshParameters lists(v, {0, 1, 2, 3, 0, 3, 3, 4, 4, 5, 6, 4, 5}, {4, 4, 5},
                         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 3, 4, 4, 5, 6, 4, 6, 4, 4, 4, 5});
    vez::mesh::OrigPolyMesh m;
    ASSERT_TRUE(lists.load(m));
    // Triangulation gives two triangles for each quad and three for the pentagon, collapsed or
    // not.
    ASSERT_EQ(7, m.numFaces);
    const Vector3 points[] = {{0.5f, 0.5f, 0}, {nan, 0, 0}, {inf, -inf, 0}};
    for (int32_t face = 0; face < m.numFaces; ++face) {
        for (const Vector3& p : points) {
            const FaceSample r =
                mapToFace(m, lists.faceList(), 1, face, p, {nan, 1, 0}, {1, 1, inf}, true);
            SCOPED_TRACE(testing::Message() << "face " << face);
            for (float x : {r.u, r.v, r.uw1, r.vw1, r.uw2, r.vw2})
                EXPECT_TRUE(std::isfinite(x)) << x;
            // The id must stay a valid face index even when no comparison with the point can be
            // meaningful.
            EXPECT_GE(r.faceId, 0);
            EXPECT_LT(r.faceId, m.numPtexFaces());
        }
    }
}

// Leaving out the footprint must not affect the face or the coordinates, hence the exact
// comparisons. The first edge has length 2, so x = 1.5 gives u = 0.75 and a step of 0.1 gives
// 0.05; without the footprint its fields stay exactly zero.
TEST(MapToFace, PointFiltersGetTheSameCoordinatesWithoutFootprint) {
    PolyFixture f({{0, 0, 0}, {2, 0, 0}, {2, 1, 1}, {0, 1, 1}}, {0, 1, 2, 3}, {4});
    const Vector3 p(1.5f, 0.25f, 0.25f);
    const FaceSample with = f.map(0, p, {0.1f, 0, 0}, {0, 0.1f, 0.1f}, true);
    const FaceSample without = f.map(0, p, {0.1f, 0, 0}, {0, 0.1f, 0.1f}, false);
    EXPECT_EQ(with.faceId, without.faceId);
    EXPECT_EQ(with.u, without.u);
    EXPECT_EQ(with.v, without.v);
    EXPECT_NEAR(0.75f, with.u, kTol);
    EXPECT_NEAR(0.25f, with.v, kTol);
    EXPECT_NEAR(0.05f, with.uw1, kTol);
    EXPECT_EQ(0.0f, without.uw1);
    EXPECT_EQ(0.0f, without.vw2);
}

}  // namespace
