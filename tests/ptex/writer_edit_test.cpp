// Editing existing files the way a paint tool does: incremental sessions that append edit
// blocks, full rewrites, rolling edits into the file, and every way an edit session can fail.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "writer_dump.h"
#include "writer_layout.h"

using namespace Ptex;
using vez::test::readFileBytes;
using vez::test::readLE;

namespace {

// Builds a path in the build folder. Nothing here clears it, so a file from an earlier run may
// still be there; writeBase and writeSmall unlink it before they write.
std::string tempPath(const std::string& name) {
    return std::string(VEZ_BINARY_DIR) + "/writer_edit_" + name + ".ptx";
}

// Extended header fields (offsets in the file).
const size_t kEditDataSize = 64 + 24;
// Both offsets, bytes 88 and 96 of the file, are read and patched here as 64-bit little-endian
// numbers. In a file with metadata and no edits the position equals the file size, which
// IncrementalSessionBytes checks first.
const size_t kEditDataPos = 64 + 32;

// Draws one generator value per byte, so the result depends on how much was drawn from rng before.
// Keep the order of calls in a test if its texels are to stay the same from run to run.
std::vector<uint8_t> randomTexels(std::mt19937& rng, Res res, int pixelsize) {
    std::vector<uint8_t> out(size_t(res.size()) * size_t(pixelsize));
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

// One face as a paint tool holds it: its info and packed texels (one pixel when constant).
struct Face {
    FaceInfo info;
    std::vector<uint8_t> data;
    // Chooses the writer call, not how the file stores the face. Face 1 of the first paint session
    // leaves this false with a full set of equal texels, and the writer stores it as constant by
    // itself.
    bool constant = false;
};

// Passes no stride, so the rows in data must be packed. Padded rows need a direct call to the
// writer, as the first paint session does for face 0.
bool writeFace(PtexWriter* w, int f, const Face& face) {
    return face.constant ? w->writeConstantFace(f, face.info, face.data.data())
                         : w->writeFace(f, face.info, face.data.data());
}

// Quad, uint8, grey + alpha (channel 1), four faces: an 8x8, a 4x8 subface, a constant 4x4
// and a 32x32 face that has stored reduced levels.
const int kPixelSize = 2;
const int kFaces = 4;

// The fixed seed makes every call return the same faces. writeBase and the tests call this
// separately and rely on that, since the tests take the result as the contents of a file written
// earlier.
std::vector<Face> baseFaces() {
    std::mt19937 rng(7);
    std::vector<Face> faces(kFaces);
    // The two adjacencies mirror each other: edge 1 of face 0 meets edge 3 of face 1, so adj0[1]
    // is 1 with edge 3, and adj1[3] is 0 with edge 1.
    int adj0[4] = {-1, 1, -1, -1}, edges0[4] = {0, 3, 0, 0};
    int adj1[4] = {-1, -1, -1, 0}, edges1[4] = {0, 0, 0, 1};
    faces[0].info = FaceInfo(Res(3, 3), adj0, edges0);
    faces[1].info = FaceInfo(Res(2, 3), adj1, edges1, true);
    faces[2].info = FaceInfo(Res(2, 2));
    faces[3].info = FaceInfo(Res(5, 5));
    for (int f : {0, 1, 3})
        faces[size_t(f)].data = randomTexels(rng, faces[size_t(f)].info.res, kPixelSize);
    // One pixel is enough for a constant face: grey 40, alpha 200. Face 2 is left out of the loop
    // above, so it takes nothing from rng.
    faces[2].data = {40, 200};
    faces[2].constant = true;
    return faces;
}

// The 300 floats take 1200 bytes, above the 1024 up to which an entry keeps its place among the
// small ones (see WriteMetaCopiesAnotherTexturesMetadata). The array is static, so the pointer
// stays valid, and each call fills in the same values.
const float* bigFloats() {
    static float values[300];
    for (int i = 0; i < 300; i++) values[i] = float(i) * 0.25f;
    return values;
}

// The base file: faces, three metadata entries (one large) and periodic borders.
void writeBase(const std::string& path) {
    ::unlink(path.c_str());
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 2, 1, kFaces, error);
    // ASSERT returns from this helper only. A caller goes on after a failure here and then fails
    // at its own open or edit.
    ASSERT_NE(w, nullptr) << error;
    const std::vector<Face> faces = baseFaces();
    for (int f = 0; f < kFaces; f++) EXPECT_TRUE(writeFace(w, f, faces[size_t(f)]));
    // Periodic differs from the clamp that a file reads back when no mode was set, so a test can
    // tell modes that were copied from modes that were lost.
    w->setBorderModes(m_periodic, m_periodic);
    const int32_t ints[3] = {1, 2, 3};
    w->writeMeta("author", "ann");
    w->writeMeta("ints", ints, 3);
    w->writeMeta("big", bigFloats(), 300);
    // close reports the error and release frees the writer. release on a writer still open also
    // closes it, but then the result is lost.
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
}

// The mesh type, data type, channels, alpha channel and face count must be those writeBase used;
// edit refuses a file whose header differs, as EditErrors shows.
PtexWriter* editIncr(const std::string& path, String& error) {
    return PtexWriter::edit(path.c_str(), true, mt_quad, dt_uint8, 2, 1, kFaces, error);
}

// Returns null after recording a test failure, so callers still have to check before they use the
// pointer. The caller owns the texture and must release it.
PtexTexture* openTexture(const std::string& path, bool premultiply = false) {
    String error;
    PtexTexture* tex = PtexTexture::open(path.c_str(), error, premultiply);
    EXPECT_NE(tex, nullptr) << error;
    return tex;
}

// What a reader shows of face `f`: its data at full and reduced resolutions.
std::vector<vez::test::DumpRecord> faceData(const std::vector<vez::test::DumpRecord>& dump, int f) {
    std::vector<vez::test::DumpRecord> out;
    // The space after the number keeps face 1 from matching labels of face 10 and above.
    const std::string prefix = "data " + std::to_string(f) + " ";
    for (const vez::test::DumpRecord& r : dump) {
        if (r.label.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
    }
    // Two empty lists would compare as equal, so a face without records has to count as a failure
    // here.
    EXPECT_FALSE(out.empty()) << "no data records for face " << f;
    return out;
}

// Metadata as ordered keys and key -> "type:value".
struct Meta {
    // The map sorts by key, so the order in which the reader lists the entries is kept here.
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
};

Meta metaOf(PtexTexture* tex) {
    Meta m;
    for (const vez::test::DumpRecord& r : vez::test::dumpTexture(tex)) {
        // The "meta keys" record has no second space, so find would return npos, npos + 1 would
        // wrap to 0 and the whole label would be taken for a key.
        if (r.label.compare(0, 5, "meta ") != 0 || r.label == "meta keys") continue;
        // Skips the one word between "meta " and the key: in a label like "meta 0 author" the
        // search from offset 5 stops at the space after 0, which leaves "author". Spaces inside a
        // key are kept.
        const std::string key = r.label.substr(r.label.find(' ', 5) + 1);
        m.keys.push_back(key);
        m.values[key] = r.value;
    }
    return m;
}

// A texture written directly, without mipmaps, holding `faces`: what an edited file must read
// like at every resolution, since the reader builds an edited face's reductions itself.
void writeReference(const std::string& path, const std::vector<Face>& faces) {
    // Writes no metadata and no modes, because expectFaces compares nothing but face data with
    // this file.
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 2, 1, kFaces, error, false);
    ASSERT_NE(w, nullptr) << error;
    for (int f = 0; f < kFaces; f++) EXPECT_TRUE(writeFace(w, f, faces[size_t(f)]));
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
}

// Checks every face of `path` against `expected`, edited faces against a reference file of
// them, unedited ones against the base file.
void expectFaces(const std::string& path, const std::vector<Face>& expected,
                 const std::vector<bool>& edited, const std::string& basePath) {
    // Every call replaces the same reference file, so it describes just the state passed in this
    // time.
    const std::string refPath = tempPath("reference");
    writeReference(refPath, expected);
    // Premultiplied reading is checked too, because it changes the texels before the reader
    // reduces them; both sides of each comparison are opened the same way.
    for (bool premultiply : {false, true}) {
        PtexTexture* tex = openTexture(path, premultiply);
        PtexTexture* ref = openTexture(refPath, premultiply);
        PtexTexture* base = openTexture(basePath, premultiply);
        ASSERT_TRUE(tex && ref && base);
        const auto texDump = vez::test::dumpTexture(tex);
        const auto refDump = vez::test::dumpTexture(ref);
        const auto baseDump = vez::test::dumpTexture(base);
        for (int f = 0; f < kFaces; f++) {
            // An unedited face still uses the reduced levels stored in the base file, and the
            // reference has none. So its oracle is the base file, while an edited face needs the
            // reference, whose reductions the reader also builds.
            const auto& oracle = edited[size_t(f)] ? refDump : baseDump;
            EXPECT_EQ(vez::test::compareDumps(faceData(oracle, f), faceData(texDump, f)), "")
                << "face " << f << (premultiply ? " premultiplied" : "");
        }
        tex->release();
        ref->release();
        base->release();
    }
}

// Gives a readable text for failure messages. The flags print as their sum: constant is 1,
// hasedits 2, nbconstant 4 and subface 8, so "flags 10" means an edited subface.
std::string flagsAndRes(const FaceInfo& fi) {
    return "res " + std::to_string(fi.res.ulog2) + "," + std::to_string(fi.res.vlog2) + " flags " +
           std::to_string(fi.flags);
}

}  // namespace

