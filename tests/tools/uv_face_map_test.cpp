// The UVs of a texel are placed by the same face model that places points on the faces: where
// the UVs are a linear function of position, the UV the tools give a face (u, v) is that
// function of the point the renderer's face mapping gives the same (u, v).

#include <gtest/gtest.h>

#include <random>

#include <mesh/OrigPolyMesh.h>
#include <sampling/FaceMapping.h>

#include "../mesh/MeshParameters.h"
#include "tools/PtexFaceGeometry.h"
#include "uv_test_mesh.h"

using namespace vez::tools;
using vez::test::uvTestMesh;

namespace {

// UV = A position + b, with A neither a rotation nor a scale.
void linearUv(float x, float y, float& u, float& v) {
    u = 0.20f * x + 0.05f * y + 0.10f;
    v = -0.03f * x + 0.21f * y + 0.20f;
}

}  // namespace

TEST(UvFaceMap, LinearUvsFollowTheRenderersFaceMapping) {
    // Moved inner vertices: quads that are no parallelograms, so a bilinear UV would differ.
    const auto m = uvTestMesh(linearUv, 0.3f);
    const PolyMesh uvMesh = uvPolyMesh(m.mesh, m.uvs);
    const std::vector<PtexFacePatch> uvPatches = ptexFacePatches(uvMesh, Ptex::mt_quad);

    std::vector<LUtils::Vector3> vertices;
    for (const Vec3& p : m.mesh.positions) vertices.emplace_back(p.x, p.y, p.z);
    const std::vector<int32_t> tris = fanTriangles(m.mesh);
    vez::test::MeshParameters lists(vertices, m.mesh.faceVertIndices, m.mesh.faceVertCounts, tris);
    vez::mesh::OrigPolyMesh orig;
    ASSERT_TRUE(lists.load(orig));

    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int checked = 0;
    for (int32_t t = 0; t < static_cast<int32_t>(tris.size() / 3); ++t)
        for (int n = 0; n < 50; ++n) {
            float a = unit(random), b = unit(random);
            if (a + b > 1.0f) a = 1.0f - a, b = 1.0f - b;
            const Vec3 p0 = m.mesh.positions[tris[3 * t]], p1 = m.mesh.positions[tris[3 * t + 1]],
                       p2 = m.mesh.positions[tris[3 * t + 2]];
            const Vec3 p = p0 + (p1 - p0) * a + (p2 - p0) * b;
            const vez::sampling::FaceSample s = vez::sampling::mapToFace(
                orig, lists.faceList(), Ptex::mt_quad, t, {p.x, p.y, p.z}, {}, {}, false);
            ASSERT_GE(s.faceId, 0);
            ASSERT_LT(s.faceId, static_cast<int32_t>(uvPatches.size()));
            float u = 0.0f, v = 0.0f;
            linearUv(p.x, p.y, u, v);
            const Vec3 uv = uvPatches[s.faceId].at(s.u, s.v);
            ASSERT_NEAR(uv.x, u, 2e-6f) << "render triangle " << t << " Ptex face " << s.faceId;
            ASSERT_NEAR(uv.y, v, 2e-6f) << "render triangle " << t << " Ptex face " << s.faceId;
            ++checked;
        }
    EXPECT_EQ(checked, 50 * static_cast<int>(tris.size() / 3));
}

TEST(UvFaceMap, DerivativesAreThoseOfTheHalfHoldingThePoint) {
    const auto m = uvTestMesh(linearUv, 0.3f);
    const std::vector<PtexFacePatch> patches =
        ptexFacePatches(uvPolyMesh(m.mesh, m.uvs), Ptex::mt_quad);
    const float h = 1e-3f;
    // Points in both halves of every patch, away from where they meet (quads split at v = u,
    // sub-faces at u + v = 1).
    const float points[][2] = {{0.7f, 0.2f}, {0.2f, 0.7f}, {0.9f, 0.6f}, {0.6f, 0.9f}};
    for (size_t id = 0; id < patches.size(); ++id)
        for (const auto& q : points) {
            Vec3 du, dv;
            patches[id].derivatives(q[0], q[1], du, dv);
            const Vec3 fu =
                (patches[id].at(q[0] + h, q[1]) - patches[id].at(q[0] - h, q[1])) * (0.5f / h);
            const Vec3 fv =
                (patches[id].at(q[0], q[1] + h) - patches[id].at(q[0], q[1] - h)) * (0.5f / h);
            EXPECT_NEAR(length(du - fu), 0.0f, 1e-4f) << "Ptex face " << id;
            EXPECT_NEAR(length(dv - fv), 0.0f, 1e-4f) << "Ptex face " << id;
        }
}
