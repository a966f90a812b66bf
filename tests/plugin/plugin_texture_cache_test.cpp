// Instances on the process's texture cache: one copy of a file for every instance and frame,
// files that change between frames, a memory budget below what a render reads, damaged files
// that shade without a word on standard error, many threads shading while another instance
// begins and ends frames, and thousands of instances under a small limit of open files.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Ptexture.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lorvo/LorvoParameterListDesc.h>
#include <plugin/TextureCache.h>
#include <plugin/UserPluginDesc.h>
#include <plugin/VezIzizParameters.h>

#include "ModuleHost.h"
#include "captured_stderr.h"
#include "test_files.h"

using namespace vez_test;
using LUtils::Color4;
using LUtils::Vector3;
using veziziz::TextureCache;

namespace {

// The nine Ptex faces of quadScene(): a 64x64 quad, and 32x32 sub-faces for the triangle and
// the pentagon (small: 16x16 and 8x8), RGB, texels made from `seed`.
bool writeSceneTexture(const std::string& path, uint32_t seed, bool small = false) {
    Ptex::String error;
    // Three channels, no alpha channel (-1) and nine faces: one for the quad, three for the
    // triangle and five for the pentagon.
    PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 9, error);
    if (!w) return false;
    for (int f = 0; f < 9; f++) {
        // Ptex gives resolutions as powers of two, so 6 stands for 64 texels a side, and the small
        // form takes 2 off the exponent: 64 becomes 16 and 32 becomes 8.
        const int8_t log2 = int8_t((f == 0 ? 6 : 5) - (small ? 2 : 0));
        const int n = 1 << log2;
        std::vector<uint8_t> texels(size_t(n) * n * 3);
        for (size_t i = 0; i < texels.size(); i++) {
            // The seed runs on from face to face, and its top five bits add 0 to 31 to a pattern
            // of position and face, cut to eight bits. With seed 1 the first step gives
            // 1015568748, so the first texel of face 0 is 7. Equal seeds give equal texels.
            seed = seed * 1664525u + 1013904223u;
            texels[i] = uint8_t(i * 5 + size_t(f) * 29 + (seed >> 27));
        }
        Ptex::FaceInfo info(Ptex::Res(log2, log2));
        // Polygons that are not quads are stored as one sub-face per corner, and Ptex needs the
        // flag to treat them so at their edges.
        if (f > 0) info.flags = Ptex::FaceInfo::flag_subface;
        w->writeFace(f, info, texels.data());
    }
    // close() finishes the file and reports whether that worked; the writer is released after it
    // in either case.
    const bool ok = w->close(error);
    w->release();
    return ok;
}

// Instances made by the plug-in library itself, so that the test sees the cache they use.
struct Library {
    // desc keeps a pointer to params, so params is declared first and is destroyed last. Instances
    // point to desc in turn, which is why the tests declare them after the Library.
    LUtils::LorvoParameterListDesc params;
    UserPluginDesc desc{&params};
    LUtils::LorvoRenderer renderer;
    Library() {
        registerVezIzizParameters(params);
        renderer.renderSettings.numThreads = 4;
    }
    // The instance comes back inside a render but outside a frame: callers must begin a frame
    // before they expect colours from it.
    std::unique_ptr<Instance> instance(const std::string& ptex) {
        auto i = std::make_unique<Instance>(&desc);
        i->setString("ptex_file", ptex.c_str());
        i->setMesh(quadScene());
        i->iface->renderBegin(&renderer);
        return i;
    }
};

