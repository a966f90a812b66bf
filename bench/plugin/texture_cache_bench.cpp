// The plug-in on the process's texture cache: frame begin of a first and of a later frame on
// a file of 100 000 faces, the memory of one and of 100 instances on one file, and the bytes
// read from disk over ten frames of an unchanged scene against one frame's.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <lorvo/LorvoParameterListDesc.h>
#include <lorvo/LorvoShading.h>
#include <plugin/FrameTextureStore.h>
#include <plugin/UserPluginDesc.h>
#include <plugin/VezIziz.h>
#include <plugin/VezIzizParameters.h>

#include "FakePtex.h"
#include "heap_usage.h"
#include "test_files.h"

using namespace vez::plugin;

namespace {

// A row of n unit quads, one Ptex face each (log2 x log2 RGB texels), and its mesh lists.
struct Scene {
    std::string path;
    std::vector<LUtils::Vector3> vertices;
    std::vector<int32_t> origFaces, degrees, faces;

    Scene(const std::string& name, int n, int8_t log2) : path(vez::test::tempPath(name + ".ptx")) {
        Ptex::String error;
        PtexWriter* w =
            PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, n, error);
        const int side = 1 << log2;
        std::vector<uint8_t> texels(size_t(side) * side * 3);
        for (int f = 0; f < n; f++) {
            for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 7 + size_t(f) * 3);
            if (w) w->writeFace(f, Ptex::FaceInfo(Ptex::Res(log2, log2)), texels.data());
            const int32_t v = int32_t(vertices.size());
            const float x = float(f);
            vertices.insert(vertices.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
            origFaces.insert(origFaces.end(), {v, v + 1, v + 2, v + 3});
            degrees.push_back(4);
            faces.insert(faces.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
        }
        if (w) {
            w->close(error);
            w->release();
        }
    }
    ~Scene() { unlink(path.c_str()); }
};

struct Instances {
    LUtils::LorvoParameterListDesc params;
    UserPluginDesc desc{&params};
    LUtils::LorvoRenderer renderer;
    std::vector<VezIziz*> all;

    // count instances on the scene's file; meshFaces of its faces in their mesh lists.
    Instances(const Scene& s, int count, int meshFaces) {
        registerVezIzizParameters(params);
        renderer.renderSettings.numThreads = 1;
        for (int i = 0; i < count; i++) {
            VezIziz* t = static_cast<VezIziz*>(static_cast<Plugin*>(desc.newPlugin(nullptr)));
            t->getParameter("ptex_file")->setString(s.path.c_str());
            t->getParameter("vertices")->setVectorList(s.vertices.data(), 4 * meshFaces);
            t->getParameter("origFaces")->setIntList(s.origFaces.data(), 4 * meshFaces);
            t->getParameter("origFacesDegree")->setIntList(s.degrees.data(), meshFaces);
            t->getParameter("faces")->setIntList(s.faces.data(), 6 * meshFaces);
            t->renderBegin(&renderer);
            all.push_back(t);
        }
    }
    ~Instances() {
        for (VezIziz* t : all) {
            t->frameEnd();
            t->renderEnd();
            desc.deletePlugin(static_cast<Plugin*>(t));
        }
    }
};

// A cache with nothing in it (a budget change while no frame is open makes it anew).
void emptyCache() {
    vez::plugin::FrameTextureStore& c = vez::plugin::FrameTextureStore::shared();
    const int64_t b = c.memoryBudget();
    c.setMemoryBudget(b + 1);
    c.setMemoryBudget(b);
}

const Scene& bigScene() {
    static Scene s("cache_bench_100k", 100000, 3);
    return s;
}

// Frame begin on the 100 000-face file: arg 0 the first frame (nothing cached), arg 1 a later
// frame on the unchanged file. The second arg: faces in the instance's mesh lists (the mesh is
// built anew every frame, whatever the cache holds).
void BM_FrameBeginOnTheCache(benchmark::State& state) {
    const bool later = state.range(0) != 0;
    Instances inst(bigScene(), 1, int(state.range(1)));
    VezIziz* t = inst.all[0];
    for (auto _ : state) {
        state.PauseTiming();
        t->frameEnd();
        if (!later) emptyCache();
        state.ResumeTiming();
        t->frameBegin(&inst.renderer);
    }
    if (!t->frame().ready()) state.SkipWithError("frame not ready");
}
BENCHMARK(BM_FrameBeginOnTheCache)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Unit(benchmark::kMicrosecond);

// Every face of the file shaded once by each instance.
void shadeAll(VezIziz* t, int nfaces) {
    static vez::test::FakeSpace space;
    static vez::test::FakeHitObject object(&space);
    space.counting = false;
    LUtils::ShadingContext ctx;
    ctx.hitObject = &object;
    ctx.rayDirection = {0, 0, -1};
    ctx.hitDistance = 1;
    ctx.threadRecord.threadIndex = 0;
    ctx.cacheSlot = -1;
    for (int f = 0; f < nfaces; f++) {
        ctx.rayOrigin = {float(f) + 0.3f, 0.6f, 1};
        ctx.hitFace = 2 * f;
        ctx.dPdx = {0.01f, 0, 0};
        ctx.dPdy = {0, 0.01f, 0};
        benchmark::DoNotOptimize(t->evaluateColor(ctx));
    }
}

const Scene& mediumScene() {
    static Scene s("cache_bench_medium", 4096, 6);  // 48 MB of texels
    return s;
}

// The heap a frame of N instances on one file holds, each shading every face.
void BM_InstancesOnOneFile(benchmark::State& state) {
    const int n = int(state.range(0)), faces = 4096;
    double held = 0;
    for (auto _ : state) {
        emptyCache();
        const size_t before = vez::test::heapInUse();
        {
            Instances inst(mediumScene(), n, faces);
            for (VezIziz* t : inst.all) {
                t->frameBegin(&inst.renderer);
                shadeAll(t, faces);
            }
            held = double(vez::test::heapInUse() - before);
        }
    }
    state.counters["frame_heap_MB"] = held / 1048576.0;
}
BENCHMARK(BM_InstancesOnOneFile)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// Bytes this process reads (read and pread calls), from /proc/self/io.
uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Bytes read over frames 1..N of an unchanged scene, against frame 1 alone.
void BM_BytesReadOverTenFrames(benchmark::State& state) {
    const int faces = 4096;
    double first = 0, ten = 0;
    for (auto _ : state) {
        emptyCache();
        Instances inst(mediumScene(), 4, faces);
        const uint64_t start = bytesRead();
        for (int frame = 0; frame < 10; frame++) {
            for (VezIziz* t : inst.all) {
                t->frameBegin(&inst.renderer);
                shadeAll(t, faces);
            }
            for (VezIziz* t : inst.all) t->frameEnd();
            if (frame == 0) first = double(bytesRead() - start);
        }
        ten = double(bytesRead() - start);
    }
    state.counters["first_frame_MB"] = first / 1048576.0;
    state.counters["ten_frames_MB"] = ten / 1048576.0;
    state.counters["ten_vs_first"] = first > 0 ? ten / first : 0;
}
BENCHMARK(BM_BytesReadOverTenFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
