// Every way a writer call can fail: the error text, and that no file is left behind.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

using namespace Ptex;

namespace {

// Drives PtexWriter through its failing calls and compares the error text, then looks at the disk
// with stat and a folder scan to see what was left. Errors surface in two places: a refused open
// returns null and fills the error string at once, while a bad write is remembered by the writer
// and its text comes out at close. The order is open, writes, close, release, and release is still
// due after a failed close. Tests use different output names, so they do not meet in the shared
// build folder; several unlink their path first so an earlier run's file cannot be mistaken for
// new output.
std::string tempPath(const std::string& name) {
    return std::string(VEZ_BINARY_DIR) + "/writer_errors_" + name + ".ptx";
}

// Built on stat, so a folder counts as existing too, and any failure of stat reads as "not there".
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The writer's temporaries for `path` still in its folder: .<name>.<…>.tmp
int tempsLeft(const std::string& path) {
    const std::filesystem::path p(path);
    // For "writer_errors_poison.ptx" this gives ".writer_errors_poison.ptx.": the leading dot
    // keeps the output itself out of the count, and the trailing dot keeps out names that merely
    // continue it.
    const std::string prefix = "." + p.filename().string() + ".";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) n++;
    }
    return n;
}

}  // namespace

TEST(PtexWriterErrors, OpenRejectsBadArguments) {
    // Types are plain ints so that values outside the enums can be cast and passed in. Rows sit
    // just past a limit where there is one: 65536 channels against the 65535 accepted below, or
    // alpha 3 with 3 channels, whose indices are 0 to 2. In the last row 20000 faces are refused
    // because of their size together: one pixel is 65535 x 4 = 262140 bytes, so one per face takes
    // 5242800000, more than 32 bits hold.
    struct Case {
        int mt, dt, nchannels, alphachan, nfaces;
        const char* error;
    } cases[] = {
        {2, 0, 1, -1, 1, "PtexWriter error: Invalid mesh type"},
        {-1, 0, 1, -1, 1, "PtexWriter error: Invalid mesh type"},
        {1, 4, 1, -1, 1, "PtexWriter error: Invalid data type"},
        {1, -1, 1, -1, 1, "PtexWriter error: Invalid data type"},
        {1, 0, 0, -1, 1, "PtexWriter error: Invalid number of channels"},
        {1, 0, -3, -1, 1, "PtexWriter error: Invalid number of channels"},
        {1, 0, 65536, -1, 1, "PtexWriter error: Invalid number of channels"},
        {1, 0, 3, 3, 1, "PtexWriter error: Invalid alpha channel"},
        {1, 0, 3, -2, 1, "PtexWriter error: Invalid alpha channel"},
        {0, 3, 1, 1, 1, "PtexWriter error: Invalid alpha channel"},
        {1, 0, 1, -1, -1, "PtexWriter error: Invalid number of faces"},
        {1, 0, 1, -1, 0x7fffffff, "PtexWriter error: Invalid number of faces"},
        {1, 3, 65535, -1, 20000, "PtexWriter error: Invalid number of faces"},
    };
    const std::string path = tempPath("open");
    for (const Case& c : cases) {
        String error;
        PtexWriter* w = PtexWriter::open(path.c_str(), MeshType(c.mt), DataType(c.dt), c.nchannels,
                                         c.alphachan, c.nfaces, error);
        EXPECT_EQ(w, nullptr) << c.error;
        EXPECT_EQ(error, c.error);
        // The checks above do not stop the loop, so a writer that was opened against expectation
        // still has to be released here.
        if (w) w->release();
    }
    // The largest channel count and alpha channels at both ends are fine.
    for (int alpha : {-1, 0, 65534}) {
        String error;
        // -1 means no alpha channel, and 65534 is the last index when there are 65535 channels.
        PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 65535, alpha, 1, error);
        EXPECT_NE(w, nullptr) << error;
        String closeError;
        if (w) {
            EXPECT_TRUE(w->close(closeError)) << closeError;
            w->release();
        }
    }
}

