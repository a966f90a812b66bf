// Writer round trip: arbitrary face infos, face data and metadata are written, then read back
// and compared with what was written. Bad arguments must fail cleanly and leave no file.
#include <Ptexture.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"
#include "writer_dump.h"

using namespace Ptex;

namespace {

// Input bytes choose a texture header and up to 24 writer calls, while the test keeps its own
// model of the result: one Expected per face and one Meta per distinct key. Each face write must
// succeed exactly when its arguments are valid. After the first failed one, later face writes and
// the close must fail too. Otherwise the file is opened again, faces and metadata are compared
// with the model, and a copy made by rewriteTexture must match it byte for byte. Any mismatch ends
// in fail, which aborts.
struct Expected {
    bool written = false;
    bool constant = true;
    FaceInfo info;
    std::vector<uint8_t> data;  // full-res texels, or one pixel
};

// The value is kept as raw bytes whatever the type; for a string it includes the terminating zero.
struct Meta {
    std::string key;
    MetaDataType type;
    std::vector<uint8_t> value;
};

// Aborts so that the fuzzer keeps the input. Face -1 stands for a mismatch that belongs to no
// single face.
[[noreturn]] void fail(const char* what, int face) {
    std::fprintf(stderr, "round trip mismatch: %s (face %d)\n", what, face);
    std::abort();
}

// One path serves every input of the process, so each run first unlinks what an earlier one may
// have left.
const std::string& outputPath() {
    static const std::string path = vez::test::tempPath("ptex_writer_fuzz.ptx");
    return path;
}

std::vector<uint8_t> makeTexels(FuzzedDataProvider& in, size_t size, int pixelsize) {
    std::vector<uint8_t> out(size);
    std::vector<uint8_t> palette = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(1, 64));
    // ConsumeBytes returns fewer bytes once the input runs out; an empty palette would make the
    // modulo below divide by zero.
    if (palette.empty()) palette.push_back(0);
    // Runs of repeated pixels give constant tiles and uniform faces.
    const size_t run = size_t(1) << in.ConsumeIntegralInRange(0, 12);
    for (size_t i = 0; i < size; i++) {
        // Despite its name this is the number of the run, not of the pixel. With 3-byte pixels and
        // runs of 4, byte 13 is in pixel 4, so in run 1, and takes palette entry 1 * 3 + 1 = 4,
        // modulo the palette size.
        size_t pixel = i / size_t(pixelsize) / run;
        out[i] = palette[(pixel * size_t(pixelsize) + i % size_t(pixelsize)) % palette.size()];
    }
    return out;
}

// Compares each byte with the same byte of the first pixel. A face of a single pixel has nothing
// to compare and counts as uniform.
bool isUniform(const std::vector<uint8_t>& data, int pixelsize) {
    for (size_t i = size_t(pixelsize); i < data.size(); i++) {
        if (data[i] != data[i % size_t(pixelsize)]) return false;
    }
    return true;
}

// The record the file must hold for a face written with `given`, field by field as the format
// describes the stored face info (not as the writer computes it): res as given; for each edge
// the mesh has (a triangle has three) its neighbour and the two bits of its neighbour's edge,
// and for the rest no neighbour and clear bits; flags "constant" when the face is stored as one
// value and, on quads only, the caller's "subface"; no other flag (the neighbourhood flag is
// the file's own, checked by checkNeighbourhoodFlag).
FaceInfo expectedInfo(const FaceInfo& given, MeshType mt, bool constant) {
    FaceInfo want;  // res (0,0), no neighbours, adjedges 0, no flags
    want.res = given.res;
    const int edges = mt == mt_quad ? 4 : 3;
    for (int e = 0; e < edges; e++) {
        want.adjfaces[e] = given.adjfaces[e];
        // Edge e owns bits 2e and 2e + 1: edge 2 has mask 0x30. A triangle therefore keeps the low
        // six bits and loses the top two.
        want.adjedges = uint8_t(want.adjedges | (given.adjedges & (3 << (2 * e))));
    }
    if (constant) want.flags = uint8_t(want.flags | FaceInfo::flag_constant);
    if (mt == mt_quad && given.isSubface())
        want.flags = uint8_t(want.flags | FaceInfo::flag_subface);
    return want;
}

// A face never written: constant (black), res (0,0), no neighbours.
FaceInfo unwrittenInfo() {
    FaceInfo want;
    want.flags = FaceInfo::flag_constant;
    return want;
}