// Two paint sessions and a roll-in: faces (a new res, a face that turns out constant, a
// constant face, a tiled face), metadata replaced and added, modes; each read back.
TEST(PtexWriterEdit, IncrementalSessionsThenApplyEdits) {
    const std::string path = tempPath("paint"), basePath = tempPath("paint_base");
    // The copy at basePath is never edited; it stays the oracle for the faces no session touches.
    writeBase(basePath);
    writeBase(path);
    std::mt19937 rng(99);
    // expected holds the latest contents of each face and edited tells which oracle expectFaces
    // uses. Both must be updated after each session, or the next check compares with old data.
    std::vector<Face> expected = baseFaces();
    std::vector<bool> edited(kFaces, false);

    // Session 1.
    {
        String error;
        PtexWriter* w = editIncr(path, error);
        ASSERT_NE(w, nullptr) << error;
        // Face 0 grows to 16x16 and becomes a subface; flags other than subface are dropped.
        Face f0;
        f0.info = expected[0].info;
        f0.info.res = Res(4, 4);
        // The texels are random, so flag_constant is false information. The read back below
        // expects hasedits and subface alone, which shows that the writer decides about constancy
        // from the data.
        f0.info.flags =
            FaceInfo::flag_subface | FaceInfo::flag_nbconstant | FaceInfo::flag_constant;
        f0.data = randomTexels(rng, f0.info.res, kPixelSize);
        // Written with padded rows.
        const int stride = 16 * kPixelSize + 6;
        // A packed row is 16 * 2 = 32 bytes and the stride is 38, so row v moves from byte 32v to
        // byte 38v. The 0xee bytes between rows would show up in the comparison if the writer
        // ignored the stride.
        std::vector<uint8_t> padded(size_t(stride) * 16, 0xee);
        for (int v = 0; v < 16; v++) {
            std::memcpy(&padded[size_t(v * stride)], &f0.data[size_t(v * 16 * kPixelSize)],
                        16 * kPixelSize);
        }
        EXPECT_TRUE(w->writeFace(0, f0.info, padded.data(), stride));
        // Face 1: all texels equal, so it is stored as a constant face.
        Face f1;
        f1.info = expected[1].info;
        f1.data.assign(size_t(f1.info.res.size()) * kPixelSize, 0);
        // Every pixel is grey 17, alpha 99. The bytes within a pixel differ, so the writer has to
        // compare whole pixels to see that the face is constant.
        for (size_t i = 0; i < f1.data.size(); i += 2) f1.data[i] = 17, f1.data[i + 1] = 99;
        EXPECT_TRUE(w->writeFace(1, f1.info, f1.data.data()));
        Face f2 = expected[2];
        f2.data = {90, 128};
        EXPECT_TRUE(w->writeConstantFace(2, f2.info, f2.data.data()));

        const int16_t tool[1] = {7};
        std::vector<double> big2(200);
        // 200 doubles are 1600 bytes, so this session adds an entry of the large kind as well as
        // small ones.
        for (size_t i = 0; i < big2.size(); i++) big2[i] = double(i) / 3;
        w->writeMeta("author", "bob");
        w->writeMeta("tool", tool, 1);
        w->writeMeta("big2", big2.data(), int(big2.size()));
        w->setBorderModes(m_black, m_clamp);
        w->setEdgeFilterMode(efm_tanvec);

        // Nothing is visible before close.
        PtexTexture* during = openTexture(path);
        // Readers go by the edit data size recorded in the header, so blocks already in the file
        // do not count until the session has closed.
        ASSERT_NE(during, nullptr);
        EXPECT_FALSE(during->hasEdits());
        during->release();

        EXPECT_TRUE(w->close(error)) << error;
        w->release();
        expected[0] = f0;
        expected[1] = f1;
        expected[2] = f2;
        edited[0] = edited[1] = edited[2] = true;
    }
    {
        PtexTexture* tex = openTexture(path);
        ASSERT_NE(tex, nullptr);
        EXPECT_TRUE(tex->hasEdits());
        // The base file was written with reduced levels, and an incremental session leaves them in
        // place for the faces it does not touch.
        EXPECT_TRUE(tex->hasMipMaps());
        EXPECT_EQ(tex->uBorderMode(), m_black);
        EXPECT_EQ(tex->vBorderMode(), m_clamp);
        EXPECT_EQ(tex->edgeFilterMode(), efm_tanvec);
        // Expected result per face. Face 1 is flagged constant though it came through writeFace,
        // and face 3, which was not written, has no hasedits flag.
        const struct {
            int face;
            Res res;
            int flags;
        } infos[] = {{0, Res(4, 4), FaceInfo::flag_hasedits | FaceInfo::flag_subface},
                     {1, Res(2, 3),
                      FaceInfo::flag_hasedits | FaceInfo::flag_constant | FaceInfo::flag_subface},
                     {2, Res(2, 2), FaceInfo::flag_hasedits | FaceInfo::flag_constant},
                     {3, Res(5, 5), 0}};
        for (const auto& c : infos) {
            // The adjacency comes from what was passed to the writer, and just the resolution and
            // flags from the table, so the checks below also show that adjacency survives the
            // edit.
            FaceInfo want = expected[size_t(c.face)].info;
            want.res = c.res;
            want.flags = uint8_t(c.flags);
            const FaceInfo& got = tex->getFaceInfo(c.face);
            EXPECT_EQ(flagsAndRes(got), flagsAndRes(want)) << "face " << c.face;
            EXPECT_EQ(std::memcmp(got.adjfaces, want.adjfaces, sizeof(want.adjfaces)), 0);
            EXPECT_EQ(got.adjedges, want.adjedges) << "face " << c.face;
        }
        const Meta meta = metaOf(tex);
        // A replaced key keeps its place: author stays first with its new value, and the two new
        // keys follow the three of the base file.
        const std::vector<std::string> keys = {"author", "ints", "big", "tool", "big2"};
        EXPECT_EQ(meta.keys, keys);
        EXPECT_EQ(meta.values.at("author"), std::to_string(mdt_string) + ":bob");
        // The length has to be given because the value, int16 7 in little-endian order, ends in a
        // zero byte that a plain string literal would lose.
        EXPECT_EQ(meta.values.at("tool"),
                  std::to_string(mdt_int16) + ":" + std::string("\x07\x00", 2));
        // One digit for the type and the colon make 2, and the values add 200 * 8 = 1600 bytes.
        EXPECT_EQ(meta.values.at("big2").size(), 2 + 200 * sizeof(double));
        EXPECT_EQ(meta.values.at("big"),
                  std::to_string(mdt_float) + ":" +
                      std::string(reinterpret_cast<const char*>(bigFloats()), 1200));
        tex->release();
    }
    expectFaces(path, expected, edited, basePath);

    // Session 2: face 0 again (the last edit wins) and face 3 as a tiled 256x256 face with
    // some constant tiles.
    {
        String error;
        PtexWriter* w = editIncr(path, error);
        ASSERT_NE(w, nullptr) << error;
        Face f0;
        f0.info = expected[0].info;
        f0.info.res = Res(2, 2);
        f0.data = randomTexels(rng, f0.info.res, kPixelSize);
        Face f3;
        f3.info = expected[3].info;
        f3.info.res = Res(8, 8);
        f3.data = randomTexels(rng, f3.info.res, kPixelSize);
        // Fills the first 65536 of 131072 bytes, rows 0 to 127. That is one of the two 256x128
        // tiles the face is split into, so one tile is constant and the other random.
        std::fill(f3.data.begin(), f3.data.begin() + 256 * 128 * kPixelSize, uint8_t(33));
        EXPECT_TRUE(w->writeFace(0, f0.info, f0.data.data()));
        EXPECT_TRUE(w->writeFace(3, f3.info, f3.data.data()));
        w->writeMeta("author", "cy");
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
        expected[0] = f0;
        expected[3] = f3;
        edited[3] = true;
    }
    {
        PtexTexture* tex = openTexture(path);
        ASSERT_NE(tex, nullptr);
        // 10 is hasedits 2 + subface 8, with the size from this session's edit rather than the
        // 16x16 of the first. The 3 expected for face 2 is constant 1 + hasedits 2.
        EXPECT_EQ(flagsAndRes(tex->getFaceInfo(0)), "res 2,2 flags 10");
        EXPECT_EQ(flagsAndRes(tex->getFaceInfo(2)), "res 2,2 flags 3");
        PtexFaceData* d3 = tex->getData(3);
        ASSERT_NE(d3, nullptr);
        EXPECT_TRUE(d3->isTiled());
        // Res(8, 7) is 256x128. The fill above relies on this split; with another tile size the
        // constant half would no longer match a tile.
        EXPECT_EQ(d3->tileRes(), Res(8, 7));
        d3->release();
        const Meta meta = metaOf(tex);
        // Replacing author a second time must not add a sixth key.
        EXPECT_EQ(meta.keys.size(), 5u);
        EXPECT_EQ(meta.keys[0], "author");
        EXPECT_EQ(meta.values.at("author"), std::to_string(mdt_string) + ":cy");
        tex->release();
    }
    expectFaces(path, expected, edited, basePath);

    // Rolling the edits in gives the file our writer makes from what the reader saw.
    PtexTexture* before = openTexture(path);
    ASSERT_NE(before, nullptr);
    // Take the dumps and write the rewritten copy before applyEdits runs, since that replaces the
    // file they describe.
    const auto beforeDump = vez::test::dumpTexture(before);
    const Meta beforeMeta = metaOf(before);
    const std::string rewritten = tempPath("paint_rewritten");
    std::string rewriteError;
    ASSERT_TRUE(vez::test::rewriteTexture(before, rewritten, rewriteError)) << rewriteError;
    before->release();

    String error;
    ASSERT_TRUE(PtexWriter::applyEdits(path.c_str(), error)) << error;
    // Compares whole files byte for byte, so layout and compression have to agree with a plain
    // rewrite, not just the values a reader shows.
    EXPECT_EQ(vez::test::describeDifference(readFileBytes(rewritten), readFileBytes(path)), "");
    PtexTexture* after = openTexture(path);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->hasEdits());
    EXPECT_TRUE(after->hasMipMaps());
    EXPECT_EQ(after->uBorderMode(), m_black);
    EXPECT_EQ(after->edgeFilterMode(), efm_tanvec);
    const auto afterDump = vez::test::dumpTexture(after);
    for (int f = 0; f < kFaces; f++) {
        EXPECT_FALSE(after->getFaceInfo(f).hasEdits()) << "face " << f;
        // Full resolution is the first data record of each face.
        EXPECT_EQ(faceData(afterDump, f).at(0).value, faceData(beforeDump, f).at(0).value)
            << "face " << f;
    }
    const Meta afterMeta = metaOf(after);
    // Compares the values but not the key order. A newly written file lists entries over 1024
    // bytes after the smaller ones, so here "tool" moves ahead of "big".
    EXPECT_EQ(afterMeta.values, beforeMeta.values);
    after->release();

    // A file without edits is left alone.
    const std::vector<uint8_t> applied = readFileBytes(path);
    EXPECT_TRUE(PtexWriter::applyEdits(path.c_str(), error)) << error;
    EXPECT_EQ(readFileBytes(path), applied);
}

