// Texture coordinates and materials as the tools read them: the OBJ reader's vt, corner UV
// indices, usemtl, mtllib and the MTL's map_Kd, and meshes of other formats through Assimp.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"
#include "tools/MeshFile.h"
#include "tools/ObjMesh.h"
#include "tools/PtexAdjacency.h"

using namespace vez::tools;
using vez::test::ScratchFolder;
using vez::test::writeFileText;

namespace {

// Two quads and a triangle with UVs at their corners, two materials in a library.
const char* const kObj =
    "mtllib two.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
    "vt 0 0\nvt 0.5 0\nvt 0.5 1\nvt 0 1\nvt 1 0\nvt 1 1\n"
    "usemtl wood\n"
    "f 1/1 2/2/1 3/3 4/-3\n"
    "usemtl metal plate\n"
    "f 2/2 5/5 6/6 3/3\n"
    "f 1 2 3\n";

// The options carry different numbers of values (one for -clamp, three for -s, two for -o), so the
// reader has to know where each ends before it can take the rest of the line, spaces included, as
// the file name.
const char* const kMtl =
    "newmtl wood\nKd 1 1 1\nmap_Kd -clamp on -s 2 2 1 -o 0.5 0.25 textures\\wood grain.png\n"
    "newmtl metal plate\nmap_Kd -bm 0.5 /abs/metal.exr\n";

}  // namespace

// Library and mesh lie in the same scratch folder, so the relative name after mtllib and the
// relative image path both resolve there.
TEST(UvMesh, ObjCornersMaterialsAndLibrary) {
    ScratchFolder dir("uv-mesh");
    writeFileText(dir / "m.obj", kObj);
    writeFileText(dir / "two.mtl", kMtl);
    PolyMesh mesh;
    MeshUvs uvs;
    std::string error;
    ASSERT_TRUE(loadObj(dir / "m.obj", mesh, error, false, &uvs)) << error;
    // Counts UV pairs, one per vt line, not floats. With six read, -3 means index 6 - 3 = 3, the
    // fourth vt.
    EXPECT_EQ(uvs.numUvs(), 6);
    // "4/-3" counts back from the six read so far; the triangle has none.
    EXPECT_EQ(uvs.cornerUvs, (std::vector<int32_t>{0, 1, 2, 3, 1, 4, 5, 2, -1, -1, -1}));
    // A usemtl holds until the next one: the triangle has none of its own and shares material 1
    // with the second quad.
    EXPECT_EQ(uvs.faceMaterials, (std::vector<int32_t>{0, 1, 1}));
    // Face 2 is the triangle, whose corners hold -1 for having no UV.
    EXPECT_EQ(uvs.firstFaceWithoutUvs(mesh), 2);
    ASSERT_EQ(uvs.materials.size(), 2u);
    const UvMaterial& wood = uvs.materials[0];
    EXPECT_EQ(wood.name, "wood");
    // The backslash has become a slash, the folder has been put in front, and the space has stayed
    // part of the name.
    EXPECT_EQ(wood.image, dir / "textures/wood grain.png");
    EXPECT_EQ(wood.wrap, WrapMode::Clamp);
    EXPECT_FLOAT_EQ(wood.scale[0], 2.0f);
    EXPECT_FLOAT_EQ(wood.offset[1], 0.25f);
    const UvMaterial& metal = uvs.materials[1];
    EXPECT_EQ(metal.name, "metal plate");
    EXPECT_EQ(metal.image, "/abs/metal.exr");
    // Without -clamp the mode is None; the -bm option and its value are passed over without a
    // warning.
    EXPECT_EQ(metal.wrap, WrapMode::None);
    EXPECT_TRUE(uvs.warnings.empty());

    // Without `uvs` the reader is the plain one: the same faces.
    PolyMesh plain;
    ASSERT_TRUE(loadObj(dir / "m.obj", plain, error)) << error;
    EXPECT_EQ(plain.faceVertIndices, mesh.faceVertIndices);
}

