// ptex-info beyond one file's summary: the check of adjacency and mesh metadata, metadata in
// full, several files in one call, and the JSON of all of it (read back with Python's parser).

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using vez::test::kMeshes;
using vez::test::readFileText;
using vez::test::runSplit;
using vez::test::SplitRun;
using vez::test::writeFileText;

// Runs the ptex-info program and compares its exit status, standard output and standard error with
// exact text. The inputs are stored fixtures under Data and files made in Dir, some baked by
// ptex-bake and then altered so that one part contradicts another. The first group covers --check,
// the next several files and --full, the last --json, whose output goes through readJson so that
// values are compared after parsing. Problems found in a file belong on standard output, while a
// file that cannot be opened is reported on standard error.
const std::string Data = std::string(VEZ_TEST_DATA) + "/ptex/";
const std::string Dir = std::string(VEZ_BINARY_DIR) + "/tests/tools/info_check/";

// Relative names in the arguments are found under Data, and the program prints names as they were
// given, so the expected texts can use the short form.
SplitRun info(const std::vector<std::string>& args) {
    return runSplit("ptex-info", args, Data);
}

// Builds the expected output of --check for one file with faults: the path goes in front of each
// problem, and every problem ends its line. An empty list gives an empty string, not the "ok" line
// of a consistent file.
std::string lines(const std::string& path, const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& p : problems) out += path + ": " + p + "\n";
    return out;
}

class PtexInfoCheck : public ::testing::Test {
protected:
    // Runs once, before the first test of this fixture, so files from an earlier run cannot stand
    // in for ones that a bake failed to write. Tests of the other suites cannot rely on it.
    static void SetUpTestSuite() {
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    // The cube baked with its mesh, then the mesh's entry `key` replaced by an edit.
    static std::string cubeWithEditedMesh(const std::string& name, const char* key,
                                          const std::vector<int32_t>& values) {
        const std::string path = Dir + name;
        const SplitRun bake = runSplit("ptex-bake", {kMeshes + "cube.obj", path, "-q"});
        // EXPECT is used here because the ASSERT macros return without a value, which a function
        // returning a string does not allow.
        EXPECT_EQ(bake.status, 0) << bake.err;
        Ptex::String error;
        // Opens the baked file for an incremental edit. Mesh type, data type, channels, alpha
        // channel and face count have to agree with what the file already holds: a quad file of
        // 8-bit RGB without alpha, with the cube's 6 faces.
        PtexWriter* w =
            PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 6, error);
        EXPECT_TRUE(w) << error;
        if (!w) return path;
        // Writing a key that exists replaces its value for readers. The texels and the stored
        // adjacency stay as baked, so the mesh entry alone disagrees with them.
        w->writeMeta(key, values.data(), int(values.size()));
        // The edit is written out by close(), so it has to come before release() and before any
        // other program reads the path.
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
        return path;
    }
};

// The public writer's file of assorted faults: every one the utility finds, and those it lets
// pass (ids that agree while the edge ids do not, neighbours that are not faces).
TEST_F(PtexInfoCheck, ABrokenAdjacencyGivesOneLinePerProblem) {
    const SplitRun r = info({"--check", "ptxinfo/adjacency_bad.ptx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");  // the reader's warning about ids that are not faces is a problem here
    // A link is followed to the neighbour's edge, which has to name the first face and edge in
    // return. Face 6 edge 1 leads to face 7 edge 2, and that edge names edge 0 of face 6, so the
    // way back ends at the wrong edge. The last three lines are of another kind: with 23 faces the
    // valid ids are 0 to 22, so 23, 99 and -5 cannot be followed at all.
    EXPECT_EQ(r.out, lines("ptxinfo/adjacency_bad.ptx",
                           {
                               "face 2 edge 1: face 3 edge 3 names no face, not face 2",
                               "face 4 edge 0: face 5 edge 2 names face 1, not face 4",
                               "face 5 edge 2: face 1 edge 0 names no face, not face 5",
                               "face 6 edge 1: face 7 edge 2 names edge 0 of it, not edge 1",
                               "face 11 edge 0: face 12 edge 1 names face 13, not face 11",
                               "face 14 edge 0: face 15 edge 0 names face 16, not face 14",
                               "face 15 edge 0: face 16 edge 0 names no face, not face 15",
                               "face 17 edge 0: face 18 edge 3 names face 19, not face 17",
                               "face 20 edge 2: names face 23, which is not a face (the file "
                               "has 23)",
                               "face 21 edge 0: names face 99, which is not a face (the file "
                               "has 23)",
                               "face 22 edge 0: names face -5, which is not a face (the file "
                               "has 23)",
                           }));
}

// Files that hold together, sub-faces and triangles among them, and a baked mesh.
TEST_F(PtexInfoCheck, ConsistentFilesAreOk) {
    const std::string house = Dir + "house.ptx";
    ASSERT_EQ(runSplit("ptex-bake", {kMeshes + "house.obj", house, "-q"}).status, 0);
    // Three files in one call: the results come in the order of the arguments, and the status is 0
    // because none of them has a problem.
    const SplitRun r = info({"--check", "subfaces_half_ga.ptx", "icosa_u8_grey.ptx", house});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "subfaces_half_ga.ptx: ok\nicosa_u8_grey.ptx: ok\n" + house + ": ok\n");
    EXPECT_EQ(r.err, "");
}

