/*
 * Makes the Ptex files and query lists for the filter benchmarks and registers those benchmarks.
 * Each file function writes its grid on the first call and keeps the path in a static, so later
 * calls in the process return it at once. Behind them, writeGrid lays out faces over shared vertex
 * ids, adjacency finds their neighbours and texel supplies the values. registerQueryBenchmarks
 * pairs each query with a filter made in advance; the benchmarks share ownership of these pairs
 * but hold only a plain pointer to the texture.
 */
#include "bench_files.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace vez::bench {

namespace {

// Adjacency of a mesh of faces given by vertex ids (counter-clockwise; edge e runs from corner e
// to corner e+1).
// Face f gets resolution log2res(f) in both directions.
std::vector<Ptex::FaceInfo> adjacency(const std::vector<std::vector<int>>& faces,
                                      int (*log2res)(int)) {
    // Maps a directed edge (from, to) to its face and its edge number in that face.
    std::map<std::pair<int, int>, std::pair<int, int>> edges;
    for (size_t f = 0; f < faces.size(); f++) {
        int n = int(faces[f].size());
        for (int e = 0; e < n; e++) edges[{faces[f][e], faces[f][(e + 1) % n]}] = {int(f), e};
    }
    std::vector<Ptex::FaceInfo> out;
    for (size_t f = 0; f < faces.size(); f++) {
        int n = int(faces[f].size());
        // -1 marks a border edge. Faces may have at most four corners.
        int adj[4] = {-1, -1, -1, -1}, adje[4] = {0, 0, 0, 0};
        for (int e = 0; e < n; e++) {
            // A neighbour runs along the shared edge the other way, hence the swapped key. In a
            // 16-cell quad grid, face 0 is 0, 1, 18, 17 and face 1 is 1, 2, 19, 18: edge 1 of face
            // 0 (1 to 18) meets edge 3 of face 1 (18 to 1).
            auto it = edges.find({faces[f][(e + 1) % n], faces[f][e]});
            if (it != edges.end()) adj[e] = it->second.first, adje[e] = it->second.second;
        }
        const int8_t l = int8_t(log2res(int(f)));
        out.emplace_back(Ptex::Res(l, l), adj, adje);
    }
    return out;
}

// A smooth wave plus hashed noise, the same on every run. The wave stays within 0.2 to 0.8 and the
// noise adds less than 0.1, so values fit the 0 to 1 range of integer texels.
float texel(int f, int i, int j, int c, int size) {
    float x = float(i) / size, y = float(j) / size;
    float s = 0.5f + 0.3f * std::sin(6.f * x + 2.f * c + f) * std::cos(5.f * y - c);
    unsigned h = unsigned(f) * 73856093u ^ unsigned(i) * 19349663u ^ (unsigned(j) * 83492791u + c);
    return s + 0.1f * float((h >> 8) % 1000) / 1000.f;
}

// Throws std::runtime_error if the file can't be opened or completed; otherwise returns the final
// path in the temporary directory.
std::string writeGrid(const std::string& name, Ptex::MeshType mt, Ptex::DataType dt, int nchan,
                      int alpha, int cells, int (*log2res)(int), bool mipmaps = true) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::vector<std::vector<int>> faces;
    auto vid = [&](int x, int y) { return y * (cells + 1) + x; };
    for (int y = 0; y < cells; y++)
        for (int x = 0; x < cells; x++) {
            int a = vid(x, y), b = vid(x + 1, y), c = vid(x + 1, y + 1), d = vid(x, y + 1);
            if (mt == Ptex::mt_quad) {
                faces.push_back({a, b, c, d});
            } else if ((x + y) & 1) {
                // The diagonal alternates between cells: a to c where x + y is odd, b to d where
                // it is even. Both triangles keep the counter-clockwise order that adjacency
                // relies on.
                faces.push_back({a, b, c});
                faces.push_back({a, c, d});
            } else {
                faces.push_back({a, b, d});
                faces.push_back({b, c, d});
            }
        }
    std::vector<Ptex::FaceInfo> infos = adjacency(faces, log2res);
    // Written under a name of this process's own, then renamed: benchmark programs run at the
    // same time each get a whole file.
    std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(tmp.c_str(), mt, dt, nchan, alpha, int(infos.size()), error, mipmaps);
    if (!w) throw std::runtime_error("cannot write " + tmp + ": " + error);
    std::vector<float> values;
    std::vector<uint8_t> data;
    for (size_t f = 0; f < infos.size(); f++) {
        int size = infos[f].res.u();
        // Sized anew for each face, as log2res may give every face its own resolution.
        values.resize(size_t(size) * size * nchan);
        data.resize(values.size() * Ptex::DataSize(dt));
        for (int j = 0; j < size; j++)
            for (int i = 0; i < size; i++)
                for (int c = 0; c < nchan; c++)
                    values[(size_t(j) * size + i) * nchan + c] = texel(int(f), i, j, c, size);
        Ptex::ConvertFromFloat(data.data(), values.data(), dt, int(values.size()));
        w->writeFace(int(f), infos[f], data.data());
    }
    // The writer is released before the result is tested, so a failed close doesn't leak it.
    bool ok = w->close(error);
    w->release();
    if (!ok) throw std::runtime_error("cannot write " + tmp + ": " + error);
    std::filesystem::rename(tmp, path);
    return path;
}

}  // namespace