// two.mtl is deliberately not written here. The load still succeeds, because a mesh is usable
// without its images.
TEST(UvMesh, AMissingLibraryLeavesMaterialsWithoutImagesAndSaysWhy) {
    ScratchFolder dir("uv-mesh");
    writeFileText(dir / "m.obj", kObj);
    PolyMesh mesh;
    MeshUvs uvs;
    std::string error;
    ASSERT_TRUE(loadObj(dir / "m.obj", mesh, error, false, &uvs)) << error;
    ASSERT_EQ(uvs.warnings.size(), 1u);
    // Matches from the file name on, so whatever stands before it in the message, such as a
    // folder, does not matter.
    EXPECT_NE(uvs.warnings[0].find("two.mtl: cannot open the file"), std::string::npos)
        << uvs.warnings[0];
    // The materials come from the usemtl lines, so both exist, with their names, even though no
    // library defined them.
    ASSERT_EQ(uvs.materials.size(), 2u);
    EXPECT_TRUE(uvs.materials[0].image.empty());
    EXPECT_EQ(uvs.materials[0].problem, "no material library defines it");
}

TEST(UvMesh, BadTextureCoordinatesNameTheirLine) {
    ScratchFolder dir("uv-mesh");
    struct Case {
        std::string obj, error;
    };
    const std::vector<Case> cases = {
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nf 1/1 2/2 3/1\n",
         "line 5: texture coordinate index 2, but the file has 1 texture coordinates"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nf 1/-2 2/1 3/1\n",
         "line 5: texture coordinate index -2 reaches before the first one (1 read so far)"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 x\nf 1/1 2/1 3/1\n", "line 4: \"x\" is not a number"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nf 1/0 2/1 3/1\n",
         "line 5: \"1/0\" has no valid texture coordinate index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obj);
        writeFileText(dir / "bad.obj", c.obj);
        PolyMesh mesh;
        MeshUvs uvs;
        std::string error;
        EXPECT_FALSE(loadObj(dir / "bad.obj", mesh, error, false, &uvs));
        EXPECT_EQ(error, c.error);
        // The plain reader does not read texture coordinates, so they cannot fail it.
        EXPECT_TRUE(loadObj(dir / "bad.obj", mesh, error)) << error;
    }
}

// The face in the middle has two corners and must go. Its entries have to leave cornerUvs and
// faceMaterials in the same step, or every later face would take the wrong ones.
TEST(UvMesh, SmallFacesLeaveWithTheirUvsAndMaterials) {
    PolyMesh mesh;
    mesh.positions.resize(4);
    mesh.faceVertCounts = {3, 2, 4};
    mesh.faceVertIndices = {0, 1, 2, 0, 1, 0, 1, 2, 3};
    MeshUvs uvs;
    // 18 floats are nine UVs, one per corner, so each value in cornerUvs shows which corner it
    // came from.
    uvs.uvs.resize(18);
    uvs.cornerUvs = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    uvs.faceMaterials = {0, 1, 2};
    EXPECT_EQ(removeSmallFaces(mesh, uvs), 1);
    EXPECT_EQ(mesh.faceVertCounts, (std::vector<int32_t>{3, 4}));
    // Corners 3 and 4 are gone; the remaining UV indices keep their values and are not renumbered.
    EXPECT_EQ(uvs.cornerUvs, (std::vector<int32_t>{0, 1, 2, 5, 6, 7, 8}));
    EXPECT_EQ(uvs.faceMaterials, (std::vector<int32_t>{0, 2}));
}

