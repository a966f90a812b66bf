// mapToFace per request, with the footprint: a triangle mesh, quads and pentagons.

#include <benchmark/benchmark.h>

#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>
#include <sampling/FaceMapping.h>

#include "bench_scene.h"

namespace {

using namespace vez::bench;

// Mesh, texture-free lists and hits are all prepared before the loop, so only mapToFace is timed.
// The mesh class and meshType must be chosen together by the caller.
template <class Mesh>
void mapRequests(benchmark::State& st, const std::vector<int32_t>& degrees, int32_t meshType) {
    const BenchMesh geometry(20000, degrees);
    BenchLists lists(geometry);
    Mesh m;
    loadMesh(m, lists);
    const std::vector<BenchHit> hits = geometry.randomHits(1 << 14, 2);
    size_t i = 0;
    for (auto _ : st) {
        // The mask wraps the index only because the hit count is a power of two: with 16384 hits,
        // request 16384 reads hit 0 again.
        const BenchHit& h = hits[i++ & (hits.size() - 1)];
        benchmark::DoNotOptimize(vez::sampling::mapToFace(
            m, geometry.faces.data(), meshType, h.renderFace, h.point, h.dPdx, h.dPdy, true));
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_MapToFaceTriangleMesh(benchmark::State& st) {
    mapRequests<vez::mesh::OrigTriMesh>(st, {3}, 0);
}
void BM_MapToFaceQuad(benchmark::State& st) {
    mapRequests<vez::mesh::OrigPolyMesh>(st, {4}, 1);
}
// Each pentagon is fanned into three render triangles, so several render faces map back to one
// original face.
void BM_MapToFacePentagon(benchmark::State& st) {
    mapRequests<vez::mesh::OrigPolyMesh>(st, {5}, 1);
}
BENCHMARK(BM_MapToFaceTriangleMesh);
BENCHMARK(BM_MapToFaceQuad);
BENCHMARK(BM_MapToFacePentagon);

}  // namespace
