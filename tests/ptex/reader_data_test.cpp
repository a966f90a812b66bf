// Reading face data: structure presented, error fills, stride and clearing rules, edit blocks,
// and many threads reading one texture at once.

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PtexUtils.h"
#include "format/PtexIO.h"
#include "read/PtexReader.h"
#include "test_files.h"

using namespace Ptex;

namespace {

std::string fixturePath(const char* name) {
    return std::string(VEZ_TEST_DATA) + "/ptex/" + name;
}

// The caller owns the texture and puts it in a PtexPtr. A failed open is recorded with its error
// text and hands back null, because an ASSERT cannot be used in a function that returns a value.
PtexTexture* openFixture(const char* name, bool premult = false) {
    Ptex::String error;
    PtexTexture* t = PtexTexture::open(fixturePath(name).c_str(), error, premult);
    EXPECT_TRUE(t) << error;
    return t;
}

// Every resolution of a face the filters may ask for.
std::vector<Res> allResolutions(PtexTexture* t, int f) {
    const FaceInfo& fi = t->getFaceInfo(f);
    std::vector<Res> out;
    const bool tri = t->meshType() == mt_triangle;
    // Largest first, with v running fastest: a quad face of Res(2, 1) gives (2,1) (2,0) (1,1)
    // (1,0) (0,1) (0,0). A triangle face keeps the levels with u == v, so Res(2, 2) gives three,
    // unless it is constant, when every pair is listed.
    for (int u = fi.res.ulog2; u >= 0; u--)
        for (int v = fi.res.vlog2; v >= 0; v--)
            if (!tri || u == v || fi.isConstant()) out.push_back(Res(int8_t(u), int8_t(v)));
    return out;
}

// Joins the texels of each face at each listed resolution in a fixed order, so two readings of
// equal textures can be compared as plain byte vectors.
std::vector<uint8_t> readAll(PtexTexture* t) {
    const int psize = DataSize(t->dataType()) * t->numChannels();
    std::vector<uint8_t> all;
    for (int f = 0; f < t->numFaces(); f++)
        for (Res r : allResolutions(t, f)) {
            std::vector<uint8_t> buf(size_t(r.size()) * size_t(psize));
            t->getData(f, buf.data(), 0, r);
            all.insert(all.end(), buf.begin(), buf.end());
        }
    return all;
}

TEST(ReaderData, ManyThreadsReadingOneTextureGetTheSingleThreadAnswers) {
    for (const char* name :
         {"big_tiled_u8_rgb.ptx", "grid_nomip_u8_la.ptx", "trigrid_f32_rgba.ptx"}) {
        PtexPtr<PtexTexture> ref(openFixture(name));
        const std::vector<uint8_t> expected = readAll(ref);
        // A second open of the same file: the reference reading above went through another object,
        // so the threads are the first to ask this one for texels.
        PtexPtr<PtexTexture> shared(openFixture(name));
        // One slot per thread, sized before any thread starts; the outer vector never grows while
        // they run, so the slots need no lock.
        std::vector<std::vector<uint8_t>> got(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; i++)
            threads.emplace_back([&, i] {
                // Half the threads start with pixels so loads race with getData.
                if (i % 2) {
                    float px[4];
                    for (int f = 0; f < shared->numFaces(); f++)
                        shared->getPixel(f, 0, 0, px, 0, 4);
                }
                got[size_t(i)] = readAll(shared);
            });
        for (std::thread& th : threads) th.join();
        for (int i = 0; i < 8; i++)
            EXPECT_TRUE(got[size_t(i)] == expected) << name << " thread " << i;
    }
}

// True when every texel of face data d (tiles included) is the one in copy, the face at res r.
bool holdsTexels(PtexFaceData* d, const std::vector<uint8_t>& copy, Res r, int psize) {
    // Holds one texel at a time; getPixel works on tiles, packed and constant blocks alike, so the
    // comparison needs no knowledge of how a block is stored.
    std::vector<uint8_t> px(static_cast<size_t>(psize));
    auto same = [&](PtexFaceData* block, int u0, int v0, Res br) {
        for (int v = 0; v < br.v(); v++)
            for (int u = 0; u < br.u(); u++) {
                block->getPixel(u, v, px.data());
                // The block starts at (u0, v0) of the face while copy is laid out by the rows of
                // the whole face. With a 512 wide face, 3 byte texels and a block at (256, 128),
                // its texel (1, 2) is at (130 * 512 + 257) * 3 = 200451.
                const size_t at = (size_t(v0 + v) * size_t(r.u()) + size_t(u0 + u)) * size_t(psize);
                if (memcmp(px.data(), &copy[at], size_t(psize)) != 0) return false;
            }
        return true;
    };
    if (!d->isTiled()) return same(d, 0, 0, r);
    const Res tr = d->tileRes();
    // Tiles are numbered along u first, then v. For a 512x512 face in 256x128 tiles there are 2
    // per row, so tile 5 is column 1, row 2 and starts at texel (256, 256).
    for (int i = 0; i < r.ntiles(tr); i++) {
        // The PtexPtr releases the tile on the early return for a mismatch too.
        PtexPtr<PtexFaceData> tile(d->getTile(i));
        if (!same(tile, (i % r.ntilesu(tr)) << tr.ulog2, (i / r.ntilesu(tr)) << tr.vlog2, tr))
            return false;
    }
    return true;
}

TEST(ReaderData, FaceDataObjectsFromManyThreadsHoldTheirTexelsWhereverReleased) {
    // Tiled, packed and constant faces; views are released at once, kept past the thread's end
    // (then released by another thread), or made and released in bursts larger than what a
    // thread keeps for reuse.
    for (const char* name : {"big_tiled_u8_rgb.ptx", "grid_nomip_u8_la.ptx"}) {
        PtexPtr<PtexTexture> t(openFixture(name));
        const int psize = DataSize(t->dataType()) * t->numChannels();
        // One face at one resolution with the texels getData copied out before the threads start;
        // each view made later is compared with this copy.
        struct Case {
            int face;
            Res res;
            std::vector<uint8_t> texels;
        };
        std::vector<Case> cases;
        // Resolutions above 4096 texels (64x64) are left out, since every thread compares each
        // case texel by texel; a 512x512 level alone would take 262144 getPixel calls per thread.
        for (int f = 0; f < t->numFaces(); f++)
            for (Res r : allResolutions(t, f))
                if (r.size() <= 4096) {
                    std::vector<uint8_t> buf(size_t(r.size()) * size_t(psize));
                    t->getData(f, buf.data(), 0, r);
                    cases.push_back({f, r, buf});
                }
        // Guards against a fixture that yields so few cases that the release patterns below are
        // hardly exercised.
        ASSERT_GT(cases.size(), 40u) << name;
        const int kThreads = 8;
        // Views a thread leaves unreleased, each with its index in cases. A thread appends to its
        // own list only, and the main thread takes the lists over after the joins.
        std::vector<std::vector<std::pair<PtexFaceData*, size_t>>> kept(kThreads);
        // Mismatches are counted per thread and reported after the joins. The elements are int
        // because neighbouring elements of a vector<bool> share storage and could not be written
        // from different threads.
        std::vector<int> wrong(kThreads, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; i++)
            threads.emplace_back([&, i] {
                std::vector<PtexFaceData*> burst;
                for (size_t c = 0; c < cases.size(); c++) {
                    PtexFaceData* d = t->getData(cases[c].face, cases[c].res);
                    if (!holdsTexels(d, cases[c].texels, cases[c].res, psize)) wrong[size_t(i)]++;
                    // The thread number shifts the pattern, so the same case is treated
                    // differently at the same time: for case 0, thread 0 releases at once, thread
                    // 1 keeps the view and thread 2 adds it to its burst.
                    switch ((c + size_t(i)) % 3) {
                        case 0:
                            d->release();
                            break;
                        case 1:
                            kept[size_t(i)].push_back({d, c});
                            break;
                        default:
                            burst.push_back(d);
                            // Forty views are alive together before the whole batch goes back.
                            if (burst.size() == 40) {
                                for (PtexFaceData* b : burst) b->release();
                                burst.clear();
                            }
                    }
                }
                // Releases the last, incomplete batch (fewer than 40) while the thread that made
                // it is still running.
                for (PtexFaceData* b : burst) b->release();
            });
        for (std::thread& th : threads) th.join();
        size_t checked = 0;
        for (int i = 0; i < kThreads; i++) {
            EXPECT_EQ(wrong[size_t(i)], 0) << name << " thread " << i;
            for (auto& [d, c] : kept[size_t(i)]) {
                // The thread that made this view has ended. Its texels are compared again before
                // the release, so storage that was reused or freed with the thread would show
                // here.
                EXPECT_TRUE(holdsTexels(d, cases[c].texels, cases[c].res, psize))
                    << name << " face " << cases[c].face << " kept by thread " << i;
                // All kept views have to go back before t leaves scope at the end of this pass,
                // since the texture owns them.
                d->release();
                checked++;
            }
        }
        // Without a kept view the check of releases by another thread would pass without testing
        // anything.
        EXPECT_GT(checked, 0u);
    }
}

TEST(ReaderData, ManyThreadsLoadingMetadataGetOneObjectAndOneValue) {
    PtexPtr<PtexTexture> t(openFixture("cube_u8_rgb.ptx"));
    // Each thread stores the addresses it was given in its own element; the addresses are compared
    // after the joins, so equal contents in separate copies would not pass.
    std::vector<const void*> meta(8), str(8), dbl(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 8; i++)
        threads.emplace_back([&, i] {
            PtexMetaData* m = t->getMetaData();
            meta[i] = m;
            const char* s = 0;
            m->getValue("big_str", s);
            str[i] = s;
            const double* d = 0;
            int n = 0;
            m->getValue(9, d, n);
            // A wrong count is stored as null: if some threads see it the comparison with dbl[0]
            // fails, and if all do the null check at the end fails.
            dbl[i] = n == 300 ? d : 0;
        });
    for (std::thread& th : threads) th.join();
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(meta[i], meta[0]);
        EXPECT_EQ(str[i], str[0]);
        EXPECT_EQ(dbl[i], dbl[0]);
    }
    // Eight null pointers would have passed the loop above, so the first is checked on its own.
    EXPECT_NE(str[0], nullptr);
    EXPECT_NE(dbl[0], nullptr);
}

