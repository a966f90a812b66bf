// Reduced resolutions of files changed by edit sessions: every face, edited or not, reads as the
// reduction of its own texels, whatever the edits did to the other faces.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

using namespace Ptex;

namespace {

// The files here are uint8 without alpha: every stored level is a plain box reduction.
const int kChannels = 2;

struct Image {
    Res res;
    int nchan = 0;
    std::vector<uint8_t> px;  // v-major, nchan bytes a texel
    uint8_t at(int u, int v, int c) const {
        return px[(size_t(v) * size_t(res.u()) + size_t(u)) * size_t(nchan) + size_t(c)];
    }
    // This image's first texel over r.
    Image filled(Res r) const {
        Image out{r, nchan, {}};
        for (int i = 0; i < r.size(); i++)
            out.px.insert(out.px.end(), px.begin(), px.begin() + nchan);
        return out;
    }
};

// The operators of the format: box (du = dv = 1) for stored levels, halvings (one of them 1)
// for what the reader builds.
Image reduce(const Image& s, int du, int dv) {
    Image out;
    out.res = Res(int8_t(s.res.ulog2 - du), int8_t(s.res.vlog2 - dv));
    out.nchan = s.nchan;
    for (int v = 0; v < out.res.v(); v++)
        for (int u = 0; u < out.res.u(); u++)
            for (int c = 0; c < s.nchan; c++) {
                int sum = 0;
                for (int j = 0; j <= dv; j++)
                    for (int i = 0; i <= du; i++) sum += s.at((u << du) + i, (v << dv) + j, c);
                out.px.push_back(uint8_t(sum >> (du + dv)));
            }
    return out;
}

// D(face, r) from the face's full-resolution texels: stored levels (box reductions of box
// reductions) exist for a face no edit touched in a file with mipmaps, down to 4 texels on
// the shorter side; any other resolution halves one axis of the next larger one.
Image expectedAt(const Image& full, Res r, bool storedLevels) {
    const int du = full.res.ulog2 - r.ulog2, dv = full.res.vlog2 - r.vlog2;
    if (du == 0 && dv == 0) return full;
    if (du == dv && storedLevels && std::min(full.res.ulog2, full.res.vlog2) - du >= 2) {
        Image x = full;
        for (int k = 0; k < du; k++) x = reduce(x, 1, 1);
        return x;
    }
    const bool halveu = du == dv ? (r.ulog2 & 1) != 0 : du > dv;
    const Res src = halveu ? Res(int8_t(r.ulog2 + 1), r.vlog2) : Res(r.ulog2, int8_t(r.vlog2 + 1));
    return reduce(expectedAt(full, src, storedLevels), halveu ? 1 : 0, halveu ? 0 : 1);
}

Image readFace(PtexTexture* tex, int f, Res r) {
    Image img;
    img.res = r;
    img.nchan = tex->numChannels();
    img.px.resize(size_t(r.size()) * size_t(img.nchan));
    tex->getData(f, img.px.data(), 0, r);
    return img;
}

// Every face at every resolution from its own down to one texel on an axis, against the
// reductions of the texels it reads at its own resolution. One line per wrong resolution.
std::string reductionMismatches(PtexTexture* tex) {
    std::ostringstream out;
    for (int f = 0; f < tex->numFaces(); f++) {
        const FaceInfo& fi = tex->getFaceInfo(f);
        const Image full = readFace(tex, f, fi.res);
        const bool stored = tex->hasMipMaps() && !fi.hasEdits();
        for (int ul = fi.res.ulog2; ul >= 0; ul--)
            for (int vl = fi.res.vlog2; vl >= 0; vl--) {
                if (ul == 0 && vl == 0) continue;  // the constant value, not a reduction
                const Res r(static_cast<int8_t>(ul), static_cast<int8_t>(vl));
                const Image want = fi.isConstant() ? readFace(tex, f, Res(0, 0)).filled(r)
                                                   : expectedAt(full, r, stored);
                const Image got = readFace(tex, f, r);
                if (got.px != want.px)
                    out << "face " << f << " at " << r.u() << "x" << r.v() << ": first texel "
                        << int(got.px[0]) << " want " << int(want.px[0]) << "\n";
            }
    }
    return out.str();
}

// A face as the test writes it: full-resolution texels, or one pixel when constant.
struct Face {
    Res res;
    bool constant = false;
    std::vector<uint8_t> px;
};

Face texels(std::mt19937& rng, Res res) {
    Face f;
    f.res = res;
    f.px.resize(size_t(res.size()) * kChannels);
    for (uint8_t& b : f.px) b = uint8_t(rng());
    return f;
}

Face constant(uint8_t a, uint8_t b) {
    Face f;
    f.res = Res(3, 3);
    f.constant = true;
    f.px = {a, b};
    return f;
}

bool put(PtexWriter* w, int id, const Face& f) {
    const FaceInfo info(f.res);
    return f.constant ? w->writeConstantFace(id, info, f.px.data())
                      : w->writeFace(id, info, f.px.data());
}

// Full-resolution texels as written: edits must not disturb what the reductions start from.
std::string fullResMismatches(PtexTexture* tex, const std::vector<Face>& faces) {
    std::ostringstream out;
    for (size_t f = 0; f < faces.size(); f++) {
        const FaceInfo& fi = tex->getFaceInfo(int(f));
        if (!(fi.res == faces[f].res) || fi.isConstant() != faces[f].constant) {
            out << "face " << f << " info\n";
            continue;
        }
        const Image got = readFace(tex, int(f), faces[f].constant ? Res(0, 0) : fi.res);
        if (got.px != faces[f].px) out << "face " << f << " texels\n";
    }
    return out.str();
}

struct Session {
    bool incremental;
    std::vector<std::pair<int, Face>> faces;
};

struct Case {
    const char* name;
    std::vector<Face> base;
    std::vector<Session> sessions;
};

std::vector<Case> cases() {
    std::mt19937 rng(27);
    std::vector<Case> out;
    // Four 8x8 faces; one session shrinks face 1, makes face 2 constant and replaces face 3
    // (the order it changes moves edited faces only).
    {
        Case c{"four 8x8 faces", {}, {}};
        for (int f = 0; f < 4; f++) c.base.push_back(texels(rng, Res(3, 3)));
        c.sessions.push_back(Session{
            true,
            {{1, texels(rng, Res(2, 2))}, {2, constant(40, 90)}, {3, texels(rng, Res(3, 3))}}});
        out.push_back(c);
    }
    // Faces of several sizes and aspects (five levels). Session 1 moves every untouched face
    // in the order; session 2 edits face 3 again (its record before that edit is session 1's,
    // not the stored one) and grows face 0.
    {
        Case c{"mixed sizes, two sessions", {}, {}};
        for (Res r : {Res(3, 3), Res(4, 4), Res(5, 3), Res(2, 2), Res(4, 5), Res(6, 6), Res(3, 4)})
            c.base.push_back(texels(rng, r));
        c.sessions.push_back(Session{
            true,
            {{1, texels(rng, Res(2, 2))}, {3, texels(rng, Res(6, 5))}, {5, constant(7, 250)}}});
        c.sessions.push_back(
            Session{true, {{3, texels(rng, Res(3, 3))}, {0, texels(rng, Res(4, 4))}}});
        out.push_back(c);
    }
    // The same edits as one full session: the file is rewritten without edit blocks.
    {
        Case c = out.back();
        c.name = "mixed sizes, full session";
        c.sessions = {Session{
            false,
            {{1, texels(rng, Res(2, 2))}, {3, texels(rng, Res(6, 5))}, {5, constant(7, 250)}}}};
        out.push_back(c);
    }
    return out;
}

void writeBase(const std::string& path, const std::vector<Face>& faces) {
    String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), mt_quad, dt_uint8, kChannels, -1, int(faces.size()), error);
    ASSERT_NE(w, nullptr) << error;
    for (size_t f = 0; f < faces.size(); f++) EXPECT_TRUE(put(w, int(f), faces[f]));
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
}