void checkInfo(const FaceInfo& want, const FaceInfo& got, int face) {
    if (got.res.ulog2 != want.res.ulog2 || got.res.vlog2 != want.res.vlog2) fail("face res", face);
    // All four slots are compared even for triangles, where the fourth must come back without a
    // neighbour.
    for (int e = 0; e < 4; e++) {
        if (got.adjfaces[e] != want.adjfaces[e]) fail("face neighbours", face);
    }
    if (got.adjedges != want.adjedges) fail("face neighbour edges", face);
    // expectedInfo never sets the neighbourhood bit, so it is masked out here and left to
    // checkNeighbourhoodFlag.
    if ((got.flags & ~FaceInfo::flag_nbconstant) != want.flags) fail("face flags", face);
}

// The neighbourhood flag marks constant faces only; a constant face without neighbours has it
// exactly when both border modes clamp (nothing around it differs from it).
void checkNeighbourhoodFlag(const FaceInfo& got, MeshType mt, bool bordersClamp, int face) {
    if (got.isNeighborhoodConstant() && !got.isConstant()) {
        fail("neighbourhood flag on a face that is not constant", face);
    }
    bool alone = true;
    for (int e = 0; e < (mt == mt_quad ? 4 : 3); e++) alone &= got.adjfaces[e] == -1;
    // A constant face that has neighbours is not judged here, since the answer would depend on
    // their data too.
    if (got.isConstant() && alone && got.isNeighborhoodConstant() != bordersClamp) {
        fail("neighbourhood flag of a constant face without neighbours", face);
    }
}

template <class T>
void writeArray(PtexWriter* w, const Meta& m) {
    // The writer takes a count of elements, not bytes: 16 bytes of double are passed as 2.
    w->writeMeta(m.key.c_str(), reinterpret_cast<const T*>(m.value.data()),
                 int(m.value.size() / sizeof(T)));
}

template <class T>
void checkArray(PtexMetaData* meta, const Meta& m) {
    const T* value = nullptr;
    int count = 0;
    meta->getValue(m.key.c_str(), value, count);
    // The size is compared first, so memcmp stays within both arrays. Stored values have at least
    // one element, so a count of 0 fails here.
    if (size_t(count) * sizeof(T) != m.value.size() ||
        (count && std::memcmp(value, m.value.data(), m.value.size()) != 0)) {
        fail("metadata value", -1);
    }
}

void checkMeta(PtexTexture* tex, const std::vector<Meta>& metas) {
    PtexMetaData* meta = tex->getMetaData();
    // The exact count catches keys that were added or kept twice, which the lookups below would
    // not notice.
    if (!meta || meta->numKeys() != int(metas.size())) fail("metadata count", -1);
    for (const Meta& m : metas) {
        int index;
        MetaDataType type;
        if (!meta->findKey(m.key.c_str(), index, type) || type != m.type) fail("metadata key", -1);
        switch (m.type) {
            case mdt_string: {
                const char* s = nullptr;
                meta->getValue(m.key.c_str(), s);
                // The stored value ends in a zero byte, so a string that goes on longer than
                // written fails as well.
                if (!s || std::memcmp(s, m.value.data(), m.value.size()) != 0) {
                    fail("metadata string", -1);
                }
                break;
            }
            case mdt_int8:
                checkArray<int8_t>(meta, m);
                break;
            case mdt_int16:
                checkArray<int16_t>(meta, m);
                break;
            case mdt_int32:
                checkArray<int32_t>(meta, m);
                break;
            case mdt_float:
                checkArray<float>(meta, m);
                break;
            case mdt_double:
                checkArray<double>(meta, m);
                break;
        }
    }
    meta->release();
}

void addMeta(FuzzedDataProvider& in, PtexWriter* w, std::vector<Meta>& metas) {
    Meta m;
    m.key = in.ConsumeRandomLengthString(40);
    // The key is passed on as a C string, so the model cuts it at the first zero byte as well:
    // "ab\0c" becomes "ab".
    m.key = m.key.substr(0, std::strlen(m.key.c_str()));
    m.type = MetaDataType(in.ConsumeIntegralInRange(0, 5));
    // Bytes per element, indexed by the metadata type, so the order must follow the enum.
    static const int sizes[] = {1, 1, 2, 4, 4, 8};
    const int count =
        in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 8) : in.ConsumeIntegralInRange(1, 400);
    if (m.type == mdt_string) {
        // One letter repeated, four per count: a count of 27 gives 108 times 'b'.
        std::string s(size_t(count) * 4, 'a' + char(count % 26));
        m.value.assign(s.begin(), s.end());
        m.value.push_back(0);
        w->writeMeta(m.key.c_str(), s.c_str());
    } else {
        m.value = in.ConsumeBytes<uint8_t>(size_t(count * sizes[m.type]));
        // Fills up what a short input could not supply, so that the value has the full size that
        // writeArray passes on.
        m.value.resize(size_t(count * sizes[m.type]), 0x5a);
        switch (m.type) {
            case mdt_int8:
                writeArray<int8_t>(w, m);
                break;
            case mdt_int16:
                writeArray<int16_t>(w, m);
                break;
            case mdt_int32:
                writeArray<int32_t>(w, m);
                break;
            case mdt_float:
                writeArray<float>(w, m);
                break;
            default:
                writeArray<double>(w, m);
                break;
        }
    }
    // Writing a key again replaces its value and type, so the model keeps one entry per key,
    // holding the latest.
    for (Meta& old : metas) {
        if (old.key == m.key) {
            old = m;
            return;
        }
    }
    metas.push_back(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider in(bytes, size);
    const MeshType mt = in.ConsumeBool() ? mt_quad : mt_triangle;
    const DataType dt = DataType(in.ConsumeIntegralInRange(0, 3));
    const int nchannels = in.ConsumeIntegralInRange(1, 6);
    const int alphachan = in.ConsumeIntegralInRange(-1, nchannels - 1);
    const int nfaces = in.ConsumeIntegralInRange(1, 12);
    const bool mipmaps = in.ConsumeBool();
    // From 1 byte (one 8-bit channel) to 24 (six floats).
    const int pixelsize = DataSize(dt) * nchannels;
    const std::string& path = outputPath();
    ::unlink(path.c_str());

    String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), mt, dt, nchannels, alphachan, nfaces, error, mipmaps);
    if (!w) fail(error.c_str(), -1);
    const BorderMode ub = BorderMode(in.ConsumeIntegralInRange(0, 2));
    const BorderMode vb = BorderMode(in.ConsumeIntegralInRange(0, 2));
    const EdgeFilterMode efm = EdgeFilterMode(in.ConsumeIntegralInRange(0, 1));
    w->setBorderModes(ub, vb);
    w->setEdgeFilterMode(efm);

    std::vector<Expected> faces(static_cast<size_t>(nfaces));
    std::vector<Meta> metas;
    // Set by the first face write that fails, and never cleared: from then on the writer must
    // refuse every face and the close.
    bool badCall = false;
    const int ncalls = in.ConsumeIntegralInRange(0, 24);
    for (int call = 0; call < ncalls && in.remaining_bytes() > 0; call++) {
        // Kinds 0 and 1 write a constant face, 2 to 8 a full one, 7 with padded rows and 8 with a
        // face id out of range; 9 writes metadata.
        const int kind = in.ConsumeIntegralInRange(0, 9);
        if (kind == 9) {
            addMeta(in, w, metas);
            continue;
        }
        // Mostly valid face ids; now and then one outside.
        int faceid = in.ConsumeIntegralInRange(0, nfaces - 1);
        // With 5 faces, id 0 turns into -1 or 5, the nearest ids outside the range.
        if (kind == 8) faceid = in.ConsumeBool() ? -1 - faceid : nfaces + faceid;
        const bool big = in.ConsumeIntegralInRange(0, 15) == 0;
        int ul = in.ConsumeIntegralInRange(0, big ? 9 : 5);
        int vl = in.ConsumeIntegralInRange(0, big ? 9 : 5);
        // Triangle faces need equal sides. One draw in eight keeps the independent sizes, so that
        // the refusal is tried too.
        if (mt == mt_triangle && in.ConsumeIntegralInRange(0, 7) != 0) vl = ul;
        // Big faces (to be tiled) stay under 512 KiB.
        while (int64_t(pixelsize) << (ul + vl) > (int64_t(1) << 19)) ul > vl ? ul-- : vl--;
        FaceInfo info{Res(int8_t(ul), int8_t(vl))};
        info.adjedges = in.ConsumeIntegral<uint8_t>();
        // Arbitrary bits go in on purpose; expectedInfo says which of them may come back.
        info.flags = in.ConsumeIntegral<uint8_t>();
        // Neighbour ids are mostly valid; any int now and then.
        const bool anyNeighbor = in.ConsumeIntegralInRange(0, 7) == 0;
        for (int e = 0; e < 4; e++) {
            info.adjfaces[e] = anyNeighbor ? in.ConsumeIntegral<int32_t>()
                                           : in.ConsumeIntegralInRange(-1, nfaces - 1);
        }
        // Judged on the final sizes, because the shrinking loop can make a triangle's sides
        // unequal: 4-byte pixels at 9, 9 end at 9, 8. A triangle's fourth neighbour is not
        // checked, as it has no such edge.
        bool valid = faceid >= 0 && faceid < nfaces && (mt == mt_quad || ul == vl);
        for (int e = 0; e < (mt == mt_quad ? 4 : 3); e++) {
            valid &= info.adjfaces[e] >= -1 && info.adjfaces[e] < nfaces;
        }

        bool ok;
        std::vector<uint8_t> data;
        if (kind < 2) {
            data = in.ConsumeBytes<uint8_t>(size_t(pixelsize));
            data.resize(size_t(pixelsize), 0);
            ok = w->writeConstantFace(faceid, info, data.data());
        } else {
            data = makeTexels(in, size_t(info.res.size()) * size_t(pixelsize), pixelsize);
            const int rowlen = info.res.u() * pixelsize;
            const int pad = kind == 7 ? in.ConsumeIntegralInRange(1, 9) : 0;
            const int stride = rowlen + pad;
            // Padding holds 0xcd, so a writer that took it for texels would fail the later
            // comparison.
            std::vector<uint8_t> rows(size_t(stride) * size_t(info.res.v()), 0xcd);
            for (int v = 0; v < info.res.v(); v++) {
                std::memcpy(&rows[size_t(v) * size_t(stride)], &data[size_t(v) * size_t(rowlen)],
                            size_t(rowlen));
            }
            // Stride 0 stands for rows packed without gaps.
            ok = w->writeFace(faceid, info, rows.data(), pad ? stride : 0);
            // A uniform face is expected to be stored as constant, so the model keeps just one
            // pixel. The size of data then decides e.constant below.
            if (isUniform(data, pixelsize)) data.resize(size_t(pixelsize));
        }
        if (badCall) {
            if (ok) fail("write accepted after an error", faceid);
            continue;
        }
        if (ok != valid) fail("write result", faceid);
        if (!ok) {
            badCall = true;
            continue;
        }
        // A face written twice is overwritten here, so the last write is the one expected in the
        // file.
        Expected& e = faces[size_t(faceid)];
        e.written = true;
        e.constant = data.size() == size_t(pixelsize);
        e.info = expectedInfo(info, mt, e.constant);
        e.data = data;
    }

    const bool closed = w->close(error);
    w->release();
    if (badCall) {
        // Closing after an error must report failure and leave nothing on disk.
        if (closed || ::access(path.c_str(), F_OK) == 0) fail("close after a bad call", -1);
        return 0;
    }
    if (!closed) fail(error.c_str(), -1);
    bool anything = !metas.empty();
    for (const Expected& e : faces) anything |= e.written;
    // With neither a face nor metadata written, a successful close must not create a file.
    if (!anything) {
        if (::access(path.c_str(), F_OK) == 0) fail("file written without data", -1);
        return 0;
    }

    PtexTexture* tex = PtexTexture::open(path.c_str(), error);
    if (!tex) fail(error.c_str(), -1);
    if (tex->meshType() != mt || tex->dataType() != dt || tex->numChannels() != nchannels ||
        tex->alphaChannel() != alphachan || tex->numFaces() != nfaces || tex->uBorderMode() != ub ||
        tex->vBorderMode() != vb || tex->edgeFilterMode() != efm) {
        fail("header", -1);
    }
    std::vector<uint8_t> buf;
    for (int f = 0; f < nfaces; f++) {
        Expected& e = faces[size_t(f)];
        if (!e.written) {
            // A face that was never written must read as one pixel of zero bytes.
            e.data.assign(size_t(pixelsize), 0);
            e.info = unwrittenInfo();
        }
        const FaceInfo& got = tex->getFaceInfo(f);
        checkInfo(e.info, got, f);
        checkNeighbourhoodFlag(got, mt, ub == m_clamp && vb == m_clamp, f);
        // Constant faces are compared as a single pixel, though their info still carries the full
        // resolution given to the writer.
        const Res res = e.constant ? Res(0, 0) : e.info.res;
        buf.assign(size_t(res.size()) * size_t(pixelsize), 0);
        tex->getData(f, buf.data(), 0, res);
        if (buf != e.data) fail("face data", f);
        // Every stored or built reduction reads without a fault.
        for (int k = 1; !e.constant && (res.ulog2 >= k || res.vlog2 >= k); k++) {
            // The shorter side stops at 0 while the longer goes on: 5, 2 is read at 4, 1, then 3,
            // 0, 2, 0, 1, 0 and 0, 0.
            Res r(int8_t(std::max(res.ulog2 - k, 0)), int8_t(std::max(res.vlog2 - k, 0)));
            buf.assign(size_t(r.size()) * size_t(pixelsize), 0);
            tex->getData(f, buf.data(), 0, r);
        }
    }
    checkMeta(tex, metas);

    // Written again from what the reader shows, the file comes out the same.
    const std::string again = path + ".again";
    std::string rewriteError;
    if (!vez::test::rewriteTexture(tex, again, rewriteError)) fail(rewriteError.c_str(), -1);
    tex->release();
    // Comparing whole files also covers bytes that the checks above never look at, such as the
    // stored reductions.
    if (vez::test::readFileBytes(path) != vez::test::readFileBytes(again))
        fail("rewritten file differs", -1);
    ::unlink(again.c_str());
    ::unlink(path.c_str());
    return 0;
}
