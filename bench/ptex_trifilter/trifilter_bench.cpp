// Triangle filter throughput: evaluations per second over the triangle fixtures' queries and a
// half-float file without mipmaps (point and kernel filters apart), over random footprints on a
// large written tetrahedron, single-threaded and with 16 threads sharing one filter object.

#include <benchmark/benchmark.h>

#include <Ptexture.h>

#include "test_files.h"
#include "texture_reads.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../ptex_filter/bench_files.h"

namespace {

using FilterPtr = std::unique_ptr<PtexFilter, void (*)(PtexFilter*)>;

FilterPtr makeFilter(PtexTexture* tex, const PtexFilter::Options& opts) {
    return FilterPtr(PtexFilter::getFilter(tex, opts), [](PtexFilter* f) {
        if (f) f->release();
    });
}

// Every query of the triangle fixtures' lists and of generated ones on a half-float file without
// mipmaps, point and triangle filter apart (BM_Queries/<file>/<type>).
const bool kQueriesRegistered = [] {
    for (const char* name : {"icosa_u8_grey", "trigrid_f32_rgba"}) {
        std::string base = std::string(VEZ_TEST_DATA) + "/ptex/" + name;
        vez::bench::registerQueryBenchmarks(name, vez::test::keptOpen(base + ".ptx"),
                                          vez::bench::readQueries(base + ".queries"));
    }
    PtexTexture* half = vez::test::keptOpen(vez::bench::halfTriangleNomipFile());
    if (half)
        vez::bench::registerQueryBenchmarks("trigrid_half_rgb_nomip", half,
                                            vez::bench::generatedQueries(half, 1000));
    return true;
}();

// A tetrahedron of 256x256 float RGBA faces (stored in tiles), written once.
std::string largeTetra() {
    static const vez::test::ScratchFile file("vez_trifilter_bench_tetra.ptx");
    static std::string path;
    if (!path.empty()) return path;
    path = file.path();
    const int adj[4][3] = {{2, 3, 1}, {0, 3, 2}, {1, 3, 0}, {0, 2, 1}};
    const int edges[4][3] = {{2, 0, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 1}};
    const int n = 256, nch = 4;
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), Ptex::mt_triangle, Ptex::dt_float, nch, 3, 4, error);
    if (!w) return path = "";
    std::vector<float> data(size_t(n) * n * nch);
    for (int f = 0; f < 4; f++) {
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                for (int c = 0; c < nch; c++)
                    data[(size_t(y) * n + x) * nch + c] =
                        0.5f + 0.5f * std::sin(0.05f * x * (c + 1) + 0.07f * y + f);
        int a4[4] = {adj[f][0], adj[f][1], adj[f][2], -1};
        int e4[4] = {edges[f][0], edges[f][1], edges[f][2], 0};
        w->writeFace(f, Ptex::FaceInfo(Ptex::Res(8, 8), a4, e4), data.data());
    }
    bool ok = w->close(error);
    w->release();
    if (!ok) path = "";
    return path;
}

struct Hit {
    int face;
    float u, v, uw1, vw1, uw2, vw2;
};

// Random points with footprints from one texel to the whole face, up to 4:1.
std::vector<Hit> randomHits(int count) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::vector<Hit> hits(static_cast<size_t>(count));
    for (Hit& h : hits) {
        h.face = int(rng() % 4u);
        h.u = unit(rng), h.v = unit(rng);
        if (h.u + h.v > 1) h.u = 1 - h.u, h.v = 1 - h.v;
        float size = std::pow(256.0f, -unit(rng));
        float a = 6.2831853f * unit(rng), aspect = 1 + 3 * unit(rng);
        h.uw1 = size * std::cos(a), h.vw1 = size * std::sin(a);
        h.uw2 = -size / aspect * std::sin(a), h.vw2 = size / aspect * std::cos(a);
    }
    return hits;
}

// Filter type 0 (point) or 3 (the triangle kernel); threads share one filter object.
void BM_LargeTetra(benchmark::State& state) {
    static std::map<int, FilterPtr> filters;
    static const std::vector<Hit> hits = randomHits(1 << 14);
    std::string path = largeTetra();
    PtexTexture* tex = path.empty() ? nullptr : vez::test::keptOpen(path);
    if (!tex) {
        state.SkipWithError("large tetrahedron not written");
        return;
    }
    const int type = int(state.range(0));
    if (state.thread_index() == 0 && !filters.count(type))
        filters.emplace(type, makeFilter(tex, PtexFilter::Options(PtexFilter::FilterType(type))));
    PtexFilter* f = nullptr;
    float result[4];
    size_t i = size_t(state.thread_index()) * 977;
    for (auto _ : state) {
        if (!f) f = filters.at(type).get();
        const Hit& h = hits[i++ & (hits.size() - 1)];
        f->eval(result, 0, 4, h.face, h.u, h.v, h.uw1, h.vw1, h.uw2, h.vw2);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(type == 0 ? "point" : "triangle");
}
BENCHMARK(BM_LargeTetra)->Arg(0)->Arg(3)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace
