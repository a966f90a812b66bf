// Files from our writer read back with what was written: every data type, channel counts,
// alpha settings, quad and triangle meshes, constant, unwritten and tiled faces, metadata.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Ptex;

namespace {

// Serves both as input for the writer and as the source of the expected values after reading, so
// its info stays as it was before writing.
struct Face {
    FaceInfo info;
    std::vector<uint8_t> data;  // packed full-res texels, or one pixel for a constant face
    // Constant goes through writeConstantFace; Uniform goes through writeFace with equal texels,
    // which the writer has to recognise as constant by itself; Unwritten is never passed to the
    // writer.
    enum Kind { Data, Constant, Uniform, Unwritten } kind = Data;
};

// Fills res.size() packed pixels from the low byte of each random number, so one seed gives the
// same texels on every run. For halves, masking the high byte with 0x3b clears the sign and limits
// the exponent field to 14, so the values run from 0 to just under 1. Both fix-ups take the high
// byte to be the last one, as on a little-endian machine.
std::vector<uint8_t> randomTexels(std::mt19937& rng, Res res, int pixelsize, DataType dt) {
    std::vector<uint8_t> out(size_t(res.size()) * size_t(pixelsize));
    for (uint8_t& b : out) b = uint8_t(rng());
    if (dt == dt_half) {
        // Keep halves finite so that the averages stay ordinary numbers.
        for (size_t i = 1; i < out.size(); i += 2) out[i] &= 0x3b;
    } else if (dt == dt_float) {
        // A top byte of 0x3f or 0xbf leaves an exponent field of 126 or 127, so each float keeps
        // its random sign and has a magnitude from 0.5 to just under 2.
        for (size_t i = 3; i < out.size(); i += 4) out[i] = uint8_t((out[i] & 0x80) | 0x3f);
    }
    return out;
}

// Builds the same eight faces for every type, with the kind fixed by the index: 3 is constant, 4
// and 6 are uniform, 5 is unwritten and the rest hold random data. The tests rely on these
// positions: face 0 for the level 1 check, face 1 for the subface flag and face 7 for the negative
// stride.
std::vector<Face> makeFaces(MeshType mt, DataType dt, int pixelsize, uint32_t seed) {
    std::mt19937 rng(seed);
    const bool quad = mt == mt_quad;
    // Res takes log2 sizes, so Res(5, 2) is 32x4 and Res(1, 4) is 2x16. For triangle meshes these
    // two give way to square sizes, 16x16 and 2x2.
    const Res resolutions[] = {Res(3, 3),
                               quad ? Res(5, 2) : Res(4, 4),
                               quad ? Res(1, 4) : Res(1, 1),
                               Res(2, 2),
                               Res(2, 2),
                               Res(0, 0),
                               Res(0, 0),
                               Res(3, 3)};
    std::vector<Face> faces;
    const int n = int(sizeof(resolutions) / sizeof(resolutions[0]));
    for (int f = 0; f < n; f++) {
        Face face;
        // Neighbours wrap around the eight faces and edge 2 is left open: face 7 gets {0, 1, -1,
        // 6}. Edge 3 is filled in for triangles too, so that the read-back can show it being
        // dropped.
        int adj[4] = {(f + 1) % n, (f + 2) % n, -1, (f + n - 1) % n};
        int edges[4] = {f % 4, 1, 2, 3};
        face.info = FaceInfo(resolutions[f], adj, edges, quad && f == 1);
        face.info.flags |= FaceInfo::flag_nbconstant | FaceInfo::flag_hasedits;  // dropped
        if (f == 3) {
            // The info keeps its 4x4 resolution although the data is a single pixel; the
            // resolution must survive the round trip.
            face.kind = Face::Constant;
            face.data = randomTexels(rng, Res(0, 0), pixelsize, dt);
        } else if (f == 4 || f == 6) {
            // Face 4 repeats one random pixel 16 times, while face 6 is 1x1 and thus uniform with
            // a single texel.
            face.kind = Face::Uniform;
            std::vector<uint8_t> px = randomTexels(rng, Res(0, 0), pixelsize, dt);
            for (int i = 0; i < face.info.res.size(); i++) {
                face.data.insert(face.data.end(), px.begin(), px.end());
            }
        } else if (f == 5) {
            // Its info and neighbours are still filled in, but they never reach the writer, so the
            // reader must show defaults instead.
            face.kind = Face::Unwritten;
        } else {
            face.data = randomTexels(rng, face.info.res, pixelsize, dt);
        }
        faces.push_back(face);
    }
    return faces;
}

// Face 7 is written with padded rows and a negative stride.
bool writeFaces(PtexWriter* w, const std::vector<Face>& faces, int pixelsize) {
    // Results are gathered with &= so that a failed write does not keep the later faces from being
    // written.
    bool ok = true;
    for (size_t f = 0; f < faces.size(); f++) {
        const Face& face = faces[f];
        if (face.kind == Face::Constant) {
            ok &= w->writeConstantFace(int(f), face.info, face.data.data());
        } else if (face.kind != Face::Unwritten && f == 7) {
            // The 5 extra bytes make the stride differ from the row length: with 3-byte pixels an
            // 8x8 face has 24-byte rows and a stride of 29.
            const int rowlen = face.info.res.u() * pixelsize, stride = rowlen + 5;
            const int nrows = face.info.res.v();
            // The 0xee filler marks the padding, so a writer that took it for texels would produce
            // data that differs from face.data.
            std::vector<uint8_t> padded(size_t(stride) * size_t(nrows), 0xee);
            for (int v = 0; v < nrows; v++) {
                // Row v at padded[(nrows - 1 - v) * stride]: bottom-up in memory.
                std::memcpy(&padded[size_t(nrows - 1 - v) * size_t(stride)],
                            &face.data[size_t(v) * size_t(rowlen)], size_t(rowlen));
            }
            // The pointer is to row 0, which lies last in memory, and each step of -stride goes
            // back to the next row. In the 29-byte example row 0 starts at byte 203 and row 7 at
            // byte 0.
            ok &= w->writeFace(int(f), face.info, &padded[size_t(nrows - 1) * size_t(stride)],
                               -stride);
        } else if (face.kind != Face::Unwritten) {
            // Without a stride argument the rows are taken as packed, which is how randomTexels
            // lays them out.
            ok &= w->writeFace(int(f), face.info, face.data.data());
        }
    }
    return ok;
}

std::string label(MeshType mt, DataType dt, int nchannels, int alphachan) {
    return std::string(MeshTypeName(mt)) + " " + DataTypeName(dt) + " x" +
           std::to_string(nchannels) + " alpha " + std::to_string(alphachan);
}

// Level 1 of a quad face without alpha: the box of each 2x2 block, integer types only.
std::vector<uint8_t> boxReduce(const std::vector<uint8_t>& src, Res res, DataType dt,
                               int nchannels) {
    // Only one- and two-byte integers are handled, so callers must keep float and half data away.
    // Both sides must be at least 2 texels, or the result is empty.
    const int ures = res.u(), vres = res.v(), ds = DataSize(dt);
    std::vector<uint8_t> out(size_t(ures / 2) * size_t(vres / 2) * size_t(ds * nchannels));
    // Here i counts channel values rather than bytes, so two-byte types double it and join the low
    // byte with the high byte.
    auto at = [&](int u, int v, int c) {
        size_t i = (size_t(v) * size_t(ures) + size_t(u)) * size_t(nchannels) + size_t(c);
        return ds == 1 ? uint32_t(src[i]) : uint32_t(src[2 * i] | (src[2 * i + 1] << 8));
    };
    for (int v = 0; v < vres / 2; v++) {
        for (int u = 0; u < ures / 2; u++) {
            for (int c = 0; c < nchannels; c++) {
                // Four 16-bit values add up to at most 262140, so the 32-bit sum cannot overflow.
                uint32_t sum = at(2 * u, 2 * v, c) + at(2 * u + 1, 2 * v, c) +
                               at(2 * u, 2 * v + 1, c) + at(2 * u + 1, 2 * v + 1, c);
                size_t i =
                    (size_t(v) * size_t(ures / 2) + size_t(u)) * size_t(nchannels) + size_t(c);
                // The shift by 2 divides by four and drops the fraction, so 1, 2, 2 and 2 give 1.
                // The bytes go out low one first, matching the way they are read above.
                for (int b = 0; b < ds; b++)
                    out[i * size_t(ds) + size_t(b)] = uint8_t((sum >> 2) >> (8 * b));
            }
        }
    }
    return out;
}

std::vector<uint8_t> readData(PtexTexture* tex, int f, Res res, int pixelsize) {
    std::vector<uint8_t> out(size_t(res.size()) * size_t(pixelsize));
    // A stride of 0 asks for packed rows, which is what the buffer is sized for. A res below the
    // face's own returns a reduction, and Res(0, 0) returns the single value of a constant face.
    tex->getData(f, out.data(), 0, res);
    return out;
}

class PtexWriterRoundTrip : public ::testing::TestWithParam<std::tuple<MeshType, DataType>> {};

}  // namespace

