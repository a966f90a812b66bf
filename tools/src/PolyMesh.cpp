/*
 * Queries and repairs a polygon mesh stored as per-face corner counts beside one flat list of
 * vertex indices, and numbers the Ptex faces that mesh produces. Several functions walk the two
 * arrays together, moving a running offset by each face's count, so they depend on the counts and
 * indices agreeing. checkMesh tests that agreement and returns an empty string when it finds
 * nothing wrong. firstPtexFaces holds the numbering rule that the texture comparison also uses.
 */
#include "tools/PolyMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vez::tools {

bool PolyMesh::allTriangles() const {
    return std::all_of(faceVertCounts.begin(), faceVertCounts.end(),
                       [](int32_t n) { return n == 3; });
}

// Running sum with one entry more than there are faces: counts 4, 3 give 0, 4, 7, so the last
// entry is the total corner count.
std::vector<int> PolyMesh::faceStarts() const {
    std::vector<int> starts(faceVertCounts.size() + 1, 0);
    for (size_t f = 0; f < faceVertCounts.size(); ++f)
        starts[f + 1] = starts[f] + faceVertCounts[f];
    return starts;
}

std::string checkMesh(const PolyMesh& mesh) {
    // Summed in 64 bits so that huge counts cannot wrap round and happen to match the index count.
    int64_t corners = 0;
    for (int f = 0; f < mesh.numFaces(); ++f) {
        int32_t n = mesh.faceVertCounts[f];
        if (n < 3) return "face " + std::to_string(f) + " has " + std::to_string(n) + " corners";
        corners += n;
    }
    if (corners != static_cast<int64_t>(mesh.faceVertIndices.size()))
        return "the face corner counts add up to " + std::to_string(corners) + " but " +
               std::to_string(mesh.faceVertIndices.size()) + " corner indices are given";
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        const Vec3& p = mesh.positions[v];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return "vertex " + std::to_string(v) + " is not a finite point";
    }
    // Signed, so that a negative index is compared as negative instead of turning into a huge
    // unsigned number.
    const int64_t nv = static_cast<int64_t>(mesh.positions.size());
    for (size_t i = 0; i < mesh.faceVertIndices.size(); ++i) {
        int32_t v = mesh.faceVertIndices[i];
        if (v < 0 || v >= nv)
            return "corner " + std::to_string(i) + " names vertex " + std::to_string(v) + " of " +
                   std::to_string(nv);
    }
    return {};
}

// Drops faces with fewer than three corners or with corners past the end of the index list.
// Positions stay as they are, so the kept indices remain valid even if some vertices are no longer
// used.
int removeSmallFaces(PolyMesh& mesh) {
    PolyMesh kept;
    int removed = 0;
    size_t c = 0;
    for (int32_t n : mesh.faceVertCounts) {
        const size_t count = static_cast<size_t>(std::max(n, 0));
        if (n >= 3 && c + count <= mesh.faceVertIndices.size()) {
            kept.faceVertCounts.push_back(n);
            kept.faceVertIndices.insert(kept.faceVertIndices.end(),
                                        mesh.faceVertIndices.begin() + c,
                                        mesh.faceVertIndices.begin() + c + count);
        } else {
            ++removed;
        }
        // Dropped faces move the offset too: with counts 4, 2, 3 the third face still starts at
        // corner 6.
        c += count;
    }
    mesh.faceVertCounts = std::move(kept.faceVertCounts);
    mesh.faceVertIndices = std::move(kept.faceVertIndices);
    return removed;
}

std::vector<int32_t> fanTriangles(const PolyMesh& mesh) {
    std::vector<int32_t> tris;
    size_t c = 0;
    for (int32_t n : mesh.faceVertCounts) {
        // Joins corner 0 to each following pair, giving n - 2 triangles: a quad becomes (0, 1, 2)
        // and (0, 2, 3).
        for (int32_t k = 1; k + 1 < n; ++k) {
            tris.push_back(mesh.faceVertIndices[c]);
            tris.push_back(mesh.faceVertIndices[c + k]);
            tris.push_back(mesh.faceVertIndices[c + k + 1]);
        }
        c += static_cast<size_t>(std::max(n, 0));
    }
    return tris;
}

std::vector<int> firstPtexFaces(const PolyMesh& mesh, Ptex::MeshType meshType, int& total) {
    std::vector<int> first(mesh.faceVertCounts.size());
    int s = 0;
    for (size_t f = 0; f < first.size(); ++f) {
        first[f] = s;
        int n = mesh.faceVertCounts[f];
        // A quad-type file splits a face without four corners into one sub-face per corner: counts
        // 4, 3, 4 start at 0, 1, 4 with a total of 5.
        s += (meshType == Ptex::mt_triangle || n == 4) ? 1 : n;
    }
    total = s;
    return first;
}

std::string meshFitsTexture(const PolyMesh& mesh, Ptex::MeshType fileType, int fileFaces) {
    if (fileType == Ptex::mt_triangle)
        for (int f = 0; f < mesh.numFaces(); ++f)
            if (mesh.faceVertCounts[f] != 3)
                return "face " + std::to_string(f) + " has " +
                       std::to_string(mesh.faceVertCounts[f]) +
                       " corners but the Ptex file is of triangle type";
    int total = 0;
    firstPtexFaces(mesh, fileType, total);
    if (total != fileFaces)
        return "the mesh gives " + std::to_string(total) + " Ptex faces, the Ptex file has " +
               std::to_string(fileFaces);
    return {};
}

void meshBounds(const PolyMesh& mesh, Vec3& lo, Vec3& hi) {
    const float inf = std::numeric_limits<float>::infinity();
    // Inverted infinities let the first point replace both ends; without points they would remain,
    // hence the reset after the loop.
    lo = {inf, inf, inf};
    hi = {-inf, -inf, -inf};
    for (const Vec3& p : mesh.positions)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    if (mesh.positions.empty()) lo = hi = Vec3();
}

}  // namespace vez::tools
