// Byte layout of files from our writer: header fields, sections, tiling, neighbourhood flags.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/PtexIO.h"
#include "write/PtexWriterBlocks.h"
#include "write/PtexWriterNeighborhood.h"
#include "write/PtexWriterZip.h"
#include "writer_layout.h"

using namespace Ptex;
using vez::test::PtexSection;

namespace {

// Checks the bytes a writer produces, and two of its building blocks on their own. The layout
// tests write a small file, read it back whole, let splitPtexFile cut it into named sections, then
// inflate those and compare them with bytes worked out by hand. The remaining tests call
// PtexBlockEncoder and markNeighborhoodConstant directly, with no file, which lets them try sizes
// and broken adjacency cheaply. Compressed sizes are compared exactly in places, so a change in
// deflate settings shows up here as well as a change in layout.
std::string tempPath(const std::string& name) {
    return std::string(VEZ_BINARY_DIR) + "/writer_format_" + name + ".ptx";
}

// The section must not be empty and must lie inside `file`, as its offset is used as an index
// directly. A failed inflate is recorded but does not stop the test; the caller's comparison then
// runs on whatever came out.
std::vector<uint8_t> inflated(const std::vector<uint8_t>& file, const PtexSection& s) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(vez::test::inflateBlock(&file[s.offset], s.size, out)) << s.name;
    return out;
}

// Returns the first section of that name, or null. The pointer leads into the caller's vector and
// is good only while that vector is unchanged.
const PtexSection* findSection(const std::vector<PtexSection>& sections, const std::string& name) {
    for (const PtexSection& s : sections) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

}  // namespace

// The two-face example file: every header field and every inflated block.
TEST(PtexWriterFormat, SmallQuadFileLayout) {
    const std::string path = tempPath("small");
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 2, error);
    ASSERT_NE(w, nullptr) << error;
    // The two faces share one edge: edge 1 of face 0 lies against edge 3 of face 1. Each side has
    // to name the other, so slot 1 here holds face 1 and edge 3, and slot 3 below holds face 0 and
    // edge 1.
    int adj0[4] = {-1, 1, -1, -1}, edges0[4] = {0, 3, 0, 0};
    int adj1[4] = {-1, -1, -1, 0}, edges1[4] = {0, 0, 0, 1};
    const uint8_t texels[2] = {10, 20}, seven = 7;
    EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(1, 0), adj0, edges0), texels));
    EXPECT_TRUE(w->writeConstantFace(1, FaceInfo(Res(0, 0), adj1, edges1), &seven));
    ASSERT_TRUE(w->close(error)) << error;
    w->release();

    const std::vector<uint8_t> file = vez::test::readFileBytes(path);
    ASSERT_GE(file.size(), size_t(HeaderSize + ExtHeaderSize));
    Header h;
    ExtHeader eh;
    std::memcpy(&h, file.data(), sizeof(h));
    std::memcpy(&eh, file.data() + HeaderSize, sizeof(eh));
    EXPECT_EQ(h.magic, Magic);
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.meshtype, 1u);
    EXPECT_EQ(h.datatype, 0u);
    EXPECT_EQ(h.alphachan, -1);
    EXPECT_EQ(h.nchannels, 1);
    EXPECT_EQ(h.nlevels, 1);
    EXPECT_EQ(h.nfaces, 2u);
    EXPECT_EQ(h.extheadersize, 40u);
    EXPECT_EQ(h.faceinfosize, 30u);
    EXPECT_EQ(h.constdatasize, 10u);
    EXPECT_EQ(h.levelinfosize, 16u);
    EXPECT_EQ(h.minorversion, 4u);
    // The level's 14 bytes of compressed headers plus the 10 of its one data block, both checked
    // further down.
    EXPECT_EQ(h.leveldatasize, 24u);
    EXPECT_EQ(h.metadatazipsize, 0u);
    EXPECT_EQ(h.metadatamemsize, 0u);
    EXPECT_EQ(eh.ubordermode, 0);
    EXPECT_EQ(eh.edgefiltermode, 0);
    EXPECT_EQ(eh.lmdheaderzipsize, 0u);
    EXPECT_EQ(eh.lmddatasize, 0u);
    EXPECT_EQ(eh.editdatasize, 0u);
    EXPECT_EQ(eh.editdatapos, 184u);
    // The parts add up: 64 header, 40 extended header, 30 face info, 10 constant data, 16 level
    // info and 24 level data make 184. There is no metadata, so the edit position is also the end
    // of the file.
    EXPECT_EQ(file.size(), 184u);

    std::vector<PtexSection> sections;
    std::string layoutError;
    ASSERT_TRUE(vez::test::splitPtexFile(file, sections, layoutError)) << layoutError;
    // Fixed indices rely on the sections coming in file order: the two headers are 0 and 1, then
    // face info, constant data and level info.
    const std::vector<uint8_t> faceinfo = inflated(file, sections[2]);
    ASSERT_EQ(faceinfo.size(), 40u);
    FaceInfo f0, f1;
    std::memcpy(&f0, &faceinfo[0], 20);
    std::memcpy(&f1, &faceinfo[20], 20);
    EXPECT_EQ(f0.res.ulog2, 1);
    // Two bits per edge, edge 0 lowest: neighbour edge 3 in slot 1 is 3 << 2 = 0x0c. For face 1,
    // edge 1 in slot 3 is 1 << 6 = 0x40.
    EXPECT_EQ(f0.adjedges, 0x0c);
    EXPECT_EQ(f0.flags, 0);
    EXPECT_EQ(f0.adjfaces[1], 1);
    EXPECT_EQ(f1.adjedges, 0x40);
    EXPECT_EQ(f1.flags, 1) << "constant, but not neighbourhood-constant";
    EXPECT_EQ(f1.adjfaces[3], 0);
    // One pixel per face: face 0 stores its average, (10 + 20) / 2 = 15, and face 1 its constant
    // 7.
    EXPECT_EQ(inflated(file, sections[3]), (std::vector<uint8_t>{15, 7}));

    LevelInfo li;
    std::memcpy(&li, &file[sections[4].offset], sizeof(li));
    EXPECT_EQ(li.leveldatasize, 24u);
    EXPECT_EQ(li.levelheadersize, 14u);
    EXPECT_EQ(li.nfaces, 2u);
    const PtexSection* headers = findSection(sections, "level 0 headers");
    ASSERT_NE(headers, nullptr);
    // Two little-endian 32-bit words. The first, 0x8000000a, has the block size 10 in its low 30
    // bits and encoding 2, differenced then deflated, in the top two. The second is zero: a
    // constant face, with no block of its own.
    EXPECT_EQ(inflated(file, *headers), (std::vector<uint8_t>{0x0a, 0, 0, 0x80, 0, 0, 0, 0}));
    const PtexSection* block = findSection(sections, "level 0 block 0");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size, 10u);
    // Differences, not texels: 10 stays, and 20 is stored as 20 - 10 = 10.
    EXPECT_EQ(inflated(file, *block), (std::vector<uint8_t>{10, 10}));
}