TEST(PtexWriterErrors, OpenReportsTempFileFailure) {
    const char* old = std::getenv("TEMP");
    // Copied because the setenv below may invalidate the pointer getenv returned; afterwards `old`
    // serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("TEMP", "/nonexistent-dir-for-writer-test", 1);
    String error;
    const std::string path = tempPath("temp");
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
    // Put back before the checks, since the environment belongs to the whole process and later
    // tests open writers too. A variable that was unset is removed again, not left as an empty
    // string.
    if (old) {
        ::setenv("TEMP", saved.c_str(), 1);
    } else {
        ::unsetenv("TEMP");
    }
    EXPECT_EQ(w, nullptr);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The
    // temporary's own name follows the folder and is not predicted here.
    EXPECT_EQ(error.rfind("Error creating temp file: /nonexistent-dir-for-writer-test/", 0), 0u)
        << error;
    // The rest has a fixed order: the system's reason, then the output path, even though it was
    // the temporary that failed.
    EXPECT_NE(error.find("\nNo such file or directory\nPtex file: " + path), std::string::npos)
        << error;
}

// A failed call poisons the writer: later writes fail and close reports the last error
// with the file name, writing nothing.
TEST(PtexWriterErrors, FailedCallsPoisonTheWriter) {
    using Call = std::function<void(PtexWriter*, MeshType&)>;
    // One byte per texel here: Res(1, 1) is 2 x 2 and reads 4 bytes, and the largest valid shape
    // passed, Res(2, 1), would need 8.
    const uint8_t px[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // One character over the 255 that the message gives as the maximum.
    const std::string longKey(256, 'k');
    // Each row makes its bad call on a one-channel uint8 writer with 2 faces, so ids 0 and 1 are
    // valid and 2 is the first beyond. `error` leaves out the file line that close appends.
    // Res(16, 15) asks for 2^31 texels, one more than an int can hold.
    struct Case {
        const char* name;
        MeshType mt;
        Call call;
        std::string error;
    } cases[] = {
        {"face id -1", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->writeFace(-1, FaceInfo(Res(1, 1)), px); },
         "PtexWriter error: faceid out of range"},
        {"face id nfaces", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->writeConstantFace(2, FaceInfo(), px); },
         "PtexWriter error: faceid out of range"},
        {"asymmetric triangle", mt_triangle,
         [&](PtexWriter* w, MeshType&) { w->writeFace(0, FaceInfo(Res(2, 1)), px); },
         "PtexWriter error: asymmetric face res not supported for triangle textures"},
        {"asymmetric constant triangle", mt_triangle,
         [&](PtexWriter* w, MeshType&) { w->writeConstantFace(0, FaceInfo(Res(0, 3)), px); },
         "PtexWriter error: asymmetric face res not supported for triangle textures"},
        {"negative res", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->writeFace(0, FaceInfo(Res(-1, 2)), px); },
         "PtexWriter error: invalid face res"},
        {"res beyond an int", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->writeConstantFace(0, FaceInfo(Res(16, 15)), px); },
         "PtexWriter error: invalid face res"},
        {"neighbour past the faces", mt_quad,
         [&](PtexWriter* w, MeshType&) {
             FaceInfo info(Res(1, 1));
             // Equal to the face count, so the first id that names no face.
             info.adjfaces[3] = 2;
             w->writeFace(0, info, px);
         },
         "PtexWriter error: adjacent face id out of range"},
        {"neighbour below -1", mt_triangle,
         [&](PtexWriter* w, MeshType&) {
             FaceInfo info(Res(1, 1));
             // -1 stands for "no neighbour", which makes -2 the first bad value below the range.
             info.adjfaces[0] = -2;
             w->writeConstantFace(0, info, px);
         },
         "PtexWriter error: adjacent face id out of range"},
        {"null data", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->writeFace(0, FaceInfo(Res(1, 1)), nullptr); },
         "PtexWriter error: null face data"},
        {"key too long", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->writeMeta(longKey.c_str(), "x"); },
         "PtexWriter error: meta data key too long (max=255) \"" + longKey + "\""},
        {"count 0", mt_quad,
         [&](PtexWriter* w, MeshType&) {
             const int32_t v = 0;
             w->writeMeta("n", &v, 0);
         },
         "PtexWriter error: meta data size <= 0 for \"n\""},
        {"negative count", mt_quad,
         [&](PtexWriter* w, MeshType&) {
             const double v = 0;
             w->writeMeta("d", &v, -5);
         },
         "PtexWriter error: meta data size <= 0 for \"d\""},
        {"null key", mt_quad, [&](PtexWriter* w, MeshType&) { w->writeMeta(nullptr, "x"); },
         "PtexWriter error: meta data key or value is null"},
        {"null string", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->writeMeta("k", static_cast<const char*>(nullptr)); },
         "PtexWriter error: meta data key or value is null"},
        {"border mode", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->setBorderModes(BorderMode(3), m_clamp); },
         "PtexWriter error: Invalid border mode"},
        {"edge filter mode", mt_quad,
         [&](PtexWriter* w, MeshType&) { w->setEdgeFilterMode(EdgeFilterMode(2)); },
         "PtexWriter error: Invalid edge filter mode"},
        {"last error wins", mt_quad,
         [&](PtexWriter* w, MeshType&) {
             // Two different failures in a row: the zero count is recorded first, then the long
             // key replaces it, so the key's message is the one close gives.
             const int8_t v = 0;
             w->writeMeta("n", &v, 0);
             w->writeMeta(longKey.c_str(), "x");
         },
         "PtexWriter error: meta data key too long (max=255) \"" + longKey + "\""},
    };
    for (const Case& c : cases) {
        const std::string path = tempPath("poison");
        ::unlink(path.c_str());
        String error;
        PtexWriter* w = PtexWriter::open(path.c_str(), c.mt, dt_uint8, 1, -1, 2, error);
        ASSERT_NE(w, nullptr) << error;
        // Gives the writer real data first. Without it, an absent output could just mean there was
        // nothing to write, as in CloseWithoutDataLeavesExistingFile.
        EXPECT_TRUE(w->writeFace(1, FaceInfo(Res(1, 1)), px)) << c.name;
        MeshType mt = c.mt;
        c.call(w, mt);
        // These arguments are the ones that succeeded before the bad call, so only the remembered
        // error can refuse them. Being refused must not replace that error: close below still has
        // to report the row's own text.
        EXPECT_FALSE(w->writeFace(1, FaceInfo(Res(1, 1)), px)) << c.name;
        EXPECT_FALSE(w->writeConstantFace(1, FaceInfo(), px)) << c.name;
        EXPECT_FALSE(w->close(error)) << c.name;
        EXPECT_EQ(error, c.error + "\nPtex file: " + path) << c.name;
        EXPECT_FALSE(fileExists(path)) << c.name;
        EXPECT_EQ(tempsLeft(path), 0) << c.name;
        w->release();
    }
}