void runSession(const std::string& path, int nfaces, const Session& s) {
    String error;
    PtexWriter* w = PtexWriter::edit(path.c_str(), s.incremental, mt_quad, dt_uint8, kChannels, -1,
                                     nfaces, error);
    ASSERT_NE(w, nullptr) << error;
    for (const auto& e : s.faces) EXPECT_TRUE(put(w, e.first, e.second));
    w->writeMeta("painter", "session");
    EXPECT_TRUE(w->close(error)) << error;
    w->release();
}

void expectOwnReductions(const std::string& path, const std::vector<Face>& faces,
                         const std::string& when) {
    String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    ASSERT_TRUE(tex) << when << ": " << error;
    EXPECT_EQ(fullResMismatches(tex, faces), "") << when;
    EXPECT_EQ(reductionMismatches(tex), "") << when;
}

}  // namespace

TEST(ReaderEdits, EveryFaceReducesItsOwnTexelsAfterEditSessions) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        vez::test::ScratchFile file("reader_edits.ptx");
        writeBase(file.path(), c.base);
        std::vector<Face> faces = c.base;
        expectOwnReductions(file.path(), faces, "before any edit");
        for (size_t s = 0; s < c.sessions.size(); s++) {
            runSession(file.path(), int(faces.size()), c.sessions[s]);
            for (const auto& e : c.sessions[s].faces) faces[size_t(e.first)] = e.second;
            expectOwnReductions(file.path(), faces, "after session " + std::to_string(s + 1));
        }
        String error;
        ASSERT_TRUE(PtexWriter::applyEdits(file.path().c_str(), error)) << error;
        expectOwnReductions(file.path(), faces, "after applyEdits");
        PtexPtr<PtexTexture> tex(PtexTexture::open(file.path().c_str(), error));
        ASSERT_TRUE(tex) << error;
        EXPECT_FALSE(tex->hasEdits());
    }
}

// A file written and edited by the public library: face 3, which no edit touched, keeps its
// stored 4x4 level although face 2's edit made it constant.
TEST(ReaderEdits, PublicLibraryEditedFileReadsItsStoredLevels) {
    String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(VEZ_TEST_DATA "/ptex/ptxinfo/edited.ptx", error));
    ASSERT_TRUE(tex) << error;
    ASSERT_TRUE(tex->hasEdits());
    EXPECT_TRUE(tex->getFaceInfo(2).isConstant() && tex->getFaceInfo(2).hasEdits());
    EXPECT_FALSE(tex->getFaceInfo(3).hasEdits());
    EXPECT_EQ(reductionMismatches(tex), "");
    // The first texels of face 3 at 4x4 as the public reader returns them.
    std::vector<uint8_t> px(4 * 4 * 3);
    tex->getData(3, px.data(), 0, Res(2, 2));
    const std::vector<uint8_t> first(px.begin(), px.begin() + 6);
    const std::vector<uint8_t> want = {116, 123, 130, 158, 165, 172};
    EXPECT_EQ(first, want);
}
