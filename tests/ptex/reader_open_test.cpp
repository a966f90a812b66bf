// Opening damaged files: every header and block size is checked before anything is allocated,
// and each failure has a clear error text.

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "format/PtexIO.h"
#include "heap_usage.h"
#include "read/PtexReader.h"
#include "test_files.h"

using namespace Ptex;

namespace {

// Feeds the reader damaged input and checks that it fails in a controlled way. A fixture is loaded
// into a File, whose accessors give typed views of the header records in its bytes; a test changes
// some of them and passes the buffer to PtexReader::openBuffer. Damage found at open must give a
// null texture, a matching error text and little retained heap. Damage inside face data shows only
// when that face is read, after which the texture stays open but returns zeros. Paths that are
// missing or do not hold a texture are tried through PtexTexture::open.
std::vector<uint8_t> inflateAll(const uint8_t* p, size_t zipsize, size_t memsize) {
    std::vector<uint8_t> out(memsize);
    uLongf len = uLongf(memsize);
    EXPECT_EQ(uncompress(out.data(), &len, p, uLong(zipsize)), Z_OK);
    return out;
}

std::vector<uint8_t> deflateAll(const std::vector<uint8_t>& in) {
    // compressBound gives the worst-case size, so compress cannot run out of room. It takes len as
    // the capacity and sets it to the size used, and the final resize trims out to that.
    std::vector<uint8_t> out(compressBound(uLong(in.size())));
    uLongf len = uLongf(out.size());
    EXPECT_EQ(compress(out.data(), &len, in.data(), uLong(in.size())), Z_OK);
    out.resize(len);
    return out;
}

// A fixture's bytes with typed access to its header records.
struct File {
    // The accessors below return references into this buffer, so a reference taken before bytes is
    // resized, erased from or inserted into must not be used afterwards.
    std::vector<uint8_t> bytes;
    Header& header() { return *reinterpret_cast<Header*>(bytes.data()); }
    ExtHeader& ext() { return *reinterpret_cast<ExtHeader*>(bytes.data() + HeaderSize); }
    // Uses the extended header size stated in the header, not the size of ExtHeader, so a test
    // that changes extheadersize also moves each position computed after it.
    size_t faceInfoPos() { return size_t(HeaderSize) + header().extheadersize; }
    // The level infos follow the face info and constant data blocks. The position comes from the
    // sizes in the header, so call this before damaging those sizes.
    LevelInfo& levelInfo(int l) {
        const size_t pos = faceInfoPos() + header().faceinfosize + header().constdatasize;
        return *reinterpret_cast<LevelInfo*>(bytes.data() + pos + size_t(l) * LevelInfoSize);
    }
    std::vector<FaceInfo> faceInfo() {
        // The inflated size is worked out from nfaces, so the face count must still be the
        // fixture's own when this is called.
        std::vector<uint8_t> raw = inflateAll(&bytes[faceInfoPos()], header().faceinfosize,
                                              header().nfaces * size_t(FaceInfoSize));
        std::vector<FaceInfo> fi(header().nfaces);
        // Copies the stored records straight into FaceInfo objects, which relies on FaceInfo
        // having the same size and layout in memory as its FaceInfoSize bytes in the file.
        memcpy(fi.data(), raw.data(), raw.size());
        return fi;
    }
    // Replaces the face info block (later sections move with it).
    void setFaceInfo(const std::vector<FaceInfo>& fi) {
        std::vector<uint8_t> raw(fi.size() * FaceInfoSize);
        memcpy(raw.data(), fi.data(), raw.size());
        std::vector<uint8_t> z = deflateAll(raw);
        const size_t pos = faceInfoPos();
        // The old block is removed by the size still in the header, so faceinfosize may change
        // only after this.
        bytes.erase(bytes.begin() + long(pos), bytes.begin() + long(pos + header().faceinfosize));
        bytes.insert(bytes.begin() + long(pos), z.begin(), z.end());
        // header() is called afresh because the insert may have moved the buffer. The new size
        // also keeps levelInfo pointing at the right place, since the recompressed block may be
        // longer or shorter than the old one.
        header().faceinfosize = uint32_t(z.size());
    }
};

File fixture(const char* name) {
    File f;
    f.bytes = vez::test::readFileBytes(std::string(VEZ_TEST_DATA) + "/ptex/" + name);
    // Catches a missing or empty fixture by name, before the accessors read header fields from it.
    EXPECT_GT(f.bytes.size(), 200u) << name;
    return f;
}

// Heap a call keeps (bytes in use after minus before).
size_t heapGrowth(const std::function<void()>& fn) {
    const size_t before = vez::test::heapInUse();
    fn();
    const size_t after = vez::test::heapInUse();
    // Sizes are unsigned, so a call that ends with less heap than it began with reports 0 instead
    // of wrapping to a huge number.
    return after > before ? after - before : 0;
}

// One way to damage a good file. The damage function edits its own copy of the fixture, and
// errorText is only a part of the expected message, so a case can leave out the file name or
// wording it does not care about.
struct DamageCase {
    const char* what;
    std::function<void(File&)> damage;
    const char* errorText;
};

TEST(ReaderOpen, DamagedHeadersFailWithAClearError) {
    // Several values aim at arithmetic as well as range. A level data size of 2^64 - 9 would wrap
    // to a small number if an offset above 8 were added to it, and 60000 levels contradict a level
    // info size that was left unchanged.
    const DamageCase cases[] = {
        {"bad magic", [](File& f) { f.header().magic = 0x12345678; }, "Not a ptex file: cube.ptx"},
        {"version 2", [](File& f) { f.header().version = 2; },
         "Unsupported ptex file version (2): cube.ptx"},
        {"mesh type 7", [](File& f) { f.header().meshtype = 7; },
         "Invalid mesh type (7): cube.ptx"},
        {"data type 9", [](File& f) { f.header().datatype = 9; }, "invalid data type (9)"},
        {"no channels", [](File& f) { f.header().nchannels = 0; }, "invalid number of channels"},
        {"no levels", [](File& f) { f.header().nlevels = 0; }, "invalid number of levels"},
        {"no faces", [](File& f) { f.header().nfaces = 0; },
         "unzip failed, file corrupt PtexFile: cube.ptx"},
        {"huge face count", [](File& f) { f.header().nfaces = 0x7fffffff; },
         "too large for the face info block"},
        {"negative-looking face count", [](File& f) { f.header().nfaces = 0xffffffff; },
         "unzip failed"},
        {"level count without level infos", [](File& f) { f.header().nlevels = 60000; },
         "does not match the level count"},
        {"level info size off by one record",
         [](File& f) { f.header().levelinfosize += LevelInfoSize; },
         "does not match the level count"},
        {"face info block past the end", [](File& f) { f.header().faceinfosize = 0xfffffff0u; },
         "face info block extends past the end of the file"},
        {"constant data past the end", [](File& f) { f.header().constdatasize = 0x7fffffffu; },
         "constant data block extends past the end"},
        {"level data larger than the file",
         [](File& f) { f.header().leveldatasize = uint64_t(1) << 40; },
         "level data extends past the end"},
        {"level data near 2^64", [](File& f) { f.header().leveldatasize = ~uint64_t(0) - 8; },
         "level data extends past the end"},
        {"metadata claiming gigabytes", [](File& f) { f.header().metadatamemsize = 0xfff00000u; },
         "metadata size (4293918720) too large for its block"},
        {"large metadata claiming gigabytes",
         [](File& f) { f.ext().lmdheadermemsize = 0xfff00000u; },
         "large metadata header size too large"},
        {"large metadata past the end", [](File& f) { f.ext().lmddatasize = uint64_t(1) << 50; },
         "large metadata extends past the end"},
        {"ext header size past the end", [](File& f) { f.header().extheadersize = 0x7fffffff; },
         "exceed the file size"},
        {"border mode 9", [](File& f) { f.ext().ubordermode = 9; }, "invalid border mode (9, 0)"},
        {"edge filter mode 5", [](File& f) { f.ext().edgefiltermode = 5; },
         "invalid edge filter mode (5)"},
        {"level 0 missing faces", [](File& f) { f.levelInfo(0).nfaces = 2; },
         "level 0 holds 2 faces, not 6"},
        {"level face count beyond the faces", [](File& f) { f.levelInfo(1).nfaces = 1000; },
         "level 1 face count too large"},
        {"level larger than the level data",
         [](File& f) { f.levelInfo(1).leveldatasize = uint64_t(1) << 33; },
         "level 1 data larger than the level data"},
        {"level header larger than its level",
         [](File& f) { f.levelInfo(0).levelheadersize = 0xffffff00u; },
         "level 0 header size does not match"},
        {"face resolution beyond 2^30",
         [](File& f) {
             std::vector<FaceInfo> fi = f.faceInfo();
             // Res holds log2 sizes, so this claims 2^40 texels along u.
             fi[1].res = Res(40, 3);
             f.setFaceInfo(fi);
         },
         "face 1 resolution (40, 3) out of range"},
        {"negative face resolution",
         [](File& f) {
             std::vector<FaceInfo> fi = f.faceInfo();
             // The log2 sizes are signed, so a damaged record can hold a negative one, which is no
             // valid shift count.
             fi[2].res = Res(-2, 3);
             f.setFaceInfo(fi);
         },
         "face 2 resolution (-2, 3) out of range"},
        {"face data of more than 2 GiB",
         [](File& f) {
             std::vector<FaceInfo> fi = f.faceInfo();
             // Each side is within the limit for one axis, but 2^16 * 2^15 is 2^31 texels, and at
             // three bytes each that is 6 GiB. The product has to be checked, not just the sides.
             fi[2].res = Res(16, 15);
             f.setFaceInfo(fi);
         },
         "face 2 resolution (16, 15) out of range"},
        {"file cut inside the face info", [](File& f) { f.bytes.resize(120); },
         "face info block extends past"},
        {"file cut inside the header", [](File& f) { f.bytes.resize(30); },
         "read failed (EOF) PtexFile: cube.ptx"},
    };
    for (const DamageCase& c : cases) {
        File f = fixture("cube_u8_rgb.ptx");
        c.damage(f);
        // A failure that sets no message leaves this text in place, and the report below then
        // prints it.
        Ptex::String error = "untouched";
        PtexTexture* t = 0;
        // Only the open is measured, and only after it returns, so this bounds what stays
        // allocated and not the peak during the call.
        const size_t grown = heapGrowth([&] {
            t = PtexReader::openBuffer(f.bytes.data(), f.bytes.size(), "cube.ptx", error, false);
        });
        EXPECT_EQ(t, nullptr) << c.what;
        if (t) t->release();
        EXPECT_NE(error.find(c.errorText), std::string::npos)
            << c.what << ": error text was \"" << error << "\"";
        // Four times the file plus 1 MiB leaves room for small allocations, while a kept buffer of
        // a claimed gigabyte size would go far beyond it.
        EXPECT_LT(grown, 4 * f.bytes.size() + (1u << 20))
            << c.what << " kept memory after a failed open";
    }
}

TEST(ReaderOpen, MissingFileAndNonPtexFilesReportTheSystemError) {
    Ptex::String error;
    EXPECT_EQ(PtexTexture::open("/no/such/dir/file.ptx", error), nullptr);
    EXPECT_EQ(error, "Can't open ptex file: /no/such/dir/file.ptx\nNo such file or directory");

    error.clear();
    EXPECT_EQ(PtexTexture::open(VEZ_TEST_DATA, error), nullptr);  // a directory
    EXPECT_EQ(error, std::string("Not a ptex file: ") + VEZ_TEST_DATA);

    // A FIFO neither hangs the open nor reads as a texture.
    const std::string fifo = std::string(VEZ_BINARY_DIR) + "/reader_open_test.fifo";
    // A FIFO left by an interrupted run would make mkfifo fail with EEXIST.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    error.clear();
    // Nothing ever opens the writing end, so an ordinary blocking open for reading would wait here
    // for ever.
    EXPECT_EQ(PtexTexture::open(fifo.c_str(), error), nullptr);
    EXPECT_EQ(error, "Not a ptex file: " + fifo);
    unlink(fifo.c_str());

    error = "kept";
    PtexPtr<PtexTexture> ok(
        PtexTexture::open((std::string(VEZ_TEST_DATA) + "/ptex/icosa_u8_grey.ptx").c_str(), error));
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, "kept");  // success leaves the text alone
}

