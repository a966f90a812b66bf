// Opening a large texture and reading all its faces, with the memory it costs.
// The file (6144 faces of 128x128 RGB uint8 plus mip maps: 302 MB of full-resolution texels,
// about 190 MB on disk) is written once with our writer before the timings; if that fails, the
// largest fixture is used.

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <Ptexture.h>

#include "heap_usage.h"
#include "test_files.h"
#include "texture_reads.h"

namespace {

const int Faces = 6144, Log2 = 7, Channels = 3;

std::string writeLargeFile() {
    const std::string path = vez::test::tempPath("vez_ptex_read_bench.ptx");
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, Channels, -1, Faces, error);
    if (!w) return std::string();
    const int n = 1 << Log2;
    std::vector<uint8_t> texels(size_t(n) * n * Channels);
    uint32_t seed = 7;
    for (int f = 0; f < Faces; f++) {
        for (int v = 0; v < n; v++)
            for (int u = 0; u < n; u++)
                for (int c = 0; c < Channels; c++) {
                    seed = seed * 1664525u + 1013904223u;
                    texels[(size_t(v) * n + u) * Channels + c] =
                        uint8_t((u * 2 + v + f * 5 + c * 70) + (seed >> 29));
                }
        int adj[4] = {-1, -1, -1, -1}, edges[4] = {0, 0, 0, 0};
        w->writeFace(f, Ptex::FaceInfo(Ptex::Res(Log2, Log2), adj, edges), texels.data());
    }
    w->writeMeta("name", "bench");
    const bool ok = w->close(error);
    w->release();
    return ok ? path : std::string();
}

struct Input {
    std::string path;
    bool temporary = false;
    Input() {
        path = writeLargeFile();
        temporary = !path.empty();
        if (!temporary) path = std::string(VEZ_TEST_DATA) + "/ptex/big_tiled_u8_rgb.ptx";
    }
    ~Input() {
        if (temporary) unlink(path.c_str());
    }
};

const Input& input() {
    static Input in;
    return in;
}

// The file is written before any benchmark runs, outside the timings.
const Input& written = input();

long fileSize(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

void counters(benchmark::State& state, size_t heapBefore) {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
    state.counters["file_MB"] = double(fileSize(input().path)) / (1024.0 * 1024.0);
    const size_t heap = vez::test::heapInUse();
    state.counters["texture_heap_MB"] =
        double(heap > heapBefore ? heap - heapBefore : 0) / (1024.0 * 1024.0);
}

PtexTexture* open() {
    Ptex::String error;
    PtexTexture* t = PtexTexture::open(input().path.c_str(), error);
    if (!t) fprintf(stderr, "%s\n", error.c_str());
    return t;
}

void BM_Open(benchmark::State& state) {
    const size_t before = vez::test::heapInUse();
    for (auto _ : state) {
        PtexTexture* t = open();
        benchmark::DoNotOptimize(t);
        if (t) t->release();
    }
    PtexPtr<PtexTexture> t(open());
    counters(state, before);
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

// Opens and reads every face at full resolution (cold: each iteration opens anew).
void BM_ReadAllFaces(benchmark::State& state) {
    std::vector<uint8_t> buf;
    size_t heapBefore = vez::test::heapInUse(), heapAfter = heapBefore;
    int64_t bytes = 0;
    for (auto _ : state) {
        PtexTexture* t = open();
        if (!t) break;
        const int psize = Ptex::DataSize(t->dataType()) * t->numChannels();
        for (int f = 0; f < t->numFaces(); f++) {
            const Ptex::Res r = t->getFaceInfo(f).res;
            buf.resize(size_t(r.size()) * size_t(psize));
            t->getData(f, buf.data(), 0);
            bytes += int64_t(buf.size());
        }
        heapAfter = vez::test::heapInUse();
        t->release();
    }
    state.SetBytesProcessed(bytes);
    counters(state, heapBefore);
    state.counters["texture_heap_MB"] = double(heapAfter - heapBefore) / (1024.0 * 1024.0);
    // What the fully read texture holds against its full-resolution texels (target <= 1.2).
    if (state.iterations() > 0)
        state.counters["heap_vs_texels"] =
            double(heapAfter - heapBefore) / (double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_ReadAllFaces)->Unit(benchmark::kMillisecond);

// Opens and reads every face at every stored and computed square resolution.
void BM_ReadAllLevels(benchmark::State& state) {
    size_t heapBefore = vez::test::heapInUse(), heapAfter = heapBefore;
    for (auto _ : state) {
        PtexTexture* t = open();
        if (!t) break;
        vez::test::readEveryLevel(t);
        heapAfter = vez::test::heapInUse();
        t->release();
    }
    counters(state, heapBefore);
    state.counters["texture_heap_MB"] = double(heapAfter - heapBefore) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadAllLevels)->Unit(benchmark::kMillisecond);

// Per-texel access once the data is loaded: the path the filters take per evaluation.
void BM_GetPixelLoaded(benchmark::State& state) {
    PtexPtr<PtexTexture> t(open());
    if (!t) return;
    float px[4];
    const int nfaces = t->numFaces();
    for (int f = 0; f < nfaces; f++) t->getPixel(f, 0, 0, px, 0, 3);
    uint32_t i = 0;
    for (auto _ : state) {
        const int f = int(i % uint32_t(nfaces));
        t->getPixel(f, int(i & 63), int((i >> 6) & 63), px, 0, 3);
        benchmark::DoNotOptimize(px);
        i = i * 1664525u + 1013904223u;
    }
}
BENCHMARK(BM_GetPixelLoaded);

void BM_FaceDataLoaded(benchmark::State& state) {
    PtexPtr<PtexTexture> t(open());
    if (!t) return;
    const int nfaces = t->numFaces();
    for (int f = 0; f < nfaces; f++) t->getData(f, Ptex::Res(4, 4))->release();
    uint32_t i = 0;
    for (auto _ : state) {
        PtexFaceData* d = t->getData(int(i % uint32_t(nfaces)), Ptex::Res(4, 4));
        benchmark::DoNotOptimize(d->getData());
        d->release();
        i = i * 1664525u + 1013904223u;
    }
}
BENCHMARK(BM_FaceDataLoaded);

}  // namespace

namespace {

// The same loaded access from many threads on one texture: no lock is taken once loaded.
PtexTexture* sharedLoaded() {
    static PtexTexture* t = [] {
        PtexTexture* tex = open();
        float px[4];
        if (tex)
            for (int f = 0; f < tex->numFaces(); f++) tex->getPixel(f, 0, 0, px, 0, 3);
        return tex;
    }();
    return t;
}

void BM_GetPixelLoadedThreads(benchmark::State& state) {
    PtexTexture* t = sharedLoaded();
    if (!t) return;
    float px[4];
    const int nfaces = t->numFaces();
    uint32_t i = uint32_t(state.thread_index()) * 7919u;
    for (auto _ : state) {
        t->getPixel(int(i % uint32_t(nfaces)), int(i & 63), int((i >> 6) & 63), px, 0, 3);
        benchmark::DoNotOptimize(px);
        i = i * 1664525u + 1013904223u;
    }
}
BENCHMARK(BM_GetPixelLoadedThreads)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