TEST(PtexWriterErrors, FaceBeyondTwoGigabytes) {
    const std::string path = tempPath("huge");
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_float, 4, -1, 1, error);
    ASSERT_NE(w, nullptr);
    // A single pixel, far less than the face claims, so the size has to be refused before any
    // texels are read.
    const float px[4] = {};
    // 2^15 x 2^14 is 2^29 texels, which fits an int and so passes the resolution check; at 16
    // bytes each it comes to 2^33 bytes, or 8 GiB.
    EXPECT_FALSE(w->writeFace(0, FaceInfo(Res(15, 14)), px));
    EXPECT_FALSE(w->close(error));
    EXPECT_EQ(error, "PtexWriter error: face data too large\nPtex file: " + path);
    w->release();
}

TEST(PtexWriterErrors, KeyOf255CharactersFailsAtClose) {
    const std::string path = tempPath("key255");
    ::unlink(path.c_str());
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
    ASSERT_NE(w, nullptr);
    w->writeMeta(std::string(254, 'a').c_str(), "usable");
    // Passes the length check that stops 256 characters, then fails when the entry is stored. An
    // entry begins with one byte for the key's length including its terminating null: 254
    // characters give 255, which fits, and 255 give 256, which does not.
    w->writeMeta(std::string(255, 'b').c_str(), "not storable");
    EXPECT_FALSE(w->close(error));
    EXPECT_EQ(error, "PtexWriter error: data compression internal error\nPtex file: " + path);
    EXPECT_FALSE(fileExists(path));
    w->release();
}

