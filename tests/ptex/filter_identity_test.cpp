// The filters give the same bits as the build the dump was written with (commit 2f9f051): every
// query of every fixture's list and generated footprints on each file, with and without
// premultiply. A texture of another kind (a forwarding wrapper) gets the same bits as our reader
// and has every face data object it hands out released. Rewrite the dump only when a change of
// answers is intended:
//   ptex_filter_identity_dump tests/data out && gzip -9 -n -c out >
//   tests/data/ptex/filters/identity.dump.gz

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <Ptexture.h>

#include <atomic>
#include <memory>

#include "filter_identity.h"
#include "fixture_io.h"
#include "forwarding_texture.h"

namespace {

// Fills out with one entry per "key: payload" line; a repeated key keeps the last payload. Lines
// have to fit in 4095 characters, because gzgets would return a longer one in pieces and the rest
// would be parsed as a line of its own.
bool readDump(const std::string& path, std::map<std::string, std::string>& out) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return false;
    char buf[4096];
    while (gzgets(in, buf, sizeof buf)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The first ": " ends the key, so keys must not contain that pair of characters.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        out[line.substr(0, colon)] = line.substr(colon + 2);
    }
    gzclose(in);
    return true;
}

// The hex slots with their float values beside them.
std::string withValues(const std::string& payload) {
    std::istringstream s(payload);
    std::string hex, out;
    while (s >> hex) {
        uint32_t bits = uint32_t(std::stoul(hex, nullptr, 16));
        float f;
        std::memcpy(&f, &bits, 4);
        char buf[48];
        // Nine significant digits are enough to tell any two different finite floats apart. The
        // slot 3f800000 is shown as 3f800000(1).
        std::snprintf(buf, sizeof buf, "%s(%.9g) ", hex.c_str(), double(f));
        out += buf;
    }
    return out;
}

TEST(FilterIdentity, SameBitsAsTheDump) {
    std::map<std::string, std::string> expected;
    ASSERT_TRUE(readDump(std::string(VEZ_TEST_DATA) + "/ptex/filters/identity.dump.gz", expected));
    std::vector<vez::test::identity::Line> actual;
    std::string err;
    ASSERT_TRUE(vez::test::identity::evaluate(VEZ_TEST_DATA, actual, err)) << err;
    // Each file contributes its listed and generated queries; a short run would compare little.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(actual.size(), expected.size());
    int reported = 0;
    for (const vez::test::identity::Line& l : actual) {
        auto it = expected.find(l.key);
        if (it == expected.end()) {
            ADD_FAILURE() << l.key << ": not in the dump";
        } else if (it->second != l.payload && reported < 20) {
            ADD_FAILURE() << l.key << "\n  dump: " << withValues(it->second)
                          << "\n  now:  " << withValues(l.payload);
        } else if (it->second == l.payload) {
            continue;
        }
        if (++reported == 20) ADD_FAILURE() << "further differences not shown";
    }
    EXPECT_EQ(reported, 0);
}

// Goes up when a wrapper is built and down when it is released, so it must be back at zero once
// the filters of a run are gone.
std::atomic<int> gLiveFaceData{0};

// Face data of the wrapped texture, counted until released.
class CountedFaceData : public PtexFaceData {
public:
    explicit CountedFaceData(PtexFaceData* d) : d_(d) { gLiveFaceData++; }
    void release() override {
        gLiveFaceData--;
        d_->release();
        delete this;
    }
    bool isConstant() override { return d_->isConstant(); }
    Ptex::Res res() override { return d_->res(); }
    void getPixel(int u, int v, void* result) override { d_->getPixel(u, v, result); }
    void* getData() override { return d_->getData(); }
    bool isTiled() override { return d_->isTiled(); }
    Ptex::Res tileRes() override { return d_->tileRes(); }
    PtexFaceData* getTile(int tile) override {
        PtexFaceData* t = d_->getTile(tile);
        return t ? new CountedFaceData(t) : nullptr;
    }

private:
    ~CountedFaceData() override = default;
    PtexFaceData* d_;
};

// Our reader's texture seen as another kind, its face data counted.
class ForwardingTexture : public vez::test::ForwardingTexture {
public:
    using vez::test::ForwardingTexture::ForwardingTexture;

private:
    PtexFaceData* faceData(PtexFaceData* d) override { return new CountedFaceData(d); }
};

struct FilterDeleter {
    void operator()(PtexFilter* f) const {
        if (f) f->release();
    }
};

std::vector<uint32_t> evalBits(PtexTexture* tex,
                               const std::vector<vez::test::fixture::Query>& queries) {
    std::vector<uint32_t> bits;
    for (const vez::test::fixture::Query& q : queries) {
        std::unique_ptr<PtexFilter, FilterDeleter> f(PtexFilter::getFilter(
            tex, PtexFilter::Options(PtexFilter::FilterType(q.filter), q.lerp != 0, q.sharpness,
                                     q.noedgeblend != 0)));
        float r[17];
        std::fill(r, r + 17, -777.0f);
        if (f)
            f->eval(r, q.firstchan, std::min(q.nchannels, 16), q.faceid, q.u, q.v, q.uw1, q.vw1,
                    q.uw2, q.vw2, q.width, q.blur);
        for (float x : r) {
            uint32_t b;
            std::memcpy(&b, &x, 4);
            bits.push_back(b);
        }
    }
    return bits;
}

// Tiled faces, subfaces and half data, both triangle files: every filter kind, point included.
TEST(FilterIdentity, AnotherKindOfTextureGivesTheSameBits) {
    for (const char* name : {"big_tiled_u8_rgb", "subfaces_half_ga", "cube_f32_tanvec",
                             "icosa_u8_grey", "trigrid_f32_rgba"}) {
        const std::string base = std::string(VEZ_TEST_DATA) + "/ptex/" + name;
        std::vector<vez::test::fixture::Query> queries;
        std::string err;
        ASSERT_TRUE(vez::test::fixture::parseQueries(base + ".queries", queries, err)) << err;
        ASSERT_FALSE(queries.empty()) << name;
        Ptex::String error;
        PtexPtr<PtexTexture> tex(PtexTexture::open((base + ".ptx").c_str(), error));
        ASSERT_TRUE(tex) << error;
        const std::vector<uint32_t> direct = evalBits(tex.get(), queries);
        PtexTexture* wrapped = new ForwardingTexture(tex.get());
        const std::vector<uint32_t> forwarded = evalBits(wrapped, queries);
        wrapped->release();
        EXPECT_EQ(gLiveFaceData.load(), 0) << name << ": face data not released";
        ASSERT_EQ(direct.size(), forwarded.size());
        for (size_t i = 0; i < direct.size(); i++)
            if (direct[i] != forwarded[i]) {
                ADD_FAILURE() << name << " query " << i / 17 << " slot " << i % 17 << ": reader "
                              << std::hex << direct[i] << ", wrapped " << forwarded[i];
                break;
            }
    }
}

}  // namespace