// Metadata: small entries first, then the barrier, then the large header and data blocks.
TEST(PtexWriterFormat, MetadataSectionsAndBarrier) {
    const std::string path = tempPath("meta");
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
    ASSERT_NE(w, nullptr) << error;
    // The two sides of the size limit: 1024 bytes still go with the small entries, 1025 become a
    // large one.
    std::vector<int8_t> big(1025, 3), edge(1024, 4);
    w->writeMeta("s", "ab");
    w->writeMeta("big", big.data(), int(big.size()));
    w->writeMeta("edge", edge.data(), int(edge.size()));
    const int32_t one = 1;
    w->writeMeta("s", &one, 1);  // replaces the string in place
    ASSERT_TRUE(w->close(error)) << error;
    w->release();

    const std::vector<uint8_t> file = vez::test::readFileBytes(path);
    std::vector<PtexSection> sections;
    std::string layoutError;
    ASSERT_TRUE(vez::test::splitPtexFile(file, sections, layoutError)) << layoutError;
    const PtexSection* small = findSection(sections, "small metadata");
    const PtexSection* barrier = findSection(sections, "barrier");
    const PtexSection* lmd = findSection(sections, "large metadata header");
    ASSERT_TRUE(small && barrier && lmd);
    EXPECT_EQ(std::vector<uint8_t>(&file[barrier->offset], &file[barrier->offset] + 8),
              std::vector<uint8_t>(8, 0));

    // "s" as int32 1, then "edge" as 1024 int8 values.
    std::string expected("\x02s\x00\x03\x04\x00\x00\x00\x01\x00\x00\x00", 12);
    // The lengths are given because the bytes contain nulls, which would end the string early.
    // "\x05" is a literal of its own since the escape would otherwise take in the "e" and "d" of
    // "edge" as hex digits. It reads: key length 5 with the null, the key, type 1, then 0x400 =
    // 1024 bytes.
    expected += std::string(
        "\x05"
        "edge\x00\x01\x00\x04\x00\x00",
        11);
    expected += std::string(edge.begin(), edge.end());
    const std::vector<uint8_t> smallData = inflated(file, *small);
    EXPECT_EQ(std::string(smallData.begin(), smallData.end()), expected);

    const std::vector<uint8_t> lmdHeader = inflated(file, *lmd);
    // Key length, "big" with its null, type, data size and compressed size, which puts the type at
    // offset 5 and the two sizes at 6 and 10.
    ASSERT_EQ(lmdHeader.size(), 1u + 4 + 1 + 4 + 4);
    uint32_t datasize, zipsize;
    std::memcpy(&datasize, &lmdHeader[6], 4);
    std::memcpy(&zipsize, &lmdHeader[10], 4);
    EXPECT_EQ(lmdHeader[0], 4);
    EXPECT_EQ(lmdHeader[5], uint8_t(mdt_int8));
    EXPECT_EQ(datasize, 1025u);
    const PtexSection* data = findSection(sections, "large metadata data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size, zipsize);
    std::vector<uint8_t> value;
    ASSERT_TRUE(vez::test::inflateBlock(&file[data->offset], data->size, value));
    EXPECT_EQ(value, std::vector<uint8_t>(big.begin(), big.end()));
}

// Faces at or past 131072 bytes are tiled with tiles of about 64 KiB.
TEST(PtexWriterFormat, TileResTable) {
    // uint8 x 2 at Res(8, 8) is exactly 131072 bytes and is split into 256 x 128 tiles of 65536;
    // with one channel it is half that and stays whole. Two rows end far from 64 KiB: the strip
    // Res(15, 0) gets tiles of 128 texels, 512 bytes, and with 60000 floats a single texel is
    // already 240000 bytes, so the tile is one texel.
    struct Case {
        DataType dt;
        int nchannels;
        Res res;
        Res tile;
    } cases[] = {
        {dt_uint8, 2, Res(8, 8), Res(8, 7)},     {dt_uint8, 3, Res(8, 8), Res(8, 7)},
        {dt_uint8, 1, Res(8, 8), Res(8, 8)},     {dt_float, 4, Res(9, 9), Res(6, 6)},
        {dt_uint8, 3, Res(9, 9), Res(8, 7)},     {dt_uint8, 3, Res(7, 9), Res(7, 8)},
        {dt_uint8, 3, Res(9, 4), Res(9, 4)},     {dt_float, 1, Res(15, 0), Res(7, 0)},
        {dt_float, 60000, Res(1, 1), Res(0, 0)},
    };
    PtexDeflater zip;
    for (const Case& c : cases) {
        PtexBlockEncoder encoder(zip, c.dt, c.nchannels);
        Res tile = encoder.tileRes(c.res);
        // Cast to int so that a mismatch prints numbers; the fields are 8-bit and would print as
        // characters.
        EXPECT_EQ(int(tile.ulog2), int(c.tile.ulog2))
            << "res " << int(c.res.ulog2) << "," << int(c.res.vlog2) << " x" << c.nchannels;
        EXPECT_EQ(int(tile.vlog2), int(c.tile.vlog2))
            << "res " << int(c.res.ulog2) << "," << int(c.res.vlog2) << " x" << c.nchannels;
    }
}

namespace {

// A w x h grid of quads (face id = y * w + x), each with one uint8 pixel.
std::vector<FaceInfo> quadGrid(int w, int h) {
    std::vector<FaceInfo> faces(size_t(w * h));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // Slots go y - 1, x + 1, y + 1, x - 1, with -1 outside the grid. In a 3 x 3 grid face
            // 4 gets {1, 5, 7, 3} and face 0 gets {-1, 1, 3, -1}.
            int adj[4] = {y > 0 ? (y - 1) * w + x : -1, x + 1 < w ? y * w + x + 1 : -1,
                          y + 1 < h ? (y + 1) * w + x : -1, x > 0 ? y * w + x - 1 : -1};
            // Each edge meets the opposite edge of its neighbour, (e + 2) % 4.
            int edges[4] = {2, 3, 0, 1};
            faces[size_t(y * w + x)] = FaceInfo(Res(0, 0), adj, edges);
            faces[size_t(y * w + x)].flags = FaceInfo::flag_constant;
        }
    }
    return faces;
}