// Face 0 of the cube starting at its second corner: its edges and its neighbours' edge ids
// are not those of the file.
TEST_F(PtexInfoCheck, AMeshThatGivesOtherNeighboursIsNamedFaceByFace) {
    // Face 0 changes from 4 5 6 7 to 5 6 7 4 and the other faces stay the same. Its edge 0 now
    // runs from 5 to 6, which was edge 1 before, so the mesh puts face 2 edge 3 there while the
    // file still has face 5 edge 2.
    const std::string path = cubeWithEditedMesh(
        "rotated.ptx", "PtexFaceVertIndices",
        {5, 6, 7, 4, 1, 0, 3, 2, 5, 1, 2, 6, 0, 4, 7, 3, 7, 6, 2, 3, 0, 1, 5, 4});
    const SplitRun r = info({"--check", path});
    EXPECT_EQ(r.status, 1);
    // Eight lines: the four edges of face 0, and one edge on each of the four faces around it.
    // Those neighbours still meet face 0, but at another of its edges: face 2 edge 3 now meets
    // edge 0 where the file says edge 1.
    EXPECT_EQ(r.out, lines(path, {
                                     "face 0 edge 0: the mesh gives face 2 edge 3, the file face "
                                     "5 edge 2",
                                     "face 0 edge 1: the mesh gives face 4 edge 0, the file face "
                                     "2 edge 3",
                                     "face 0 edge 2: the mesh gives face 3 edge 1, the file face "
                                     "4 edge 0",
                                     "face 0 edge 3: the mesh gives face 5 edge 2, the file face "
                                     "3 edge 1",
                                     "face 2 edge 3: the mesh gives face 0 edge 0, the file face "
                                     "0 edge 1",
                                     "face 3 edge 1: the mesh gives face 0 edge 2, the file face "
                                     "0 edge 3",
                                     "face 4 edge 0: the mesh gives face 0 edge 1, the file face "
                                     "0 edge 2",
                                     "face 5 edge 2: the mesh gives face 0 edge 3, the file face "
                                     "0 edge 0",
                                 }));
}

TEST_F(PtexInfoCheck, MeshCountsThatDoNotFitTheFacesAreOneLine) {
    struct Case {
        const char* name;
        const char* key;
        std::vector<int32_t> values;
        const char* problem;
    };
    // Seven counts of 4 describe seven quads, thus seven Ptex faces against the six in the file.
    // In the other case the last of the 24 indices, entry 23, is 8, while the cube's 8 positions
    // are numbered 0 to 7.
    const std::vector<Case> cases = {
        {"seven.ptx",
         "PtexFaceVertCounts",
         {4, 4, 4, 4, 4, 4, 4},
         "mesh metadata: \"PtexFaceVertCounts\" gives 7 Ptex faces, the file has 6"},
        {"index.ptx",
         "PtexFaceVertIndices",
         {4, 5, 6, 7, 1, 0, 3, 2, 5, 1, 2, 6, 0, 4, 7, 3, 7, 6, 2, 3, 0, 1, 5, 8},
         "mesh metadata: \"PtexFaceVertIndices\" entry 23 is vertex 8, outside the 8 positions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = cubeWithEditedMesh(c.name, c.key, c.values);
        const SplitRun r = info({"--check", path});
        EXPECT_EQ(r.status, 1);
        // The whole output is compared, so a mesh that does not fit gives its one line and no list
        // of edges that disagree.
        EXPECT_EQ(r.out, path + ": " + c.problem + "\n");
    }
}

// Two triangles: one names edge 3 of the other, which carries the sub-face flag. Our writer
// keeps no sub-face flag on triangles, so a quad file is written and its mesh type changed.
TEST_F(PtexInfoCheck, TrianglesHaveNoSubfacesAndNoEdgeThree) {
    const std::string path = Dir + "triangles.ptx";
    Ptex::String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 2, error);
    ASSERT_TRUE(w) << error;
    // Edge 0 of face 0 names edge 3 of face 1, an edge id that is valid between quads. Face 1
    // names no neighbours, so nothing leads back to face 0.
    int adj0[4] = {1, -1, -1, -1}, edges0[4] = {3, 0, 0, 0};
    int adj1[4] = {-1, -1, -1, -1}, edges1[4] = {0, 0, 0, 0};
    const uint8_t grey = 9;
    w->writeConstantFace(0, Ptex::FaceInfo(Ptex::Res(2, 2), adj0, edges0), &grey);
    // The last argument of FaceInfo sets the sub-face flag, on face 1 alone.
    w->writeConstantFace(1, Ptex::FaceInfo(Ptex::Res(2, 2), adj1, edges1, true), &grey);
    // The file has to be complete before its header is changed below, so the writer is closed and
    // released first.
    ASSERT_TRUE(w->close(error)) << error;
    w->release();
    {
        // Opening for both input and output keeps the existing contents; output alone would
        // truncate the file. The enclosing block closes the stream, which flushes the byte before
        // ptex-info reads the file.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(8);  // the mesh type: 0 for triangles
        // The length is given because the byte is a zero, which would otherwise end the string
        // before anything is written. The field is a little-endian integer holding 1 for quads, so
        // clearing its lowest byte makes it 0.
        f.write("\0", 1);
        ASSERT_TRUE(f.good());
    }
    const SplitRun r = info({"--check", path});
    EXPECT_EQ(r.status, 1);
    // Triangles have edges 0 to 2. The bad edge id is reported once, without a second line saying
    // that face 1 does not lead back.
    EXPECT_EQ(r.out, lines(path, {"face 0 edge 0: names edge 3 of face 1, a triangle",
                                  "face 1: a sub-face in a triangle-type file"}));
}

