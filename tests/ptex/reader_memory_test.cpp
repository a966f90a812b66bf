// What a texture holds, against what its file stores: faces whose stored data is one constant
// pixel cost that pixel whatever resolution they claim, at open, at first touch and when
// every resolution is read; reading every face of a file costs the texels plus a few words.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string.h>

#include <string>
#include <vector>

#include "format/PtexIO.h"
#include "read/PtexReader.h"

using namespace Ptex;

namespace {

void append(std::vector<uint8_t>& out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& data) {
    uLongf n = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, data.data(), uLong(data.size()), 9), Z_OK);
    out.resize(n);
    return out;
}

// A one-level quad file of nfaces faces claiming res, each face's level-0 block a constant
// pixel (flagConstant: the faces are flagged constant instead and have no block).
std::vector<uint8_t> constantFacesFile(uint32_t nfaces, Res res, bool flagConstant) {
    const int psize = 3;
    std::vector<uint8_t> infos, consts, fdhs, blocks;
    for (uint32_t f = 0; f < nfaces; f++) {
        FaceInfo fi(res);
        fi.adjfaces[1] = f + 1 < nfaces ? int(f + 1) : -1;
        fi.adjfaces[3] = f > 0 ? int(f - 1) : -1;
        fi.setadjedges(0, 3, 0, 1);
        if (flagConstant) fi.flags = FaceInfo::flag_constant;
        append(infos, &fi, sizeof(fi));
        const uint8_t pixel[psize] = {uint8_t(f), uint8_t(f >> 8), uint8_t(f >> 16)};
        append(consts, pixel, psize);
        const FaceDataHeader fdh(flagConstant ? 0 : psize, enc_constant);
        append(fdhs, &fdh, sizeof(fdh));
        if (!flagConstant) append(blocks, pixel, psize);
    }
    const std::vector<uint8_t> zinfo = deflated(infos), zconst = deflated(consts),
                               zfdh = deflated(fdhs);
    LevelInfo li;
    li.levelheadersize = uint32_t(zfdh.size());
    li.leveldatasize = zfdh.size() + blocks.size();
    li.nfaces = nfaces;
    Header h;
    memset(&h, 0, sizeof(h));
    h.magic = Magic;
    h.version = 1;
    h.meshtype = mt_quad;
    h.datatype = dt_uint8;
    h.alphachan = -1;
    h.nchannels = psize;
    h.nlevels = 1;
    h.nfaces = nfaces;
    h.extheadersize = ExtHeaderSize;
    h.faceinfosize = uint32_t(zinfo.size());
    h.constdatasize = uint32_t(zconst.size());
    h.levelinfosize = LevelInfoSize;
    h.minorversion = 4;
    h.leveldatasize = li.leveldatasize;
    ExtHeader ext;
    memset(&ext, 0, sizeof(ext));
    std::vector<uint8_t> file;
    append(file, &h, sizeof(h));
    append(file, &ext, sizeof(ext));
    append(file, zinfo.data(), zinfo.size());
    append(file, zconst.data(), zconst.size());
    append(file, &li, sizeof(li));
    append(file, zfdh.data(), zfdh.size());
    append(file, blocks.data(), blocks.size());
    return file;
}

// The face infos, constant pixels and level headers as stored, inflated.
size_t storedBytes(uint32_t nfaces) {
    return size_t(nfaces) * (sizeof(FaceInfo) + 3 + 4 + 3);
}

size_t held(PtexReader* t) {
    return t->baseBytes() + t->loadedBytes();
}

TEST(ReaderMemory, ConstantBlocksCostTheirPixelWhateverResolutionTheyClaim) {
    const uint32_t n = 20000;
    const std::vector<uint8_t> file = constantFacesFile(n, Res(14, 14), false);
    Ptex::String error;
    PtexPtr<PtexReader> t(PtexReader::openBuffer(file.data(), file.size(), "claims.ptx", error));
    ASSERT_TRUE(t) << error;
    EXPECT_LT(held(t), 2 * storedBytes(n)) << "at open";

    // One box-filter lookup per face, at a resolution between the face's and a texel.
    PtexPtr<PtexFilter> box(PtexFilter::getFilter(t, PtexFilter::Options(PtexFilter::f_box)));
    for (uint32_t f = 0; f < n; f++) {
        float rgb[3];
        box->eval(rgb, 0, 3, int(f), 0.5f, 0.5f, 0.01f, 0, 0, 0.003f);
        ASSERT_NEAR(rgb[0], float(f & 0xff) / 255.0f, 1e-6f) << f;
    }
    EXPECT_LT(held(t), 4 * storedBytes(n)) << "after one lookup per face";

    // Every square and anisotropic resolution of the first faces.
    uint8_t pixel[3];
    for (uint32_t f = 0; f < 200; f++)
        for (int u = 14; u >= 0; u--)
            for (int v = 14; v >= 0; v--) {
                PtexFaceData* d = t->getData(int(f), Res(int8_t(u), int8_t(v)));
                ASSERT_TRUE(d->isConstant());
                d->getPixel(0, 0, pixel);
                ASSERT_EQ(pixel[0], uint8_t(f));
                d->release();
            }
    EXPECT_LT(held(t), 4 * storedBytes(n)) << "after every resolution";
}

TEST(ReaderMemory, OpenHoldsFaceInfosAndConstantPixelsOnly) {
    const uint32_t n = 100000;
    const std::vector<uint8_t> file = constantFacesFile(n, Res(15, 15), true);
    Ptex::String error;
    PtexPtr<PtexReader> t(PtexReader::openBuffer(file.data(), file.size(), "const.ptx", error));
    ASSERT_TRUE(t) << error;
    EXPECT_LE(held(t) / n, sizeof(FaceInfo) + 3 + 1) << "bytes per face after open";
    float rgb[3];
    PtexPtr<PtexFilter> box(PtexFilter::getFilter(t, PtexFilter::Options(PtexFilter::f_box)));
    for (uint32_t f = 0; f < n; f += 97)
        box->eval(rgb, 0, 3, int(f), 0.3f, 0.6f, 0.01f, 0, 0, 0.01f);
    EXPECT_EQ(t->loadedBytes(), 0u) << "constant faces load nothing";
}

}  // namespace
