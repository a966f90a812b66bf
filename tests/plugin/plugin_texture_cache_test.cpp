// Instances on the process's texture cache: one copy of a file for every instance and frame,
// files that change between frames, a memory budget below what a render reads, damaged files
// that shade without a word on standard error, many threads shading while another instance
// begins and ends frames, thousands of instances under a small limit of open files; files
// rewritten with their size and times restored, or changed while another instance's frame
// holds them; descriptors and memory running out for a frame; memory freed beyond the budget.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Ptexture.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lorvo/LorvoParameterListDesc.h>
#include <plugin/FrameTextureStore.h>
#include <plugin/UserPluginDesc.h>
#include <plugin/VezIzizParameters.h>

#include "FailingAllocator.h"
#include "ModuleHost.h"
#include "captured_stderr.h"
#include "colours.h"
#include "heap_usage.h"
#include "test_files.h"

using namespace vez::test;
using namespace vez::plugin;
using LUtils::Color4;
using LUtils::Vector3;
using vez::plugin::FrameTextureStore;
using vez::plugin::TextureLease;

namespace {

// The nine Ptex faces of quadScene(): a 64x64 quad, and 32x32 sub-faces for the triangle and
// the pentagon (small: 16x16 and 8x8), RGB, texels made from `seed`. `reversed` stores the
// sub-faces' texels in the opposite order (other colours, a file of nearly the same size);
// `padding` bytes that do not compress, as metadata, make up the difference.
bool writeSceneTexture(const std::string& path, uint32_t seed, bool small = false,
                       bool reversed = false, int padding = 0) {
    Ptex::String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 9, error);
    if (!w) return false;
    std::vector<std::vector<uint8_t>> texels(9);
    for (int f = 0; f < 9; f++) {
        const int n = 1 << ((f == 0 ? 6 : 5) - (small ? 2 : 0));
        texels[size_t(f)].resize(size_t(n) * n * 3);
        for (size_t i = 0; i < texels[size_t(f)].size(); i++) {
            seed = seed * 1664525u + 1013904223u;
            texels[size_t(f)][i] = uint8_t(i * 5 + size_t(f) * 29 + (seed >> 27));
        }
    }
    for (int f = 0; f < 9; f++) {
        const int8_t log2 = int8_t((f == 0 ? 6 : 5) - (small ? 2 : 0));
        Ptex::FaceInfo info(Ptex::Res(log2, log2));
        if (f > 0) info.flags = Ptex::FaceInfo::flag_subface;
        w->writeFace(f, info, texels[size_t(reversed && f > 0 ? 9 - f : f)].data());
    }
    if (padding > 0) {
        std::vector<int8_t> pad(size_t(padding), 0);
        for (int8_t& b : pad) b = int8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        w->writeMeta("padding", pad.data(), padding);
    }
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

// Colours at points across every render face of quadScene() (or at point `only` alone; point
// 2 lies in the triangle).
std::vector<Color4> shade(Instance& inst, int thread = 0, int only = -1) {
    static const OffsetObject object;
    const Vector3 points[] = {{0.3f, 0.2f, 0}, {0.7f, 0.8f, 0}, {1.3f, 0.2f, 0},
                              {3.0f, 0.2f, 0}, {4.0f, 0.4f, 0}, {3.5f, 1.0f, 0}};
    const int32_t faces[] = {0, 1, 2, 3, 4, 5};
    std::vector<Color4> out;
    for (int k = 0; k < 6; k++)
        if (only < 0 || k == only)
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

// Every colour white.
bool isWhite(const std::vector<Color4>& c) {
    return std::all_of(c.begin(), c.end(), vez::test::isWhite);
}

// A budget change made while no frame is open gives a fresh cache.
void freshCache(int64_t budget) {
    FrameTextureStore::shared().setMemoryBudget(budget + 1);
    FrameTextureStore::shared().setMemoryBudget(budget);
}

// The colours of `path` in one frame of an instance of its own.
std::vector<Color4> coloursOf(Library& lib, const std::string& path) {
    auto inst = lib.instance(path);
    inst->iface->frameBegin(&lib.renderer);
    std::vector<Color4> c = shade(*inst);
    inst->iface->frameEnd();
    return c;
}

// Rewrites `path` in place (same inode) with the bytes of `from`, of the same size, and sets its
// access and modification times back; waits for the change time to move, which follows the
// system's coarse clock.
bool rewriteKeepingTimes(const std::string& path, const std::string& from) {
    struct stat before, after;
    const std::vector<uint8_t> bytes = vez::test::readFileBytes(from);
    if (stat(path.c_str(), &before) != 0 || off_t(bytes.size()) != before.st_size) return false;
    if (!writeFileBytes(path, bytes)) return false;
    for (int attempt = 0; attempt < 500; attempt++) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || stat(path.c_str(), &after) != 0)
            return false;
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
            after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return after.st_ino == before.st_ino && after.st_size == before.st_size &&
                   after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                   after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
        usleep(2000);
    }
    return false;
}

