/*
 * Pins down the rules of evaluateColor with a fake texture and filter, whose channel values are
 * known in advance: channel and alpha selection, caching, the white fallback, the move into object
 * space and the choice of filter. QuadScene wires one quad, the fakes, the state and the frame
 * together; a test changes a few fields, shades a context from at(), then reads the colour and the
 * fakes' counters. Contexts from at() share one cache slot and stamp, so a test that shades twice
 * in a scene must change the stamp, switch caching off or expect the cached colour.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <mesh/OrigPolyMesh.h>
#include <sampling/Shading.h>

#include "../mesh/MeshParameters.h"
#include "FakePtex.h"

namespace {

using LUtils::Color4;
using LUtils::ShadingContext;
using LUtils::Vector3;
using namespace vez::test;

void expectColor(const Color4& expected, const Color4& actual) {
    EXPECT_FLOAT_EQ(expected.r, actual.r);
    EXPECT_FLOAT_EQ(expected.g, actual.g);
    EXPECT_FLOAT_EQ(expected.b, actual.b);
    EXPECT_FLOAT_EQ(expected.a, actual.a);
}

const Color4 kWhite(1, 1, 1, 1);

// The weights add up to 1, so a grey keeps its value, while (.1, .2, .3) gives .03 + .118 + .033 =
// .181.
float luminance(float r, float g, float b) {
    return (0.3f * r + 0.59f * g) + 0.11f * b;
}

// One unit quad at z = 0 in a polygon mesh, shaded through the fakes.
struct QuadScene {
    vez::test::MeshParameters lists{
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}, {4}, {0, 1, 2, 0, 2, 3}};
    vez::mesh::OrigPolyMesh mesh;
    FakeTexture texture;
    FakeFilter filter;
    FakeSpace space;
    FakeHitObject hit{&space};
    vez::sampling::ShadingState state;
    vez::sampling::ShadingFrame frame;

    QuadScene() {
        lists.load(mesh);
        frame.texture = &texture;
        frame.filter = &filter;
        frame.mesh = &mesh;
        frame.faces = lists.faceList();
        frame.numFacesEntries = 6;
        vez::sampling::createCaches(state.threadCaches, 2);
    }
    ~QuadScene() { vez::sampling::destroyCaches(state.threadCaches); }

    // A ray straight down onto (x, y) of the quad, in world space.
    ShadingContext at(float x, float y, int32_t face = 0) const {
        ShadingContext ctx;
        ctx.cacheSlot = 3;
        ctx.hitStamp = 5;
        ctx.rayOrigin = Vector3(x + space.offset.x, y + space.offset.y, 2 + space.offset.z);
        ctx.rayDirection = Vector3(0, 0, -1);
        ctx.hitDistance = 2;
        ctx.hitObject = const_cast<FakeHitObject*>(&hit);
        ctx.hitFace = face;
        return ctx;
    }
    // Counts the entries of table 0, emptied ones included, not the stored colours: a single store
    // into slot 3 makes it 4.
    int32_t cached() const { return state.threadCaches.caches[0]->count; }
};

// The automatic colour and alpha over channel counts 1..5 and alpha channels -1, 0, 1, 3;
// the fake filter gives v[i] = (i + 1) / 10.
TEST(EvaluateColor, ChannelAndAlphaTable) {
    // Without an alpha channel, three channels give a colour and other counts a grey from channel
    // 0. With one, only two or four channels give a colour, and four only when alpha is first or
    // last: {4, 0} reads channels 1 to 3, {4, 1} stays black.
    struct Row {
        int n, a;
        float r, g, b;
        float alphaFromFile;  // "alpha_type" 1 with "auto_alpha" on
    };
    const float L1 = luminance(.1f, .1f, .1f), L3 = luminance(.1f, .2f, .3f);
    const Row rows[] = {
        {1, -1, .1f, .1f, .1f, L1},
        {2, -1, .1f, .1f, .1f, L1},
        {3, -1, .1f, .2f, .3f, L3},
        {4, -1, .1f, .1f, .1f, L1},
        {5, -1, .1f, .1f, .1f, L1},
        {1, 0, 0, 0, 0, .1f},
        {2, 0, .2f, .2f, .2f, .1f},
        {3, 0, 0, 0, 0, .1f},
        {4, 0, .2f, .3f, .4f, .1f},
        {5, 0, 0, 0, 0, .1f},
        // Alpha channel 1 of a one-channel file is damaged: it is never an index.
        {1, 1, 0, 0, 0, 0},
        {2, 1, .1f, .1f, .1f, .2f},
        {3, 1, 0, 0, 0, .2f},
        {4, 1, 0, 0, 0, .2f},
        {5, 1, 0, 0, 0, .2f},
        // Alpha channel 3 lies outside one to three channels.
        {1, 3, 0, 0, 0, 0},
        {2, 3, .1f, .1f, .1f, L1},
        {3, 3, 0, 0, 0, 0},
        {4, 3, .1f, .2f, .3f, .4f},
        {5, 3, 0, 0, 0, .4f},
    };
    QuadScene s;
    for (const Row& row : rows) {
        s.texture.channels = row.n;
        s.texture.alpha = row.a;
        SCOPED_TRACE(testing::Message() << "channels " << row.n << " alpha " << row.a);
        const float lum = luminance(row.r, row.g, row.b);
        const ShadingContext ctx = s.at(0.4f, 0.6f);
        // Type -1 takes the luminance of the resulting colour and type 0 gives zero. Type 1 reads
        // a channel, the file's own or aChannel when autoAlpha is off; a manual index outside the
        // file, such as 7 or -1, falls back to the luminance.
        struct Alpha {
            int32_t type, autoAlpha, aChannel;
            float expected;
        } alphas[] = {{-1, 1, -1, lum},
                      {0, 1, -1, 0.0f},
                      {1, 1, -1, row.alphaFromFile},
                      {1, 0, -1, lum},
                      {1, 0, 1, row.n > 1 ? 0.2f : lum},
                      {1, 0, 7, lum}};
        for (const Alpha& alpha : alphas) {
            s.state.alphaType = alpha.type;
            s.state.autoAlpha = alpha.autoAlpha;
            s.state.aChannel = alpha.aChannel;
            ShadingContext c = ctx;
            // Each combination uses the same slot and stamp, so with caching on, the first colour
            // would be returned for all later rows.
            c.rayFlags = LUtils::kNoCacheFlag;
            SCOPED_TRACE(testing::Message() << "alpha_type " << alpha.type << " auto_alpha "
                                            << alpha.autoAlpha << " a_channel " << alpha.aChannel);
            expectColor({row.r, row.g, row.b, alpha.expected},
                        vez::sampling::evaluateColor(s.state, s.frame, c));
        }
    }
}

TEST(EvaluateColor, ManualChannelsOutsideTheFileStayOne) {
    QuadScene s;
    s.state.autoColor = 0;
    s.state.rChannel = 5;
    s.state.gChannel = 2;
    s.state.bChannel = -1;
    s.state.alphaType = 1;
    s.state.autoAlpha = 0;
    s.state.aChannel = 0;
    // The file has three channels, so indices 5 and -1 leave red and blue at 1, while channel 2
    // gives .3 and channel 0 gives the alpha .1.
    expectColor({1, .3f, 1, .1f}, vez::sampling::evaluateColor(s.state, s.frame, s.at(0.5f, 0.5f)));
    // Automatic alpha on a file without one: the luminance, 0.3 for red.
    s.state.rChannel = 0;
    s.state.gChannel = 9;
    s.state.autoAlpha = 1;
    s.texture.channels = 1;
    ShadingContext c = s.at(0.5f, 0.5f);
    // A new stamp, since the colour stored above under stamp 5 would otherwise come back. Only red
    // lies in the file now, so the alpha is .03 + .59 + .11 = .73.
    c.hitStamp = 6;
    const Color4 red = vez::sampling::evaluateColor(s.state, s.frame, c);
    EXPECT_FLOAT_EQ(luminance(.1f, 1, 1), red.a);
}

TEST(EvaluateColor, RepeatedHitsComeFromTheThreadsCache) {
    QuadScene s;
    const ShadingContext first = s.at(0.25f, 0.5f);
    const Color4 c = vez::sampling::evaluateColor(s.state, s.frame, first);
    EXPECT_EQ(1, s.filter.calls);
    EXPECT_EQ(4, s.cached());
    expectColor(c, vez::sampling::evaluateColor(s.state, s.frame, first));
    EXPECT_EQ(1, s.filter.calls);

    // With noCacheFlag: evaluated again, nothing stored.
    ShadingContext other = s.at(0.75f, 0.5f);
    other.hitStamp = 6;
    other.rayFlags = LUtils::kNoCacheFlag;
    vez::sampling::evaluateColor(s.state, s.frame, other);
    EXPECT_EQ(2, s.filter.calls);
    EXPECT_EQ(nullptr, vez::sampling::lookupColor(*s.state.threadCaches.caches[0], 3, 6));
    EXPECT_NE(nullptr, vez::sampling::lookupColor(*s.state.threadCaches.caches[0], 3, 5));

    // Requests that must not touch the cache: stamp 0 (it matches emptied entries), a slot
    // below 0, a thread without a table. Each evaluates, twice.
    ShadingContext stampZero = s.at(0.5f, 0.5f), noSlot = stampZero, noThread = stampZero;
    stampZero.hitStamp = 0;
    stampZero.cacheSlot = 1;  // an emptied entry of the table
    noSlot.cacheSlot = -4;
    noThread.threadRecord.threadIndex = 2;
    ShadingContext negativeThread = noThread;
    negativeThread.threadRecord.threadIndex = -1;
    for (const ShadingContext& ctx : {stampZero, noSlot, noThread, negativeThread}) {
        const int before = s.filter.calls;
        vez::sampling::evaluateColor(s.state, s.frame, ctx);
        vez::sampling::evaluateColor(s.state, s.frame, ctx);
        EXPECT_EQ(before + 2, s.filter.calls);
    }
    EXPECT_EQ(4, s.cached());
    EXPECT_EQ(0, s.state.threadCaches.caches[1]->count);
}

TEST(EvaluateColor, WhiteWhereNothingCanBeEvaluated) {
    QuadScene s;
    s.space.offset = Vector3(10, -3, 1);
    // reachesObjectSpace records how far the evaluation gets: a missing texture, hit object or
    // object space ends it before the hit point is transformed, the other cases only afterwards.
    struct Case {
        const char* what;
        void (*spoil)(QuadScene&, ShadingContext&);
        bool reachesObjectSpace;
    } cases[] = {
        {"no texture", [](QuadScene& q, ShadingContext&) { q.frame.texture = nullptr; }, false},
        {"face -1", [](QuadScene&, ShadingContext& c) { c.hitFace = -1; }, true},
        {"face numFaces", [](QuadScene&, ShadingContext& c) { c.hitFace = 2; }, true},
        {"no object space",
         [](QuadScene&, ShadingContext& c) {
             // Static because the context keeps its address after this lambda returns.
             static FakeHitObject bare(nullptr);
             c.hitObject = &bare;
         },
         false},
        {"no hit object", [](QuadScene&, ShadingContext& c) { c.hitObject = nullptr; }, false},
        {"face id outside the file", [](QuadScene& q, ShadingContext&) { q.texture.faces = 0; },
         true},
        {"short faces list", [](QuadScene& q, ShadingContext&) { q.frame.numFacesEntries = 5; },
         true},
        {"no filter", [](QuadScene& q, ShadingContext&) { q.frame.filter = nullptr; }, true},
    };
    for (const Case& c : cases) {
        QuadScene q;
        q.space.offset = s.space.offset;
        // Render face 1 uses entries 3 to 5 of the faces list, so a list of five entries is just
        // too short for it.
        ShadingContext ctx = q.at(0.5f, 0.5f, 1);
        c.spoil(q, ctx);
        expectColor(kWhite, vez::sampling::evaluateColor(q.state, q.frame, ctx));
        EXPECT_EQ(0, q.filter.calls) << c.what;
        EXPECT_EQ(0, q.cached()) << c.what;
        EXPECT_EQ(c.reachesObjectSpace ? 1 : 0, q.space.calls.load()) << c.what;
    }
}

TEST(EvaluateColor, HitPointGoesIntoObjectSpace) {
    QuadScene s;
    s.space.offset = Vector3(10, -3, 1);
    ShadingContext ctx = s.at(0.25f, 0.5f, 1);
    // A shift of the hit point along the ray's side.
    ctx.rayOrigin.x -= 0.5f;
    // The origin was moved by -0.5 and the shift adds 0.25 * 2 = 0.5 back, so u is 0.25 again.
    // Without the scale u would come out as 0.
    ctx.hitShift = Vector3(0.25f, 0, 0);
    ctx.hitShiftScale = 2.0f;
    vez::sampling::evaluateColor(s.state, s.frame, ctx);
    EXPECT_EQ(0, s.filter.lastFace);
    EXPECT_NEAR(0.25f, s.filter.lastU, 1e-5f);
    EXPECT_NEAR(0.5f, s.filter.lastV, 1e-5f);
}

TEST(EvaluateColor, FilterOutputIsBoundedAndPrepared) {
    QuadScene s;
    // More channels than the buffer: at most 256 are evaluated; those beyond are out of range.
    s.texture.channels = 300;
    s.state.autoColor = 0;
    s.state.rChannel = 280;
    s.state.gChannel = 255;
    s.state.bChannel = 0;
    const Color4 wide = vez::sampling::evaluateColor(s.state, s.frame, s.at(0.5f, 0.5f));
    EXPECT_EQ(256, s.filter.maxChannels);
    EXPECT_FLOAT_EQ(1.0f, wide.r);
    EXPECT_FLOAT_EQ(25.6f, wide.g);
    EXPECT_FLOAT_EQ(0.1f, wide.b);

    // A filter that writes nothing gives zeros, not whatever the buffer held.
    QuadScene q;
    q.filter.silent = true;
    // Four channels with alpha last put each channel into the result, so a leftover value in any
    // of them would show.
    q.texture.alpha = 3;
    q.texture.channels = 4;
    q.state.alphaType = 1;
    expectColor({0, 0, 0, 0}, vez::sampling::evaluateColor(q.state, q.frame, q.at(0.5f, 0.5f)));
}

TEST(EvaluateColor, ThreadFiltersRunWithoutTheSharedFilter) {
    QuadScene s;
    FakeFilter own[2];
    PtexFilter* table[2] = {&own[0], &own[1]};
    s.frame.threadFilters = table;
    s.frame.numThreadFilters = 2;
    ShadingContext ctx = s.at(0.5f, 0.5f);
    // The three calls share slot and stamp but not a cache: index 1 has its own table, index 5 has
    // none and the table of index 0 is still empty. Each call therefore has to reach a filter.
    ctx.threadRecord.threadIndex = 1;
    const Color4 mine = vez::sampling::evaluateColor(s.state, s.frame, ctx);
    EXPECT_EQ(1, own[1].calls);
    EXPECT_EQ(0, own[0].calls);
    EXPECT_EQ(0, s.filter.calls);
    // A thread index past the table shares the filter under the lock; same colour.
    ctx.threadRecord.threadIndex = 5;
    const Color4 shared = vez::sampling::evaluateColor(s.state, s.frame, ctx);
    EXPECT_EQ(1, s.filter.calls);
    expectColor(mine, shared);
    {
        std::lock_guard<std::mutex> held(s.state.lock);  // the thread's own filter needs no lock
        ctx.threadRecord.threadIndex = 0;
        vez::sampling::evaluateColor(s.state, s.frame, ctx);
        EXPECT_EQ(1, own[0].calls);
    }
}

}  // namespace