namespace {

// Two constant faces (uint8, grey + alpha) and, when asked, one metadata entry.
void writeSmall(const std::string& path, MeshType mt, bool withMeta) {
    ::unlink(path.c_str());
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt, dt_uint8, 2, 1, 2, error);
    ASSERT_NE(w, nullptr) << error;
    const uint8_t px[2] = {1, 2};
    // Both resolutions have equal sides because this file is also written as a triangle mesh,
    // where the writer refuses an asymmetric face.
    EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(1, 1)), px));
    EXPECT_TRUE(w->writeConstantFace(1, FaceInfo(Res(0, 0)), px));
    if (withMeta) w->writeMeta("m", "old");
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
}

// The counterpart of writeSmall: its two channels, alpha channel 1 and two faces must match, and
// the caller passes the same mesh type.
PtexWriter* editSmall(const std::string& path, MeshType mt, String& error) {
    return PtexWriter::edit(path.c_str(), true, mt, dt_uint8, 2, 1, 2, error);
}

// Reads the face reduced to one pixel. For a constant face that is its value; for others it is the
// average, which IncrementalSessionBytes uses to check face 1.
std::vector<uint8_t> constantValue(PtexTexture* tex, int face) {
    std::vector<uint8_t> px(size_t(DataSize(tex->dataType()) * tex->numChannels()));
    tex->getData(face, px.data(), 0, Res(0, 0));
    return px;
}

// Copies the value in the byte order of the machine, which is little-endian on the machines this
// test fits. Callers name T, because it sets how many bytes are overwritten, and pos + sizeof(T)
// must lie within the buffer.
template <class T>
void putLE(std::vector<uint8_t>& f, size_t pos, T v) {
    std::memcpy(&f[pos], &v, sizeof(T));
}

}  // namespace

