// evaluateColor: the cache-miss path on one state from 1 to 16 threads (one filter per thread,
// no lock, against the one shared filter under the lock), and the cache-hit path; a colour
// cache filled at slots that rise with every request.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include <mesh/OrigPolyMesh.h>
#include <sampling/Shading.h>

#include "FakePtex.h"
#include "bench_scene.h"

namespace {

using namespace vez::bench;

constexpr int kMaxThreads = 16;

// ~100 000 original faces: quads, triangles and pentagons; the texture written for them.
struct MissScene {
    BenchMesh geometry{100000, {4, 3, 5, 4}};
    BenchLists lists{geometry};
    vez::mesh::OrigPolyMesh mesh;
    std::vector<BenchHit> hits = geometry.randomHits(1 << 16, 1);
    PtexTexture* texture = nullptr;
    PtexFilter* shared = nullptr;
    PtexFilter* own[kMaxThreads] = {};
    vez::test::FakeSpace space;
    vez::test::FakeHitObject hitObject{&space};
    vez::sampling::ShadingState state;
    vez::sampling::ShadingFrame frame;

    MissScene() {
        space.counting = false;
        loadMesh(mesh, lists);
        const std::string path = writeBenchTexture(geometry, false, "vez_sampling_bench.ptx");
        Ptex::String error;
        texture = path.empty() ? nullptr : PtexTexture::open(path.c_str(), error);
        if (!texture) return;
        const PtexFilter::Options options(PtexFilter::f_bilinear);
        shared = PtexFilter::getFilter(texture, options);
        for (PtexFilter*& f : own) f = PtexFilter::getFilter(texture, options);
        frame.texture = texture;
        frame.filter = shared;
        frame.mesh = &mesh;
        frame.faces = geometry.faces.data();
        frame.numFacesEntries = static_cast<int32_t>(geometry.faces.size());
        state.filterType = PtexFilter::f_bilinear;
        vez::sampling::createCaches(state.threadCaches, kMaxThreads);
        // Warm the texture's face data so every run reads from memory.
        for (const BenchHit& h : hits) vez::sampling::evaluateColor(state, frame, context(h, 0, 0));
    }

    LUtils::ShadingContext context(const BenchHit& h, int thread, uint32_t stamp) const {
        LUtils::ShadingContext ctx;
        ctx.threadRecord.threadIndex = thread;
        ctx.cacheSlot = static_cast<int32_t>(stamp % 64);
        ctx.hitStamp = stamp;
        ctx.rayOrigin = LUtils::Vector3(h.point.x, h.point.y, 1.0f);
        ctx.rayDirection = LUtils::Vector3(0, 0, -1);
        ctx.hitDistance = 1.0f;
        ctx.hitObject = const_cast<vez::test::FakeHitObject*>(&hitObject);
        ctx.hitFace = h.renderFace;
        ctx.dPdx = h.dPdx;
        ctx.dPdy = h.dPdy;
        return ctx;
    }
};

MissScene& missScene() {
    static MissScene scene;
    return scene;
}

std::atomic<double> oneThreadRate[2];

// Arg 0: every thread shares the one filter under the lock; arg 1: each its own filter.
void BM_EvaluateColorMiss(benchmark::State& st) {
    MissScene& s = missScene();
    if (!s.texture) {
        st.SkipWithError("no texture");
        return;
    }
    const int mode = static_cast<int>(st.range(0));
    if (st.thread_index() == 0) {
        s.frame.threadFilters = mode ? s.own : nullptr;
        s.frame.numThreadFilters = mode ? kMaxThreads : 0;
    }
    const int thread = st.thread_index();
    size_t i = static_cast<size_t>(thread) * 4099;
    uint32_t stamp = 1;
    size_t requests = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        const BenchHit& h = s.hits[i++ & (s.hits.size() - 1)];
        // A fresh stamp every time: the lookup misses, the store writes.
        benchmark::DoNotOptimize(
            vez::sampling::evaluateColor(s.state, s.frame, s.context(h, thread, ++stamp)));
        ++requests;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = double(requests) / seconds;
    if (st.threads() == 1 && thread == 0) oneThreadRate[mode] = rate;
    // Summed over the threads: requests per second, and that against one thread.
    st.counters["req_per_s"] = rate;
    st.counters["vs_1_thread"] = oneThreadRate[mode] > 0 ? rate / oneThreadRate[mode] : 0.0;
}
BENCHMARK(BM_EvaluateColorMiss)
    ->ArgName("own_filters")
    ->Arg(0)
    ->Arg(1)
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime();

void BM_EvaluateColorHit(benchmark::State& st) {
    MissScene& s = missScene();
    if (!s.texture) {
        st.SkipWithError("no texture");
        return;
    }
    const LUtils::ShadingContext ctx = s.context(s.hits[0], 0, 0x7fff0001u);
    vez::sampling::evaluateColor(s.state, s.frame, ctx);  // stored; every later request is a hit
    for (auto _ : st) {
        benchmark::DoNotOptimize(vez::sampling::evaluateColor(s.state, s.frame, ctx));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_EvaluateColorHit);

// One thread's table, fresh, stored at slots 0 to n - 1 in turn: the growth's copying.
void BM_StoreRisingSlots(benchmark::State& st) {
    const auto n = static_cast<int32_t>(st.range(0));
    for (auto _ : st) {
        vez::sampling::ThreadCaches caches;
        vez::sampling::createCaches(caches, 1);
        vez::sampling::ColorCache& table = *caches.caches[0];
        for (int32_t slot = 0; slot < n; ++slot)
            vez::sampling::storeColor(table, slot, 1, LUtils::Color4(0.5f, 0.5f, 0.5f, 1.0f));
        benchmark::DoNotOptimize(table.count);
        vez::sampling::destroyCaches(caches);
    }
    st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_StoreRisingSlots)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
