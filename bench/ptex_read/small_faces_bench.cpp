// Files of many small faces: opening, reading every face, first touch from many threads
// (every thread filtering at random faces, of one file and of 100), and the first pass over a
// fixture's queries.
// Everything goes through the public interface, and the file needs nothing but the library and
// Google Benchmark (hence its own scratch path, heap count and query reader), so the same source
// can be copied into an earlier commit's tree and measure that build.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Ptexture.h>

namespace {

const int Faces = 100000, Log2 = 3, Channels = 3;

std::string tempPath(const char* name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vez_" + name + "_" +
           std::to_string(getpid()) + ".ptx";
}

// 100 000 faces of 8x8 RGB in a strip, with mipmaps.
std::string writeSmallFaces() {
    const std::string path = tempPath("small_faces");
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, Channels, -1, Faces, error);
    if (!w) return std::string();
    const int n = 1 << Log2;
    std::vector<uint8_t> texels(size_t(n) * n * Channels);
    uint32_t seed = 11;
    for (int f = 0; f < Faces; f++) {
        for (size_t i = 0; i < texels.size(); i++) {
            seed = seed * 1664525u + 1013904223u;
            texels[i] = uint8_t(int(i) * 3 + f + int(seed >> 29));
        }
        int adj[4] = {-1, f + 1 < Faces ? f + 1 : -1, -1, f > 0 ? f - 1 : -1};
        int edges[4] = {0, 3, 0, 1};
        w->writeFace(f, Ptex::FaceInfo(Ptex::Res(Log2, Log2), adj, edges), texels.data());
    }
    const bool ok = w->close(error);
    w->release();
    return ok ? path : std::string();
}

struct SmallFile {
    std::string path = writeSmallFaces();
    ~SmallFile() {
        if (!path.empty()) unlink(path.c_str());
    }
};

const SmallFile& smallFile() {
    static SmallFile f;
    return f;
}
// Written before any timing.
const SmallFile& written = smallFile();

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

PtexTexture* openSmall() {
    Ptex::String error;
    PtexTexture* t = PtexTexture::open(smallFile().path.c_str(), error);
    if (!t) fprintf(stderr, "%s\n", error.c_str());
    return t;
}

// Opens and reads every face at full resolution; counts what the texture then holds. A library
// may keep what a released texture freed for the next one, which the heap count would miss: the
// count is taken once, on the first texture the process opens (this benchmark is registered
// first, and Google Benchmark calls it more than once).
void BM_SmallFacesReadAll(benchmark::State& state) {
    std::vector<uint8_t> buf(size_t(1 << (2 * Log2)) * Channels);
    static double heldPerFace = 0;
    static bool first = true;
    for (auto _ : state) {
        const size_t before = heapInUse();
        PtexTexture* t = openSmall();
        if (!t) break;
        for (int f = 0; f < t->numFaces(); f++) t->getData(f, buf.data(), 0);
        const size_t after = heapInUse();
        t->release();
        if (first)
            heldPerFace =
                (double(after) - double(before) - double(Faces) * double(buf.size())) / Faces;
        first = false;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Faces);
    // Bytes a face costs beyond its texels once everything is read (target <= 40).
    state.counters["held_beyond_texels_per_face"] = heldPerFace;
}
BENCHMARK(BM_SmallFacesReadAll)->Unit(benchmark::kMillisecond);

void BM_SmallFacesOpen(benchmark::State& state) {
    for (auto _ : state) {
        PtexTexture* t = openSmall();
        benchmark::DoNotOptimize(t);
        if (t) t->release();
    }
}
BENCHMARK(BM_SmallFacesOpen)->Unit(benchmark::kMillisecond);