// Colours at points across every render face of quadScene().
std::vector<Color4> shade(Instance& inst, int thread = 0) {
    // Shared by the threads that shade at the same time; its initialisation is thread-safe and
    // nothing changes it afterwards.
    static const OffsetObject object;
    const Vector3 points[] = {{0.3f, 0.2f, 0}, {0.7f, 0.8f, 0}, {1.3f, 0.2f, 0},
                              {3.0f, 0.2f, 0}, {4.0f, 0.4f, 0}, {3.5f, 1.0f, 0}};
    const int32_t faces[] = {0, 1, 2, 3, 4, 5};
    std::vector<Color4> out;
    // Slot -1 and stamp 0 both keep the request out of the instance's own colour cache, so each
    // call goes through to the texture data. Otherwise a repeated call could return stored colours
    // and prove nothing about the files.
    for (int k = 0; k < 6; k++)
        out.push_back(inst.eval(
            request(object, faces[k], points[k], {0.02f, 0, 0}, {0, 0.02f, 0}, thread, -1, 0)));
    return out;
}

bool sameColours(const std::vector<Color4>& a, const std::vector<Color4>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (memcmp(&a[i], &b[i], sizeof(Color4)) != 0) return false;
    return true;
}

// White is what an instance answers when it is not ready, so this tells a failed frame begin from
// a shaded one. An empty list would count as white too; shade() returns six colours.
bool isWhite(const std::vector<Color4>& c) {
    for (const Color4& x : c)
        if (x.r != 1 || x.g != 1 || x.b != 1 || x.a != 1) return false;
    return true;
}

// A budget change made while no frame is open gives a fresh cache.
void freshCache(int64_t budget) {
    // The first call makes sure that the second one is a change, even when the budget already has
    // the wanted value: 0 goes to 1 and back to 0.
    TextureCache::shared().setMemoryBudget(budget + 1);
    TextureCache::shared().setMemoryBudget(budget);
}