TEST_P(PtexWriterRoundTrip, ReadsBackWhatWasWritten) {
    const MeshType mt = std::get<0>(GetParam());
    const DataType dt = std::get<1>(GetParam());
    // The name holds mesh and data type only, so each channel and alpha combination overwrites the
    // file of the one before, while the parameterised tests do not touch one another's files.
    const std::string path = std::string(VEZ_BINARY_DIR) + "/roundtrip_" + MeshTypeName(mt) + "_" +
                             DataTypeName(dt) + ".ptx";
    for (int nchannels : {1, 2, 3, 4, 7}) {
        for (int alphachan : {-1, 0, nchannels - 1, nchannels / 2}) {
            // A single channel is tested without alpha only. With two channels the list is -1, 0,
            // 1, 1, so the last setting simply runs twice.
            if (alphachan >= 0 && nchannels == 1) continue;
            const std::string what = label(mt, dt, nchannels, alphachan);
            const int pixelsize = DataSize(dt) * nchannels;
            // The seed differs for each pair of channel count and alpha setting and stays
            // positive: the smallest is 31 - 1 + 7 = 37.
            const std::vector<Face> faces =
                makeFaces(mt, dt, pixelsize, uint32_t(nchannels * 31 + alphachan + 7));
            String error;
            PtexWriter* w = PtexWriter::open(path.c_str(), mt, dt, nchannels, alphachan,
                                             int(faces.size()), error);
            ASSERT_NE(w, nullptr) << what << ": " << error;
            // The two border modes differ from each other, so a mix-up of u and v would show in
            // the checks below.
            w->setBorderModes(m_black, m_periodic);
            w->setEdgeFilterMode(efm_tanvec);
            ASSERT_TRUE(writeFaces(w, faces, pixelsize)) << what;
            ASSERT_TRUE(w->close(error)) << what << ": " << error;
            // The writer outlives close and is freed by release, so close can report its error
            // first and the file is finished before the reader opens it.
            w->release();

            // Scoped to this pass, so the reader lets go of the file before the next combination
            // writes to the same path.
            PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
            ASSERT_TRUE(tex) << what << ": " << error;
            EXPECT_EQ(tex->meshType(), mt) << what;
            EXPECT_EQ(tex->dataType(), dt) << what;
            EXPECT_EQ(tex->numChannels(), nchannels) << what;
            EXPECT_EQ(tex->alphaChannel(), alphachan) << what;
            EXPECT_EQ(tex->numFaces(), int(faces.size())) << what;
            EXPECT_EQ(tex->uBorderMode(), m_black) << what;
            EXPECT_EQ(tex->vBorderMode(), m_periodic) << what;
            EXPECT_EQ(tex->edgeFilterMode(), efm_tanvec) << what;
            EXPECT_TRUE(tex->hasMipMaps()) << what << ": the 8x8 faces have a level 1";

            for (size_t f = 0; f < faces.size(); f++) {
                const Face& face = faces[f];
                const FaceInfo& info = tex->getFaceInfo(int(f));
                const std::string where = what + " face " + std::to_string(f);
                // Uniform faces count as constant here although they were written as full data;
                // only random faces may come back as data.
                const bool constant = face.kind != Face::Data;
                // A constant or uniform face keeps the resolution it was written with. A face that
                // was never written reads as 1x1.
                const Res res = face.kind == Face::Unwritten ? Res(0, 0) : face.info.res;
                EXPECT_EQ(info.res, res) << where;
                EXPECT_EQ(info.isConstant(), constant) << where;
                EXPECT_FALSE(info.hasEdits()) << where;
                EXPECT_EQ(info.isSubface(), mt == mt_quad && f == 1) << where;
                for (int e = 0; e < 4; e++) {
                    // An unwritten face has no neighbours, and a triangle has three edges, so its
                    // fourth entry must be -1 whatever makeFaces put there.
                    int adj = face.kind == Face::Unwritten || (mt == mt_triangle && e == 3)
                                  ? -1
                                  : face.info.adjfaces[e];
                    EXPECT_EQ(info.adjfaces[e], adj) << where << " edge " << e;
                }
                std::vector<uint8_t> expected = face.data;
                if (face.kind == Face::Unwritten) expected.assign(size_t(pixelsize), 0);
                // Faces that read back as constant are compared by one pixel: the 16 equal pixels
                // of face 4 are cut to the first, and an unwritten face expects zeros.
                if (face.kind != Face::Data) expected.resize(size_t(pixelsize));
                const Res full = constant ? Res(0, 0) : res;
                EXPECT_EQ(readData(tex, int(f), full, pixelsize), expected) << where;
            }
            // Stored level 1 of the 8x8 quad face.
            if (mt == mt_quad && alphachan < 0 && (dt == dt_uint8 || dt == dt_uint16)) {
                // Res(2, 2) is the 4x4 level below the 8x8 face. The comparison is exact, so the
                // writer has to truncate the average just as boxReduce does.
                EXPECT_EQ(readData(tex, 0, Res(2, 2), pixelsize),
                          boxReduce(faces[0].data, Res(3, 3), dt, nchannels))
                    << what;
            }
        }
    }
}

// Two mesh types and four data types make eight tests, each named after its pair.
INSTANTIATE_TEST_SUITE_P(AllTypes, PtexWriterRoundTrip,
                         ::testing::Combine(::testing::Values(mt_quad, mt_triangle),
                                            ::testing::Values(dt_uint8, dt_uint16, dt_half,
                                                              dt_float)),
                         [](const ::testing::TestParamInfo<std::tuple<MeshType, DataType>>& p) {
                             return std::string(MeshTypeName(std::get<0>(p.param))) + "_" +
                                    DataTypeName(std::get<1>(p.param));
                         });

// Faces past 128 KiB are tiled; constant tiles among them read back like the others, and so
// do the tiled reductions.
TEST(PtexWriterRoundTripTiled, BigFacesWithConstantTiles) {
    // At full resolution the cases take 384 KiB, 256 KiB, 1 MiB and 1 MiB, so each is well past
    // the tiling limit. The first one is 512 x 256 texels of 3 bytes.
    struct Case {
        MeshType mt;
        DataType dt;
        int nchannels;
        Res res;
    } cases[] = {
        {mt_quad, dt_uint8, 3, Res(9, 8)},
        {mt_quad, dt_uint16, 1, Res(10, 7)},
        {mt_quad, dt_float, 4, Res(8, 8)},
        {mt_triangle, dt_half, 2, Res(9, 9)},
    };
    for (const Case& c : cases) {
        const std::string what = label(c.mt, c.dt, c.nchannels, -1);
        const std::string path = std::string(VEZ_BINARY_DIR) + "/roundtrip_tiled.ptx";
        const int pixelsize = DataSize(c.dt) * c.nchannels;
        std::mt19937 rng(uint32_t(c.res.val()));
        std::vector<uint8_t> texels = randomTexels(rng, c.res, pixelsize, c.dt);
        // The lower half of the face holds one value: its tiles are constant.
        const size_t half = texels.size() / 2;
        // Starting at the second pixel leaves the first one intact as the source of every copy.
        // Half the bytes is a whole number of rows: 128 of 256 in the first case.
        for (size_t i = pixelsize; i < half; i++) texels[i] = texels[i % size_t(pixelsize)];
        String error;
        PtexWriter* w = PtexWriter::open(path.c_str(), c.mt, c.dt, c.nchannels, -1, 1, error);
        ASSERT_NE(w, nullptr) << error;
        ASSERT_TRUE(w->writeFace(0, FaceInfo(c.res), texels.data())) << what;
        ASSERT_TRUE(w->close(error)) << what << ": " << error;
        w->release();

        PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
        ASSERT_TRUE(tex) << what << ": " << error;
        // Declared after tex, so the face data is released before the texture it came from.
        PtexPtr<PtexFaceData> data(tex->getData(0, c.res));
        ASSERT_TRUE(data) << what;
        // Makes sure that the case exercises the tiled path; a face stored in one piece would pass
        // the texel comparison as well.
        EXPECT_TRUE(data->isTiled()) << what;
        EXPECT_EQ(readData(tex, 0, c.res, pixelsize), texels) << what;
        // The box rule holds for quads, and boxReduce cannot average floats, which leaves the two
        // integer cases.
        if (c.mt == mt_quad && c.dt != dt_float) {
            EXPECT_EQ(readData(tex, 0, Res(c.res.ulog2 - 1, c.res.vlog2 - 1), pixelsize),
                      boxReduce(texels, c.res, c.dt, c.nchannels))
                << what;
        }
    }
}