TEST(ReaderData, TiledFacesPresentTilesAndReduceToTilesOrSingleFaces) {
    PtexPtr<PtexTexture> t(openFixture("big_tiled_u8_rgb.ptx"));
    PtexFaceData* full = t->getData(0);
    ASSERT_TRUE(full->isTiled());
    EXPECT_EQ(full->res(), Res(9, 9));
    EXPECT_EQ(full->tileRes(), Res(8, 7));
    // A tiled face has no single block of texels to point to; its texels are reached through
    // getTile or getPixel.
    EXPECT_EQ(full->getData(), nullptr);
    int constantTiles = 0;
    // The face is 512x512 and a tile 256x128, which makes 2 * 4 = 8 tiles.
    for (int i = 0; i < 8; i++) {
        PtexFaceData* tile = full->getTile(i);
        ASSERT_TRUE(tile);
        constantTiles += tile->isConstant();
        tile->release();
    }
    EXPECT_EQ(constantTiles, 1);

    // Reading tile by tile gives what getData assembles.
    std::vector<uint8_t> whole(512 * 512 * 3);
    t->getData(0, whole.data(), 0);
    uint8_t px[3];
    // Texel (300, 200) lies in the second tile column and second row, so getPixel has to pick tile
    // 3 and turn the position into one within that tile. In the assembled copy it starts at byte
    // (200 * 512 + 300) * 3 = 308100.
    full->getPixel(300, 200, px);
    EXPECT_EQ(0, memcmp(px, &whole[(200 * 512 + 300) * 3], 3));

    // An anisotropic reduction keeps tiles while more than one is left.
    PtexFaceData* half = t->getData(0, Res(8, 9));
    // Res(8, 9) is 256x512 texels, still 1 * 4 tiles of the same tile size. Res(3, 2) below is 8x4
    // texels, smaller than one tile, and comes as a single block.
    EXPECT_TRUE(half->isTiled());
    EXPECT_EQ(half->tileRes(), Res(8, 7));
    PtexFaceData* small = t->getData(0, Res(3, 2));
    EXPECT_FALSE(small->isTiled());
    EXPECT_EQ(small->res(), Res(3, 2));
    PtexFaceData* one = t->getData(0, Res(0, 0));
    // A single texel is presented as constant although the face it is reduced from is not.
    EXPECT_TRUE(one->isConstant());
    EXPECT_EQ(one->res(), Res(0, 0));
    // These are raw pointers, so they are released by hand before t, which owns them, is
    // destroyed.
    full->release();
    half->release();
    small->release();
    one->release();
}