TEST(PtexWriterErrors, CloseWithoutDataLeavesExistingFile) {
    const std::string path = tempPath("nodata");
    {
        FILE* fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        std::fputs("keep me", fp);
        std::fclose(fp);
    }
    // A marker value: a successful open and close must leave the caller's string alone.
    String error = "untouched";
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 3, error);
    ASSERT_NE(w, nullptr);
    w->setBorderModes(m_black, m_periodic);  // not new data
    EXPECT_TRUE(w->close(error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(vez::test::readFileText(path), "keep me");
    // A second close is an error, not a crash.
    EXPECT_FALSE(w->close(error));
    EXPECT_EQ(error, "PtexWriter error: writer already closed\nPtex file: " + path);
    // After close, writes are refused even with a valid face id and data.
    EXPECT_FALSE(w->writeConstantFace(0, FaceInfo(), "x"));
    w->release();
}

// A texture without faces could not be opened: with nothing to write close succeeds, with
// metadata it fails instead of writing that file.
TEST(PtexWriterErrors, NoFaces) {
    const std::string path = tempPath("nofaces");
    ::unlink(path.c_str());
    for (bool withMeta : {false, true}) {
        String error;
        PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 0, error);
        ASSERT_NE(w, nullptr) << error;
        if (withMeta) w->writeMeta("k", "v");
        // Both rounds share one path, and the first must leave nothing there for the second to
        // find.
        EXPECT_EQ(w->close(error), !withMeta);
        if (withMeta) {
            EXPECT_EQ(error, "PtexWriter error: no faces to write\nPtex file: " + path);
        }
        EXPECT_FALSE(fileExists(path));
        w->release();
    }
}

TEST(PtexWriterErrors, UnwritablePath) {
    const std::string path = "/nonexistent-dir-for-writer-test/out.ptx";
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
    ASSERT_NE(w, nullptr) << "nothing is created before close";
    const uint8_t v = 1;
    EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(), &v));
    EXPECT_FALSE(w->close(error));
    // Names the temporary it could not make beside the output.
    const std::string start =
        "Can't write to ptex file: /nonexistent-dir-for-writer-test/.out.ptx.";
    const std::string end = ".tmp\nNo such file or directory\nPtex file: " + path;
    // The temporary's name has a varying part in the middle, so the text is checked from both ends
    // rather than compared whole.
    const std::string text = error.c_str();
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    // The length test comes first because the sizes are unsigned: for a shorter text the
    // subtraction would wrap to a huge position and compare would throw.
    EXPECT_TRUE(text.size() > end.size() &&
                text.compare(text.size() - end.size(), end.size(), end) == 0)
        << text;
    w->release();
}

// When the finished file cannot take the place of what is at the path, that stays as it was.
TEST(PtexWriterErrors, RenameFailureKeepsTheTarget) {
    const std::string path = tempPath("isdir");
    ::mkdir(path.c_str(), 0777);
    // A file within the folder shows that its contents survive too, not just the folder.
    const std::string inside = path + "/keep";
    std::fclose(std::fopen(inside.c_str(), "wb"));
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
    ASSERT_NE(w, nullptr);
    const uint8_t v = 1;
    EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(), &v));
    EXPECT_FALSE(w->close(error));
    // Unlike the other close errors here, this one has no "Ptex file:" line, since the output path
    // is already in its first line.
    EXPECT_EQ(error, "Can't write to ptex file: " + path + "\nIs a directory");
    EXPECT_TRUE(fileExists(inside));
    // By now the temporary had been filled beside the folder, so the failed rename has to remove
    // it.
    EXPECT_EQ(tempsLeft(path), 0);
    w->release();
}

TEST(PtexWriterErrors, ReleaseWithoutCloseWritesTheFile) {
    const std::string path = tempPath("release");
    ::unlink(path.c_str());
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
    ASSERT_NE(w, nullptr);
    const uint8_t v = 1;
    EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(), &v));
    // Release does the closing itself, and as it takes no error string, a caller who wants to know
    // of a failure has to call close first.
    w->release();
    EXPECT_TRUE(fileExists(path));
    EXPECT_EQ(tempsLeft(path), 0);
}
