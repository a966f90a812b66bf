// Heavy renders through the plug-in module: tori of 100 000 and 1 000 000 faces on quad and
// triangle files of uint8, half and float texels. The render phase (renderScene, on a texture
// cache made anew for every frame, as in a fresh lorvo-render) at 1, 8 and 15 threads with its
// speed-up over one thread; the serial set-up around it (mesh read, frame begin, PNG write) on
// its own; and a control of pure arithmetic that shows how far the machine lets 15 threads go.
//
// The files are baked once per process into a temporary folder, outside the timing. With
// VEZ_RENDER_BENCH_DIR set they are baked there once and kept, and files found there are taken
// as they are: several runs (or two trees compared) then read the same files.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/Image.h"
#include "tools/ObjMesh.h"
#include "tools/PluginModule.h"
#include "tools/PtexBaker.h"
#include "tools/Renderer.h"
#include "tools/SceneSetup.h"

using namespace vez::tools;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A folder for the baked files, removed at exit unless VEZ_RENDER_BENCH_DIR names it.
class ScratchDir {
public:
    ScratchDir() {
        if (const char* kept = std::getenv("VEZ_RENDER_BENCH_DIR")) {
            keep_ = true;
            path_ = kept;
            std::filesystem::create_directories(path_);
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "render-bench-XXXXXX");
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty() && !keep_) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool keep_ = false;
};

ScratchDir& scratch() {
    static ScratchDir dir;
    return dir;
}

// A torus of `around` x `across` cells, each a quad or two triangles, with edges about one unit
// long so that the bake density is texels per edge.
PolyMesh torusMesh(int around, int across, bool triangles) {
    const float pi = 3.14159265358979f;
    const float big = static_cast<float>(around) / (2.0f * pi);
    const float small = static_cast<float>(across) / (2.0f * pi);
    PolyMesh m;
    m.positions.reserve(static_cast<size_t>(around) * across);
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const float a = 2.0f * pi * static_cast<float>(i) / static_cast<float>(around);
            const float b = 2.0f * pi * static_cast<float>(j) / static_cast<float>(across);
            const float ring = big + small * std::cos(b);
            m.positions.emplace_back(ring * std::cos(a), small * std::sin(b), ring * std::sin(a));
        }
    auto v = [&](int i, int j) { return (i % around) * across + (j % across); };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const int c[4] = {v(i, j), v(i, j + 1), v(i + 1, j + 1), v(i + 1, j)};
            if (triangles) {
                m.faceVertCounts.insert(m.faceVertCounts.end(), {3, 3});
                m.faceVertIndices.insert(m.faceVertIndices.end(),
                                         {c[0], c[1], c[2], c[0], c[2], c[3]});
            } else {
                m.faceVertCounts.push_back(4);
                m.faceVertIndices.insert(m.faceVertIndices.end(), {c[0], c[1], c[2], c[3]});
            }
        }
    return m;
}

struct SceneKey {
    int faces;  // 100 000 or 1 000 000
    bool triangles;
    Ptex::DataType dataType;
    bool operator<(const SceneKey& o) const {
        if (faces != o.faces) return faces < o.faces;
        if (triangles != o.triangles) return triangles < o.triangles;
        return dataType < o.dataType;
    }
};

// One heavy scene: its OBJ and Ptex files and the object the renderer takes.
struct Scene {
    std::string objPath, ptexPath, error;
    PolyMesh mesh;
    ObjectSpec object;
    int64_t fileBytes = 0;
};

std::string sceneName(const SceneKey& key) {
    const char* type = key.dataType == Ptex::dt_uint8  ? "uint8"
                       : key.dataType == Ptex::dt_half ? "half"
                                                       : "float";
    return std::string(key.faces >= 1000000 ? "1M" : "100k") + "/" +
           (key.triangles ? "tri" : "quad") + "/" + type;
}