// The bytes an incremental session appends and rewrites; everything else stays as it was.
TEST(PtexWriterEdit, IncrementalSessionBytes) {
    const std::string path = tempPath("bytes");
    writeSmall(path, mt_quad, true);
    const std::vector<uint8_t> original = readFileBytes(path);
    // With metadata present the first edit goes right at the end of the file; the case without
    // metadata needs padding and has its own test.
    ASSERT_EQ(readLE<uint64_t>(original, kEditDataPos), original.size());

    // A constant face: exactly 35 bytes.
    {
        String error;
        PtexWriter* w = editSmall(path, mt_quad, error);
        ASSERT_NE(w, nullptr) << error;
        const uint8_t px[2] = {50, 255};
        EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(1, 1)), px));
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
    }
    const std::vector<uint8_t> once = readFileBytes(path);
    // A type byte 0, the size 30, face id 0, then the face info: res 1,1, no adjacent edges, flag
    // constant. The size leaves out the 5 bytes of type and size themselves: 4 for the id + 20
    // face info + 4 data header + 2 constant value = 30.
    std::vector<uint8_t> block = {0x00, 0x1e, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0x00, 0x01};
    // The four adjacent faces, 4 bytes each, all -1.
    block.insert(block.end(), 16, 0xff);
    // A data header of zero, as a constant face has no data after it, then the pixel (50, 255).
    block.insert(block.end(), {0, 0, 0, 0, 0x32, 0xff});
    ASSERT_EQ(once.size(), original.size() + block.size());
    EXPECT_EQ(std::vector<uint8_t>(once.begin() + long(original.size()), once.end()), block);
    std::vector<uint8_t> want = original;
    // The edit data size, now 35, is the one field of the old bytes that may change.
    putLE<uint64_t>(want, kEditDataSize, block.size());
    EXPECT_EQ(std::vector<uint8_t>(once.begin(), once.begin() + long(original.size())), want);

    // Metadata written before a face still comes last, in one block; modes are rewritten.
    {
        String error;
        PtexWriter* w = editSmall(path, mt_quad, error);
        ASSERT_NE(w, nullptr) << error;
        const int8_t k[2] = {-1, 5};
        w->writeMeta("m", "new");
        w->writeMeta("k", k, 2);
        FaceInfo info(Res(1, 0));
        info.flags = FaceInfo::flag_subface | FaceInfo::flag_hasedits | FaceInfo::flag_nbconstant;
        info.adjfaces[1] = 0;
        // adjedges packs two bits per edge, so this says that edge 1 of this face meets edge 3 of
        // face 0.
        info.adjedges = 3 << 2;
        const uint8_t texels[4] = {100, 255, 50, 0};
        EXPECT_TRUE(w->writeFace(1, info, texels));
        w->setBorderModes(m_black, m_periodic);
        w->setEdgeFilterMode(efm_tanvec);
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
    }
    const std::vector<uint8_t> twice = readFileBytes(path);
    // The second session must continue directly after the first one's block. From here pos walks
    // through the new blocks, and every read is preceded by a size check that ends the test if the
    // file is too short.
    size_t pos = once.size();
    // Face block: prefix, face id, the stored face info, header, constant value, data.
    ASSERT_GE(twice.size(), pos + 5 + 30);
    EXPECT_EQ(twice[pos], 0);
    const uint32_t faceEditSize = readLE<uint32_t>(twice, pos + 1);
    EXPECT_EQ(readLE<uint32_t>(twice, pos + 5), 1u);
    FaceInfo stored(Res(1, 0));
    // hasedits and nbconstant were passed in as well but are not stored, so memcmp over the whole
    // struct expects subface alone.
    stored.flags = FaceInfo::flag_subface;
    stored.adjfaces[1] = 0;
    stored.adjedges = 3 << 2;
    EXPECT_EQ(std::memcmp(&twice[pos + 9], &stored, sizeof(stored)), 0);
    // Offset 29 is 5 bytes of prefix + 4 of face id + 20 of face info. The top two bits give the
    // encoding and the lower 30 the compressed size.
    const uint32_t fdh = readLE<uint32_t>(twice, pos + 29);
    EXPECT_EQ(fdh >> 30, 2u) << "diff-zipped";
    const uint32_t zipsize = fdh & 0x3fffffff;
    // 28 is 4 for the face id + 20 for the face info + 4 for the data header; the 2 is the
    // constant value. The 5-byte prefix is not counted.
    EXPECT_EQ(faceEditSize, 28 + 2 + zipsize);
    // Premultiplied average (50, 127), divided by alpha 127.
    EXPECT_EQ(twice[pos + 33], 100);
    EXPECT_EQ(twice[pos + 34], 127);
    const uint8_t* stream = &twice[pos + 35];
    EXPECT_EQ(stream[0], 0x78);
    // The top two bits of a zlib stream's second byte are its level hint, so the test pins the
    // compression setting and not just the contents.
    EXPECT_EQ(stream[1] >> 6, 0) << "a level-0 zlib stream";
    std::vector<uint8_t> inflated;
    ASSERT_TRUE(vez::test::inflateBlock(stream, zipsize, inflated));
    // Planes (100, 50) and (255, 0), difference encoded as one sequence.
    EXPECT_EQ(inflated, (std::vector<uint8_t>{100, 206, 205, 1}));
    pos += 5 + faceEditSize;

    // Metadata block: prefix, zipsize, memsize, the records of every entry.
    ASSERT_GE(twice.size(), pos + 13);
    EXPECT_EQ(twice[pos], 1);
    const uint32_t metaEditSize = readLE<uint32_t>(twice, pos + 1);
    const uint32_t metaZip = readLE<uint32_t>(twice, pos + 5);
    const uint32_t metaMem = readLE<uint32_t>(twice, pos + 9);
    // The 8 covers the two size fields, so the compressed records start 13 bytes into the block.
    EXPECT_EQ(metaEditSize, 8 + metaZip);
    EXPECT_EQ(twice[pos + 14] >> 6, 0) << "a level-0 zlib stream";
    ASSERT_LE(pos + 13 + metaZip, twice.size());
    ASSERT_TRUE(vez::test::inflateBlock(&twice[pos + 13], metaZip, inflated));
    // A record is the key length with its zero byte, the key, the type, a 4-byte data size and the
    // data. "new" therefore has size 4 with its zero byte, and the int8 pair -1, 5 is stored as
    // 0xff, 5.
    const std::vector<uint8_t> records = {2, 'm', 0, mdt_string, 4, 0, 0, 0, 'n',  'e', 'w', 0,
                                          2, 'k', 0, mdt_int8,   2, 0, 0, 0, 0xff, 5};
    EXPECT_EQ(inflated, records);
    EXPECT_EQ(metaMem, records.size());
    pos += 5 + metaEditSize;
    EXPECT_EQ(pos, twice.size()) << "nothing after the metadata block";

    // Ext header: new modes and edit data size; the rest of the file as it was.
    want = once;
    // The modes are 16-bit fields at bytes 64, 68 and 70; the two bytes at 66 are not written. The
    // edit data size counts both sessions, not just the last.
    putLE<uint16_t>(want, 64, uint16_t(m_black));
    putLE<uint16_t>(want, 68, uint16_t(m_periodic));
    putLE<uint16_t>(want, 70, uint16_t(efm_tanvec));
    putLE<uint64_t>(want, kEditDataSize, twice.size() - original.size());
    EXPECT_EQ(std::vector<uint8_t>(twice.begin(), twice.begin() + long(once.size())), want);

    PtexTexture* tex = openTexture(path);
    ASSERT_NE(tex, nullptr);
    const Meta meta = metaOf(tex);
    EXPECT_EQ(meta.keys, (std::vector<std::string>{"m", "k"}));
    EXPECT_EQ(meta.values.at("m"), std::to_string(mdt_string) + ":new");
    uint8_t data[4] = {};
    tex->getData(1, data, 0);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{100, 255, 50, 0}));
    // The one-pixel read agrees with the constant value found in the block above.
    EXPECT_EQ(constantValue(tex, 1), (std::vector<uint8_t>{100, 127}));
    EXPECT_EQ(constantValue(tex, 0), (std::vector<uint8_t>{50, 255}));
    tex->release();
}

