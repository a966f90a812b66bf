// frameBegin on meshes of up to 1 000 000 original faces (quads, triangles and pentagons
// in turn), and, for scale, one pass that reads every mesh list once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <lorvo/LorvoParameterListDesc.h>
#include <plugin/UserPluginDesc.h>
#include <plugin/VezIziz.h>
#include <plugin/VezIzizParameters.h>

using namespace vez::plugin;

namespace {

// origFaces lists vertex ids corner by corner and degrees says how many belong to each face; faces
// holds the same polygons as triangles, three ids each.
struct Scene {
    std::vector<LUtils::Vector3> vertices;
    std::vector<int32_t> origFaces, degrees, faces;
};

// Faces of degree 4, 3, 5 in turn (or triangles only), each on its own fresh vertices.
Scene makeScene(int32_t numFaces, bool triangles) {
    Scene s;
    const int32_t pattern[] = {4, 3, 5};
    for (int32_t f = 0; f < numFaces; ++f) {
        const int32_t n = triangles ? 3 : pattern[f % 3];
        // Taken before this face's vertices are added, so corner k has id first + k.
        const int32_t first = static_cast<int32_t>(s.vertices.size());
        // Faces stand on a grid 1000 wide: face 2345 starts at (345, 2). Corner offsets reach at
        // most 0.8, so neighbours don't touch.
        const float x = static_cast<float>(f % 1000), y = static_cast<float>(f / 1000);
        for (int32_t k = 0; k < n; ++k) {
            s.vertices.push_back(
                {x + 0.4f * static_cast<float>(k % 2), y + 0.4f * static_cast<float>(k / 2), 0.0f});
            s.origFaces.push_back(first + k);
        }
        s.degrees.push_back(n);
        // A fan around the first corner gives n - 2 triangles: a pentagon becomes (0, 1, 2), (0,
        // 2, 3), (0, 3, 4), counted from first.
        for (int32_t t = 1; t + 1 < n; ++t) {
            s.faces.push_back(first);
            s.faces.push_back(first + t);
            s.faces.push_back(first + t + 1);
        }
    }
    return s;
}

// Holds one plug-in between renderBegin and renderEnd. params must stay declared before desc,
// which is built with its address.
struct Fixture {
    LUtils::LorvoParameterListDesc params;
    UserPluginDesc desc{&params};
    VezIziz* tex = nullptr;
    LUtils::LorvoRenderer renderer;

    Fixture(int32_t numFaces, bool triangles) {
        // Registered before the plug-in is made, since the setters below look parameters up by
        // name.
        registerVezIzizParameters(params);
        tex = static_cast<VezIziz*>(static_cast<Plugin*>(desc.newPlugin(nullptr)));
        Scene s = makeScene(numFaces, triangles);
        std::string path =
            std::string(VEZ_TEST_DATA) +
            (triangles ? "/ptex/trigrid_f32_rgba.ptx" : "/ptex/grid_clamp_u16_rgba.ptx");
        tex->getParameter("ptex_file")->setString(path.c_str());
        tex->getParameter("vertices")
            ->setVectorList(s.vertices.data(), static_cast<int32_t>(s.vertices.size()));
        tex->getParameter("origFaces")
            ->setIntList(s.origFaces.data(), static_cast<int32_t>(s.origFaces.size()));
        tex->getParameter("origFacesDegree")
            ->setIntList(s.degrees.data(), static_cast<int32_t>(s.degrees.size()));
        tex->getParameter("faces")->setIntList(s.faces.data(),
                                               static_cast<int32_t>(s.faces.size()));
        renderer.renderSettings.numThreads = 16;
        // Comes after every parameter is set, so the render starts with the complete mesh and file
        // name.
        tex->renderBegin(&renderer);
    }
    ~Fixture() {
        tex->renderEnd();
        desc.deletePlugin(static_cast<Plugin*>(tex));
    }
};

// Times frameBegin alone: the check and frameEnd run with the clock paused, and each frame is
// closed before the next one opens.
void frameBegin(benchmark::State& state, bool triangles) {
    Fixture fx(static_cast<int32_t>(state.range(0)), triangles);
    for (auto _ : state) {
        fx.tex->frameBegin(&fx.renderer);
        state.PauseTiming();
        // The view is looked at only if the frame is ready, as || stops at the first true operand.
        if (!fx.tex->frame().ready() || fx.tex->frame().view().mesh->numFaces == 0)
            state.SkipWithError("frame not ready");
        fx.tex->frameEnd();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// A polygon mesh: quads, triangles and pentagons.
void BM_FrameBegin(benchmark::State& state) {
    frameBegin(state, false);
}
void BM_FrameBeginTriangles(benchmark::State& state) {
    frameBegin(state, true);
}

// One pass over the four lists as frame begin reads them: every element touched once.
void BM_ReadEveryListOnce(benchmark::State& state) {
    Fixture fx(static_cast<int32_t>(state.range(0)), false);
    for (auto _ : state) {
        // Integer sums of every element (float bits included) vectorise: a fair lower bound.
        uint32_t sum = 0;
        LUtils::LorvoVectorList v = fx.tex->getParameter("vertices")->readVectorList(0.0);
        // Counts on a Vector3 being three packed 32-bit floats. At 1 000 000 mixed faces there are
        // 4 000 000 vertices, hence 12 000 000 words.
        const auto* bits = reinterpret_cast<const uint32_t*>(v.elements);
        for (int64_t i = 0; i < 3 * static_cast<int64_t>(v.count); ++i) sum += bits[i];
        v.release();
        for (const char* name : {"origFaces", "origFacesDegree", "faces"}) {
            LUtils::LorvoIntList l = fx.tex->getParameter(name)->readIntList(0.0);
            // Unsigned, so that the sum may wrap; signed overflow would be undefined.
            for (int32_t i = 0; i < l.count; ++i) sum += static_cast<uint32_t>(l.elements[i]);
            l.release();
        }
        // Without a use of the sum the compiler could drop the loops.
        benchmark::DoNotOptimize(sum);
    }
    // Items are faces, not list elements, so the rate compares directly with that of frameBegin.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_FrameBegin)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// A single size, so no complexity fit is asked for.
BENCHMARK(BM_FrameBeginTriangles)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryListOnce)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
