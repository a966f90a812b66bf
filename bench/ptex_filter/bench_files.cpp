#include "bench_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace vezbench {

namespace {

// Adjacency of a mesh of faces given by vertex ids (counter-clockwise; edge e runs from corner e
// to corner e+1).
std::vector<Ptex::FaceInfo> adjacency(const std::vector<std::vector<int>>& faces, int log2res) {
    std::map<std::pair<int, int>, std::pair<int, int>> edges;
    for (size_t f = 0; f < faces.size(); f++) {
        int n = int(faces[f].size());
        for (int e = 0; e < n; e++) edges[{faces[f][e], faces[f][(e + 1) % n]}] = {int(f), e};
    }
    std::vector<Ptex::FaceInfo> out;
    for (size_t f = 0; f < faces.size(); f++) {
        int n = int(faces[f].size());
        int adj[4] = {-1, -1, -1, -1}, adje[4] = {0, 0, 0, 0};
        for (int e = 0; e < n; e++) {
            auto it = edges.find({faces[f][(e + 1) % n], faces[f][e]});
            if (it != edges.end()) adj[e] = it->second.first, adje[e] = it->second.second;
        }
        out.emplace_back(Ptex::Res(int8_t(log2res), int8_t(log2res)), adj, adje);
    }
    return out;
}

float texel(int f, int i, int j, int c, int size) {
    float x = float(i) / size, y = float(j) / size;
    float s = 0.5f + 0.3f * std::sin(6.f * x + 2.f * c + f) * std::cos(5.f * y - c);
    unsigned h = unsigned(f) * 73856093u ^ unsigned(i) * 19349663u ^ (unsigned(j) * 83492791u + c);
    return s + 0.1f * float((h >> 8) % 1000) / 1000.f;
}

std::string writeGrid(const std::string& name, Ptex::MeshType mt, Ptex::DataType dt, int nchan,
                      int alpha, int cells, int log2res) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::vector<std::vector<int>> faces;
    auto vid = [&](int x, int y) { return y * (cells + 1) + x; };
    for (int y = 0; y < cells; y++)
        for (int x = 0; x < cells; x++) {
            int a = vid(x, y), b = vid(x + 1, y), c = vid(x + 1, y + 1), d = vid(x, y + 1);
            if (mt == Ptex::mt_quad) {
                faces.push_back({a, b, c, d});
            } else if ((x + y) & 1) {
                faces.push_back({a, b, c});
                faces.push_back({a, c, d});
            } else {
                faces.push_back({a, b, d});
                faces.push_back({b, c, d});
            }
        }
    std::vector<Ptex::FaceInfo> infos = adjacency(faces, log2res);
    std::string tmp = path + ".tmp";
    Ptex::String error;
    PtexWriter* w = PtexWriter::open(tmp.c_str(), mt, dt, nchan, alpha, int(infos.size()), error);
    if (!w) throw std::runtime_error("cannot write " + tmp + ": " + error);
    int size = 1 << log2res;
    std::vector<float> values(size_t(size) * size * nchan);
    std::vector<uint8_t> data(values.size() * Ptex::DataSize(dt));
    for (size_t f = 0; f < infos.size(); f++) {
        for (int j = 0; j < size; j++)
            for (int i = 0; i < size; i++)
                for (int c = 0; c < nchan; c++)
                    values[(size_t(j) * size + i) * nchan + c] = texel(int(f), i, j, c, size);
        Ptex::ConvertFromFloat(data.data(), values.data(), dt, int(values.size()));
        w->writeFace(int(f), infos[f], data.data());
    }
    bool ok = w->close(error);
    w->release();
    if (!ok) throw std::runtime_error("cannot write " + tmp + ": " + error);
    std::filesystem::rename(tmp, path);
    return path;
}

}  // namespace

std::string largeQuadFile() {
    static const std::string path =
        writeGrid("vez_bench_quad_u8_rgb.ptx", Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 16, 7);
    return path;
}

std::string largeTriangleFile() {
    static const std::string path =
        writeGrid("vez_bench_tri_f32_rgba.ptx", Ptex::mt_triangle, Ptex::dt_float, 4, 3, 8, 6);
    return path;
}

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

}  // namespace vezbench
