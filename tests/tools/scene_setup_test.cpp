// A mesh read from an OBJ file for its Ptex file: which file a problem names when both have
// one, and what the caller's mesh holds afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/ObjMesh.h"
#include "tools/PtexBaker.h"
#include "tools/SceneSetup.h"

using namespace vez::tools;

namespace {

const std::string kOut = std::string(VEZ_BINARY_DIR) + "/tools_test_setup/";
const std::string kMeshes = std::string(VEZ_TEST_DATA) + "/meshes/";

// The house's quad file, baked once.
const std::string& housePtex() {
    static const std::string path = [] {
        std::filesystem::create_directories(kOut);
        PolyMesh mesh;
        std::string error;
        EXPECT_TRUE(loadObj(kMeshes + "house.obj", mesh, error)) << error;
        BakeReport report;
        EXPECT_TRUE(bakePtex(mesh, BakeOptions(), kOut + "house.ptx", report, error)) << error;
        return kOut + "house.ptx";
    }();
    return path;
}

// A mesh the calls must leave alone when they fail.
PolyMesh sentinelMesh() {
    PolyMesh m;
    m.positions = {{7, 8, 9}};
    m.faceVertCounts = {1};
    m.faceVertIndices = {0};
    return m;
}

}  // namespace

TEST(SceneSetup, AFailedLoadNamesTheRightFileAndLeavesTheMesh) {
    const std::string missing = kOut + "missing.obj";
    struct Case {
        const char* name;
        std::string obj, ptex;
        std::string file;  // the file the error names
        std::string problemStart;
    };
    const std::vector<Case> cases = {
        // The Ptex file's problem comes first, even with the OBJ file read beside it.
        {"both missing", missing, kOut + "missing.ptx", kOut + "missing.ptx", ""},
        {"OBJ missing", missing, housePtex(), missing, ""},
        {"mesh of another face count", kMeshes + "cube.obj", housePtex(), kMeshes + "cube.obj",
         "the mesh gives "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectSpec object;
        object.objPath = c.obj;
        object.ptexPath = c.ptex;
        PolyMesh mesh = sentinelMesh();
        SetupError error;
        EXPECT_FALSE(loadObjectMesh(object, mesh, error));
        EXPECT_EQ(error.file, c.file);
        EXPECT_EQ(error.problem.compare(0, c.problemStart.size(), c.problemStart), 0)
            << error.problem;
        EXPECT_EQ(mesh.positions.size(), 1u) << "the caller's mesh was replaced";
        EXPECT_EQ(mesh.faceVertCounts, std::vector<int32_t>{1});
    }
}

TEST(SceneSetup, TheObjMeshOfItsPtexFileIsTaken) {
    ObjectSpec object;
    object.objPath = kMeshes + "house.obj";
    object.ptexPath = housePtex();
    PolyMesh expected, mesh = sentinelMesh();
    std::string objError;
    ASSERT_TRUE(loadObj(object.objPath, expected, objError)) << objError;
    SetupError error;
    ASSERT_TRUE(loadObjectMesh(object, mesh, error)) << error.file << ": " << error.problem;
    EXPECT_EQ(mesh.faceVertCounts, expected.faceVertCounts);
    EXPECT_EQ(mesh.faceVertIndices, expected.faceVertIndices);
    EXPECT_EQ(mesh.positions.size(), expected.positions.size());
}