TEST(TextureCache, HundredInstancesShareOneCopyOfTheFile) {
    ScratchFile file("cache_shared.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 1));
    Library lib;
    freshCache(0);
    auto single = lib.instance(file.path());
    single->iface->frameBegin(&lib.renderer);
    const std::vector<Color4> expected = shade(*single);
    ASSERT_FALSE(isWhite(expected));
    // Read while the frame is still open, so the file's data is in use and counted.
    const uint64_t oneCopy = TextureCache::shared().stats().memUsed;

    // The hundred frames stay open together, and with the first instance's frame still open a
    // private copy for each would show as roughly a hundred times the memory.
    std::vector<std::unique_ptr<Instance>> many;
    for (int i = 0; i < 100; i++) {
        many.push_back(lib.instance(file.path()));
        many.back()->iface->frameBegin(&lib.renderer);
    }
    for (auto& i : many) EXPECT_TRUE(sameColours(shade(*i), expected));
    const Ptex::PtexCache::Stats s = TextureCache::shared().stats();
    EXPECT_EQ(s.filesAccessed, 1u);
    EXPECT_EQ(s.fileReopens, 0u);
    // The fifth on top leaves room for bookkeeping but not for a second copy of the texels.
    EXPECT_LE(double(s.memUsed), 1.2 * double(oneCopy)) << "one copy of the data for all";
    for (auto& i : many) i->iface->frameEnd();
    single->iface->frameEnd();
}

TEST(TextureCache, UnchangedFilesAreNotReadAgainAndChangedOnesAre) {
    ScratchFile file("cache_frames.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 2));
    Library lib;
    freshCache(0);
    auto inst = lib.instance(file.path());
    inst->iface->frameBegin(&lib.renderer);
    const std::vector<Color4> first = shade(*inst);
    inst->iface->frameEnd();
    const uint64_t reads = TextureCache::shared().stats().blockReads;
    // Without this, the comparison of read counts further down would also hold if nothing had ever
    // been counted.
    EXPECT_GT(reads, 0u);
    for (int frame = 2; frame <= 5; frame++) {
        inst->iface->frameBegin(&lib.renderer);
        EXPECT_TRUE(sameColours(shade(*inst), first)) << "frame " << frame;
        inst->iface->frameEnd();
    }
    EXPECT_EQ(TextureCache::shared().stats().blockReads, reads) << "no face data read again";

    // Repainted between two frames: the next frame shows the new texels.
    ASSERT_TRUE(writeSceneTexture(file.path(), 3));
    inst->iface->frameBegin(&lib.renderer);
    const std::vector<Color4> repainted = shade(*inst);
    inst->iface->frameEnd();
    EXPECT_FALSE(sameColours(repainted, first));
    // The cache is replaced between frames, as freshCache() requires. Equal colours afterwards
    // show that the repainted frame had no old texels mixed in.
    freshCache(0);
    inst->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(sameColours(shade(*inst), repainted)) << "as read by a fresh cache";
    inst->iface->frameEnd();

    // Gone: not ready, white; back: coloured again.
    const std::vector<uint8_t> bytes = vez_test::readFileBytes(file.path());
    ASSERT_EQ(unlink(file.path().c_str()), 0);
    inst->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(isWhite(shade(*inst)));
    inst->iface->frameEnd();
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the next frame begin.
    std::ofstream(file.path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    inst->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(sameColours(shade(*inst), repainted));
    inst->iface->frameEnd();
}

TEST(TextureCache, RendersBeyondTheBudgetKeepTheirColours) {
    std::vector<std::unique_ptr<ScratchFile>> files;
    for (int i = 0; i < 40; i++) {
        files.push_back(
            std::make_unique<ScratchFile>("cache_budget_" + std::to_string(i) + ".ptx"));
        ASSERT_TRUE(writeSceneTexture(files.back()->path(), uint32_t(100 + i)));
    }
    Library lib;
    std::vector<std::unique_ptr<Instance>> instances;
    for (auto& f : files) instances.push_back(lib.instance(f->path()));
    auto render = [&](std::vector<std::vector<Color4>>& colours, uint64_t& heldMost) {
        colours.clear();
        // All frames begin before any shading and end after all of it, so the forty files are in
        // use together when heldMost is read.
        for (auto& i : instances) i->iface->frameBegin(&lib.renderer);
        for (auto& i : instances) colours.push_back(shade(*i));
        heldMost = TextureCache::shared().stats().memUsed;
        for (auto& i : instances) i->iface->frameEnd();
    };
    freshCache(0);
    std::vector<std::vector<Color4>> unlimited, limited;
    uint64_t total = 0, held = 0;
    render(unlimited, total);
    // A quarter of what the whole render held, about ten of the forty files.
    const int64_t budget = int64_t(total / 4);
    // The budget comes from the renderer's textureMemory at render begin, so the renders are ended
    // and begun again to bring in the new value.
    for (auto& i : instances) i->iface->renderEnd();
    lib.renderer.renderSettings.textureMemory = budget;
    for (auto& i : instances) i->iface->renderBegin(&lib.renderer);
    ASSERT_EQ(TextureCache::shared().memoryBudget(), budget);
    // Later passes need data that the budget pushed out after the pass before, and it must come
    // back with the same colours.
    for (int pass = 0; pass < 3; pass++) {
        render(limited, held);
        for (size_t k = 0; k < instances.size(); k++)
            EXPECT_TRUE(sameColours(limited[k], unlimited[k])) << "file " << k << " pass " << pass;
        EXPECT_LE(TextureCache::shared().stats().memUsed, uint64_t(budget)) << "after frame end";
    }
    // `held` is overwritten in each pass, so this looks at the last one, measured before its
    // frames ended.
    EXPECT_GT(held, uint64_t(budget)) << "a frame holds all it uses, whatever the budget";
}

TEST(TextureCache, DamagedFilesShadeWithoutAWord) {
    ScratchFile header("cache_bad_header.ptx"), data("cache_bad_data.ptx");
    ASSERT_TRUE(writeSceneTexture(header.path(), 4));
    ASSERT_TRUE(writeSceneTexture(data.path(), 5));
    std::vector<uint8_t> bytes = vez_test::readFileBytes(header.path());
    bytes[0] ^= 0xff;  // not a Ptex file any more
    std::ofstream(header.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes = vez_test::readFileBytes(data.path());
    // The damage covers the stretch from the half to nine tenths of the file, bytes 500 to 899 of
    // 1000. The start stays whole, so the file still opens and the trouble appears when its data
    // is read.
    for (size_t i = bytes.size() / 2; i < bytes.size() * 9 / 10; i++) bytes[i] ^= 0x5a;
    std::ofstream(data.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Library lib;
    // Capturing starts before the instances exist, and the block below destroys them before the
    // text is read, so messages from their creation and destruction count too.
    CapturedStderr captured;
    {
        auto bad = lib.instance(header.path());
        bad->iface->frameBegin(&lib.renderer);
        EXPECT_TRUE(isWhite(shade(*bad)));
        bad->iface->frameEnd();
        // Its faces read as zeros once the reader meets the damage; the frame after is white.
        auto damaged = lib.instance(data.path());
        for (int frame = 0; frame < 2; frame++) {
            damaged->iface->frameBegin(&lib.renderer);
            shade(*damaged);
            damaged->iface->frameEnd();
        }
        damaged->iface->frameBegin(&lib.renderer);
        EXPECT_TRUE(isWhite(shade(*damaged)));
        damaged->iface->frameEnd();
    }
    EXPECT_EQ(captured.text(), "");
}

TEST(TextureCache, ShadingGoesOnWhileAnotherInstanceOnTheFileBeginsAndEndsFrames) {
    ScratchFile file("cache_threads.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 6));
    Library lib;
    lib.renderer.renderSettings.numThreads = 8;
    freshCache(64 * 1024);
    auto shading = lib.instance(file.path());
    auto cycling = lib.instance(file.path());
    shading->iface->frameBegin(&lib.renderer);
    // Worked out on one thread before the others start, as the reference for both instances.
    const std::vector<Color4> expected = shade(*shading);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            // Runs until told to stop, but for at least 50 rounds even if the main thread finishes
            // first. That minimum is what the count of 8 x 50 at the end relies on.
            for (int i = 0; !stop || i < 50; i++) {
                if (!sameColours(shade(*shading, t), expected)) wrong++;
                done++;
            }
        });
    for (int i = 0; i < 100; i++) {
        cycling->iface->frameBegin(&lib.renderer);
        if (!sameColours(shade(*cycling), expected)) wrong++;
        cycling->iface->frameEnd();
    }
    stop = true;
    // The workers shade inside the open frame of `shading`, so they must be finished before that
    // frame ends.
    for (std::thread& t : threads) t.join();
    shading->iface->frameEnd();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(done.load(), 8 * 50);
}

TEST(TextureCache, ThousandsOfInstancesUnderAFileLimitAreAllColoured) {
    const int n = 2000;
    std::vector<std::unique_ptr<ScratchFile>> files;
    for (int i = 0; i < n; i++) {
        files.push_back(std::make_unique<ScratchFile>("cache_many_" + std::to_string(i) + ".ptx"));
        ASSERT_TRUE(writeSceneTexture(files.back()->path(), uint32_t(i), true));
    }
    // In a child process held to 256 open files, every instance in one frame at once.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit lim = {256, 256};
        // Exit code 3 means that the limit could not be set, which keeps it apart from 1, white
        // instances.
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(3);
        Library lib;
        std::vector<std::unique_ptr<Instance>> instances;
        for (auto& f : files) instances.push_back(lib.instance(f->path()));
        // With 2000 frames open against 256 descriptors, the files cannot all stay open, so
        // shading depends on closing some and opening them again.
        for (auto& i : instances) i->iface->frameBegin(&lib.renderer);
        int white = 0;
        for (auto& i : instances) white += isWhite(shade(*i)) ? 1 : 0;
        for (auto& i : instances) i->iface->frameEnd();
        // _exit() leaves at once, without destructors or exit handlers, so the child neither
        // cleans up objects copied from the parent nor carries on with the test run.
        _exit(white == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "some instances shaded white";
}

}  // namespace
