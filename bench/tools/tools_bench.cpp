// Adjacency and baking of large meshes, ptex-info's atlas of a baked file, and frames of the
// built-in scene through the module.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "tools/FaceAtlas.h"
#include "tools/ObjMesh.h"
#include "tools/PtexAdjacency.h"
#include "tools/PtexBaker.h"
#include "tools/SceneSetup.h"
#include "tools/TextureSource.h"

using namespace vez::tools;

namespace {

// n x n quads with every fifth cell split into two triangles and a pentagon strip, so that
// sub-faces take part.
PolyMesh gridMesh(int n) {
    PolyMesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            m.positions.emplace_back(static_cast<float>(i), static_cast<float>(j), 0.0f);
    auto v = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if ((i + j) % 5 == 0) {
                m.faceVertCounts.insert(m.faceVertCounts.end(), {3, 3});
                m.faceVertIndices.insert(
                    m.faceVertIndices.end(),
                    {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j), v(i + 1, j + 1), v(i, j + 1)});
            } else {
                m.faceVertCounts.push_back(4);
                m.faceVertIndices.insert(m.faceVertIndices.end(),
                                         {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)});
            }
        }
    return m;
}

void BM_Adjacency(benchmark::State& state) {
    const PolyMesh mesh = gridMesh(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(computeAdjacency(mesh, Ptex::mt_quad));
    state.SetItemsProcessed(state.iterations() * mesh.numFaces());
}
BENCHMARK(BM_Adjacency)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// Reading an OBJ file of n x n cells.
void BM_LoadObj(benchmark::State& state) {
    const PolyMesh mesh = gridMesh(static_cast<int>(state.range(0)));
    const std::string path = std::string(VEZ_BINARY_DIR) + "/tools_bench.obj";
    if (!saveObj(path, mesh)) {
        state.SkipWithError("cannot write the OBJ file");
        return;
    }
    for (auto _ : state) {
        PolyMesh read;
        std::string error;
        if (!loadObj(path, read, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(read.faceVertIndices.data());
    }
    state.SetItemsProcessed(state.iterations() * mesh.numFaces());
}
BENCHMARK(BM_LoadObj)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_Bake(benchmark::State& state) {
    const PolyMesh mesh = gridMesh(100);
    BakeOptions options;
    options.density = static_cast<float>(state.range(0));
    const std::string path = std::string(VEZ_BINARY_DIR) + "/tools_bench.ptx";
    int64_t texels = 0;
    for (auto _ : state) {
        BakeReport report;
        std::string error;
        if (!bakePtex(mesh, options, path, report, error)) state.SkipWithError(error.c_str());
        texels += report.texels;
    }
    state.SetItemsProcessed(texels);
    state.counters["faces"] = mesh.numFaces();
}
BENCHMARK(BM_Bake)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// ptex-info --atlas of a baked grid (about 12 000 faces, `density` texels a unit) in tiles of
// 8 pixels: every face read at the level nearest the tile, drawn and encoded.
void BM_FaceAtlas(benchmark::State& state) {
    const PolyMesh mesh = gridMesh(100);
    BakeOptions options;
    options.density = static_cast<float>(state.range(0));
    const std::string path = std::string(VEZ_BINARY_DIR) + "/tools_bench_atlas.ptx";
    const std::string png = std::string(VEZ_BINARY_DIR) + "/tools_bench_atlas.png";
    BakeReport baked;
    std::string error;
    if (!bakePtex(mesh, options, path, baked, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    AtlasOptions atlas;
    atlas.tile = 8;
    int64_t faces = 0;
    for (auto _ : state) {
        std::filesystem::remove(png);  // the writer makes its file anew
        TextureSource source;
        DrawReport report;
        if (!source.open(path, error) || !writeFaceAtlas(source, atlas, png, report, error))
            state.SkipWithError(error.c_str());
        faces += baked.ptexFaces;
    }
    state.SetItemsProcessed(faces);
}
BENCHMARK(BM_FaceAtlas)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

// One frame of the built-in scene: module load, frame begin, shading, frame end.
void BM_RenderBuiltin(benchmark::State& state) {
    const std::string dir = std::string(VEZ_BINARY_DIR) + "/tools_bench_scene";
    std::filesystem::create_directories(dir);
    RenderJob job;
    SetupError error;
    if (!makeBuiltinScene(dir, job.objects, error)) {
        state.SkipWithError(error.line("bench").c_str());
        return;
    }
    job.options.width = 320;
    job.options.height = 240;
    job.options.samples = 4;
    job.options.threads = static_cast<int>(state.range(0));
    job.modulePath = std::string(VEZ_BINARY_DIR) + "/plugin/lorvo_VezIziz.so";
    int64_t requests = 0;
    for (auto _ : state) {
        RenderResult result;
        if (!runRenderJob(job, result, error)) state.SkipWithError(error.line("bench").c_str());
        requests += result.stats.requests;
    }
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBuiltin)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