std::vector<int> flagged(const std::vector<FaceInfo>& faces) {
    std::vector<int> ids;
    for (size_t f = 0; f < faces.size(); f++) {
        if (faces[f].isNeighborhoodConstant()) ids.push_back(int(f));
    }
    return ids;
}

}  // namespace

TEST(PtexWriterFormat, NeighborhoodConstantFlag) {
    // Faces touching only at a corner count as neighbours: when face 0 differs, face 4 loses the
    // flag along with 1 and 3, leaving 2, 5, 6, 7 and 8. With a black or periodic border, faces on
    // the rim lose it and only the centre, 4, keeps it.
    struct Case {
        const char* name;
        std::vector<uint8_t> values;  // 3x3 grid
        int nonConstantFace;          // -1 for none
        BorderMode border;
        std::vector<int> expected;
    } cases[] = {
        {"all equal, clamp", std::vector<uint8_t>(9, 5), -1, m_clamp, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"all equal, black border", std::vector<uint8_t>(9, 5), -1, m_black, {4}},
        {"all equal, periodic border", std::vector<uint8_t>(9, 5), -1, m_periodic, {4}},
        {"one corner differs", {9, 5, 5, 5, 5, 5, 5, 5, 5}, -1, m_clamp, {2, 5, 6, 7, 8}},
        {"one face not constant", std::vector<uint8_t>(9, 5), 8, m_clamp, {0, 1, 2, 3, 6}},
    };
    for (const Case& c : cases) {
        std::vector<FaceInfo> faces = quadGrid(3, 3);
        // The value stays equal to the others, so it is the cleared flag alone that takes 4, 5, 7
        // and 8 out.
        if (c.nonConstantFace >= 0) faces[size_t(c.nonConstantFace)].flags = 0;
        markNeighborhoodConstant(faces, c.values.data(), 1, mt_quad, c.border, c.border);
        EXPECT_EQ(flagged(faces), c.expected) << c.name;
    }

    // An isolated face: flagged only with clamped borders.
    for (BorderMode m : {m_clamp, m_black}) {
        std::vector<FaceInfo> single = quadGrid(1, 1);
        const uint8_t value = 1;
        // Only the last border mode varies, so one direction that is not clamped is enough to stop
        // the flag.
        markNeighborhoodConstant(single, &value, 1, mt_quad, m_clamp, m);
        EXPECT_EQ(single[0].isNeighborhoodConstant(), m == m_clamp);
    }

    // Neighbour ids past the faces never read out of bounds; they stop the flag.
    std::vector<FaceInfo> broken = quadGrid(2, 1);
    broken[0].adjfaces[2] = 1000;
    // Equal values and clamped borders would flag both faces, so the bad id is the sole obstacle.
    // Face 1 loses the flag as well, though its own ids are valid.
    const uint8_t values[2] = {1, 1};
    markNeighborhoodConstant(broken, values, 1, mt_quad, m_clamp, m_clamp);
    EXPECT_EQ(flagged(broken), std::vector<int>{});
}