// A fresh texture (opened outside the timing), then N threads each filtering at random faces
// until every thread has done its share: the first touch of a large file during a render.
void BM_SmallFacesFirstTouch(benchmark::State& state) {
    const int nthreads = int(state.range(0));
    const int perThread = 40000 / nthreads;
    for (auto _ : state) {
        state.PauseTiming();
        PtexTexture* t = openSmall();
        state.ResumeTiming();
        if (!t) break;
        std::vector<std::thread> threads;
        std::atomic<int> sink{0};
        for (int k = 0; k < nthreads; k++)
            threads.emplace_back([&, k] {
                PtexFilter* f =
                    PtexFilter::getFilter(t, PtexFilter::Options(PtexFilter::f_bilinear));
                uint32_t seed = uint32_t(k) * 7919u + 1;
                float rgb[3], acc = 0;
                for (int i = 0; i < perThread; i++) {
                    seed = seed * 1664525u + 1013904223u;
                    const int face = int((seed >> 8) % Faces);
                    f->eval(rgb, 0, 3, face, 0.3f, 0.6f, 0.1f, 0, 0, 0.1f);
                    acc += rgb[0];
                }
                f->release();
                sink += int(acc);
            });
        for (std::thread& th : threads) th.join();
        benchmark::DoNotOptimize(sink.load());
        state.PauseTiming();
        t->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * perThread * nthreads);
}
BENCHMARK(BM_SmallFacesFirstTouch)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 100 files of 1000 faces of 32x32 RGB, each written once for the run.
struct ManyFiles {
    std::vector<std::string> paths;
    ManyFiles() {
        const int n = 32;
        std::vector<uint8_t> texels(size_t(n) * n * Channels);
        for (int i = 0; i < 100; i++) {
            const std::string path = tempPath(("many_files_" + std::to_string(i)).c_str());
            Ptex::String error;
            PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, Channels,
                                             -1, 1000, error);
            if (!w) return;
            for (int f = 0; f < 1000; f++) {
                for (size_t k = 0; k < texels.size(); k++) texels[k] = uint8_t(int(k) * 7 + f + i);
                w->writeFace(f, Ptex::FaceInfo(Ptex::Res(5, 5)), texels.data());
            }
            if (w->close(error)) paths.push_back(path);
            w->release();
        }
    }
    ~ManyFiles() {
        for (const std::string& p : paths) unlink(p.c_str());
    }
};

// A fresh cache with the 100 files open (outside the timing), then N threads filtering at
// random faces of random files, each thread keeping a filter of its own per file, as a
// renderer's threads do: the first touch of a scene's textures. Run alone (with a filter) to
// have each thread count in a process of its own.
void BM_ManyFilesFirstTouch(benchmark::State& state) {
    static ManyFiles files;
    const int nthreads = int(state.range(0));
    const int perThread = 60000 / nthreads;
    const size_t nfiles = files.paths.size();
    for (auto _ : state) {
        state.PauseTiming();
        PtexCache* cache = PtexCache::create(0, 0);
        std::vector<PtexTexture*> textures;
        for (const std::string& p : files.paths) {
            Ptex::String error;
            textures.push_back(cache->get(p.c_str(), error));
        }
        state.ResumeTiming();
        std::vector<std::thread> threads;
        std::atomic<int> sink{0};
        for (int k = 0; k < nthreads; k++)
            threads.emplace_back([&, k] {
                std::vector<PtexFilter*> filters(nfiles, nullptr);
                uint32_t seed = uint32_t(k) * 7919u + 1;
                float rgb[3], acc = 0;
                for (int i = 0; i < perThread; i++) {
                    seed = seed * 1664525u + 1013904223u;
                    const size_t file = (seed >> 20) % nfiles;
                    if (!filters[file])
                        filters[file] = PtexFilter::getFilter(
                            textures[file], PtexFilter::Options(PtexFilter::f_bilinear));
                    filters[file]->eval(rgb, 0, 3, int((seed >> 4) % 1000), 0.3f, 0.6f, 0.05f, 0, 0,
                                        0.05f);
                    acc += rgb[0];
                }
                for (PtexFilter* f : filters)
                    if (f) f->release();
                sink += int(acc);
            });
        for (std::thread& th : threads) th.join();
        benchmark::DoNotOptimize(sink.load());
        state.PauseTiming();
        for (PtexTexture* t : textures)
            if (t) t->release();
        cache->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * perThread * nthreads);
}
// One pass a run: the first pass of a process is the cold one (later ones would find the pages
// an earlier pass freed).
BENCHMARK(BM_ManyFilesFirstTouch)
    ->Arg(1)
    ->Arg(8)
    ->Arg(15)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

struct Query {
    int filter, lerp;
    float sharpness;
    int noedgeblend, faceid;
    float u, v, uw1, vw1, uw2, vw2, width, blur;
    int firstchan, nchannels;
};