// A file without metadata has no barrier, yet readers look for edits 8 bytes past where it
// ends: the first session puts 8 zero bytes there first, so its edits are seen.
TEST(PtexWriterEdit, EditsOfAFileWithoutMetadataAreSeen) {
    const std::string path = tempPath("nometa");
    writeSmall(path, mt_quad, false);
    const std::vector<uint8_t> original = readFileBytes(path);
    // The two sessions edit different faces, so the second must find the first one's edits and
    // follow them without losing any. Session 0 writes grey 60 to face 0, session 1 grey 61 to
    // face 1.
    for (int session = 0; session < 2; session++) {
        String error;
        PtexWriter* w = editSmall(path, mt_quad, error);
        ASSERT_NE(w, nullptr) << error;
        const uint8_t px[2] = {uint8_t(60 + session), 255};
        EXPECT_TRUE(w->writeConstantFace(session, FaceInfo(Res(1, 1)), px));
        if (session == 0) w->writeMeta("note", "x");
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
    }
    const std::vector<uint8_t> edited = readFileBytes(path);
    // Stops the test before the iterators below could run past the end.
    ASSERT_GT(edited.size(), original.size() + 8);
    EXPECT_EQ(std::vector<uint8_t>(edited.begin() + long(original.size()),
                                   edited.begin() + long(original.size()) + 8),
              std::vector<uint8_t>(8, 0));
    // The recorded size includes the 8 zero bytes as well as the blocks.
    EXPECT_EQ(readLE<uint64_t>(edited, kEditDataSize), edited.size() - original.size());

    // Checks the same values twice, first through the appended edits and then after applyEdits has
    // rolled them in. The order matters, since the second pass changes the file for good.
    for (bool applied : {false, true}) {
        String error;
        if (applied) {
            ASSERT_TRUE(PtexWriter::applyEdits(path.c_str(), error)) << error;
        }
        PtexTexture* tex = openTexture(path);
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->hasEdits(), !applied);
        EXPECT_EQ(constantValue(tex, 0), (std::vector<uint8_t>{60, 255}));
        EXPECT_EQ(constantValue(tex, 1), (std::vector<uint8_t>{61, 255}));
        EXPECT_EQ(tex->getFaceInfo(1).res, Res(1, 1));
        // operator[] gives an empty string for a missing key, so a lost entry fails the comparison
        // instead of throwing as at() would.
        EXPECT_EQ(metaOf(tex).values["note"], std::to_string(mdt_string) + ":x");
        tex->release();
    }
}

// Files without an edit data position (older minor versions) are read to their end: edits
// are appended there and the ext header, border modes included, is left alone.
TEST(PtexWriterEdit, FileWithoutEditDataPositionKeepsItsExtHeader) {
    const std::string path = tempPath("oldformat");
    writeSmall(path, mt_quad, true);
    std::vector<uint8_t> original = readFileBytes(path);
    // Zeroing the position makes the file look like one written without that field, while the rest
    // stays a valid file.
    putLE<uint64_t>(original, kEditDataPos, 0);
    ASSERT_TRUE(vez::test::writeFileBytes(path, original));

    String error;
    PtexWriter* w = editSmall(path, mt_quad, error);
    ASSERT_NE(w, nullptr) << error;
    const uint8_t px[2] = {50, 255};
    EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(1, 1)), px));
    w->setBorderModes(m_black, m_black);
    // Closes through release alone, so no result is seen here; the checks on the file below take
    // its place.
    w->release();  // closes

    const std::vector<uint8_t> edited = readFileBytes(path);
    // 35 bytes is the size of one constant face block with two channels of uint8.
    ASSERT_EQ(edited.size(), original.size() + 35);
    EXPECT_EQ(std::vector<uint8_t>(edited.begin(), edited.begin() + long(original.size())),
              original);
    PtexTexture* tex = openTexture(path);
    ASSERT_NE(tex, nullptr);
    EXPECT_TRUE(tex->hasEdits());
    EXPECT_EQ(constantValue(tex, 0), (std::vector<uint8_t>{50, 255}));
    // The session set black, but the mode lives in the ext header, which is left alone. Clamp is
    // what the file had, as writeSmall sets no mode.
    EXPECT_EQ(tex->uBorderMode(), m_clamp);
    tex->release();
}

// A session that records an error or cannot write appends nothing a reader sees: the file
// is byte for byte as it was, later calls do nothing, and close names the error.
TEST(PtexWriterEdit, FailedSessionLeavesTheFileAsItWas) {
    const uint8_t px[2] = {9, 9};
    std::vector<uint8_t> texels(64 * 64 * 2);
    for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 7);
    // With its zero byte the shorter key takes 256 bytes, more than the one-byte key length of a
    // metadata record can count. It passes the length check in writeMeta, and the error appears at
    // close. The longer key is refused at once.
    const std::string longKey(256, 'k'), key255(255, 'k');
    struct Case {
        const char* name;
        MeshType mt;
        bool fileSizeLimit;  // writes beyond the file's size fail
        // The failing step, run on a session that has already written a face and changed metadata,
        // so there is something to undo.
        std::function<void(PtexWriter*)> calls;
        std::string error;
        // Decides what a further write returns: false once an error has been recorded, true in the
        // one case where the error does not exist until close.
        bool foundAtClose = false;  // later writes still go through
    } cases[] = {
        {"face id out of range", mt_quad, false,
         [&](PtexWriter* w) { EXPECT_FALSE(w->writeConstantFace(2, FaceInfo(), px)); },
         "PtexWriter error: faceid out of range"},
        {"asymmetric triangle", mt_triangle, false,
         [&](PtexWriter* w) { EXPECT_FALSE(w->writeFace(1, FaceInfo(Res(2, 1)), texels.data())); },
         "PtexWriter error: asymmetric face res not supported for triangle textures"},
        {"key too long", mt_quad, false, [&](PtexWriter* w) { w->writeMeta(longKey.c_str(), "v"); },
         "PtexWriter error: meta data key too long (max=255) \"" + longKey + "\""},
        {"key of 255 characters", mt_quad, false,
         [&](PtexWriter* w) { w->writeMeta(key255.c_str(), "v"); },
         "PtexWriter error: data compression internal error", true},
        {"empty array", mt_quad, false,
         [&](PtexWriter* w) { w->writeMeta("n", static_cast<const int32_t*>(nullptr) + 1, 0); },
         "PtexWriter error: meta data size <= 0 for \"n\""},
        {"write fails", mt_quad, true,
         [&](PtexWriter* w) { EXPECT_FALSE(w->writeFace(1, FaceInfo(Res(6, 6)), texels.data())); },
         "PtexWriter error: file write failed"},
    };
    const std::string path = tempPath("failed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSmall(path, c.mt, true);
        {
            // An earlier successful session, so the file already has edits.
            String error;
            PtexWriter* w = editSmall(path, c.mt, error);
            ASSERT_NE(w, nullptr) << error;
            EXPECT_TRUE(w->writeConstantFace(1, FaceInfo(Res(2, 2)), px));
            EXPECT_TRUE(w->close(error)) << error;
            w->release();
        }
        // Taken after a successful session, so going back to it means keeping the earlier edits
        // and dropping just those of the failed session.
        const std::vector<uint8_t> original = readFileBytes(path);

        String error;
        PtexWriter* w = editSmall(path, c.mt, error);
        ASSERT_NE(w, nullptr) << error;
        // Appended at once, before the failure.
        EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(3, 3)), px));
        w->writeMeta("m", "changed");
        struct rlimit saved;
        if (c.fileSizeLimit) {
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            struct rlimit limited = saved;
            // Leaves 100 bytes past the end. The constant face above takes 35, and the remaining
            // 65 are too few for the 64x64 face. Lowering the soft limit alone allows it to be
            // raised again below.
            limited.rlim_cur = rlim_t(original.size() + 100);
            // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets
            // the write fail with an error that the writer can report.
            std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        c.calls(w);
        if (c.fileSizeLimit) {
            // The limit holds for the whole process, so it is restored before other files are
            // written.
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        }
        // Nothing more once an error is recorded.
        EXPECT_EQ(w->writeConstantFace(1, FaceInfo(Res(1, 1)), px), c.foundAtClose);
        EXPECT_FALSE(w->close(error));
        // close adds the path to the message that was recorded earlier.
        EXPECT_EQ(error, c.error + "\nPtex file: " + path);
        w->release();
        EXPECT_EQ(readFileBytes(path), original);
    }
}