TEST(ReaderData, ErrorFillsFollowTheStrideRules) {
    PtexPtr<PtexTexture> t(openFixture("cube_u8_rgb.ptx"));
    // Invalid face, stride 0: only the first row is written.
    std::vector<uint8_t> buf(4 * 4 * 3, 0x77);
    // The request is 4 rows of 12 bytes in a 48 byte buffer filled with 0x77, so a byte that was
    // not written can be told from one that was zeroed.
    t->getData(-1, buf.data(), 0, Res(2, 2));
    for (size_t i = 0; i < buf.size(); i++) ASSERT_EQ(buf[i], i < 12 ? 0 : 0x77) << i;
    // Invalid face, 3-argument form: one pixel.
    buf.assign(buf.size(), 0x77);
    // Face 6 is the id just past the last one. This form takes no resolution, and an invalid face
    // has none to supply, so 3 bytes are written.
    t->getData(6, buf.data(), 0);
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(buf[i], i < 3 ? 0 : 0x77) << i;
    // Enlargement: zeros over the whole request, the stride honoured.
    std::vector<uint8_t> big(64 * 64 * 3, 0x77);
    t->getData(2, big.data(), 0, Res(6, 6));
    for (uint8_t b : big) ASSERT_EQ(b, 0);
    // A constant face fills any resolution, larger than its own too.
    big.assign(big.size(), 0x77);
    t->getData(4, big.data(), 0, Res(6, 6));
    for (size_t i = 0; i < big.size(); i += 3) ASSERT_EQ(0, memcmp(&big[i], &big[0], 3));
    // An untouched buffer also has equal texels everywhere, so the loop above needs this to prove
    // that the fill happened.
    EXPECT_NE(big[0], 0x77);
}