// 256 quads of 128 x 128 texels, 12 MB at full resolution.
std::string largeQuadFile() {
    static const std::string path = writeGrid("vez_bench_quad_u8_rgb.ptx", Ptex::mt_quad,
                                              Ptex::dt_uint8, 3, -1, 16, [](int) { return 7; });
    return path;
}

// 128 triangles of 64 x 64 texels, 8 MB at full resolution.
std::string largeTriangleFile() {
    static const std::string path = writeGrid("vez_bench_tri_f32_rgba.ptx", Ptex::mt_triangle,
                                              Ptex::dt_float, 4, 3, 8, [](int) { return 6; });
    return path;
}

// (f * 3) % 5 runs 0, 3, 1, 4, 2, so face sizes cycle through 4, 32, 8, 64 and 16 texels and
// filters meet neighbours of unequal resolution.
std::string halfTriangleNomipFile() {
    static const std::string path = writeGrid(
        "trigrid_half_rgb_nomip.ptx", Ptex::mt_triangle, Ptex::dt_half, 3, -1, 3,
        [](int f) { return 2 + (f * 3) % 5; }, false);
    return path;
}

std::string halfQuadFile() {
    static const std::string path =
        writeGrid("quadgrid_half_rgba.ptx", Ptex::mt_quad, Ptex::dt_half, 4, 3, 4,
                  [](int f) { return 2 + (f * 3) % 5; });
    return path;
}

// A file that can't be opened gives an empty list. Lines lacking any of the 15 fields are dropped
// without notice.
std::vector<FilterQuery> readQueries(const std::string& path) {
    std::vector<FilterQuery> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        FilterQuery q;
        if (s >> q.filter >> q.lerp >> q.sharpness >> q.noedgeblend >> q.faceid >> q.u >> q.v >>
            q.uw1 >> q.vw1 >> q.uw2 >> q.vw2 >> q.width >> q.blur >> q.firstchan >> q.nchannels)
            out.push_back(q);
    }
    return out;
}