std::vector<Query> readQueries(const std::string& path) {
    std::vector<Query> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        Query q;
        std::string f[15];
        for (std::string& x : f) s >> x;
        q.filter = std::stoi(f[0]), q.lerp = std::stoi(f[1]);
        q.sharpness = strtof(f[2].c_str(), nullptr), q.noedgeblend = std::stoi(f[3]);
        q.faceid = std::stoi(f[4]);
        float* fl[] = {&q.u, &q.v, &q.uw1, &q.vw1, &q.uw2, &q.vw2, &q.width, &q.blur};
        for (int i = 0; i < 8; i++) *fl[i] = strtof(f[5 + i].c_str(), nullptr);
        q.firstchan = std::stoi(f[13]), q.nchannels = std::stoi(f[14]);
        out.push_back(q);
    }
    return out;
}

// 512 faces of 64x64 float RGBA without mipmaps: the first pass builds every reduction it
// needs. Queries as for a fixture: points on edges and random ones, all filter types.
std::string writeBigFloatNoMip(std::vector<Query>& queries) {
    const std::string path = tempPath("big_f32_rgba_nomip");
    const int nfaces = 512, log2 = 6, n = 1 << log2, grid = 32;
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_float, 4, 3, nfaces, error, false);
    if (!w) return std::string();
    std::vector<float> texels(size_t(n) * n * 4);
    for (int f = 0; f < nfaces; f++) {
        const int x = f % grid, y = f / grid;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                for (int c = 0; c < 4; c++)
                    texels[(size_t(j) * n + i) * 4 + c] =
                        0.5f + 0.4f * float((i * (c + 1) + j * 3 + f * 7) % 97) / 97.0f;
        int adj[4] = {y > 0 ? f - grid : -1, x + 1 < grid ? f + 1 : -1,
                      y + 1 < nfaces / grid ? f + grid : -1, x > 0 ? f - 1 : -1};
        int edges[4] = {2, 3, 0, 1};
        w->writeFace(f, Ptex::FaceInfo(Ptex::Res(log2, log2), adj, edges), texels.data());
    }
    const bool ok = w->close(error);
    w->release();
    uint32_t seed = 5;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 4000; i++) {
        Query q{};
        q.filter = i % 8, q.lerp = (i / 8) % 2, q.sharpness = 0.5f;
        q.faceid = int(rnd() * nfaces);
        q.u = rnd(), q.v = rnd();
        q.uw1 = rnd() * 0.3f, q.vw2 = rnd() * 0.3f, q.width = 1;
        q.firstchan = 0, q.nchannels = 4;
        queries.push_back(q);
    }
    return ok ? path : std::string();
}

// A fresh open, then every query once: the loads and reductions of a first render pass.
void firstPass(benchmark::State& state, const std::string& path, const std::vector<Query>& qs) {
    if (path.empty() || qs.empty()) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<float> result(64);
    for (auto _ : state) {
        Ptex::String error;
        PtexTexture* t = PtexTexture::open(path.c_str(), error);
        if (!t) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (const Query& q : qs) {
            PtexFilter::Options o(PtexFilter::FilterType(q.filter), q.lerp != 0, q.sharpness,
                                  q.noedgeblend != 0);
            PtexFilter* f = PtexFilter::getFilter(t, o);
            if (!f) continue;
            f->eval(result.data(), q.firstchan, q.nchannels, q.faceid, q.u, q.v, q.uw1, q.vw1,
                    q.uw2, q.vw2, q.width, q.blur);
            f->release();
        }
        benchmark::DoNotOptimize(result.data());
        t->release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(qs.size()));
}

void BM_FirstPass_big_tiled_u8_rgb(benchmark::State& state) {
    const std::string dir = std::string(VEZ_TEST_DATA) + "/ptex/";
    static const std::vector<Query> qs = readQueries(dir + "big_tiled_u8_rgb.queries");
    firstPass(state, dir + "big_tiled_u8_rgb.ptx", qs);
}
BENCHMARK(BM_FirstPass_big_tiled_u8_rgb)->Unit(benchmark::kMillisecond);

struct FloatFile {
    std::vector<Query> queries;
    std::string path = writeBigFloatNoMip(queries);
    ~FloatFile() {
        if (!path.empty()) unlink(path.c_str());
    }
};

void BM_FirstPass_big_f32_rgba_nomip(benchmark::State& state) {
    static const FloatFile file;
    firstPass(state, file.path, file.queries);
}
BENCHMARK(BM_FirstPass_big_f32_rgba_nomip)->Unit(benchmark::kMillisecond);

}  // namespace