TEST(ReaderData, GetPixelClearingAndChannelClipping) {
    PtexPtr<PtexTexture> t(openFixture("grid_clamp_u16_rgba.ptx"));
    // Two elements longer than the widest request, and preset to -777, which no normalised texel
    // or cleared channel equals, so every write and every missing write is visible.
    float r[6];
    auto fill = [&] {
        for (float& x : r) x = -777;
    };
    fill();
    t->getPixel(0, 0, 0, r, 3, 4);  // one channel left: the other three are cleared
    // Starting at channel 3 of 4, alpha lands in r[0], r[1] to r[3] are zeroed and r[4] lies
    // beyond the request.
    EXPECT_NE(r[0], -777);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r[4], -777);
    fill();
    t->getPixel(0, 0, 0, r, 3, 4, Res(1, 1));  // the Res form clears nchannels bytes only
    // Four bytes are one float, so the clearing covers r[0] alone, which the alpha value then
    // replaces; r[1] keeps its preset.
    EXPECT_NE(r[0], -777);
    EXPECT_EQ(r[1], -777);
    fill();
    // For an invalid face the two requested channels become zero and nothing after them is
    // touched.
    t->getPixel(-1, 0, 0, r, 0, 2);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], -777);
    fill();
    // A request for no channels leaves even the first element alone.
    t->getPixel(0, 0, 0, r, 0, 0);
    EXPECT_EQ(r[0], -777);
}

TEST(ReaderData, MetadataIsOneObjectThatOutlivesRelease) {
    PtexPtr<PtexTexture> t(openFixture("cube_u8_rgb.ptx"));
    PtexMetaData* m = t->getMetaData();
    // The object stays usable after a release: m is read again below without being fetched anew.
    m->release();
    { PtexPtr<PtexMetaData> again(t->getMetaData()); }
    EXPECT_EQ(t->getMetaData(), m);
    const char* s = 0;
    m->getValue("big_str", s);
    ASSERT_TRUE(s);
    EXPECT_EQ(strlen(s), 1500u);
    const double* d = 0;
    int n = 0;
    m->getValue("big_f64", d, n);
    EXPECT_EQ(n, 300);
    const double* again = 0;
    m->getValue(9, again, n);
    // Key 9 is "big_f64". Asking by index returns the same address as asking by name, so the value
    // is held once and the pointer stays valid between calls.
    EXPECT_EQ(again, d);
}

