// eval of the Ptex filters, single thread per filter type on a large file and over every query of
// each quad fixture, and with 16 threads sharing one filter object.

#include <benchmark/benchmark.h>

#include <Ptexture.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "texture_reads.h"

namespace {

// Measures filter evaluation speed by replaying a precomputed list of random hits, so that the
// timed loop holds little beyond the eval call. Texture opening, filter creation and hit
// generation come before the loop, and both the single-threaded and the shared runs end in
// evalHits. The single-threaded runs own their filter and release it on return, while the shared
// runs borrow one from a mutex-guarded static map. The fixture query benchmarks are registered
// separately, during static initialization.
struct FilterDeleter {
    void operator()(PtexFilter* f) const {
        if (f) f->release();
    }
};
using FilterPtr = std::unique_ptr<PtexFilter, FilterDeleter>;

struct Hit {
    int face;
    float u, v, uw1, vw1, uw2, vw2;
};

// Random hits with footprints from one texel to the whole face, rotated at random.
std::vector<Hit> randomHits(PtexTexture* tex, int count) {
    // The fixed seed gives the same hits on every run, so timings stay comparable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::vector<Hit> hits(count);
    for (Hit& h : hits) {
        h.face = int(rng() % unsigned(tex->numFaces()));
        h.u = unit(rng), h.v = unit(rng);
        // Folds points beyond the diagonal back into the triangle: (0.8, 0.7) becomes about (0.2,
        // 0.3).
        if (tex->meshType() == Ptex::mt_triangle && h.u + h.v > 1) h.u = 1 - h.u, h.v = 1 - h.v;
        float texel = 1.f / float(tex->getFaceInfo(h.face).res.u());
        // Log-uniform between one texel and 1, so small footprints are as common as large ones:
        // with 128 texels, a draw of 0.5 gives about 0.088.
        float w = texel * std::pow(1.f / texel, unit(rng));
        float a = 6.2831853f * unit(rng), aspect = 1 + 3 * unit(rng);
        h.uw1 = w * std::cos(a), h.vw1 = w * std::sin(a);
        // Perpendicular to the first axis and 1 to 4 times shorter.
        h.uw2 = -w / aspect * std::sin(a), h.vw2 = w / aspect * std::cos(a);
    }
    return hits;
}

// Indexed by the benchmark argument, so the order must follow the PtexFilter::FilterType values.
const char* kTypeNames[] = {"point",   "bilinear", "box",        "gaussian",
                            "bicubic", "bspline",  "catmullrom", "mitchell"};

// Evaluates the hits in turn from start on, one per iteration.
void evalHits(benchmark::State& state, PtexFilter* f, const std::vector<Hit>& hits, int nchan,
              size_t start, int type) {
    // Bounds nchan, for which callers pass the texture's full channel count, to 16.
    float result[16];
    size_t i = start;
    for (auto _ : state) {
        // The mask replaces a modulo and needs a non-empty list whose size is a power of two: with
        // 16384 hits, index 16384 wraps to 0.
        const Hit& h = hits[i++ & (hits.size() - 1)];
        f->eval(result, 0, nchan, h.face, h.u, h.v, h.uw1, h.vw1, h.uw2, h.vw2);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kTypeNames[type]);
}

void runRandom(benchmark::State& state, const std::string& path) {
    PtexTexture* tex = vez::test::keptOpen(path);
    if (!tex) {
        state.SkipWithError("texture does not open");
        return;
    }
    int type = int(state.range(0));
    FilterPtr f(
        PtexFilter::getFilter(tex, PtexFilter::Options(PtexFilter::FilterType(type), false, 0.5f)));
    std::vector<Hit> hits = randomHits(tex, 1 << 14);
    evalHits(state, f.get(), hits, tex->numChannels(), 0, type);
}

void BM_EvalLargeQuad(benchmark::State& state) {
    runRandom(state, vez::bench::largeQuadFile());
}
void BM_EvalLargeTriangle(benchmark::State& state) {
    runRandom(state, vez::bench::largeTriangleFile());
}
BENCHMARK(BM_EvalLargeQuad)->DenseRange(0, 7);
BENCHMARK(BM_EvalLargeTriangle)->DenseRange(0, 7);

// Every query of each quad fixture's list, and generated ones on a half-float RGBA file, per
// filter type (BM_Queries/<file>/<type>).
const bool kQueriesRegistered = [] {
    const char* fixtures[] = {"big_tiled_u8_rgb",       "cube_f32_tanvec",     "cube_u8_rgb",
                              "grid_black_u16_rgba",    "grid_clamp_u16_rgba", "grid_nomip_u8_la",
                              "grid_periodic_u16_rgba", "subfaces_half_ga"};
    for (const char* name : fixtures) {
        std::string base = std::string(VEZ_TEST_DATA) + "/ptex/" + name;
        vez::bench::registerQueryBenchmarks(name, vez::test::keptOpen(base + ".ptx"),
                                          vez::bench::readQueries(base + ".queries"));
    }
    PtexTexture* half = vez::test::keptOpen(vez::bench::halfQuadFile());
    if (half)
        vez::bench::registerQueryBenchmarks("quadgrid_half_rgba", half,
                                            vez::bench::generatedQueries(half, 1000));
    return true;
}();

// Many threads evaluating one shared filter object.
// One filter object and one hit list per file and type, shared by every benchmark thread.
struct SharedWork {
    FilterPtr filter;
    std::vector<Hit> hits;
};

const SharedWork& sharedWork(PtexTexture* tex, const std::string& path, int type) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, SharedWork> works;
    // Held while the entry is filled, so threads arriving together wait and then find it complete.
    std::lock_guard<std::mutex> lock(mutex);
    SharedWork& w = works[{path, type}];
    if (!w.filter) {
        w.filter.reset(
            PtexFilter::getFilter(tex, PtexFilter::Options(PtexFilter::FilterType(type))));
        w.hits = randomHits(tex, 1 << 14);
    }
    // Stays valid after unlocking, since std::map never moves its entries on insertion and a
    // filled one is not changed again.
    return w;
}

void runShared(benchmark::State& state, const std::string& path) {
    PtexTexture* tex = vez::test::keptOpen(path);
    if (!tex) {
        state.SkipWithError("texture does not open");
        return;
    }
    int type = int(state.range(0));
    const SharedWork& w = sharedWork(tex, path, type);
    // Staggers the threads through the list: thread 15 starts at 14655, still below 16384, so no
    // two of the 16 start on the same hit.
    evalHits(state, w.filter.get(), w.hits, tex->numChannels(), size_t(state.thread_index()) * 977,
             type);
}

void BM_SharedFilterQuad(benchmark::State& state) {
    runShared(state, vez::bench::largeQuadFile());
}
void BM_SharedFilterTriangle(benchmark::State& state) {
    runShared(state, vez::bench::largeTriangleFile());
}
// Wall time shows how throughput scales from 1 to 16 threads.
BENCHMARK(BM_SharedFilterQuad)->Arg(2)->Arg(5)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_SharedFilterTriangle)->Arg(2)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace
