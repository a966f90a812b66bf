/*
 * Checks how polygon and triangle meshes are built from host lists, what their queries answer, and
 * how long they hold on to those lists. In the tests that build a mesh, MeshParameters wraps plain
 * vectors as host parameters and load() runs the setters before build(). Two numberings run side
 * by side: getFaceDegree, getPolyFace and getCornerPosition take a render triangle, while
 * polyFaces is indexed by original face. Broken corner or degree data shows as numFaces 0 after
 * the build, not as a failing load.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>

#include "MeshParameters.h"

namespace {

using LUtils::Vector3;
using vez::test::MeshParameters;

void expectVec(const Vector3& expected, const Vector3& actual) {
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.z, actual.z);
}

// Makes n different points, since x is the index itself; point 3 is (3, 2, 0). Comparing positions
// therefore tells which vertex was used.
std::vector<Vector3> grid(int n) {
    std::vector<Vector3> v;
    for (int i = 0; i < n; ++i) v.emplace_back(float(i), float(i * i % 7), float(i % 3));
    return v;
}

TEST(OrigPolyMesh, MixedDegreesNumberRenderAndPtexFaces) {
    // Degrees 4, 3, 5, 4.
    MeshParameters lists(grid(16), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                         {4, 3, 5, 4});
    vez::mesh::OrigPolyMesh m;
    ASSERT_TRUE(lists.load(m));
    EXPECT_EQ(4, m.numOrigFaces);
    // A face of degree d gives d - 2 render triangles: 2 + 1 + 3 + 2 = 8.
    ASSERT_EQ(8, m.numFaces);
    const std::vector<int32_t> toOrig(m.faceToOrigFace.get(), m.faceToOrigFace.get() + m.numFaces);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 2, 2, 2, 3, 3}), toOrig);
    // A quad takes one Ptex face, any other degree here one per corner. The starts are 0, then 0 +
    // 1 = 1, 1 + 3 = 4 and 4 + 5 = 9; the last quad brings the total to 10.
    const int32_t first[] = {0, 1, 4, 9};
    // Running sums of the degrees: 4, 4 + 3 = 7, 7 + 5 = 12.
    const int32_t cornerStart[] = {0, 4, 7, 12};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i], m.polyFaces[i].firstPtexFace) << "face " << i;
        // The records point into the mesh's corner list and hold no corners of their own.
        EXPECT_EQ(m.origFaces + cornerStart[i], m.polyFaces[i].corners) << "face " << i;
    }
    EXPECT_EQ(10, m.numPtexFaces());
    // The argument is a render face. Number 2 comes from the triangle, and number 5 is the last of
    // the three that the pentagon gives.
    EXPECT_EQ(3, m.getFaceDegree(2));
    EXPECT_EQ(5, m.getFaceDegree(5));
    // Also asked by render face: number 4 belongs to original face 2.
    EXPECT_EQ(&m.polyFaces[2], m.getPolyFace(4));
}

TEST(OrigPolyMesh, QuadsOnlyTakeOnePtexFaceEach) {
    std::vector<int32_t> corners, degrees;
    for (int i = 0; i < 6; ++i) {
        corners.insert(corners.end(), {0, 1, 2, 3});
        degrees.push_back(4);
    }
    MeshParameters lists(grid(4), corners, degrees);
    vez::mesh::OrigPolyMesh m;
    ASSERT_TRUE(lists.load(m));
    // Six quads give two triangles each, but only one Ptex face each, so both numberings of the
    // original faces agree.
    EXPECT_EQ(12, m.numFaces);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(i, m.polyFaces[i].firstPtexFace);
}

TEST(OrigPolyMesh, CentreAndReversedCorners) {
    const std::vector<Vector3> v = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {5, 5, 5}};
    for (int32_t reverse : {0, 1}) {
        // A quad, then a triangle sharing two of its corners.
        MeshParameters lists(v, {0, 1, 2, 3, 0, 4, 2}, {4, 3});
        vez::mesh::OrigPolyMesh m;
        ASSERT_TRUE(lists.load(m, reverse));
        ASSERT_NE(nullptr, m.polyFaces[0].center);
        // The mean of the quad's four corners, (0 + 2 + 2 + 0) / 4 = 1 in x and in y. Corner order
        // does not affect it, so the same value is expected for both settings of reverse.
        expectVec({1, 1, 0}, Vector3(m.polyFaces[0].center[0], m.polyFaces[0].center[1],
                                     m.polyFaces[0].center[2]));
        // Render face 1 is the quad's second triangle and render face 2 is the triangle. Corner 0
        // stays in place when the order is reversed.
        expectVec(v[0], m.getCornerPosition(1, 0));
        expectVec(v[0], m.getCornerPosition(2, 0));
        // Corners count within the original face, not within the render triangle. Reversed, corner
        // 1 of the quad becomes 4 - 1 = 3, which is v[3]; corner 1 of the triangle 0, 4, 2 becomes
        // 3 - 1 = 2, which is v[2].
        expectVec(reverse ? v[3] : v[1], m.getCornerPosition(1, 1));
        expectVec(reverse ? v[2] : v[4], m.getCornerPosition(2, 1));
        for (int32_t corner = 0; corner < 4; ++corner) {
            int32_t k = corner;
            // Changes k in place and is its own inverse: reversed, corner 1 of the quad becomes 3
            // and then 1 again, while 0 and 2 map to themselves.
            m.reverseCorner(0, k);
            EXPECT_EQ(reverse && corner ? 4 - corner : corner, k);
            m.reverseCorner(0, k);
            EXPECT_EQ(corner, k);
        }
    }
}

// A record of a built mesh holds its centre itself; giving it a new one replaces it and frees
// nothing.
TEST(OrigPolyMesh, SetCenterOnABuiltRecordOwnsOnlyTheCopy) {
    MeshParameters lists({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 1, 2, 3}, {4});
    auto m = std::make_unique<vez::mesh::OrigPolyMesh>();
    ASSERT_TRUE(lists.load(*m, 0));
    m->polyFaces[0].setCenter(Vector3(7, 8, 9));
    m->polyFaces[0].setCenter(Vector3(1, 2, 3));
    expectVec({1, 2, 3}, Vector3(m->polyFaces[0].center[0], m->polyFaces[0].center[1],
                                 m->polyFaces[0].center[2]));
    m.reset();  // ASan would report a bad or double free here
}

TEST(OrigTriMesh, FacesAreTheirOwnPtexFaces) {
    // "origFacesDegree" gives the count only; its values are not read.
    MeshParameters lists(grid(4), {0, 1, 2, 2, 1, 3}, {7, 0});
    vez::mesh::OrigTriMesh m;
    ASSERT_TRUE(lists.load(m));
    ASSERT_EQ(2, m.numFaces);
    EXPECT_EQ(m.origFaces, m.faceCorners[0]);
    // Each triangle's corners start three entries after the previous one's, in the mesh's own
    // list.
    EXPECT_EQ(m.origFaces + 3, m.faceCorners[1]);
    EXPECT_EQ(nullptr, m.getPolyFace(1));  // never read as a quad
    EXPECT_EQ(3, m.getFaceDegree(0));
    EXPECT_EQ(3, m.getFaceDegree(1));
    // Set after the build and still effective, because the order is applied when a corner is asked
    // for. Face 1 has the corners 2, 1, 3, so reversed corner 1 is vertex 3, and corner 0 remains
    // vertex 2.
    m.reverseVertices = 1;
    expectVec(grid(4)[3], m.getCornerPosition(1, 1));
    expectVec(grid(4)[2], m.getCornerPosition(1, 0));
}

TEST(OrigMeshSetters, MissingParameterFailsAndChangesNothing) {
    vez::mesh::OrigTriMesh tri;
    vez::mesh::OrigPolyMesh poly;
    // A triangle mesh can do without degrees, so a null parameter is accepted; a polygon mesh
    // needs them and refuses.
    EXPECT_TRUE(tri.setOrigFacesDegree(0.0, nullptr));
    EXPECT_FALSE(poly.setOrigFacesDegree(0.0, nullptr));
    for (vez::mesh::OrigMesh* m :
         {static_cast<vez::mesh::OrigMesh*>(&tri), static_cast<vez::mesh::OrigMesh*>(&poly)}) {
        EXPECT_FALSE(m->setVertices(0.0, nullptr));
        EXPECT_FALSE(m->setOrigFaces(0.0, nullptr));
        EXPECT_FALSE(m->setNumOrigFaces(0.0, nullptr));
        EXPECT_EQ(nullptr, m->vertices);
        EXPECT_EQ(nullptr, m->origFaces);
        EXPECT_EQ(0, m->numOrigFaces);
    }
}

// The mesh keeps a reference to every list it read until it goes.
TEST(OrigMeshSetters, MeshHoldsItsListsUntilDestroyed) {
    MeshParameters lists(grid(4), {0, 1, 2, 3}, {4});
    auto m = std::make_unique<vez::mesh::OrigPolyMesh>();
    ASSERT_TRUE(lists.load(*m));
    for (LUtils::LorvoPluginParameter* p :
         {static_cast<LUtils::LorvoPluginParameter*>(&lists.origFaces),
          static_cast<LUtils::LorvoPluginParameter*>(&lists.origFacesDegree)}) {
        LUtils::LorvoIntList l = p->readIntList(0.0);
        EXPECT_EQ(3, l.storage->refCount()) << p->getName();  // parameter, mesh, this reader
        l.release();
    }
    // Read before the mesh goes, so that this reference keeps the storage alive for the count
    // below.
    LUtils::LorvoIntList l = lists.origFaces.readIntList(0.0);
    EXPECT_EQ(l.elements, m->origFaces);
    m.reset();
    // The mesh has given its reference back; the parameter and this reader remain.
    EXPECT_EQ(2, l.storage->refCount());
    l.release();
}

// A host that sets a list again or clears it while the mesh lives changes nothing the mesh
// answers (before, the mesh read the freed storage: ASan reports it, and a list set twice
// reuses the freed block in the normal build).
TEST(OrigMeshSetters, ListsSetAgainOrClearedLaterChangeNothing) {
    struct Scene {
        bool triangles;
        std::vector<Vector3> vertices;
        std::vector<int32_t> corners, degrees;
    };
    const Scene scenes[] = {
        {false,
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {5, 5, 5}},
         {0, 1, 2, 3, 0, 4, 2},
         {4, 3}},
        {true, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3}, {3, 3}},
    };
    enum class List { vertices, origFaces, origFacesDegree };
    // Each scene is run with each list, once set again and once cleared: 2 * 3 * 2 = 12
    // combinations.
    const List lists[] = {List::vertices, List::origFaces, List::origFacesDegree};
    for (const Scene& scene : scenes) {
        for (List list : lists) {
            for (bool clear : {false, true}) {
                const std::string what = std::string(scene.triangles ? "triangles" : "polygons") +
                                         " list " + std::to_string(int(list)) +
                                         (clear ? " cleared" : " set again");
                // Built anew for each combination, because the steps below alter the host's lists.
                MeshParameters host(scene.vertices, scene.corners, scene.degrees);
                std::unique_ptr<vez::mesh::OrigMesh> m;
                if (scene.triangles) {
                    m = std::make_unique<vez::mesh::OrigTriMesh>();
                } else {
                    m = std::make_unique<vez::mesh::OrigPolyMesh>();
                }
                ASSERT_TRUE(host.load(*m)) << what;
                // Without this, a rejected mesh would have no corners to compare and the case
                // would pass without testing anything.
                ASSERT_GT(m->numFaces, 0) << what;
                // Positions are copied by value, so later changes to the storage cannot alter the
                // expected results. The polygon scene gives 4 + 4 + 3 = 11 entries, as both
                // triangles of the quad list all four of its corners.
                std::vector<Vector3> before;
                for (int32_t f = 0; f < m->numFaces; ++f) {
                    for (int32_t k = 0; k < m->getFaceDegree(f); ++k)
                        before.push_back(m->getCornerPosition(f, k));
                }

                LUtils::LorvoParameter& p = list == List::vertices    ? host.vertices
                                            : list == List::origFaces ? host.origFaces
                                                                      : host.origFacesDegree;
                for (int round = 1; round <= 2; ++round) {
                    if (clear) {
                        p.clearValues();
                    } else if (list == List::vertices) {
                        std::vector<Vector3> moved = scene.vertices;
                        // Starts from the scene's points in each round, so x moves by 10 and then
                        // by 20; a mesh reading the new list would answer differently.
                        for (Vector3& q : moved) q.x += 10.0f * float(round);
                        p.setVectorList(moved.data(), int32_t(moved.size()));
                    } else {
                        // Parentheses matter: this is a list of the old length filled with the
                        // round number, whereas braces would make a list of two elements. As
                        // degrees, 1 and 2 are values no valid polygon has.
                        std::vector<int32_t> other(
                            list == List::origFaces ? scene.corners.size() : scene.degrees.size(),
                            round);
                        p.setIntList(other.data(), int32_t(other.size()));
                    }
                }

                size_t i = 0;
                for (int32_t f = 0; f < m->numFaces; ++f) {
                    for (int32_t k = 0; k < m->getFaceDegree(f); ++k, ++i) {
                        // Stops before reading past the saved positions if the mesh now reports
                        // more corners than before; the check after the loops catches fewer.
                        ASSERT_LT(i, before.size()) << what;
                        const Vector3& now = m->getCornerPosition(f, k);
                        EXPECT_EQ(before[i].x, now.x) << what << " face " << f << " corner " << k;
                        EXPECT_EQ(before[i].y, now.y) << what << " face " << f << " corner " << k;
                    }
                }
                EXPECT_EQ(before.size(), i) << what;
            }
        }
    }
}

TEST(OrigMesh, EmptyMeshHasNoRenderFaces) {
    // Empty lists are still lists that are present, so the setters succeed and the build simply
    // yields no faces.
    MeshParameters lists({}, {}, {});
    vez::mesh::OrigPolyMesh poly;
    vez::mesh::OrigTriMesh tri;
    ASSERT_TRUE(lists.load(poly));
    ASSERT_TRUE(lists.load(tri));
    EXPECT_EQ(0, poly.numFaces);
    EXPECT_EQ(0, tri.numFaces);
}

// Lists that break the model are rejected: numFaces stays 0. Each valid mesh beside them
// builds its render triangles.
struct MeshCase {
    const char* what;
    bool triangles;
    int numVertices;
    std::vector<int32_t> corners;
    std::vector<int32_t> degrees;
    // Expected numFaces after the build; 0 means the mesh is rejected as a whole, even when its
    // first face is valid.
    int32_t renderFaces;
};

TEST(OrigMesh, BrokenMeshesAreRejected) {
    // The broken rows depart from a valid mesh in one respect each. With 6 vertices the corners
    // may be 0 to 5, so 6 is the first one outside. The degrees 4 and 3 need 7 corners, so a list
    // of 6 is too short. The valid rows expect 2 + 1 = 3 and 1 + 1 = 2 render triangles.
    const MeshCase cases[] = {
        {"valid polygon mesh: a quad and a triangle", false, 6, {0, 1, 2, 3, 3, 4, 5}, {4, 3}, 3},
        {"degree 2", false, 6, {0, 1, 2, 3, 4, 5}, {4, 2}, 0},
        {"degree 1", false, 6, {0, 1, 2, 3, 4}, {4, 1}, 0},
        {"degree 0", false, 6, {0, 1, 2, 3}, {4, 0}, 0},
        {"negative degree", false, 6, {0, 1, 2, 3}, {4, -3}, 0},
        {"corner at numVertices", false, 6, {0, 1, 2, 3, 3, 4, 6}, {4, 3}, 0},
        {"negative corner", false, 6, {0, 1, -1, 3, 3, 4, 5}, {4, 3}, 0},
        {"origFaces shorter than the degrees", false, 6, {0, 1, 2, 3, 3, 4}, {4, 3}, 0},
        {"huge degree", false, 6, {0, 1, 2}, {0x7fffffff}, 0},
        {"no vertices", false, 0, {0, 1, 2}, {3}, 0},
        {"valid triangle mesh: two triangles", true, 4, {0, 1, 2, 2, 1, 3}, {3, 3}, 2},
        {"origFaces shorter than 3 per face", true, 4, {0, 1, 2, 2, 1}, {3, 3}, 0},
        {"triangle corner outside", true, 4, {0, 1, 2, 2, 1, 4}, {3, 3}, 0},
        {"triangle negative corner", true, 4, {0, 1, 2, -2, 1, 3}, {3, 3}, 0},
    };
    for (const MeshCase& c : cases) {
        MeshParameters lists(grid(c.numVertices), c.corners, c.degrees);
        std::unique_ptr<vez::mesh::OrigMesh> m;
        if (c.triangles) {
            m = std::make_unique<vez::mesh::OrigTriMesh>();
        } else {
            m = std::make_unique<vez::mesh::OrigPolyMesh>();
        }
        // Loading succeeds for the broken rows too: the setters only take the lists over, and the
        // contents are judged in build(), which reports through numFaces.
        ASSERT_TRUE(lists.load(*m)) << c.what;
        EXPECT_EQ(c.renderFaces, m->numFaces) << c.what;
    }
}

}  // namespace
