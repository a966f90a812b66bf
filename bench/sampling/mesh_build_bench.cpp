// OrigPolyMesh load and build on 1 000 000 original faces, against one pass that reads every
// mesh list once.

#include <benchmark/benchmark.h>

#include <mesh/OrigPolyMesh.h>

#include "bench_scene.h"

namespace {

using namespace vez::bench;

// The lists are initialised from the geometry, so the geometry must stay declared first. Degrees
// 4, 3, 5, 4 average 4, which gives 4 000 000 corners and 2 000 000 render triangles.
struct BuildScene {
    BenchMesh geometry{1000000, {4, 3, 5, 4}};
    BenchLists lists{geometry};
};

BuildScene& buildScene() {
    // Built on the first call and then shared by both benchmarks; they call this ahead of their
    // loops, which keeps the construction out of the timing.
    static BuildScene scene;
    return scene;
}

void BM_PolyMeshLoadAndBuild(benchmark::State& st) {
    BuildScene& s = buildScene();
    for (auto _ : st) {
        auto* m = new vez::mesh::OrigPolyMesh;
        loadMesh(*m, s.lists);
        benchmark::DoNotOptimize(m->numFaces);
        // Allocation, load and build are timed, while freeing the mesh is not.
        st.PauseTiming();
        delete m;
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * int64_t(s.geometry.degrees.size()));
}
BENCHMARK(BM_PolyMeshLoadAndBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: every list read once, the vertices through the corners.
void BM_ReadEveryListOnce(benchmark::State& st) {
    BuildScene& s = buildScene();
    for (auto _ : st) {
        LUtils::LorvoVectorList v = s.lists.vertices.readVectorList(0.0);
        LUtils::LorvoIntList c = s.lists.origFaces.readIntList(0.0);
        LUtils::LorvoIntList d = s.lists.origFacesDegree.readIntList(0.0);
        LUtils::LorvoIntList f = s.lists.faces.readIntList(0.0);
        float sum = 0.0f;
        int64_t k = 0, degrees = 0;
        for (int32_t i = 0; i < d.count; ++i) {
            degrees += d.elements[i];
            // The corner list is flat, so k runs on across faces and is never reset: after a quad
            // and a triangle it stands at 7.
            for (int32_t j = 0; j < d.elements[i]; ++j, ++k) sum += v.elements[c.elements[k]].x;
        }
        // Adding the render indices to a sum that is consumed below keeps the compiler from
        // dropping these reads.
        for (int32_t i = 0; i < f.count; ++i) degrees += f.elements[i];
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(degrees);
        v.release();
        c.release();
        d.release();
        f.release();
    }
    st.SetItemsProcessed(st.iterations() * int64_t(s.geometry.degrees.size()));
}
BENCHMARK(BM_ReadEveryListOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