// Every metadata type reads back; large values go to their own blocks; a key written again
// keeps its place and takes the new value.
TEST(PtexWriterRoundTripMeta, EveryTypeAndLargeValues) {
    const std::string path = std::string(VEZ_BINARY_DIR) + "/roundtrip_meta.ptx";
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 1, error);
    ASSERT_NE(w, nullptr) << error;
    const int8_t i8[] = {-128, 0, 127};
    const int16_t i16[] = {-32768, 32767};
    const int32_t i32[] = {INT32_MIN, 0, INT32_MAX};
    // The negative zero is there for its sign, which an ordinary float comparison would not
    // notice.
    const float f32[] = {0.1f, -0.0f, 3.4e38f};
    const double f64[] = {3.14159265358979, -1e300};
    // The two large values take 1500 characters and 2400 bytes, against at most 16 bytes for the
    // numeric arrays above.
    const std::string bigString(1500, 'x');
    const std::vector<double> bigDoubles(300, 2.5);
    w->writeMeta("s", "first");
    w->writeMeta("big", bigString.c_str());
    w->writeMeta("i8", i8, 3);
    w->writeMeta("i16", i16, 2);
    w->writeMeta("i32", i32, 3);
    w->writeMeta("f", f32, 3);
    w->writeMeta("d", f64, 2);
    w->writeMeta("bigd", bigDoubles.data(), int(bigDoubles.size()));
    w->writeMeta("", "empty key");
    w->writeMeta("s", "second");
    const uint8_t px = 9;
    EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(), &px));
    ASSERT_TRUE(w->close(error)) << error;
    w->release();

    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    ASSERT_TRUE(tex) << error;
    PtexPtr<PtexMetaData> meta(tex->getMetaData());
    ASSERT_TRUE(meta);
    // Small entries first, then the large ones.
    const char* order[] = {"s", "i8", "i16", "i32", "f", "d", "", "big", "bigd"};
    // Ten values were written but "s" came twice, so nine keys remain, with "s" still in first
    // place.
    ASSERT_EQ(meta->numKeys(), 9);
    for (int i = 0; i < 9; i++) {
        const char* key = nullptr;
        MetaDataType type;
        meta->getKey(i, key, type);
        ASSERT_NE(key, nullptr);
        EXPECT_STREQ(key, order[i]) << i;
    }
    const char* s = nullptr;
    meta->getValue("s", s);
    EXPECT_STREQ(s, "second");
    meta->getValue("big", s);
    // A std::string must not be built from a null pointer, so a missing value is turned into a
    // failed comparison instead.
    EXPECT_EQ(std::string(s ? s : ""), bigString);
    const int8_t* r8;
    const int16_t* r16;
    const int32_t* r32;
    const float* rf;
    const double* rd;
    int n = 0;
    meta->getValue("i8", r8, n);
    // The vector is built from the returned count, so a wrong length fails the comparison just as
    // a wrong value does.
    EXPECT_EQ(std::vector<int8_t>(r8, r8 + n), std::vector<int8_t>(i8, i8 + 3));
    meta->getValue("i16", r16, n);
    EXPECT_EQ(std::vector<int16_t>(r16, r16 + n), std::vector<int16_t>(i16, i16 + 2));
    meta->getValue("i32", r32, n);
    EXPECT_EQ(std::vector<int32_t>(r32, r32 + n), std::vector<int32_t>(i32, i32 + 3));
    meta->getValue("f", rf, n);
    // The count has to be right before memcmp reads all 12 bytes.
    ASSERT_EQ(n, 3);
    // Compared by bytes because -0.0f equals 0.0f, so a lost sign would go unseen otherwise.
    EXPECT_EQ(std::memcmp(rf, f32, sizeof(f32)), 0);
    meta->getValue("d", rd, n);
    EXPECT_EQ(std::vector<double>(rd, rd + n), std::vector<double>(f64, f64 + 2));
    meta->getValue("bigd", rd, n);
    EXPECT_EQ(std::vector<double>(rd, rd + n), bigDoubles);
    meta->getValue("", s);
    EXPECT_STREQ(s, "empty key");
}