void bakeScene(const SceneKey& key, Scene& scene) {
    // 500 x 200 quads or 250 x 200 pairs of triangles; 1250 x 800 quads or 1000 x 500 pairs.
    const bool big = key.faces >= 1000000;
    const int around = key.triangles ? (big ? 1000 : 250) : (big ? 1250 : 500);
    const int across = key.triangles ? (big ? 500 : 200) : (big ? 800 : 200);
    scene.mesh = torusMesh(around, across, key.triangles);
    const PolyMesh& mesh = scene.mesh;
    const std::string base =
        scratch().path() + "/" + (big ? "1M" : "100k") + (key.triangles ? "-tri" : "-quad");
    scene.objPath = base + ".obj";
    if (!std::filesystem::exists(scene.objPath) && !saveObj(scene.objPath, mesh)) {
        scene.error = "cannot write " + scene.objPath;
        return;
    }
    BakeOptions options;
    options.meshType = key.triangles ? Ptex::mt_triangle : Ptex::mt_quad;
    options.dataType = key.dataType;
    options.density = big ? 4.0f : 8.0f;
    options.pattern = Pattern::World;
    options.writeMesh = false;  // the mesh comes from the OBJ file
    scene.ptexPath = base + "-" + std::to_string(int(key.dataType)) + ".ptx";
    BakeReport report;
    if (!std::filesystem::exists(scene.ptexPath) &&
        !bakePtex(mesh, options, scene.ptexPath, report, scene.error))
        return;
    scene.fileBytes = static_cast<int64_t>(std::filesystem::file_size(scene.ptexPath));
    scene.object.objPath = scene.objPath;
    scene.object.ptexPath = scene.ptexPath;
    scene.object.parameters = {{"filter_type", key.triangles ? "1" : "4"}};
}

const Scene& sceneFor(const SceneKey& key) {
    static std::map<SceneKey, std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene>& scene = scenes[key];
    if (!scene) {
        scene = std::make_unique<Scene>();
        if (scratch().path().empty())
            scene->error = "no scratch folder";
        else
            bakeScene(key, *scene);
    }
    return *scene;
}

PluginModule* pluginModule(std::string& error) {
    static PluginModule module;
    static std::string problem;
    static const bool loaded =
        module.load(std::string(VEZ_BINARY_DIR) + "/plugin/lorvo_VezIziz.so", "VezIziz", problem);
    error = problem;
    return loaded ? &module : nullptr;
}

// The steps of lorvo-render around the render, each timed.
struct FrameSteps {
    std::vector<RenderObject> objects = std::vector<RenderObject>(1);
    std::unique_ptr<PluginTexture> instance;
    LUtils::LorvoRenderer renderer;
    double meshSeconds = 0, beginSeconds = 0;
};

// Reads the mesh (or takes the scene's, when `readMesh` is false) and begins a frame on a
// texture cache made anew: the texture budget differs from the last frame's, which makes the
// plug-in drop its cache.
bool beginFrame(const Scene& scene, const RenderOptions& options, bool readMesh, FrameSteps& frame,
                std::string& error) {
    static int64_t frames = 0;
    PluginModule* module = pluginModule(error);
    if (!module) return false;
    RenderObject& object = frame.objects[0];
    auto start = Clock::now();
    SetupError setup;
    if (!readMesh) {
        object.mesh = scene.mesh;
    } else if (!loadObjectMesh(scene.object, object.mesh, setup)) {
        error = setup.line("render_bench");
        return false;
    }
    frame.meshSeconds = secondsSince(start);
    start = Clock::now();
    frame.instance = std::make_unique<PluginTexture>(*module);
    if (!frame.instance->ok() || !frame.instance->setValue("ptex_file", scene.ptexPath, error))
        return false;
    for (const auto& [name, value] : scene.object.parameters)
        if (!frame.instance->setValue(name, value, error)) return false;
    object.triangles = fanTriangles(object.mesh);
    object.texture = frame.instance->texture();
    if (!frame.instance->setMesh(object.mesh, object.triangles)) {
        error = "the plug-in does not take the mesh";
        return false;
    }
    frame.renderer.renderSettings.numThreads = options.threads;
    frame.renderer.renderSettings.textureMemory = (options.textureMemoryMB + (frames++ & 1)) << 20;
    frame.instance->renderBegin(frame.renderer);
    frame.instance->frameBegin(frame.renderer);
    frame.beginSeconds = secondsSince(start);
    return true;
}

void endFrame(FrameSteps& frame) {
    frame.instance->frameEnd();
    frame.instance->renderEnd();
    frame.instance.reset();
}

RenderOptions heavyOptions(int threads) {
    RenderOptions options;  // lorvo-render's picture: 640 x 480, 4 samples
    options.samples = 4;
    options.threads = threads;
    return options;
}

// Seconds of one thread's render of each scene in this run, for the speed-up of the others.
std::map<std::string, double>& oneThreadSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void reportSpeedUp(benchmark::State& state, const std::string& name, int threads, double seconds) {
    if (state.iterations() == 0) return;
    const double perIteration = seconds / static_cast<double>(state.iterations());
    if (threads == 1) oneThreadSeconds()[name] = perIteration;
    const auto one = oneThreadSeconds().find(name);
    if (one != oneThreadSeconds().end() && perIteration > 0)
        state.counters["speedup"] = one->second / perIteration;
}