TEST(ReaderData, PremultiplyAppliesToFullResolutionButNotStoredLevels) {
    PtexPtr<PtexTexture> plain(openFixture("grid_clamp_u16_rgba.ptx"));
    PtexPtr<PtexTexture> pre(openFixture("grid_clamp_u16_rgba.ptx", true));
    int f = -1;
    // Takes the first face of at least 32x32 texels, and the assertion below stops the test if the
    // fixture has none.
    for (int i = 0; i < plain->numFaces() && f < 0; i++)
        if (plain->getFaceInfo(i).res.ulog2 >= 5 && plain->getFaceInfo(i).res.vlog2 >= 5) f = i;
    ASSERT_GE(f, 0);
    const Res full = plain->getFaceInfo(f).res;
    std::vector<uint16_t> a(size_t(full.size()) * 4), b(a.size());
    plain->getData(f, a.data(), 0);
    pre->getData(f, b.data(), 0);
    for (size_t i = 0; i < a.size(); i += 4) {
        ASSERT_EQ(a[i + 3], b[i + 3]);
        // The grouping has to stay as it is: the inverse is multiplied by alpha first and the
        // product is then truncated, so another order could round differently and end one off. For
        // colour 40000 and alpha 32768 the factor is about 0.500008 and the result 20000.
        ASSERT_EQ(b[i], uint16_t(float(a[i]) * (OneValueInv(dt_uint16) * float(a[i + 3]))));
    }
    // The next level down, half the size in both directions. Both textures must return it
    // identically, which shows that opening with premult leaves it as it is in the file.
    const Res level1(int8_t(full.ulog2 - 1), int8_t(full.vlog2 - 1));
    std::vector<uint16_t> c(size_t(level1.size()) * 4), d(c.size());
    plain->getData(f, c.data(), 0, level1);
    pre->getData(f, d.data(), 0, level1);
    EXPECT_TRUE(c == d);
}