// Gives `path` the modification time `seconds`.
bool setModified(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The descriptor table full under a lowered limit, as in a process that ran out of
// descriptors; both given back when it goes.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds_.push_back(fd);
        full_ = errno == EMFILE;
    }
    ~NoFreeDescriptors() {
        for (int fd : fds_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool full() const { return full_; }

private:
    struct rlimit saved_;
    std::vector<int> fds_;
    bool full_ = false;
};

TEST(FrameTextureStore, HundredInstancesShareOneCopyOfTheFile) {
    ScratchFile file("cache_shared.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 1));
    Library lib;
    freshCache(0);
    auto single = lib.instance(file.path());
    single->iface->frameBegin(&lib.renderer);
    const std::vector<Color4> expected = shade(*single);
    ASSERT_FALSE(isWhite(expected));
    const uint64_t oneCopy = FrameTextureStore::shared().stats().memUsed;

    std::vector<std::unique_ptr<Instance>> many;
    for (int i = 0; i < 100; i++) {
        many.push_back(lib.instance(file.path()));
        many.back()->iface->frameBegin(&lib.renderer);
    }
    for (auto& i : many) EXPECT_TRUE(sameColours(shade(*i), expected));
    const Ptex::PtexCache::Stats s = FrameTextureStore::shared().stats();
    EXPECT_EQ(s.filesAccessed, 1u);
    EXPECT_EQ(s.fileReopens, 0u);
    EXPECT_LE(double(s.memUsed), 1.2 * double(oneCopy)) << "one copy of the data for all";
    for (auto& i : many) i->iface->frameEnd();
    single->iface->frameEnd();
}

TEST(FrameTextureStore, UnchangedFilesAreNotReadAgainAndChangedOnesAre) {
    ScratchFile file("cache_frames.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 2));
    Library lib;
    freshCache(0);
    auto inst = lib.instance(file.path());
    inst->iface->frameBegin(&lib.renderer);
    const std::vector<Color4> first = shade(*inst);
    inst->iface->frameEnd();
    const uint64_t reads = FrameTextureStore::shared().stats().blockReads;
    EXPECT_GT(reads, 0u);
    for (int frame = 2; frame <= 5; frame++) {
        inst->iface->frameBegin(&lib.renderer);
        EXPECT_TRUE(sameColours(shade(*inst), first)) << "frame " << frame;
        inst->iface->frameEnd();
    }
    EXPECT_EQ(FrameTextureStore::shared().stats().blockReads, reads) << "no face data read again";

    // Repainted between two frames: the next frame shows the new texels.
    ASSERT_TRUE(writeSceneTexture(file.path(), 3));
    inst->iface->frameBegin(&lib.renderer);
    const std::vector<Color4> repainted = shade(*inst);
    inst->iface->frameEnd();
    EXPECT_FALSE(sameColours(repainted, first));
    freshCache(0);
    inst->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(sameColours(shade(*inst), repainted)) << "as read by a fresh cache";
    inst->iface->frameEnd();

    // Gone: not ready, white; back: coloured again.
    const std::vector<uint8_t> bytes = vez::test::readFileBytes(file.path());
    ASSERT_EQ(unlink(file.path().c_str()), 0);
    inst->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(isWhite(shade(*inst)));
    inst->iface->frameEnd();
    std::ofstream(file.path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    inst->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(sameColours(shade(*inst), repainted));
    inst->iface->frameEnd();
}

TEST(FrameTextureStore, RendersBeyondTheBudgetKeepTheirColours) {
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
        for (auto& i : instances) i->iface->frameBegin(&lib.renderer);
        for (auto& i : instances) colours.push_back(shade(*i));
        heldMost = FrameTextureStore::shared().stats().memUsed;
        for (auto& i : instances) i->iface->frameEnd();
    };
    freshCache(0);
    std::vector<std::vector<Color4>> unlimited, limited;
    uint64_t total = 0, held = 0;
    render(unlimited, total);
    const int64_t budget = int64_t(total / 4);
    for (auto& i : instances) i->iface->renderEnd();
    lib.renderer.renderSettings.textureMemory = budget;
    for (auto& i : instances) i->iface->renderBegin(&lib.renderer);
    ASSERT_EQ(FrameTextureStore::shared().memoryBudget(), budget);
    for (int pass = 0; pass < 3; pass++) {
        render(limited, held);
        for (size_t k = 0; k < instances.size(); k++)
            EXPECT_TRUE(sameColours(limited[k], unlimited[k])) << "file " << k << " pass " << pass;
        EXPECT_LE(FrameTextureStore::shared().stats().memUsed, uint64_t(budget))
            << "after frame end";
    }
    EXPECT_GT(held, uint64_t(budget)) << "a frame holds all it uses, whatever the budget";
}

TEST(FrameTextureStore, DamagedFilesShadeWithoutAWord) {
    ScratchFile header("cache_bad_header.ptx"), data("cache_bad_data.ptx");
    ASSERT_TRUE(writeSceneTexture(header.path(), 4));
    ASSERT_TRUE(writeSceneTexture(data.path(), 5));
    std::vector<uint8_t> bytes = vez::test::readFileBytes(header.path());
    bytes[0] ^= 0xff;  // not a Ptex file any more
    std::ofstream(header.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes = vez::test::readFileBytes(data.path());
    for (size_t i = bytes.size() / 2; i < bytes.size() * 9 / 10; i++) bytes[i] ^= 0x5a;
    std::ofstream(data.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Library lib;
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

TEST(FrameTextureStore, ShadingGoesOnWhileAnotherInstanceOnTheFileBeginsAndEndsFrames) {
    ScratchFile file("cache_threads.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 6));
    Library lib;
    lib.renderer.renderSettings.numThreads = 8;
    freshCache(64 * 1024);
    auto shading = lib.instance(file.path());
    auto cycling = lib.instance(file.path());
    shading->iface->frameBegin(&lib.renderer);
    const std::vector<Color4> expected = shade(*shading);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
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
    for (std::thread& t : threads) t.join();
    shading->iface->frameEnd();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(done.load(), 8 * 50);
}

TEST(FrameTextureStore, ThousandsOfInstancesUnderAFileLimitAreAllColoured) {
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
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(3);
        Library lib;
        std::vector<std::unique_ptr<Instance>> instances;
        for (auto& f : files) instances.push_back(lib.instance(f->path()));
        for (auto& i : instances) i->iface->frameBegin(&lib.renderer);
        int white = 0;
        for (auto& i : instances) white += isWhite(shade(*i)) ? 1 : 0;
        for (auto& i : instances) i->iface->frameEnd();
        _exit(white == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "some instances shaded white";
}

TEST(FrameTextureStore, AFileRewrittenWithItsSizeAndTimesRestoredIsReadAnew) {
    ScratchFile file("cache_rewritten.ptx"), other("cache_rewritten_other.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 7, false, false, 32));
    for (int padding = 0; padding < 64; padding++) {
        ASSERT_TRUE(writeSceneTexture(other.path(), 7, false, true, padding));
        if (vez::test::readFileBytes(other.path()).size() ==
            vez::test::readFileBytes(file.path()).size())
            break;
    }
    Library lib;
    freshCache(0);
    const std::vector<Color4> expected = coloursOf(lib, other.path());

    // Frame 1 loads the triangle's faces alone.
    auto inst = lib.instance(file.path());
    inst->iface->frameBegin(&lib.renderer);
    const std::vector<Color4> triangle = shade(*inst, 0, 2);
    inst->iface->frameEnd();
    ASSERT_FALSE(sameColours(triangle, {expected[2]})) << "the rewrite changes that colour";
    ASSERT_TRUE(rewriteKeepingTimes(file.path(), other.path()));
    inst->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(sameColours(shade(*inst), expected));
    inst->iface->frameEnd();
}

TEST(FrameTextureStore, InterleavedFramesEachGetTheFileAsAtTheirBegin) {
    Library lib;
    freshCache(0);
    const uint64_t empty = FrameTextureStore::shared().stats().memUsed;
    // Three contents, each as read from a file of its own.
    std::vector<std::vector<Color4>> colours;
    for (uint32_t c = 0; c < 3; c++) {
        ScratchFile alone("cache_interleaved_" + std::to_string(c) + ".ptx");
        ASSERT_TRUE(writeSceneTexture(alone.path(), 20 + c));
        colours.push_back(coloursOf(lib, alone.path()));
    }
    const uint64_t threeCopies = FrameTextureStore::shared().stats().memUsed;
    const uint64_t oneCopy = (threeCopies - empty) / 3;

    ScratchFile file("cache_interleaved.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 20));
    auto a = lib.instance(file.path()), b = lib.instance(file.path());
    a->iface->frameBegin(&lib.renderer);
    b->iface->frameBegin(&lib.renderer);
    for (int round = 1; round <= 6; round++) {
        const size_t now = size_t(round % 3), before = size_t((round - 1) % 3);
        ASSERT_TRUE(writeSceneTexture(file.path(), 20 + uint32_t(now)));
        ASSERT_TRUE(setModified(file.path(), 1000000000 + round));
        // A ends and begins while B holds the texture.
        a->iface->frameEnd();
        a->iface->frameBegin(&lib.renderer);
        EXPECT_TRUE(sameColours(shade(*a), colours[now])) << "round " << round;
        EXPECT_TRUE(sameColours(shade(*b), colours[before])) << "B keeps its frame's texture";
        b->iface->frameEnd();
        b->iface->frameBegin(&lib.renderer);
        EXPECT_TRUE(sameColours(shade(*b), colours[now])) << "round " << round;
    }
    a->iface->frameEnd();
    b->iface->frameEnd();
    // The versions nobody holds went: one copy of the file's data is kept.
    EXPECT_LE(double(FrameTextureStore::shared().stats().memUsed),
              double(threeCopies) + 1.5 * oneCopy);
}

TEST(FrameTextureStore, FramesOnSeveralThreadsFollowAFileThatKeepsChanging) {
    Library lib;
    freshCache(0);
    std::vector<std::vector<Color4>> colours;
    for (uint32_t c = 0; c < 4; c++) {
        ScratchFile alone("cache_changing_" + std::to_string(c) + ".ptx");
        ASSERT_TRUE(writeSceneTexture(alone.path(), 30 + c));
        colours.push_back(coloursOf(lib, alone.path()));
    }
    ScratchFile file("cache_changing.ptx"), next("cache_changing.next.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 30));
    std::atomic<int> written{0}, wrong{0}, frames{0};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Instance>> instances;
    for (int t = 0; t < 4; t++) instances.push_back(lib.instance(file.path()));
    auto frame = [&](Instance& inst, int thread) {
        inst.iface->frameBegin(&lib.renderer);
        std::vector<Color4> c = shade(inst, thread);
        inst.iface->frameEnd();
        return c;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            while (!stop) {
                // The content of the file at frame begin: one in place while the frame ran.
                // A content is counted as written only after its rename, so the one after
                // the last counted may already be in place.
                const int first = written;
                const std::vector<Color4> c = frame(*instances[size_t(t)], t);
                const int last = std::min(written + 1, 40);
                bool known = false;
                for (int k = first; k <= last; k++) known = known || sameColours(c, colours[k % 4]);
                if (!known) wrong++;
                frames++;
            }
        });
    for (int k = 1; k <= 40; k++) {
        // Each content whole: written aside, then put in place.
        ASSERT_TRUE(writeSceneTexture(next.path(), 30 + uint32_t(k % 4)));
        ASSERT_EQ(rename(next.path().c_str(), file.path().c_str()), 0);
        written = k;
        for (const int seen = frames; frames < seen + 8;) std::this_thread::yield();
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "of " << frames.load() << " frames";
    for (int t = 0; t < 4; t++)
        EXPECT_TRUE(sameColours(frame(*instances[size_t(t)], t), colours[40 % 4])) << t;
}

TEST(FrameTextureStore, AFailureOfTheSystemIsTriedAgainAndABadFileIsNot) {
    ScratchFile good("cache_no_descriptor.ptx"), bad("cache_not_ptex.ptx");
    ASSERT_TRUE(writeSceneTexture(good.path(), 8));
    std::vector<uint8_t> bytes = vez::test::readFileBytes(good.path());
    bytes[0] ^= 0xff;
    ASSERT_TRUE(writeFileBytes(bad.path(), bytes));
    ScratchFile copy("cache_no_descriptor_copy.ptx");
    ASSERT_TRUE(writeSceneTexture(copy.path(), 8));
    Library lib;
    freshCache(0);
    // Both first: the sanitizers' runtime needs descriptors of its own the first time it
    // checks the types on these paths.
    const std::vector<Color4> colours = coloursOf(lib, copy.path());
    EXPECT_FALSE(isWhite(colours));
    auto broken = lib.instance(bad.path());
    broken->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(isWhite(shade(*broken)));
    broken->iface->frameEnd();

    auto first = lib.instance(good.path());
    {
        NoFreeDescriptors none;
        ASSERT_TRUE(none.full());
        first->iface->frameBegin(&lib.renderer);
        EXPECT_TRUE(isWhite(shade(*first))) << "no descriptor to open the file with";
        first->iface->frameEnd();
    }
    // Descriptors free again: the file is read, by the same instance and a new one.
    first->iface->frameBegin(&lib.renderer);
    EXPECT_TRUE(sameColours(shade(*first), colours));
    first->iface->frameEnd();
    EXPECT_TRUE(sameColours(coloursOf(lib, good.path()), colours));

    // The file that is not a Ptex file stays failed: it is not even opened again.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, bad.path().c_str(), IN_OPEN), 0);
    for (int frame = 0; frame < 3; frame++) {
        broken->iface->frameBegin(&lib.renderer);
        EXPECT_TRUE(isWhite(shade(*broken)));
        broken->iface->frameEnd();
    }
    EXPECT_TRUE(isWhite(coloursOf(lib, bad.path())));
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof(events)), 0) << "opened again";
    close(watch);
}

// The first sub-face's texels as a texture gives them.
std::vector<uint8_t> firstSubface(PtexTexture* t) {
    std::vector<uint8_t> texels(32 * 32 * 3);
    t->getData(1, texels.data(), 0);
    return texels;
}

TEST(FrameTextureStore, MemoryRunningOutKeepsTheHeldCountAndIsTriedAgain) {
    ScratchFile file("cache_memory.ptx");
    ASSERT_TRUE(writeSceneTexture(file.path(), 9));
    Ptex::String error;
    PtexTexture* alone = PtexTexture::open(file.path().c_str(), error);
    ASSERT_NE(alone, nullptr) << error;
    const std::vector<uint8_t> want = firstSubface(alone);
    alone->release();
    freshCache(0);
    int64_t budget = 0;
    // Each run on a key of its own (a link to the file), new to the cache.
    std::vector<std::unique_ptr<ScratchFile>> links;
    auto newLink = [&] {
        links.push_back(
            std::make_unique<ScratchFile>("cache_memory_" + std::to_string(links.size())));
        return link(file.path().c_str(), links.back()->path().c_str()) == 0;
    };
    auto readAgain = [&](long n) {
        TextureLease again = FrameTextureStore::shared().acquire(links.back()->path());
        ASSERT_TRUE(again) << "failing from " << n;
        EXPECT_EQ(firstSubface(again.get()), want) << "failing from " << n;
    };
    TextureLease lease;
    std::vector<uint8_t> texels;

    // While the texture is fetched: frame begin gives up (as here), the next fetch works.
    long failures = vez::test::forEachFailingAllocation(
        [&] { ASSERT_TRUE(newLink()); },
        [&] {
            try {
                lease = FrameTextureStore::shared().acquire(links.back()->path());
            } catch (const std::bad_alloc&) {
            }
        },
        [&](bool, long n) {
            lease.reset();
            readAgain(n);
            // Nothing is held: a new budget applies at once.
            FrameTextureStore::shared().setMemoryBudget(++budget);
            EXPECT_EQ(FrameTextureStore::shared().memoryBudget(), budget) << "failing from " << n;
        });
    EXPECT_GT(failures, 0);

    // While its data is read: the texture fails for that frame; the next fetch reads it anew.
    failures = vez::test::forEachFailingAllocation(
        [&] {
            ASSERT_TRUE(newLink());
            lease = FrameTextureStore::shared().acquire(links.back()->path());
            ASSERT_TRUE(lease);
        },
        [&] {
            try {
                texels = firstSubface(lease.get());
            } catch (const std::bad_alloc&) {
            }
        },
        [&](bool, long n) {
            lease.reset();
            readAgain(n);
        });
    EXPECT_GT(failures, 0);
}

TEST(FrameTextureStore, MemoryFreedBeyondTheBudgetIsNotKept) {
    // Textures of one 1024x1024 RGB face: their loaded data fills whole arena chunks.
    const int side = 1024;
    std::vector<uint8_t> texels(size_t(side) * side * 3);
    for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 7 + i / 4096);
    std::vector<std::unique_ptr<ScratchFile>> files;
    for (int k = 0; k < 12; k++) {
        files.push_back(
            std::make_unique<ScratchFile>("cache_chunks_" + std::to_string(k) + ".ptx"));
        Ptex::String error;
        PtexWriter* w = PtexWriter::open(files.back()->path().c_str(), Ptex::mt_quad,
                                         Ptex::dt_uint8, 3, -1, 1, error);
        ASSERT_NE(w, nullptr) << error;
        w->writeFace(0, Ptex::FaceInfo(Ptex::Res(10, 10)), texels.data());
        ASSERT_TRUE(w->close(error)) << error;
        w->release();
    }
    const int64_t budget = 4 << 20;
    freshCache(budget);
    std::vector<TextureLease> leases;
    leases.reserve(files.size());
    const size_t before = vez::test::heapInUse();
    // One frame holds them all, far beyond the budget; at its end the cache keeps the budget.
    for (auto& f : files) {
        leases.push_back(FrameTextureStore::shared().acquire(f->path()));
        ASSERT_TRUE(leases.back());
        leases.back().get()->getData(0, texels.data(), 0);
    }
    for (TextureLease& l : leases) l.reset();
    EXPECT_LE(FrameTextureStore::shared().stats().memUsed, uint64_t(budget));
    const int64_t kept = int64_t(vez::test::heapInUse()) - int64_t(before);
    EXPECT_LE(kept, budget + (1 << 20)) << "bytes kept beyond the budget";
}

}  // namespace
