// The OBJ reader: faces of any corner count read exactly, and every value it cannot take
// refused with the line it is on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/ObjMesh.h"

using namespace vez::tools;

namespace {

// Writes short OBJ texts to files, reads them with loadObj and compares the mesh, or the error
// text, with values worked out by hand. writeObj turns a text into a file and hands its path
// straight to the loader. The accepting tests look at corner counts, zero-based indices and
// positions; the refusing test looks at the whole message and at the mesh the caller passed in.
// File names are reused between cases, so a text has to be loaded before the next write replaces
// it.
const std::string kDir = std::string(VEZ_BINARY_DIR) + "/tools_test_obj/";

std::string writeObj(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(kDir);
    const std::string path = kDir + name;
    // Binary mode keeps the CR LF and byte-order mark bytes of the texts as given on any platform.
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before its path is used.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// An n-gon on a circle followed by a triangle on its first three vertices.
std::string polygonThenTriangle(int n) {
    std::string text;
    // Vertex i gets x = i, so a position that is read back tells which line it came from.
    for (int i = 0; i < n; ++i) text += "v " + std::to_string(i) + " 0 0\n";
    text += "f";
    // OBJ indices start at 1: n = 3 gives "f 1 2 3". The triangle after it runs backwards, so its
    // corners cannot be mistaken for the start of the polygon.
    for (int i = 1; i <= n; ++i) text += " " + std::to_string(i);
    return text + "\nf 3 2 1\n";
}

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

}  // namespace

TEST(ObjMesh, FacesOfManyCornersAreReadExactly) {
    // 255 is the largest count that fits in 8 bits; 256 and 257 would wrap to 0 and 1 there, and
    // 1000 lies well past that edge.
    for (int n : {255, 256, 257, 1000}) {
        SCOPED_TRACE(n);
        PolyMesh mesh;
        std::string error;
        ASSERT_TRUE(loadObj(writeObj("ngon.obj", polygonThenTriangle(n)), mesh, error)) << error;
        ASSERT_EQ(mesh.faceVertCounts, (std::vector<int32_t>{n, 3}));
        ASSERT_EQ(mesh.faceVertIndices.size(), static_cast<size_t>(n) + 3);
        for (int i = 0; i < n; ++i) ASSERT_EQ(mesh.faceVertIndices[i], i) << "corner " << i;
        // The triangle "3 2 1" must start right after the n corners of the polygon. With n = 255
        // its zero-based corners 2, 1, 0 are at entries 255 to 257.
        EXPECT_EQ(mesh.faceVertIndices[n], 2);
        EXPECT_EQ(mesh.faceVertIndices[n + 2], 0);
        EXPECT_EQ(mesh.positions.size(), static_cast<size_t>(n));
        EXPECT_EQ(mesh.positions[n - 1].x, static_cast<float>(n - 1));
    }
}

TEST(ObjMesh, ReadsTheCommonForms) {
    // Corners with texture and normal indices, negative indices, comments, CR LF, tabs, a
    // w coordinate and statements that are not needed.
    const std::string text =
        "# a comment\r\n"
        "mtllib x.mtl\r\n"
        "o thing\r\n"
        "v 0 0 0\r\n"
        "v\t1.5e0  0 0 1\r\n"
        "v +1 1 -0.25 # trailing comment\r\n"
        "v 1e-50 0 0\r\n"
        "vt 0 0\r\nvn 0 0 1\r\n"
        "g part\r\nusemtl red\r\ns off\r\n"
        "f 1/1/1 2//1 3/1\r\n"
        "f -4 -2 -1\r\n";
    PolyMesh mesh;
    std::string error;
    ASSERT_TRUE(loadObj(writeObj("forms.obj", text), mesh, error)) << error;
    EXPECT_EQ(mesh.faceVertCounts, (std::vector<int32_t>{3, 3}));
    // Negative indices count back from the latest vertex. With four vertices read, -4, -2 and -1
    // become 4 - 4 = 0, 4 - 2 = 2 and 4 - 1 = 3.
    EXPECT_EQ(mesh.faceVertIndices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(mesh.positions.size(), 4u);
    EXPECT_EQ(mesh.positions[1].x, 1.5f);
    EXPECT_EQ(mesh.positions[2].x, 1.0f);
    EXPECT_EQ(mesh.positions[2].z, -0.25f);
    EXPECT_EQ(mesh.positions[3].x, 0.0f);  // below the smallest float: rounds to zero
}

// Editors that save UTF-8 may start the file with a byte-order mark; the first vertex is
// read all the same.
TEST(ObjMesh, AByteOrderMarkBeforeTheFirstStatementIsSkipped) {
    PolyMesh mesh;
    std::string error;
    ASSERT_TRUE(
        loadObj(writeObj("bom.obj", "\xEF\xBB\xBFv 2 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\n"),
                mesh, error))
        << error;
    // The face needs just three vertices, so it would still load if the first "v" were lost. The
    // count of four and x = 2 at index 0 are what show such a loss.
    ASSERT_EQ(mesh.positions.size(), 4u);
    EXPECT_EQ(mesh.positions[0].x, 2.0f);
    EXPECT_EQ(mesh.positions[1].x, 1.0f);
}

TEST(ObjMesh, RefusesWhatItCannotReadNamingTheLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // expected in full
    };
    const std::vector<Case> cases = {
        {"index beyond 64 bits", kTriangle + "f 1 2 99999999999999999999999\n",
         "line 4: vertex index 99999999999999999999999 is out of range"},
        {"index beyond 32 bits", kTriangle + "f 1 2 4294967297\n",
         "line 4: vertex index 4294967297 is out of range"},
        {"negative beyond 32 bits", kTriangle + "f 1 2 -4294967297\n",
         "line 4: vertex index -4294967297 is out of range"},
        {"index past the last vertex", kTriangle + "f 1 2 4\nv 0 0 1\nf 1 2 5\n",
         "line 6: vertex index 5, but the file has 4 vertices"},
        {"index zero", kTriangle + "f 1 2 0\n", "line 4: vertex index 0 (indices start at 1)"},
        {"negative before the first", kTriangle + "f 1 2 -4\n",
         "line 4: vertex index -4 reaches before the first vertex (3 read so far)"},
        {"index not a number", kTriangle + "f 1 2 3x\n", "line 4: \"3x\" is not a vertex index"},
        {"empty index", kTriangle + "f 1 2 /3\n", "line 4: \"/3\" is not a vertex index"},
        // The word is quoted as the tools quote: no control byte reaches the terminal.
        {"control bytes", kTriangle + "f 1 2 3\x1b[2J\n",
         "line 4: \"3\\x1b[2J\" is not a vertex index"},
        {"nan", "v nan nan nan\nv 1 0 0\nv 1 1 0\nf 1 2 3\n",
         "line 1: \"nan\" is not a finite number"},
        {"infinity", "v 0 0 0\nv inf 0 0\nv 1 1 0\nf 1 2 3\n",
         "line 2: \"inf\" is not a finite number"},
        {"beyond a float", "v 0 0 1e39\nv 1 0 0\nv 1 1 0\nf 1 2 3\n",
         "line 1: \"1e39\" is beyond the range of a float"},
        {"not a number", "v 0 0 0\nv 1 0,5 0\n", "line 2: \"0,5\" is not a number"},
        {"two coordinates", "v 0 0\n", "line 1: a vertex needs three coordinates, this one has 2"},
        {"two corners", kTriangle + "f 1 2\n",
         "line 4: a face needs three corners, this one has 2"},
        {"no faces", kTriangle, "no faces in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolyMesh mesh;
        // A marker that a failed load must leave in place: callers keep their old mesh when a file
        // is refused.
        mesh.faceVertCounts = {7};
        std::string error;
        EXPECT_FALSE(loadObj(writeObj("bad.obj", c.text), mesh, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(mesh.faceVertCounts, std::vector<int32_t>{7}) << "the mesh was changed";
    }
}

TEST(ObjMesh, SmallFacesAreKeptWhenAsked) {
    PolyMesh mesh;
    std::string error;
    // The last argument keeps faces of fewer than three corners, which the refusing test shows to
    // be an error by default. Even a bare "f" stays, as a face of 0 corners.
    ASSERT_TRUE(
        loadObj(writeObj("small.obj", kTriangle + "f 1 2\nf\nf 1 2 3\n"), mesh, error, true))
        << error;
    EXPECT_EQ(mesh.faceVertCounts, (std::vector<int32_t>{2, 0, 3}));
    // Returns how many faces it took out and drops their corners too: the indices 0 1 0 1 2 become
    // 0 1 2.
    EXPECT_EQ(removeSmallFaces(mesh), 2);
    EXPECT_EQ(mesh.faceVertIndices, (std::vector<int32_t>{0, 1, 2}));
}