// Appends edit blocks to a copy of cube_u8_rgb: face 2 gets new texels, face 5 becomes
// constant, "name" is replaced and "added" is a new key.
std::vector<uint8_t> withEdits() {
    std::vector<uint8_t> file = vez::test::readFileBytes(fixturePath("cube_u8_rgb.ptx"));
    // Appends the raw bytes of an object. Block fields are written one by one this way so that no
    // struct padding gets between the type byte and the 4 byte size.
    auto put = [](std::vector<uint8_t>& out, const void* p, size_t n) {
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    auto zip = [](const std::vector<uint8_t>& raw) {
        // compressBound gives the largest size the result can have; compress then sets len to the
        // size used and the vector is cut to it.
        std::vector<uint8_t> z(compressBound(uLong(raw.size())));
        uLongf len = uLongf(z.size());
        compress(z.data(), &len, raw.data(), uLong(raw.size()));
        z.resize(len);
        return z;
    };
    std::vector<uint8_t> edits;
    {
        // Face 2, 8x8 rgb: planar data, channel c of texel i = i + 64 c.
        std::vector<uint8_t> planar(8 * 8 * 3);
        for (size_t i = 0; i < planar.size(); i++) planar[i] = uint8_t(i);
        std::vector<uint8_t> z = zip(planar);
        int adj[4] = {0, 5, 1, 4}, adje[4] = {3, 3, 0, 0};
        EditFaceDataHeader h;
        h.faceid = 2;
        h.faceinfo = FaceInfo(Res(3, 3), adj, adje);
        h.fdh = FaceDataHeader(uint32_t(z.size()), enc_zipped);
        // The channel means cut to whole numbers: 0 to 63 averages 31.5, stored as 31, and the
        // other two channels lie 64 and 128 higher. The reading at 1x1 is checked against it.
        const uint8_t avg[3] = {31, 95, 159};
        const uint8_t type = et_editfacedata;
        // The size counts what follows the type and size fields: the header, the 3 byte value and
        // the packed texels. A reader steps to the next block by it, so it must match the bytes
        // put below exactly.
        const uint32_t size = uint32_t(sizeof(h) + 3 + z.size());
        put(edits, &type, 1);
        put(edits, &size, 4);
        put(edits, &h, sizeof(h));
        put(edits, avg, 3);
        put(edits, z.data(), z.size());
    }
    {
        EditFaceDataHeader h;
        h.faceid = 5;
        int adj[4] = {0, 3, 1, 2}, adje[4] = {2, 2, 1, 1};
        h.faceinfo = FaceInfo(Res(4, 6), adj, adje);
        // A constant face consists of its header and one value. No texel data follows, so the size
        // below is the header plus 3 bytes.
        h.faceinfo.flags = FaceInfo::flag_constant;
        const uint8_t value[3] = {9, 8, 7};
        const uint8_t type = et_editfacedata;
        const uint32_t size = uint32_t(sizeof(h) + 3);
        put(edits, &type, 1);
        put(edits, &size, 4);
        put(edits, &h, sizeof(h));
        put(edits, value, 3);
    }
    {
        std::vector<uint8_t> records;
        auto record = [&](const char* key, const char* value) {
            // Both sizes include the terminating zero, since readers hand these strings out as C
            // strings. The "name" record takes 1 + 5 + 1 + 4 + 7 = 18 bytes and "added" 1 + 6 + 1
            // + 4 + 8 = 20.
            const uint8_t keysize = uint8_t(strlen(key) + 1), type = mdt_string;
            const uint32_t datasize = uint32_t(strlen(value) + 1);
            put(records, &keysize, 1);
            put(records, key, keysize);
            put(records, &type, 1);
            put(records, &datasize, 4);
            put(records, value, datasize);
        };
        record("name", "edited");
        record("added", "new key");
        std::vector<uint8_t> z = zip(records);
        // The header carries the packed size first, then the unpacked size, here 38 bytes.
        EditMetaDataHeader h{uint32_t(z.size()), uint32_t(records.size())};
        const uint8_t type = et_editmetadata;
        const uint32_t size = uint32_t(sizeof(h) + z.size());
        put(edits, &type, 1);
        put(edits, &size, 4);
        put(edits, &h, sizeof(h));
        put(edits, z.data(), z.size());
    }
    ExtHeader* ext = reinterpret_cast<ExtHeader*>(file.data() + HeaderSize);
    // The blocks are appended at the end of the file, so the position the ext header already holds
    // has to be that end.
    EXPECT_EQ(uint64_t(ext->editdatapos), uint64_t(file.size()));
    // Has to come before the insert, which may move the vector's storage and leave ext pointing at
    // freed memory.
    ext->editdatasize = edits.size();
    file.insert(file.end(), edits.begin(), edits.end());
    return file;
}

TEST(ReaderData, EditBlocksReplaceFacesAndMetadata) {
    // Declared before t, so the buffer is still there when t is released.
    std::vector<uint8_t> file = withEdits();
    Ptex::String error;
    PtexPtr<PtexTexture> t(PtexReader::openBuffer(file.data(), file.size(), "edited.ptx", error));
    ASSERT_TRUE(t) << error;
    EXPECT_TRUE(t->hasEdits());

    const FaceInfo& f2 = t->getFaceInfo(2);
    EXPECT_TRUE(f2.hasEdits());
    EXPECT_FALSE(f2.isConstant());
    std::vector<uint8_t> buf(8 * 8 * 3);
    t->getData(2, buf.data(), 0);
    // The planar texels come back interleaved: texel 0 is 0, 64, 128, and channel 0 of texel 9 is
    // found at byte 27.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 64);
    EXPECT_EQ(buf[2], 128);
    EXPECT_EQ(buf[3 * 9], 9);
    // Edited faces never use stored levels: 4x4 is built from the new texels (v halved, then u).
    std::vector<uint8_t> r(4 * 4 * 3);
    t->getData(2, r.data(), 0, Res(2, 2));
    // The first two rows start 0, 1 and 8, 9: halving v gives 4 and 5, halving u then gives 4
    // after integer division.
    EXPECT_EQ(r[0], ((0 + 8) / 2 + (1 + 9) / 2) / 2);
    std::vector<uint8_t> one(3);
    t->getData(2, one.data(), 0, Res(0, 0));
    EXPECT_EQ(one[0], 31);

    EXPECT_TRUE(t->getFaceInfo(5).isConstant());
    EXPECT_TRUE(t->getFaceInfo(5).hasEdits());
    t->getData(5, buf.data(), 0, Res(1, 1));
    EXPECT_EQ(buf[0], 9);
    // The request is 2x2 texels, 12 bytes, so byte 11 is the last channel of the last texel.
    EXPECT_EQ(buf[11], 7);

    PtexMetaData* m = t->getMetaData();
    // The fixture has 11 keys; replacing "name" adds none and "added" makes 12. The replaced key
    // keeps index 0, and the new one goes to the end.
    EXPECT_EQ(m->numKeys(), 12);
    const char* s = 0;
    m->getValue("name", s);
    EXPECT_STREQ(s, "edited");
    int index = -1;
    MetaDataType type;
    EXPECT_TRUE(m->findKey("name", index, type));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(m->findKey("added", index, type));
    EXPECT_EQ(index, 11);

    // Unedited faces read as before.
    PtexPtr<PtexTexture> orig(PtexTexture::open(fixturePath("cube_u8_rgb.ptx").c_str(), error));
    std::vector<uint8_t> a(32 * 32 * 3), b(a.size());
    orig->getData(0, a.data(), 0, Res(4, 4));
    t->getData(0, b.data(), 0, Res(4, 4));
    EXPECT_TRUE(a == b);
}

// Edit blocks whose sizes do not add up: the reach of the edits wrapping around, and a face
// edit whose block reaches beyond its edit block.
TEST(ReaderData, EditBlocksWithSizesThatDoNotFit) {
    const std::vector<uint8_t> intact = withEdits();
    const ExtHeader& ext0 = *reinterpret_cast<const ExtHeader*>(intact.data() + HeaderSize);
    // Offset of the type byte of the first block; its EditFaceDataHeader starts
    // EditBlockPrefixSize bytes later.
    const size_t first = size_t(ext0.editdatapos);  // the face 2 edit
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool opens;
    } cases[] = {
        {"reach wraps around",
         [](std::vector<uint8_t>& f) {
             // This is 2^64 - 8. Added to the edit position in 64 bits it wraps to 8 bytes before
             // that position, so a plain sum would put the end of the edits ahead of their start.
             reinterpret_cast<ExtHeader*>(f.data() + HeaderSize)->editdatasize = ~uint64_t(0) - 7;
         },
         true},
        {"face block beyond its edit block",
         [&](std::vector<uint8_t>& f) {
             EditFaceDataHeader h;
             // The header is copied out and back because it can start at any byte offset, where
             // access through a struct pointer could be misaligned.
             memcpy(&h, &f[first + EditBlockPrefixSize], sizeof(h));
             // The face data now claims 64 bytes more while the size of the edit block stays the
             // same, so its end falls outside the block and into the one after it.
             h.fdh = FaceDataHeader(h.fdh.blocksize() + 64, h.fdh.encoding());
             memcpy(&f[first + EditBlockPrefixSize], &h, sizeof(h));
         },
         false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = intact;
        c.damage(file);
        Ptex::String error;
        PtexPtr<PtexTexture> t(
            PtexReader::openBuffer(file.data(), file.size(), "edited.ptx", error));
        ASSERT_EQ(bool(t), c.opens) << c.name << ": " << error;
        if (!c.opens) {
            // Checks for this particular message, so a failure to open for some unrelated reason
            // does not count.
            EXPECT_NE(error.find("face edit larger than its edit block"), std::string::npos)
                << error;
            continue;
        }
        // The edits reach to the end of the file: all of them apply.
        EXPECT_TRUE(t->getFaceInfo(2).hasEdits()) << c.name;
        EXPECT_TRUE(t->getFaceInfo(5).isConstant()) << c.name;
        EXPECT_EQ(t->getMetaData()->numKeys(), 12) << c.name;
    }
}

}  // namespace