TEST_F(PtexInfoCheck, AFileThatDoesNotOpenIsAnErrorAndTheOthersAreChecked) {
    // The missing file comes first, so the "ok" line shows that the program went on after the
    // error. The failure still decides the exit status.
    const SplitRun r = info({"--check", "missing.ptx", "cube_u8_rgb.ptx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cube_u8_rgb.ptx: ok\n");
    EXPECT_EQ(r.err, "ptex-info: missing.ptx: Can't open ptex file: No such file or directory\n");
}

// ---- several files, metadata in full ----

TEST(PtexInfoFiles, SeveralFilesOneAfterAnother) {
    const SplitRun r = info({"cube_u8_rgb.ptx", "missing.ptx", "icosa_u8_grey.ptx"});
    EXPECT_EQ(r.status, 1);
    // The pattern starts with a newline, so the match begins at the end of the line before
    // "file:". The character before the match must be a newline too, which is what makes that line
    // blank.
    const size_t second = r.out.find("\nfile:          icosa_u8_grey.ptx\n");
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the first file's heading, with no blank line above it.
    EXPECT_EQ(r.out.rfind("file:          cube_u8_rgb.ptx\n", 0), 0u) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(second - 1, 2), "\n\n");  // a blank line between files
    EXPECT_EQ(r.err, "ptex-info: missing.ptx: Can't open ptex file: No such file or directory\n");
}