TEST(UvMesh, OtherFormatsKeepPolygonsOrderAndUvs) {
    if (!otherMeshFormats()) GTEST_SKIP() << "built without Assimp";
    ScratchFolder dir("uv-mesh");
    // A quad, a pentagon and a triangle, vertices in file order, UVs per vertex.
    writeFileText(dir / "m.ply",
                  "ply\nformat ascii 1.0\nelement vertex 7\nproperty float x\nproperty float y\n"
                  "property float z\nproperty float s\nproperty float t\nelement face 3\n"
                  "property list uchar int vertex_indices\nend_header\n"
                  "0 0 0 0 0\n1 0 0 0.5 0\n1 1 0 0.5 0.5\n0 1 0 0 0.5\n2 0 0 1 0\n"
                  "2.5 0.5 0 1 0.25\n2 1 0 1 0.5\n"
                  "4 0 1 2 3\n5 1 4 5 6 2\n3 3 2 6\n");
    PolyMesh mesh;
    MeshUvs uvs;
    std::string error;
    ASSERT_TRUE(loadMesh(dir / "m.ply", mesh, error, false, &uvs)) << error;
    EXPECT_EQ(mesh.faceVertCounts, (std::vector<int32_t>{4, 5, 3}));
    // Same indices as in the file: polygons are not split into triangles and shared vertices are
    // not repeated.
    EXPECT_EQ(mesh.faceVertIndices, (std::vector<int32_t>{0, 1, 2, 3, 1, 4, 5, 6, 2, 3, 2, 6}));
    ASSERT_EQ(mesh.positions.size(), 7u);
    EXPECT_FLOAT_EQ(mesh.positions[5].x, 2.5f);
    // -1 says that no face lacks UVs. This is an ASSERT because a corner holding -1 would make the
    // lookups below read before the start of the array.
    ASSERT_EQ(uvs.firstFaceWithoutUvs(mesh), -1);
    // The pentagon's third corner, vertex 5.
    const int t = uvs.cornerUvs[6];
    // The quad takes corners 0 to 3, so the pentagon's third is 4 + 2 = 6. The UV is reached
    // through cornerUvs, as its number need not equal the vertex's.
    EXPECT_FLOAT_EQ(uvs.uvs[2 * t], 1.0f);
    EXPECT_FLOAT_EQ(uvs.uvs[2 * t + 1], 0.25f);
}

TEST(UvMesh, OtherFormatsJoinEqualPositionsSoFacesStayNeighbours) {
    if (!otherMeshFormats()) GTEST_SKIP() << "built without Assimp";
    ScratchFolder dir("uv-mesh");
    // STL repeats the corners of every facet.
    writeFileText(dir / "m.stl",
                  "solid two\n"
                  "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n"
                  "endloop\nendfacet\n"
                  "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 1 0\nvertex 0 1 0\n"
                  "endloop\nendfacet\nendsolid two\n");
    PolyMesh mesh;
    std::string error;
    ASSERT_TRUE(loadMesh(dir / "m.stl", mesh, error)) << error;
    // Six corners are written but only four positions differ; they are numbered by first
    // appearance, which gives the indices below.
    EXPECT_EQ(mesh.positions.size(), 4u);
    EXPECT_EQ(mesh.faceVertIndices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    const PtexAdjacency adj = computeAdjacency(mesh, Ptex::mt_triangle);
    // Edge k runs from corner k to the next: the shared diagonal is edge 2 (2 to 0) of the first
    // triangle and edge 0 (0 to 2) of the second.
    EXPECT_EQ(adj.faces[0].adjFaces[2], 1);
    EXPECT_EQ(adj.faces[1].adjFaces[0], 0);
}

TEST(UvMesh, UnreadableMeshesAreOneLine) {
    ScratchFolder dir("uv-mesh");
    // A header without its end (which Assimp alone never returns from) and a file of no format.
    writeFileText(dir / "broken.ply", "ply\nformat ascii 1.0\nelement vertex 3\n");
    writeFileText(dir / "broken.dae", "garbage\n");
    PolyMesh mesh;
    std::string error;
    EXPECT_FALSE(loadMesh(dir / "missing.gltf", mesh, error));
    // Checked in every build, with or without Assimp.
    EXPECT_EQ(error, "cannot open the file");
    for (const char* name : {"broken.ply", "broken.dae"}) {
        EXPECT_FALSE(loadMesh(dir / name, mesh, error));
        // Without Assimp these loads must still fail, but the wording is left open.
        if (!otherMeshFormats()) continue;
        // A result of 0 from rfind with position 0 means that the message begins with this text.
        EXPECT_EQ(error.rfind("cannot read the mesh", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}