std::vector<FilterQuery> generatedQueries(PtexTexture* tex, int count) {
    // The fixed seed repeats the same queries for the same texture, so runs can be compared.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::vector<FilterQuery> out;
    const bool tri = tex->meshType() == Ptex::mt_triangle;
    const float corners[][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    for (int i = 0; i < count; i++) {
        FilterQuery q{};
        // Ranges from -1 to 8, which takes in types just outside the valid 0 to 7.
        q.filter = int(rng() % 9) - (i % 9 == 0 ? 1 : 0);
        q.lerp = int(rng() & 1);
        q.sharpness = unit(rng);
        q.faceid = int(rng() % unsigned(tex->numFaces()));
        float texel = 1.f / float(tex->getFaceInfo(q.faceid).res.u());
        float w;
        if (i < count / 2) {
            // Near edges and corners, up to two texels.
            const float* c = corners[rng() % 6];
            // Up to half a texel to either side, so the point may lie slightly outside the face.
            q.u = c[0] + texel * (unit(rng) - 0.5f);
            q.v = c[1] + texel * (unit(rng) - 0.5f);
            w = 2 * texel * unit(rng);
        } else {
            q.u = unit(rng), q.v = unit(rng);
            // Folds points beyond the diagonal back into the triangle: (0.8, 0.6) becomes (0.2,
            // 0.4).
            if (tri && q.u + q.v > 1) q.u = 1 - q.u, q.v = 1 - q.v;
            // Spreads widths evenly on a log scale from one texel to 3: with 128 texels a random
            // 0.5 gives about 0.15.
            w = texel * std::pow(3.f / texel, unit(rng));
        }
        float a = 6.2831853f * unit(rng), aspect = 1 + 7 * unit(rng);
        q.uw1 = w * std::cos(a), q.vw1 = w * std::sin(a);
        // Perpendicular to the first axis and 1 to 8 times shorter.
        q.uw2 = -w / aspect * std::sin(a), q.vw2 = w / aspect * std::cos(a);
        q.width = 1, q.blur = 0;
        q.firstchan = 0, q.nchannels = tex->numChannels();
        out.push_back(q);
    }
    return out;
}

namespace {

// Indexed by filterKind's result on quad meshes, so the order must follow the filter type numbers.
const char* kKindNames[] = {"point",   "bilinear", "box",        "gaussian",
                            "bicubic", "bspline",  "catmullrom", "mitchell"};

struct FilterDeleter {
    void operator()(PtexFilter* f) const {
        if (f) f->release();
    }
};

// One file's queries of one kind, each with the filter of its option set, made beforehand.
struct QueryRun {
    PtexTexture* tex = nullptr;
    std::vector<FilterQuery> queries;
    // filters[i] belongs to queries[i]; these plain pointers stay valid only as long as owned
    // does.
    std::vector<PtexFilter*> filters;
    std::map<std::tuple<int, int, float, int>, std::unique_ptr<PtexFilter, FilterDeleter>> owned;
};

void runOnce(const QueryRun& run) {
    // Room for 64 channels, which is why the channel count is capped below.
    float result[64];
    for (size_t i = 0; i < run.queries.size(); i++) {
        const FilterQuery& q = run.queries[i];
        run.filters[i]->eval(result, q.firstchan, std::min(q.nchannels, 64), q.faceid, q.u, q.v,
                             q.uw1, q.vw1, q.uw2, q.vw2, q.width, q.blur);
        benchmark::DoNotOptimize(result);
    }
}

// Not inlined, so that a profiler can collect in it alone.
__attribute__((noinline)) void runQueryList(benchmark::State& state, const QueryRun* run) {
    for (auto _ : state) runOnce(*run);
    const double n = double(run->queries.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(run->queries.size()));
    // The rate of evaluations inverted: 1000 queries run 10 times in 0.01 s give 1 microsecond.
    state.counters["per_eval"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

int filterKind(PtexTexture* tex, int type) {
    if (tex->meshType() == Ptex::mt_triangle) return type == 0 ? 0 : 1;
    return (type >= 0 && type <= 7) ? type : int(PtexFilter::f_box);
}

void registerQueryBenchmarks(const std::string& name, PtexTexture* tex,
                             const std::vector<FilterQuery>& queries) {
    if (!tex) return;
    const bool tri = tex->meshType() == Ptex::mt_triangle;
    const int nkinds = tri ? 2 : 8;
    // -1 stands for all kinds and goes first, so its warm-up covers the queries of the kinds after
    // it.
    for (int kind = -1; kind < nkinds; kind++) {
        auto run = std::make_shared<QueryRun>();
        run->tex = tex;
        for (const FilterQuery& q : queries) {
            if (kind >= 0 && filterKind(tex, q.filter) != kind) continue;
            // Queries with equal options share one filter. The slot starts empty and is filled on
            // first use; a query whose filter can't be made is left out.
            auto& f = run->owned[std::make_tuple(q.filter, q.lerp, q.sharpness, q.noedgeblend)];
            if (!f)
                f.reset(PtexFilter::getFilter(
                    tex, PtexFilter::Options(PtexFilter::FilterType(q.filter), q.lerp != 0,
                                             q.sharpness, q.noedgeblend != 0)));
            if (!f) continue;
            run->queries.push_back(q);
            run->filters.push_back(f.get());
        }
        if (run->queries.empty()) continue;
        // Face data is loaded now, so that the runs measure evaluation alone.
        if (kind < 0) runOnce(*run);
        const char* kname = kind < 0 ? "all"
                            : tri    ? (kind ? "triangle" : "point")
                                     : kKindNames[kind];
        // The captured shared_ptr keeps queries and filters alive after this function returns,
        // since the benchmark runs later.
        benchmark::RegisterBenchmark(
            ("BM_Queries/" + name + "/" + kname).c_str(),
            [run](benchmark::State& state) { runQueryList(state, run.get()); });
    }
}

}  // namespace vez::bench