// With mipmaps off the file has one level and the reader builds the reductions.
TEST(PtexWriterRoundTripNoMip, SingleLevel) {
    const std::string path = std::string(VEZ_BINARY_DIR) + "/roundtrip_nomip.ptx";
    String error;
    // The last argument turns the mipmaps off.
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, 1, error, false);
    ASSERT_NE(w, nullptr) << error;
    std::vector<uint8_t> texels(64);
    // The largest value is 63 * 3 = 189, so nothing wraps at 8 bits. The mean is 94.5, which lets
    // the check at the end tell truncation from rounding up.
    for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 3);
    ASSERT_TRUE(w->writeFace(0, FaceInfo(Res(3, 3)), texels.data()));
    ASSERT_TRUE(w->close(error)) << error;
    w->release();
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    ASSERT_TRUE(tex) << error;
    EXPECT_FALSE(tex->hasMipMaps());
    EXPECT_EQ(readData(tex, 0, Res(3, 3), 1), texels);
    // Constant value: the average of all 64 texels, truncated.
    EXPECT_EQ(readData(tex, 0, Res(0, 0), 1), std::vector<uint8_t>{94});
}

// Only the last write of a face counts, whichever kind each write was.
TEST(PtexWriterRoundTripRewrite, LastWriteWins) {
    const std::string path = std::string(VEZ_BINARY_DIR) + "/roundtrip_lastwrite.ptx";
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint16, 2, -1, 3, error);
    ASSERT_NE(w, nullptr) << error;
    std::mt19937 rng(5);
    const std::vector<uint8_t> a = randomTexels(rng, Res(3, 3), 4, dt_uint16);
    // The 8x8 data of a would get a level 1, while the 16x4 data of b gets none. That is why the
    // mipmap check at the end notices any leftover of the writes that were replaced.
    const std::vector<uint8_t> b = randomTexels(rng, Res(4, 2), 4, dt_uint16);
    const uint8_t value[4] = {1, 2, 3, 4};
    // Face 0 goes from data to constant, face 1 from constant to data, and face 2 from data to
    // data of another resolution.
    EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(3, 3)), a.data()));
    EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(1, 1)), value));
    EXPECT_TRUE(w->writeConstantFace(1, FaceInfo(Res(2, 2)), value));
    EXPECT_TRUE(w->writeFace(1, FaceInfo(Res(4, 2)), b.data()));
    EXPECT_TRUE(w->writeFace(2, FaceInfo(Res(3, 3)), a.data()));
    EXPECT_TRUE(w->writeFace(2, FaceInfo(Res(4, 2)), b.data()));
    ASSERT_TRUE(w->close(error)) << error;
    w->release();

    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    ASSERT_TRUE(tex) << error;
    EXPECT_TRUE(tex->getFaceInfo(0).isConstant());
    // The resolution must come from the second write as well, 2x2 rather than 8x8.
    EXPECT_EQ(tex->getFaceInfo(0).res, Res(1, 1));
    EXPECT_EQ(readData(tex, 0, Res(0, 0), 4), std::vector<uint8_t>(value, value + 4));
    for (int f : {1, 2}) {
        EXPECT_FALSE(tex->getFaceInfo(f).isConstant()) << f;
        EXPECT_EQ(tex->getFaceInfo(f).res, Res(4, 2)) << f;
        EXPECT_EQ(readData(tex, f, Res(4, 2), 4), b) << f;
    }
    // No face reaches a reduced level any more.
    EXPECT_FALSE(tex->hasMipMaps());
}