// The render phase: renderScene on a frame begun outside the timing.
void renderPhase(benchmark::State& state, SceneKey key, int threads) {
    const Scene& scene = sceneFor(key);
    if (!scene.error.empty()) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    const RenderOptions options = heavyOptions(threads);
    double seconds = 0;
    int64_t requests = 0;
    for (auto _ : state) {
        FrameSteps frame;
        std::string error;
        if (!beginFrame(scene, options, false, frame, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        RenderResult result;
        const auto start = Clock::now();
        const bool ok = renderScene(frame.objects, options, result, error);
        const double elapsed = secondsSince(start);
        endFrame(frame);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        requests += result.stats.requests;
    }
    state.counters["requests/s"] = static_cast<double>(requests) / seconds;
    state.counters["file_MB"] = static_cast<double>(scene.fileBytes) / 1e6;
    reportSpeedUp(state, "render/" + sceneName(key), threads, seconds);
}

// Everything of a frame but the render: the mesh read (OBJ file and the check against the
// Ptex file), the instance and frame begin, and the PNG write of a rendered picture.
void serialSetUp(benchmark::State& state, SceneKey key) {
    const Scene& scene = sceneFor(key);
    if (!scene.error.empty()) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    const RenderOptions options = heavyOptions(15);
    Image picture;
    {
        FrameSteps frame;
        std::string error;
        RenderResult result;
        const bool ok = beginFrame(scene, options, false, frame, error) &&
                        renderScene(frame.objects, options, result, error);
        if (frame.instance) endFrame(frame);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        picture = std::move(result.image);
    }
    const std::string png = scratch().path() + "/setup.png";
    double mesh = 0, begin = 0, write = 0;
    for (auto _ : state) {
        FrameSteps frame;
        std::string error;
        if (!beginFrame(scene, options, true, frame, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::filesystem::remove(png);  // the writer makes its file anew
        const auto start = Clock::now();
        const bool written = writePng(png, picture, error);
        const double pngSeconds = secondsSince(start);
        endFrame(frame);
        if (!written) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(frame.meshSeconds + frame.beginSeconds + pngSeconds);
        mesh += frame.meshSeconds;
        begin += frame.beginSeconds;
        write += pngSeconds;
    }
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["mesh_ms"] = mesh / n * 1e3;
    state.counters["frame_begin_ms"] = begin / n * 1e3;
    state.counters["png_ms"] = write / n * 1e3;
}

// Work in registers only: nothing shared, no memory traffic.
uint64_t arithmetic(uint64_t steps, uint64_t seed) {
    uint64_t x = seed | 1;
    for (uint64_t i = 0; i < steps; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

// A fixed amount of arithmetic split over `threads` threads: how close to `threads` times one
// thread the machine lets a perfectly parallel job come.
void arithmeticControl(benchmark::State& state, int threads) {
    constexpr uint64_t kSteps = uint64_t(1) << 28;  // about 0.8 s on one thread
    struct alignas(128) Slot {
        uint64_t value = 0;
    };
    std::vector<Slot> slots(static_cast<size_t>(threads));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i)
            pool.emplace_back([&slots, i, threads] {
                slots[i].value = arithmetic(kSteps / static_cast<uint64_t>(threads), i + 1u);
            });
        for (std::thread& t : pool) t.join();
        const double elapsed = secondsSince(start);
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        for (const Slot& s : slots) benchmark::DoNotOptimize(s.value);
    }
    reportSpeedUp(state, "control", threads, seconds);
}

void registerAll() {
    for (int threads : {1, 15})
        benchmark::RegisterBenchmark(
            ("BM_ArithmeticControl/threads:" + std::to_string(threads)).c_str(), arithmeticControl,
            threads)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    for (int faces : {100000, 1000000})
        for (bool triangles : {false, true})
            for (Ptex::DataType type : {Ptex::dt_uint8, Ptex::dt_half, Ptex::dt_float}) {
                const SceneKey key{faces, triangles, type};
                for (int threads : {1, 8, 15})
                    benchmark::RegisterBenchmark(
                        ("BM_RenderPhase/" + sceneName(key) + "/threads:" + std::to_string(threads))
                            .c_str(),
                        renderPhase, key, threads)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
            }
    for (int faces : {100000, 1000000})
        for (bool triangles : {false, true}) {
            const SceneKey key{faces, triangles, Ptex::dt_uint8};
            benchmark::RegisterBenchmark(("BM_SerialSetUp/" + sceneName(key)).c_str(), serialSetUp,
                                         key)
                ->UseManualTime()
                ->MinTime(2.0)  // a single frame at a million faces varies by a third
                ->Unit(benchmark::kMillisecond);
        }
}

const bool registered = (registerAll(), true);

}  // namespace