TEST(ReaderOpen, DamagedFaceBlockReadsAsZerosAndFailsLaterReads) {
    // Flip bytes inside level 0's face data of face 0 (the first block after the level header).
    File f = fixture("cube_u8_rgb.ptx");
    const size_t levelpos = f.faceInfoPos() + f.header().faceinfosize + f.header().constdatasize +
                            f.header().levelinfosize;
    // The level's compressed face data headers come first, and the face blocks follow in face
    // order, so face 0's block starts right after them.
    const size_t block = levelpos + f.levelInfo(0).levelheadersize;
    // XOR with a non-zero value changes each of these 38 bytes for certain. The headers and the
    // face info are untouched, so the open still succeeds and the damage is met when face 0 is
    // read.
    for (size_t i = 2; i < 40; i++) f.bytes[block + i] ^= 0x5a;
    Ptex::String error;
    PtexPtr<PtexTexture> t(
        PtexReader::openBuffer(f.bytes.data(), f.bytes.size(), "cube.ptx", error, false));
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->getMetaData()->numKeys(), 11);  // loaded before the failure: stays
    // The non-zero fill shows that getData writes the zeros itself and does not just leave the
    // buffer alone.
    std::vector<uint8_t> buf(32 * 32 * 3, 0x77);
    t->getData(0, buf.data(), 0);
    for (uint8_t b : buf) ASSERT_EQ(b, 0);
    // The texture is now failed: other faces read as zeros too, face info and metadata stay.
    std::vector<uint8_t> other(8 * 8 * 3, 0x77);
    t->getData(2, other.data(), 0);
    EXPECT_EQ(other[0], 0);
    float px[3] = {1, 1, 1};
    t->getPixel(3, 0, 0, px, 0, 3);
    EXPECT_EQ(px[0], 0.0f);
    EXPECT_EQ(t->getFaceInfo(3).res.ulog2, 6);
    EXPECT_EQ(t->getMetaData()->numKeys(), 11);
}

}  // namespace

namespace {

TEST(ReaderOpen, TiledBlockClaimingManyTilesFailsWithoutAllocatingThem) {
    // One 256x256 two-channel face: stored as 256x128 tiles.
    const std::string path = std::string(VEZ_BINARY_DIR) + "/reader_open_test_tiled.ptx";
    Ptex::String error;
    // The last argument turns mipmaps off, so the file has a single level and its only face block
    // is easy to find.
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 2, -1, 1, error, false);
    ASSERT_TRUE(w) << error;
    std::vector<uint8_t> texels(256 * 256 * 2);
    // Varying texels keep the writer from storing the face as one constant pixel, which would
    // leave no tiled block to damage.
    for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 31 / 7);
    w->writeFace(0, FaceInfo(Res(8, 8)), texels.data());
    ASSERT_TRUE(w->close(error)) << error;
    w->release();

    File f;
    f.bytes = vez::test::readFileBytes(path);
    unlink(path.c_str());
    const size_t levelpos = f.faceInfoPos() + f.header().faceinfosize + f.header().constdatasize +
                            f.header().levelinfosize;
    const size_t block = levelpos + f.levelInfo(0).levelheadersize;
    // Checks that these two bytes really are the tile resolution before they are overwritten; a
    // writer that chose other tiles would make the edit meaningless.
    ASSERT_EQ(f.bytes[block], 8);  // tile res (8, 7)
    ASSERT_EQ(f.bytes[block + 1], 7);
    f.bytes[block] = f.bytes[block + 1] = 0;  // now 65536 tiles of one texel
    PtexPtr<PtexTexture> t(
        PtexReader::openBuffer(f.bytes.data(), f.bytes.size(), "tiled.ptx", error));
    ASSERT_TRUE(t) << error;
    // The PtexPtr releases the face data inside the measured call, so what counts is the memory
    // the reader itself keeps. The failed block is presented as a constant face.
    size_t grown =
        heapGrowth([&] { EXPECT_TRUE(PtexPtr<PtexFaceData>(t->getData(0))->isConstant()); });
    EXPECT_LT(grown, 4 * f.bytes.size());
    std::vector<uint8_t> out(texels.size(), 0x77);
    t->getData(0, out.data(), 0);
    EXPECT_EQ(out[0], 0);
}

}  // namespace
