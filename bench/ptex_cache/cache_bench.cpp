// The texture cache from many threads: lookups of data already loaded, on one file and on 100,
// through textures held from the cache (what a renderer does per sample), and through a get
// and release around every lookup; and the memory a cached file holds against an uncached
// read of it.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <Ptexture.h>

#include "heap_usage.h"
#include "test_files.h"
#include "texture_reads.h"

namespace {

const int FacesPerFile = 64, Log2 = 5;

struct Files {
    std::vector<std::string> paths;
    Files() {
        for (int i = 0; i < 100; i++) {
            const std::string p = vez::test::tempPath("cache_bench_" + std::to_string(i) + ".ptx");
            Ptex::String error;
            PtexWriter* w = PtexWriter::open(p.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1,
                                             FacesPerFile, error);
            if (!w) break;
            const int n = 1 << Log2;
            std::vector<uint8_t> texels(size_t(n) * n * 3);
            for (int f = 0; f < FacesPerFile; f++) {
                for (size_t k = 0; k < texels.size(); k++) texels[k] = uint8_t(k * 13 + f + i);
                w->writeFace(f, Ptex::FaceInfo(Ptex::Res(Log2, Log2)), texels.data());
            }
            if (w->close(error)) paths.push_back(p);
            w->release();
        }
    }
    ~Files() {
        for (const std::string& p : paths) unlink(p.c_str());
    }
};

const Files& files() {
    static Files f;
    return f;
}
const Files& written = files();

// One cache for the run, every file loaded at two resolutions.
PtexCache* loadedCache() {
    static PtexCache* cache = [] {
        PtexCache* c = PtexCache::create(0, 0);
        std::vector<uint8_t> buf(size_t(1 << (2 * Log2)) * 3);
        for (const std::string& p : files().paths) {
            Ptex::String error;
            PtexTexture* t = c->get(p.c_str(), error);
            if (!t) continue;
            for (int f = 0; f < t->numFaces(); f++) {
                t->getData(f, buf.data(), 0);
                t->getData(f, buf.data(), 0, Ptex::Res(Log2 - 2, Log2 - 2));
            }
            t->release();
        }
        return c;
    }();
    return cache;
}

// Each thread holds its textures and reads texels of loaded faces.
void BM_CacheLoadedLookups(benchmark::State& state) {
    const size_t nfiles = std::min<size_t>(size_t(state.range(0)), files().paths.size());
    PtexCache* cache = loadedCache();
    std::vector<PtexTexture*> held;
    for (size_t i = 0; i < nfiles; i++) {
        Ptex::String error;
        held.push_back(cache->get(files().paths[i].c_str(), error));
    }
    uint32_t seed = uint32_t(state.thread_index()) * 7919u + 3;
    float px[3];
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        PtexTexture* t = held[(seed >> 20) % nfiles];
        t->getPixel(int((seed >> 4) % FacesPerFile), int(seed & 31), int((seed >> 10) & 31), px, 0,
                    3);
        benchmark::DoNotOptimize(px);
    }
    for (PtexTexture* t : held) t->release();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CacheLoadedLookups)->Arg(1)->Arg(100)->ThreadRange(1, 16)->UseRealTime();

// The same with a get and a release around each lookup.
void BM_CacheGetLookupRelease(benchmark::State& state) {
    const size_t nfiles = std::min<size_t>(size_t(state.range(0)), files().paths.size());
    PtexCache* cache = loadedCache();
    uint32_t seed = uint32_t(state.thread_index()) * 7919u + 3;
    float px[3];
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        Ptex::String error;
        PtexTexture* t = cache->get(files().paths[(seed >> 20) % nfiles].c_str(), error);
        t->getPixel(int((seed >> 4) % FacesPerFile), int(seed & 31), int((seed >> 10) & 31), px, 0,
                    3);
        t->release();
        benchmark::DoNotOptimize(px);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CacheGetLookupRelease)->Arg(1)->Arg(100)->ThreadRange(1, 16)->UseRealTime();

// The heap a file read whole holds, through the cache and opened alone (same measure).
void BM_CacheMemoryOfAFileReadWhole(benchmark::State& state) {
    const std::string path = std::string(VEZ_TEST_DATA) + "/ptex/big_tiled_u8_rgb.ptx";
    double cached = 0, alone = 0;
    for (auto _ : state) {
        size_t before = vez::test::heapInUse();
        {
            Ptex::String error;
            PtexPtr<PtexTexture> t(PtexTexture::open(path.c_str(), error));
            if (!t) break;
            vez::test::readEveryLevel(t);
            alone = double(vez::test::heapInUse() - before);
        }
        before = vez::test::heapInUse();
        PtexCache* cache = PtexCache::create(0, 0);
        Ptex::String error;
        PtexTexture* t = cache->get(path.c_str(), error);
        if (!t) break;
        vez::test::readEveryLevel(t);
        cached = double(vez::test::heapInUse() - before);
        t->release();
        cache->release();
    }
    state.counters["alone_MB"] = alone / 1048576.0;
    state.counters["cached_MB"] = cached / 1048576.0;
    state.counters["cached_vs_alone"] = alone > 0 ? cached / alone : 0;
}
BENCHMARK(BM_CacheMemoryOfAFileReadWhole)->Unit(benchmark::kMillisecond);

}  // namespace