// Bytes past the recorded edit data (a session that died while appending) are not part of
// the texture; the next session's edits replace them instead of following them.
TEST(PtexWriterEdit, BytesLeftPastTheEditDataAreReplaced) {
    const std::string path = tempPath("stray");
    writeSmall(path, mt_quad, true);
    auto session = [&](int face, uint8_t value) {
        String error;
        PtexWriter* w = editSmall(path, mt_quad, error);
        ASSERT_NE(w, nullptr) << error;
        const uint8_t px[2] = {value, 255};
        EXPECT_TRUE(w->writeConstantFace(face, FaceInfo(Res(1, 1)), px));
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
    };
    session(1, 70);
    std::vector<uint8_t> bytes = readFileBytes(path);
    // The size up to which the header accounts for the file; what is inserted next lies beyond it.
    const size_t covered = bytes.size();
    // The start of a face block whose size reaches far beyond what follows.
    bytes.insert(bytes.end(), {0, 0xe8, 0x03, 0, 0, 0, 0, 0, 0, 0x02, 0x02});
    ASSERT_TRUE(vez::test::writeFileBytes(path, bytes));

    PtexTexture* tex = openTexture(path);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(constantValue(tex, 1), (std::vector<uint8_t>{70, 255}));
    EXPECT_EQ(tex->getFaceInfo(0).res, Res(1, 1)) << "the stray block is not read";
    tex->release();

    session(0, 80);
    // The new 35-byte block starts at covered, over the 11 stray bytes. Had it followed them, the
    // size would be covered + 46.
    EXPECT_EQ(readFileBytes(path).size(), covered + 35);
    tex = openTexture(path);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(constantValue(tex, 0), (std::vector<uint8_t>{80, 255}));
    EXPECT_EQ(constantValue(tex, 1), (std::vector<uint8_t>{70, 255}));
    tex->release();
}

// The full edit writer: the faces it is given replace the old ones, every other face, the
// metadata and the modes are copied, mipmaps follow its own argument.
TEST(PtexWriterEdit, FullEditCopiesWhatItIsNotGiven) {
    const std::string path = tempPath("full"), basePath = tempPath("full_base");
    writeBase(basePath);
    for (bool genmipmaps : {false, true}) {
        SCOPED_TRACE(genmipmaps ? "with mipmaps" : "without mipmaps");
        writeBase(path);
        std::mt19937 rng(5);
        Face f0;
        f0.info = baseFaces()[0].info;
        f0.data = randomTexels(rng, f0.info.res, kPixelSize);
        String error;
        // The false selects the full rewrite. genmipmaps is passed on and decides alone whether
        // the new file has reduced levels, although the old file has them in both rounds.
        PtexWriter* w = PtexWriter::edit(path.c_str(), false, mt_quad, dt_uint8, 2, 1, kFaces,
                                         error, genmipmaps);
        ASSERT_NE(w, nullptr) << error;
        EXPECT_TRUE(w->writeFace(0, f0.info, f0.data.data()));
        w->writeMeta("author", "zed");
        // Nothing is replaced before close.
        EXPECT_EQ(readFileBytes(path), readFileBytes(basePath));
        EXPECT_TRUE(w->close(error)) << error;
        w->release();

        PtexTexture* tex = openTexture(path);
        PtexTexture* base = openTexture(basePath);
        ASSERT_TRUE(tex && base);
        EXPECT_FALSE(tex->hasEdits());
        EXPECT_EQ(tex->hasMipMaps(), genmipmaps);
        EXPECT_EQ(tex->uBorderMode(), m_periodic);
        EXPECT_EQ(tex->vBorderMode(), m_periodic);
        const auto texDump = vez::test::dumpTexture(tex);
        const auto baseDump = vez::test::dumpTexture(base);
        EXPECT_EQ(faceData(texDump, 0).at(0).value, std::string(f0.data.begin(), f0.data.end()));
        for (int f = 1; f < kFaces; f++) {
            EXPECT_EQ(flagsAndRes(tex->getFaceInfo(f)), flagsAndRes(base->getFaceInfo(f)));
            EXPECT_EQ(faceData(texDump, f).at(0).value, faceData(baseDump, f).at(0).value)
                << "face " << f;
        }
        Meta meta = metaOf(tex), baseMeta = metaOf(base);
        EXPECT_EQ(meta.keys, baseMeta.keys);
        EXPECT_EQ(meta.values.at("author"), std::to_string(mdt_string) + ":zed");
        // Sets the one changed value back, so a single comparison covers all the other entries.
        meta.values["author"] = baseMeta.values["author"];
        EXPECT_EQ(meta.values, baseMeta.values);
        tex->release();
        base->release();
    }
}

// With nothing new (no write, no metadata, no edits to roll in) the file is not touched,
// even when modes were set; with edits to roll in, a session without writes applies them.
TEST(PtexWriterEdit, FullEditWritesOnlyNewData) {
    const std::string path = tempPath("full_nothing");
    writeBase(path);
    const std::vector<uint8_t> original = readFileBytes(path);
    String error;
    PtexWriter* w = PtexWriter::edit(path.c_str(), false, mt_quad, dt_uint8, 2, 1, kFaces, error);
    ASSERT_NE(w, nullptr) << error;
    // Modes alone do not count as new data, so close succeeds and writes nothing.
    w->setBorderModes(m_black, m_black);
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
    EXPECT_EQ(readFileBytes(path), original);

    w = editIncr(path, error);
    ASSERT_NE(w, nullptr) << error;
    const uint8_t px[2] = {90, 128};
    EXPECT_TRUE(w->writeConstantFace(2, FaceInfo(Res(2, 2)), px));
    EXPECT_TRUE(w->close(error)) << error;
    w->release();

    // This session makes no write of its own; the pending edit of face 2 is the reason why close
    // rewrites the file.
    w = PtexWriter::edit(path.c_str(), false, mt_quad, dt_uint8, 2, 1, kFaces, error);
    ASSERT_NE(w, nullptr) << error;
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
    PtexTexture* tex = openTexture(path);
    ASSERT_NE(tex, nullptr);
    EXPECT_FALSE(tex->hasEdits());
    EXPECT_EQ(constantValue(tex, 2), (std::vector<uint8_t>{90, 128}));
    tex->release();
}

// What edit refuses, with its error text, leaving the path as it was.
TEST(PtexWriterEdit, EditErrors) {
    enum Setup { Base, Directory, Text, Empty, HeaderOnly };
    const std::string mismatch =
        "PtexWriter::edit error: header doesn't match existing file, conversions not currently "
        "supported";
    struct Case {
        const char* name;
        Setup setup;
        bool incremental;
        // Plain integers, converted to the enums at the call, so that values outside them such as
        // mesh type 2 and data type 4 can be tested. In the valid rows mt 1 is quad, 0 triangle,
        // and dt 0 is uint8.
        int mt, dt, nchannels, alphachan, nfaces;
        std::string error;  // '@' stands for the path
    } cases[] = {
        {"mesh type", Base, true, 2, 0, 2, 1, 2, "PtexWriter error: Invalid mesh type"},
        {"data type", Base, false, 1, 4, 2, 1, 2, "PtexWriter error: Invalid data type"},
        {"channels", Base, true, 1, 0, 0, -1, 2, "PtexWriter error: Invalid number of channels"},
        {"alpha", Base, false, 1, 0, 2, 2, 2, "PtexWriter error: Invalid alpha channel"},
        {"directory, incremental", Directory, true, 1, 0, 2, 1, 2,
         "Can't open ptex file for update: @\nIs a directory"},
        {"directory, full", Directory, false, 1, 0, 2, 1, 2,
         "Can't open ptex file for update: @\nIs a directory"},
        {"not ptex, incremental", Text, true, 1, 0, 2, 1, 2, "Not a ptex file: @\nPtex file: @"},
        {"empty, incremental", Empty, true, 1, 0, 2, 1, 2, "Not a ptex file: @\nPtex file: @"},
        {"not ptex, full", Text, false, 1, 0, 2, 1, 2, "Not a ptex file: @"},
        {"no ext header", HeaderOnly, true, 1, 0, 2, 1, 2,
         "Error reading extended header: @\nPtex file: @"},
        {"mesh type differs", Base, true, 0, 0, 2, 1, 2, mismatch + "\nPtex file: @"},
        {"data type differs", Base, true, 1, 1, 2, 1, 2, mismatch + "\nPtex file: @"},
        {"channels differ", Base, true, 1, 0, 3, 1, 2, mismatch + "\nPtex file: @"},
        {"alpha differs", Base, true, 1, 0, 2, -1, 2, mismatch + "\nPtex file: @"},
        {"face count differs", Base, true, 1, 0, 2, 1, 3, mismatch + "\nPtex file: @"},
        {"face count differs, full", Base, false, 1, 0, 2, 1, 3, mismatch},
        {"alpha differs, full", Base, false, 1, 0, 2, 0, 2, mismatch},
    };
    const std::string path = tempPath("errors");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
        // The path may hold a file or a directory from the case before. unlink removes the one and
        // rmdir the other, and the call that does not fit fails without effect.
        switch (c.setup) {
            case Base:
                writeSmall(path, mt_quad, true);
                break;
            case Directory:
                ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
                break;
            case Text:
                ASSERT_TRUE(vez::test::writeFileBytes(path, std::vector<uint8_t>(200, 'x')));
                break;
            case Empty:
                ASSERT_TRUE(vez::test::writeFileBytes(path, {}));
                break;
            case HeaderOnly: {
                writeSmall(path, mt_quad, true);
                std::vector<uint8_t> bytes = readFileBytes(path);
                // Keeps the whole 64-byte main header but just 20 bytes of the extended one, so
                // the first read succeeds and the second comes up short.
                bytes.resize(64 + 20);
                ASSERT_TRUE(vez::test::writeFileBytes(path, bytes));
                break;
            }
        }
        const std::vector<uint8_t> before =
            c.setup == Directory ? std::vector<uint8_t>() : readFileBytes(path);
        String error;
        PtexWriter* w = PtexWriter::edit(path.c_str(), c.incremental, MeshType(c.mt),
                                         DataType(c.dt), c.nchannels, c.alphachan, c.nfaces, error);
        EXPECT_EQ(w, nullptr);
        if (w) w->release();
        std::string want = c.error;
        // Replaces one mark per turn, because a message such as "Not a ptex file: @\nPtex file: @"
        // names the path twice.
        for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, path);
        EXPECT_EQ(error, want);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        if (c.setup == Directory) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        } else {
            EXPECT_EQ(readFileBytes(path), before);
        }
    }
    ::rmdir(path.c_str());
}

// Without a file, edit is the plain writer in both modes: nothing exists before close.
TEST(PtexWriterEdit, EditOfAMissingFileWritesANewOne) {
    const std::string path = tempPath("missing");
    for (bool incremental : {true, false}) {
        SCOPED_TRACE(incremental ? "incremental" : "full");
        ::unlink(path.c_str());
        // A value the writer would not produce, to show that a successful edit leaves the string
        // alone.
        String error = "untouched";
        PtexWriter* w =
            PtexWriter::edit(path.c_str(), incremental, mt_quad, dt_uint8, 2, 1, 2, error, false);
        ASSERT_NE(w, nullptr) << error;
        EXPECT_EQ(error, "untouched");
        const uint8_t texels[8] = {1, 255, 2, 255, 3, 255, 4, 255};
        EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(1, 1)), texels));
        struct stat st;
        // stat must fail here: the face has been written, but the path does not exist until close.
        EXPECT_NE(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
        PtexTexture* tex = openTexture(path);
        ASSERT_NE(tex, nullptr);
        EXPECT_FALSE(tex->hasEdits());
        EXPECT_FALSE(tex->hasMipMaps());
        EXPECT_EQ(flagsAndRes(tex->getFaceInfo(0)), "res 1,1 flags 0");
        // A face that is not written comes out as a single constant pixel; 5 is constant 1 +
        // nbconstant 4.
        EXPECT_EQ(flagsAndRes(tex->getFaceInfo(1)), "res 0,0 flags 5") << "unwritten";
        tex->release();
    }
}

// What applyEdits refuses or has nothing to do for.
TEST(PtexWriterEdit, ApplyEditsErrors) {
    const std::string path = tempPath("apply_errors");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        bool ok;
        std::string error;
    } cases[] = {
        {"missing", {}, false, "Can't open ptex file: @\nNo such file or directory"},
        {"not ptex", std::vector<uint8_t>(100, 'x'), false, "Not a ptex file: @"},
        {"no edits", {}, true, "untouched"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        // Must be tested before the bytes, since the "no edits" case has an empty list too but
        // needs a real file.
        if (c.ok) {
            writeSmall(path, mt_quad, true);
        } else if (!c.bytes.empty()) {
            ASSERT_TRUE(vez::test::writeFileBytes(path, c.bytes));
        }
        const std::vector<uint8_t> before = readFileBytes(path);
        String error = "untouched";
        EXPECT_EQ(PtexWriter::applyEdits(path.c_str(), error), c.ok);
        std::string want = c.error;
        for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, path);
        EXPECT_EQ(error, want);
        EXPECT_EQ(readFileBytes(path), before);
    }
}

// writeMeta(PtexMetaData*) copies every entry in index order with its type and value, large
// ones included; a key the writer already has keeps its place.
TEST(PtexWriterEdit, WriteMetaCopiesAnotherTexturesMetadata) {
    const std::string src = tempPath("meta_src"), copy = tempPath("meta_copy");
    {
        String error;
        PtexWriter* w = PtexWriter::open(src.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
        ASSERT_NE(w, nullptr) << error;
        const uint8_t px[1] = {0};
        w->writeConstantFace(0, FaceInfo(), px);
        // 1025 and 1024 bytes lie on either side of the limit between large and small entries.
        std::vector<int8_t> big(1025), edge(1024);
        for (size_t i = 0; i < big.size(); i++) big[i] = int8_t(i * 3);
        for (size_t i = 0; i < edge.size(); i++) edge[i] = int8_t(i * 5);
        const int8_t i8[2] = {-3, 4};
        const int16_t i16[2] = {-300, 400};
        const int32_t i32[1] = {-70000};
        const float f[2] = {0.5f, -1e30f};
        const double d[1] = {1e300};
        w->writeMeta("s", "text");
        w->writeMeta("big", big.data(), int(big.size()));
        w->writeMeta("i8", i8, 2);
        w->writeMeta("i16", i16, 2);
        w->writeMeta("edge", edge.data(), int(edge.size()));
        w->writeMeta("i32", i32, 1);
        w->writeMeta("f", f, 2);
        w->writeMeta("d", d, 1);
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
    }
    PtexTexture* source = openTexture(src);
    ASSERT_NE(source, nullptr);
    const Meta want = metaOf(source);
    // "big" was written second but reads back last, as a large entry; "edge" with exactly 1024
    // bytes keeps its place among the small ones.
    ASSERT_EQ(want.keys,
              (std::vector<std::string>{"s", "i8", "i16", "edge", "i32", "f", "d", "big"}));
    for (bool keyFirst : {false, true}) {
        SCOPED_TRACE(keyFirst ? "i16 written first" : "plain copy");
        String error;
        PtexWriter* w = PtexWriter::open(copy.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
        ASSERT_NE(w, nullptr) << error;
        // Puts the key in with another type. The copy must then replace type and value but not the
        // position, so "i16" comes first and still reads as an int16 pair.
        if (keyFirst) w->writeMeta("i16", "replaced");
        PtexMetaData* meta = source->getMetaData();
        ASSERT_NE(meta, nullptr);
        w->writeMeta(meta);
        meta->release();
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
        PtexTexture* tex = openTexture(copy);
        ASSERT_NE(tex, nullptr);
        const Meta got = metaOf(tex);
        std::vector<std::string> keys = want.keys;
        if (keyFirst) {
            // "i16" is at index 2 in the source order and moves to the front.
            keys.erase(keys.begin() + 2);
            keys.insert(keys.begin(), "i16");
        }
        EXPECT_EQ(got.keys, keys);
        EXPECT_EQ(got.values, want.values);
        tex->release();
    }
    source->release();
}

// Every data type through an incremental edit reads back like the same face written directly
// without mipmaps, at every resolution, premultiplied or not.
TEST(PtexWriterEdit, EveryDataTypeReadsBackAsWritten) {
    const std::string path = tempPath("types"), refPath = tempPath("types_ref");
    for (DataType dt : {dt_uint8, dt_uint16, dt_half, dt_float}) {
        SCOPED_TRACE(DataTypeName(dt));
        // Three channels, so a pixel takes 3, 6, 6 or 12 bytes for the four types; the zero buffer
        // below is sized for the largest.
        const int pixelsize = DataSize(dt) * 3;
        std::mt19937 rng(unsigned(dt) + 1);
        std::vector<uint8_t> texels = randomTexels(rng, Res(3, 4), pixelsize);
        if (dt == dt_half || dt == dt_float) {
            // Finite values: the top byte of each element keeps only some exponent bits.
            const size_t n = size_t(DataSize(dt));
            // Elements are little-endian, so the byte at n - 1 holds the sign and the upper
            // exponent bits. The mask 0x3b clears the sign and keeps the exponent from being all
            // ones, which would be infinity or NaN; the values end up from 0 to below 1.
            for (size_t i = n - 1; i < texels.size(); i += n) texels[i] &= 0x3b;
        }
        const uint8_t zero[12] = {};
        for (const std::string& p : {path, refPath}) {
            ::unlink(p.c_str());
            String error;
            // Without mipmaps in both files, so the reader builds the reductions of the edited
            // face and of the reference alike.
            PtexWriter* w = PtexWriter::open(p.c_str(), mt_quad, dt, 3, 2, 2, error, false);
            ASSERT_NE(w, nullptr) << error;
            EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(3, 4)), zero));
            EXPECT_TRUE(w->writeConstantFace(1, FaceInfo(), zero));
            w->writeMeta("m", "x");
            // The reference writes face 0 a second time in the same session, and the later write
            // counts. The other file keeps the zeros until the edit below.
            if (p == refPath) {
                EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(3, 4)), texels.data()));
            }
            EXPECT_TRUE(w->close(error)) << error;
            w->release();
        }
        String error;
        PtexWriter* w = PtexWriter::edit(path.c_str(), true, mt_quad, dt, 3, 2, 2, error);
        ASSERT_NE(w, nullptr) << error;
        EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(3, 4)), texels.data()));
        EXPECT_TRUE(w->close(error)) << error;
        w->release();
        for (bool premultiply : {false, true}) {
            PtexTexture* tex = openTexture(path, premultiply);
            PtexTexture* ref = openTexture(refPath, premultiply);
            ASSERT_TRUE(tex && ref);
            EXPECT_TRUE(tex->hasEdits());
            EXPECT_EQ(vez::test::compareDumps(faceData(vez::test::dumpTexture(ref), 0),
                                              faceData(vez::test::dumpTexture(tex), 0)),
                      "")
                << (premultiply ? "premultiplied" : "");
            tex->release();
            ref->release();
        }
    }
}