namespace {

// cube_u8_rgb rewritten in the older layouts with a 24- or 0-byte ext header.
std::vector<uint8_t> withExtHeaderSize(uint32_t size) {
    std::vector<uint8_t> file = vez::test::readFileBytes(fixturePath("cube_u8_rgb.ptx"));
    // Keeps the first size bytes of the ext header and removes the rest, which moves all later
    // sections down. For 24 the fields up to byte 24 stay, for 0 the whole header goes.
    file.erase(file.begin() + HeaderSize + long(size), file.begin() + HeaderSize + ExtHeaderSize);
    Header& h = *reinterpret_cast<Header*>(file.data());
    // The header has to state the new size, or the sections after it would be looked for at their
    // former places.
    h.extheadersize = size;
    if (size == 0) {
        // That layout had no barrier and no large metadata: the file ends after the small block.
        const uint64_t end = uint64_t(HeaderSize) + h.faceinfosize + h.constdatasize +
                             h.levelinfosize + h.leveldatasize + h.metadatazipsize;
        file.resize(size_t(end));
    }
    return file;
}

TEST(ReaderData, OlderExtHeaderLayoutsRead) {
    Ptex::String error;
    PtexPtr<PtexTexture> orig(PtexTexture::open(fixturePath("cube_u8_rgb.ptx").c_str(), error));
    std::vector<uint8_t> a(64 * 64 * 3), b(a.size());
    // Both layouts must give the same texels as the full file; they differ in whether the large
    // metadata can be found.
    for (uint32_t size : {24u, 0u}) {
        std::vector<uint8_t> file = withExtHeaderSize(size);
        PtexPtr<PtexTexture> t(PtexReader::openBuffer(file.data(), file.size(), "old.ptx", error));
        ASSERT_TRUE(t) << "ext header " << size << ": " << error;
        EXPECT_FALSE(t->hasEdits());
        EXPECT_EQ(t->uBorderMode(), m_clamp);
        for (int f = 0; f < t->numFaces(); f++) {
            orig->getData(f, a.data(), 0);
            t->getData(f, b.data(), 0);
            EXPECT_TRUE(a == b) << "face " << f << ", ext header " << size;
        }
        // The 24-byte layout still has the large metadata; without an ext header it is gone.
        EXPECT_EQ(t->getMetaData()->numKeys(), size == 24 ? 11 : 9) << "ext header " << size;
        const char* name = 0;
        t->getMetaData()->getValue("name", name);
        EXPECT_STREQ(name, "cube_u8_rgb.ptx");
    }
}

}  // namespace

