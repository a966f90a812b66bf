// Many more textures than the plug-in keeps file handles for, shaded from many render threads
// under a small texture budget: every colour is the one a render without pressure gives.

#include <gtest/gtest.h>

#include <Ptexture.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModuleHost.h"
#include "test_files.h"

using namespace vez::test;
using LUtils::Color4;
using LUtils::Vector3;

namespace {

// The nine Ptex faces of quadScene(), RGB, texels made from seed.
bool writeSceneTexture(const std::string& path, uint32_t seed) {
    Ptex::String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 9, error);
    if (!w) return false;
    for (int f = 0; f < 9; f++) {
        const int8_t log2 = int8_t(f == 0 ? 6 : 5);
        const int n = 1 << log2;
        std::vector<uint8_t> texels(size_t(n) * n * 3);
        for (size_t i = 0; i < texels.size(); i++) {
            seed = seed * 1664525u + 1013904223u;
            texels[i] = uint8_t(i * 3 + size_t(f) * 41 + (seed >> 26));
        }
        Ptex::FaceInfo info(Ptex::Res(log2, log2));
        if (f > 0) info.flags = Ptex::FaceInfo::flag_subface;
        w->writeFace(f, info, texels.data());
    }
    const bool ok = w->close(error);
    w->release();
    return ok;
}

// Points across every render face of quadScene(), each with a footprint.
struct Hit {
    int32_t face;
    Vector3 p;
};
const Hit hits[] = {{0, {0.3f, 0.2f, 0}}, {1, {0.7f, 0.8f, 0}}, {2, {1.3f, 0.2f, 0}},
                    {3, {3.0f, 0.2f, 0}}, {4, {4.0f, 0.4f, 0}}, {5, {3.5f, 1.0f, 0}}};
// Each point with footprints that read the full resolution and two stored reductions.
const float footprints[] = {0.01f, 0.06f, 0.2f};
const int kHits = 18;

Color4 shade(Instance& inst, int hit, int thread) {
    static const OffsetObject object;
    const Hit& at = hits[hit / 3];
    const float d = footprints[hit % 3];
    // No cache slot: every request runs the filter.
    return inst.eval(request(object, at.face, at.p, {d, 0, 0}, {0, d, 0}, thread, -1, 0));
}

TEST(PluginFileLimit, ThreeHundredFilesFromSixteenThreadsKeepTheirColours) {
    const int kFiles = 300, kThreads = 16;
    std::vector<std::unique_ptr<ScratchFile>> files;
    for (int i = 0; i < kFiles; i++) {
        files.push_back(std::make_unique<ScratchFile>("file_limit_" + std::to_string(i) + ".ptx"));
        ASSERT_TRUE(writeSceneTexture(files.back()->path(), uint32_t(7 * i + 1)));
    }
    ModuleHost m;
    ASSERT_TRUE(m.desc) << m.error;
    LUtils::LorvoRenderer renderer;
    renderer.renderSettings.numThreads = kThreads;
    std::vector<std::unique_ptr<Instance>> instances;
    for (auto& f : files) {
        instances.push_back(std::make_unique<Instance>(m.desc));
        ASSERT_TRUE(instances.back()->setString("ptex_file", f->path().c_str()));
        instances.back()->setMesh(quadScene());
    }

    // Without pressure: no budget, one instance and one thread at a time.
    renderer.renderSettings.textureMemory = 0;
    std::vector<Color4> expected;
    for (auto& i : instances) {
        i->iface->renderBegin(&renderer);
        i->iface->frameBegin(&renderer);
        for (int h = 0; h < kHits; h++) expected.push_back(shade(*i, h, 0));
        i->iface->frameEnd();
        i->iface->renderEnd();
    }
    for (int h = 0; h < kHits; h++)
        EXPECT_FALSE(expected[size_t(h)].r == 1 && expected[size_t(h)].g == 1 &&
                     expected[size_t(h)].b == 1)
            << "hit " << h << " shaded white";

    // Every instance in every frame at once, more files than handles, a 4 MB budget.
    renderer.renderSettings.textureMemory = 4 << 20;
    for (auto& i : instances) i->iface->renderBegin(&renderer);
    for (int frame = 0; frame < 3; frame++) {
        for (auto& i : instances) i->iface->frameBegin(&renderer);
        std::atomic<int> wrong{0}, shaded{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                for (int k = 0; k < kFiles; k++) {
                    const int n = (k + t / 4) % kFiles;  // four threads on each file at once
                    for (int j = 0; j < kHits; j++) {
                        // Threads on one file load different faces of it at once.
                        const int h = (j + t) % kHits;
                        const Color4 c = shade(*instances[size_t(n)], h, t);
                        if (memcmp(&c, &expected[size_t(n * kHits + h)], sizeof c) != 0) wrong++;
                        shaded++;
                    }
                }
            });
        for (std::thread& t : threads) t.join();
        for (auto& i : instances) i->iface->frameEnd();
        EXPECT_EQ(wrong.load(), 0) << "frame " << frame;
        EXPECT_EQ(shaded.load(), kThreads * kFiles * kHits);
    }
    for (auto& i : instances) i->iface->renderEnd();
}

}  // namespace