namespace {

// Where section `name` of the file at `path` starts.
size_t sectionOffset(const std::string& path, const std::string& name) {
    // This returns a value, so ASSERT cannot be used. A section that is not found gives 0, and the
    // check for 0x78 in the test then stops before the start of the file is overwritten.
    std::vector<vez::test::PtexSection> sections;
    std::string error;
    EXPECT_TRUE(vez::test::splitPtexFile(readFileBytes(path), sections, error)) << error;
    for (const vez::test::PtexSection& s : sections)
        if (s.name == name) return s.offset;
    ADD_FAILURE() << "no section " << name;
    return 0;
}

}  // namespace

// A rewrite that cannot read some of the old file's data (a damaged face block, metadata or
// edit) would store it as zeros: the edit and applyEdits fail instead, say why, and leave the
// file as it was.
TEST(PtexWriterEdit, RewritesOfAFileWithUnreadableDataFail) {
    // Uses a folder of its own so that the name list at the end shows whether a failed rewrite
    // left another file behind.
    const std::string dir = std::string(VEZ_BINARY_DIR) + "/writer_edit_damaged";
    vez::test::makeEmptyFolder(dir);
    const std::string path = dir + "/damaged.ptx";
    struct Case {
        const char* name;
        std::string section;  // empty: the edit block's face data
        // Metadata damage makes edit itself return null. Face damage shows up at close, when the
        // old faces are copied.
        bool failsAtEdit;     // the full edit reads metadata when it opens
        std::string message;
    } cases[] = {
        {"face block", "level 0 block 0", false, "unzip failed"},
        {"face with stored reductions", "level 0 block 3", false, "unzip failed"},
        {"small metadata", "small metadata", true, "unzip failed"},
        {"large metadata", "large metadata data", true, "unzip failed"},
        {"edited face", "", false, "unzip failed"},
    };
    std::mt19937 rng(4);
    for (const Case& c : cases) {
        for (bool apply : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (apply ? ", applyEdits" : ", full edit"));
            writeBase(path);
            // The size before the edit session is where its block starts. The section offset is
            // also taken now and stays valid, since the session appends and otherwise changes just
            // header fields.
            const size_t base = readFileBytes(path).size();
            const size_t offset = c.section.empty() ? 0 : sectionOffset(path, c.section);
            // Edits to roll in: face 1 replaced by new texels.
            String error;
            PtexWriter* w = editIncr(path, error);
            ASSERT_NE(w, nullptr) << error;
            const std::vector<uint8_t> f1 = randomTexels(rng, Res(2, 3), kPixelSize);
            EXPECT_TRUE(w->writeFace(1, FaceInfo(Res(2, 3)), f1.data()));
            EXPECT_TRUE(w->close(error)) << error;
            w->release();
            // A broken zlib header where the data starts; the edit block's data follows its
            // 35 bytes of prefix, face id, face info, data header and constant value.
            std::vector<uint8_t> bytes = readFileBytes(path);
            const size_t at = c.section.empty() ? base + 35 : offset;
            ASSERT_LT(at + 1, bytes.size());
            // Guards against damaging the wrong bytes if the layout changes; a stream from our
            // writer starts with 0x78.
            ASSERT_EQ(bytes[at], 0x78) << "not the start of a zlib stream";
            // 0xffff is not a valid zlib header, so decompression fails on the first bytes. The
            // file length and all sizes stay right, so nothing else can cause the failure.
            bytes[at] = 0xff, bytes[at + 1] = 0xff;
            ASSERT_TRUE(vez::test::writeFileBytes(path, bytes));

            String failure;
            if (apply) {
                EXPECT_FALSE(PtexWriter::applyEdits(path.c_str(), failure));
            } else {
                w = PtexWriter::edit(path.c_str(), false, mt_quad, dt_uint8, 2, 1, kFaces, failure);
                EXPECT_EQ(w == nullptr, c.failsAtEdit) << failure;
                if (w) {
                    const uint8_t px[2] = {1, 255};
                    // Gives the session something to write without replacing the damaged face, so
                    // close has to read that one in order to copy it.
                    EXPECT_TRUE(w->writeConstantFace(2, FaceInfo(Res(2, 2)), px));
                    EXPECT_FALSE(w->close(failure));
                    w->release();
                }
            }
            const std::string why =
                "PtexWriter error: data of the existing file could not be read; it is left as "
                "it was\n";
            // rfind with position 0 matches at the start alone, so this is a prefix test. The
            // reason and the path are then looked for anywhere in the text.
            EXPECT_EQ(std::string(failure.c_str()).rfind(why, 0), 0u) << failure;
            EXPECT_NE(std::string(failure.c_str()).find(c.message), std::string::npos) << failure;
            EXPECT_NE(std::string(failure.c_str()).find("\nPtex file: " + path), std::string::npos)
                << failure;
            // Compares with the damaged bytes, not the original ones: a refused rewrite must not
            // change even a file it cannot read.
            EXPECT_EQ(readFileBytes(path), bytes);
            EXPECT_EQ(vez::test::namesIn(dir), std::vector<std::string>{"damaged.ptx"});
        }
    }
}
