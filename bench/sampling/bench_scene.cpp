/*
 * Builds the synthetic input that the benchmarks feed to mesh and sampling code. The BenchMesh
 * constructor lays polygons out flat and fills the vertex, corner, degree and render triangle
 * lists in one pass, so their face order agrees, and randomHits draws points from those triangles.
 * BenchLists presents the same arrays as parameters, which loadMesh hands to a mesh before
 * building it. writeBenchTexture sizes its file from the face counts gathered by the constructor.
 */
#include "bench_scene.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace vez::bench {

using LUtils::Vector3;

BenchMesh::BenchMesh(int32_t numFaces, const std::vector<int32_t>& degreeCycle) {
    // Faces sit in rows of 1000; each face's first corner is shared with the previous face.
    constexpr int32_t kRow = 1000;
    for (int32_t f = 0; f < numFaces; ++f) {
        const int32_t n = degreeCycle[f % degreeCycle.size()];
        const float cx = 2.0f * float(f % kRow), cy = 2.0f * float(f / kRow);
        const bool shareFirst = f % kRow != 0;
        for (int32_t k = 0; k < n; ++k) {
            const float a = 3.14159265f + 6.2831853f * float(k) / float(n);
            // The last vertex pushed belongs to the previous face, so its index is reused and no
            // position is added; the first face of a row makes all its own corners.
            if (k == 0 && shareFirst) {
                corners.push_back(static_cast<int32_t>(vertices.size()) - 1);
                continue;
            }
            vertices.emplace_back(cx + std::cos(a), cy + std::sin(a), 0.0f);
            corners.push_back(static_cast<int32_t>(vertices.size()) - 1);
        }
        degrees.push_back(n);
        const int32_t* c = &corners[corners.size() - n];
        // Fans the polygon from its first corner: degree 5 gives corners (0,1,2), (0,2,3) and
        // (0,3,4), so degree n yields n - 2 render triangles.
        for (int32_t k = 1; k + 1 < n; ++k) faces.insert(faces.end(), {c[0], c[k], c[k + 1]});
        // A quad is one Ptex face, any other degree takes one per corner: degrees 4, 3, 5, 4 add 1
        // + 3 + 5 + 1 = 10.
        numPtexFaces += n == 4 ? 1 : n;
    }
}

std::vector<BenchHit> BenchMesh::randomHits(size_t count, unsigned seed) const {
    std::mt19937 rng(seed);
    const int32_t numRender = static_cast<int32_t>(faces.size() / 3);
    std::uniform_int_distribution<int32_t> pickFace(0, numRender - 1);
    std::uniform_real_distribution<float> w(0.0f, 1.0f);
    std::vector<BenchHit> hits;
    for (size_t i = 0; i < count; ++i) {
        const int32_t f = pickFace(rng);
        float s = w(rng), t = w(rng);
        // Folds the unit square onto the triangle, which keeps points inside and evenly spread: s
        // = 0.8, t = 0.6 becomes 0.2, 0.4.
        if (s + t > 1.0f) s = 1.0f - s, t = 1.0f - t;
        const Vector3& a = vertices[faces[3 * f]];
        const Vector3& b = vertices[faces[3 * f + 1]];
        const Vector3& c = vertices[faces[3 * f + 2]];
        BenchHit h;
        h.renderFace = f;
        h.point = Vector3(a.x + s * (b.x - a.x) + t * (c.x - a.x),
                          a.y + s * (b.y - a.y) + t * (c.y - a.y), 0.0f);
        h.dPdx = Vector3(0.01f, 0.002f, 0.0f);
        h.dPdy = Vector3(-0.001f, 0.012f, 0.0f);
        hits.push_back(h);
    }
    return hits;
}

BenchLists::BenchLists(const BenchMesh& m) {
    vertices.setVectorList(m.vertices.data(), static_cast<int32_t>(m.vertices.size()));
    origFaces.setIntList(m.corners.data(), static_cast<int32_t>(m.corners.size()));
    origFacesDegree.setIntList(m.degrees.data(), static_cast<int32_t>(m.degrees.size()));
    faces.setIntList(m.faces.data(), static_cast<int32_t>(m.faces.size()));
}

bool loadMesh(vez::mesh::OrigMesh& m, BenchLists& lists) {
    if (!m.setVertices(0.0, &lists.vertices) || !m.setOrigFaces(0.0, &lists.origFaces) ||
        !m.setOrigFacesDegree(0.0, &lists.origFacesDegree) ||
        !m.setNumOrigFaces(0.0, &lists.origFacesDegree)) {
        return false;
    }
    m.build();
    return true;
}

std::string writeBenchTexture(const BenchMesh& m, bool triangles, const std::string& name) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    // Written under a name of this process's own, then renamed: benchmark programs run at the
    // same time each get a whole file.
    const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    Ptex::String error;
    const int32_t numFaces = triangles ? static_cast<int32_t>(m.degrees.size()) : m.numPtexFaces;
    PtexWriter* w = PtexWriter::open(tmp.c_str(), triangles ? Ptex::mt_triangle : Ptex::mt_quad,
                                     Ptex::dt_uint8, 3, -1, numFaces, error, true);
    if (!w) return {};
    // Res takes log2 sizes, so a face has 8 x 8 = 64 texels, 192 bytes with three channels.
    const Ptex::Res res(3, 3);
    std::vector<uint8_t> texels(size_t(res.size()) * 3);
    for (int32_t f = 0; f < numFaces; ++f) {
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t((f * 7 + i * 13) & 0xff);
        Ptex::FaceInfo info(res);
        w->writeFace(f, info, texels.data());
    }
    const bool ok = w->close(error);
    w->release();
    std::error_code renamed;
    if (ok) std::filesystem::rename(tmp, path, renamed);
    // A failed close leaves the error code clear, so both are tested before the temporary file is
    // dropped.
    if (!ok || renamed) {
        std::filesystem::remove(tmp, renamed);
        return {};
    }
    return path;
}

}  // namespace vez::bench