namespace {

TEST(ReaderData, TiledTriangleFaceReducesOverTheWholeImage) {
    // A 256x256 two-channel triangle face (stored in tiles), no mip maps: every lower
    // resolution is the triangle reduction of the reassembled face.
    const std::string path = std::string(VEZ_BINARY_DIR) + "/reader_data_test_tri.ptx";
    Ptex::String error;
    // The final false turns mip maps off, so the lower resolutions read below have to be computed
    // from the full face.
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_triangle, dt_uint8, 2, -1, 1, error, false);
    ASSERT_TRUE(w) << error;
    std::vector<uint8_t> texels(256 * 256 * 2);
    // Scattered but repeatable values: neighbours are unrelated, so a misplaced tile or a wrong
    // reduction is unlikely to give matching texels.
    for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t((i * 2654435761u) >> 13);
    int adj[4] = {-1, -1, -1, -1}, edges[4] = {0, 0, 0, 0};
    w->writeFace(0, FaceInfo(Res(8, 8), adj, edges), texels.data());
    ASSERT_TRUE(w->close(error)) << error;
    w->release();
    PtexPtr<PtexTexture> t(PtexTexture::open(path.c_str(), error));
    // On POSIX systems a file that is still open stays readable after its name is removed, and
    // doing it here cleans up even if an assertion below ends the test.
    unlink(path.c_str());
    ASSERT_TRUE(t) << error;
    // The test depends on a tiled face, as the reduction has to reassemble it first. The temporary
    // PtexPtr releases the view at once.
    ASSERT_TRUE(PtexPtr<PtexFaceData>(t->getData(0))->isTiled());

    std::vector<uint8_t> expected = texels;
    // Goes through 128, 64 and 32 texels a side; each expected image is reduced from the previous
    // one, not from the full face.
    for (int l = 7; l >= 5; l--) {
        const int w2 = 1 << l;
        std::vector<uint8_t> next(size_t(w2) * size_t(w2) * 2);
        // Strides are in bytes at 2 bytes per texel. For l = 7, w2 is 128: the source is 256x256
        // with 512 byte rows and the result has 256 byte rows.
        PtexUtils::reduceTri(expected.data(), 2 * w2 * 2, 2 * w2, 2 * w2, next.data(), 2 * w2,
                             dt_uint8, 2);
        expected.swap(next);
        std::vector<uint8_t> got(expected.size());
        t->getData(0, got.data(), 0, Res(int8_t(l), int8_t(l)));
        EXPECT_TRUE(got == expected) << "res " << l;
        PtexFaceData* d = t->getData(0, Res(int8_t(l), int8_t(l)));
        // A reduced triangle comes as one block, at 128x128 too, unlike the quad reductions that
        // keep their tiles.
        EXPECT_FALSE(d->isTiled());
        d->release();
    }
}

}  // namespace