// The fixture's 300 doubles and 1500-character string: cut short by default, whole with
// --full.
TEST(PtexInfoFiles, FullPrintsEveryValue) {
    // Cuts out the line of one metadata key, without its newline. The two spaces before the key
    // and the one after keep it from matching inside a longer name. A key that is not there gives
    // an empty string.
    auto lineOf = [](const std::string& out, const std::string& key) {
        const size_t at = out.find("  " + key + " ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    const SplitRun shortRun = info({"cube_u8_rgb.ptx"}), full = info({"cube_u8_rgb.ptx", "--full"});
    ASSERT_EQ(shortRun.status, 0) << shortRun.err;
    ASSERT_EQ(full.status, 0) << full.err;
    const std::string shortDoubles = lineOf(shortRun.out, "big_f64");
    EXPECT_NE(shortDoubles.find(" ... (300 values)"), std::string::npos) << shortDoubles;
    const std::string doubles = lineOf(full.out, "big_f64");
    EXPECT_EQ(doubles.find("..."), std::string::npos);
    // The values rise by 0.5, so 300 of them run from -17.25 to -17.25 + 299 x 0.5 = 132.25.
    // Finding the first pair here and the last pair at the very end shows that neither side was
    // cut off.
    EXPECT_NE(doubles.find(" -17.25 -16.75 "), std::string::npos) << doubles;
    EXPECT_EQ(doubles.substr(doubles.size() - 14), " 131.75 132.25") << doubles;
    const std::string text = lineOf(full.out, "big_str");
    // The line holds the key and the quotes besides the 1500 characters, so it must be longer than
    // the string itself.
    EXPECT_GT(text.size(), 1500u) << text;
    // A shortened string would have its dots right before the closing quote, so the search is for
    // both together.
    EXPECT_EQ(text.find("...\""), std::string::npos);
    EXPECT_LT(lineOf(shortRun.out, "big_str").size(), 120u);
}

// ---- JSON ----

// Python's parser reads the output and prints the values asked for, one a line.
std::string readJson(const std::string& json, const std::string& expressions) {
    // The expressions are Python, separated by semicolons, with the parsed document named d; none
    // of them may contain a semicolon itself. Each result is printed as JSON on a line of its own,
    // so None reads as null and True as true. Both files are overwritten by every call.
    const std::string file = Dir + "out.json", script = Dir + "read.py";
    // The JSON tests are not part of the fixture that makes Dir, so the directory is made here for
    // when they run alone.
    std::filesystem::create_directories(Dir);
    writeFileText(file, json);
    writeFileText(script,
              "import json, sys\n"
              "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
              "for e in sys.argv[2].split(';'):\n"
              "    print(json.dumps(eval(e), ensure_ascii=False))\n");
    const SplitRun r = runSplit("/usr/bin/python3", {script, file, expressions});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(PtexInfoJson, OneFileIsOneObjectWithEverythingTheTextSays) {
    const SplitRun r = info({"--json", "--faces", "4-5", "cube_u8_rgb.ptx"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Turns the metadata list into a dictionary by key, so that the values can be picked out by
    // name whatever order the entries have.
    const std::string meta = "{m['key']: m['value'] for m in d['metadata']}";
    // The faces asked for are 4 and 5, so entry 1 of faceList is face 5, and its size is in
    // texels, not logarithms. The metadata arrives whole without --full: 300 doubles and 1500
    // characters. JSON has no number for infinity, so that value comes as the string "inf" among
    // the floats.
    EXPECT_EQ(readJson(r.out,
                       "d['file'];d['meshType'];d['dataType'];d['channels'];d['alphaChannel'];"
                       "d['faces'];d['borderModes'];d['edgeFilter'];d['mipMaps'];d['edits'];"
                       "d['mesh'];len(d['metadata']);" +
                           meta + "['i16'];" + meta + "['f32'];" + meta + "['comment'];" + meta +
                           "['i8'];len(" + meta + "['big_f64']);len(" + meta +
                           "['big_str']);d['faceList'][1];d['warnings'];d['errors']"),
              "\"cube_u8_rgb.ptx\"\n\"quad\"\n\"uint8\"\n3\nnull\n"
              "{\"count\": 6, \"constant\": 1, \"subfaces\": 0, \"largest\": [64, 64]}\n"
              "{\"u\": \"clamp\", \"v\": \"clamp\"}\n\"none\"\ntrue\nfalse\nnull\n11\n"
              "[-32768, -300, 0, 300, 32767]\n"
              "[0.1, -2.5, 1e-30, 3.4e+38, 1e-40, -0.0, \"inf\"]\n"
              "\"spaces, punctuation ;=#[]: and \\\"quotes\\\" \\\\ backslash\\ttab\"\n"
              "[-128, -7, 0, 1, 127]\n300\n1500\n"
              "{\"id\": 5, \"res\": [16, 64], \"flags\": 0, \"constant\": false, \"nbconstant\": "
              "false, \"subface\": false, \"edited\": false, \"adjFaces\": [0, 3, 1, 2], "
              "\"adjEdges\": [2, 2, 1, 1]}\n[]\n[]\n");
}

TEST(PtexInfoJson, SeveralFilesAndTheCheckAreOneArray) {
    // A file that holds together, one with problems and one that is missing share a call, so that
    // each kind of result appears in the same array.
    const SplitRun r =
        info({"--json", "--check", "ptxinfo/adjacency_bad.ptx", "cube_u8_rgb.ptx", "missing.ptx"});
    EXPECT_EQ(r.status, 1);
    // The array keeps one object per argument, in order, so d[2] is the missing file and carries
    // its error. Face and edge become fields of a problem here, and the text holds only what
    // follows them in the plain output: the 11 problems are those of the same file in the plain
    // check.
    EXPECT_EQ(
        readJson(r.out,
                 "len(d);[f['file'] for f in d];d[0]['check']['ok'];"
                 "len(d[0]['check']['problems']);d[0]['check']['problems'][0];"
                 "d[1]['check'];d[2]['errors']"),
        "3\n[\"ptxinfo/adjacency_bad.ptx\", \"cube_u8_rgb.ptx\", \"missing.ptx\"]\nfalse\n11\n"
        "{\"face\": 2, \"edge\": 1, \"problem\": \"face 3 edge 3 names no face, not face "
        "2\"}\n{\"ok\": true, \"problems\": []}\n"
        "[\"Can't open ptex file: No such file or directory\"]\n");
    // The error goes to standard error as well.
    EXPECT_EQ(r.err, "ptex-info: missing.ptx: Can't open ptex file: No such file or directory\n");
}

}  // namespace
