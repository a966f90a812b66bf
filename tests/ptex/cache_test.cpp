// PtexCache used the way renderers, viewers and applications use it: shared textures from
// many threads, limits on memory and open files, failures, purges, search paths, and files
// served by the application's own input handler with errors routed into its own log.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Ptexture.h>

#include "captured_stderr.h"
#include "error_log.h"
#include "test_files.h"

namespace {

using vez::test::CapturedStderr;
using vez::test::ErrorLog;
using vez::test::readFileBytes;
using vez::test::ScratchFolder;

using Ptex::Res;

// A quad texture of nfaces 2^log2 square RGB faces, texels made from seed, with mipmaps.
bool writeTexture(const std::string& path, int nfaces, int log2, uint32_t seed) {
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, nfaces, error);
    if (!w) return false;
    const int n = 1 << log2;
    std::vector<uint8_t> texels(size_t(n) * n * 3);
    for (int f = 0; f < nfaces; f++) {
        for (size_t i = 0; i < texels.size(); i++) {
            // Advances for each texel, and its top four bits add 0 to 15 to a fixed ramp, so files
            // written from different seeds differ. The tests that repaint a file depend on that.
            seed = seed * 1664525u + 1013904223u;
            texels[i] = uint8_t((i * 7 + size_t(f) * 31) + (seed >> 28));
        }
        // The faces form a strip: edge 0 meets the previous face and edge 2 the next, and -1 marks
        // an open border. The edge ids match this, as the neighbour across edge 0 is met at its
        // edge 2 and the other way round. Face 1 of 4 gets {0, -1, 2, -1}.
        int adj[4] = {f > 0 ? f - 1 : -1, -1, f + 1 < nfaces ? f + 1 : -1, -1};
        int edges[4] = {2, 0, 0, 0};
        w->writeFace(f, Ptex::FaceInfo(Res(int8_t(log2), int8_t(log2)), adj, edges), texels.data());
    }
    w->writeMeta("seed", reinterpret_cast<const int32_t*>(&seed), 1);
    const bool ok = w->close(error);
    w->release();
    return ok;
}

// Every face at full and at half resolution, as bytes.
std::vector<uint8_t> readAll(PtexTexture* t) {
    const int psize = Ptex::DataSize(t->dataType()) * t->numChannels();
    std::vector<uint8_t> all;
    for (int f = 0; f < t->numFaces(); f++) {
        Res r = t->getFaceInfo(f).res;
        for (int k = 0; k < 2; k++) {
            std::vector<uint8_t> buf(size_t(r.size()) * size_t(psize));
            t->getData(f, buf.data(), 0, r);
            all.insert(all.end(), buf.begin(), buf.end());
            // Halves both sides for the second round, 32 by 32 becoming 16 by 16. A side of one
            // texel stays at one, so log2 never goes below 0.
            r = Res(int8_t(r.ulog2 > 0 ? r.ulog2 - 1 : 0), int8_t(r.vlog2 > 0 ? r.vlog2 - 1 : 0));
        }
    }
    return all;
}

// Gives the reference for the cache tests by opening the file directly, without a cache. If it
// can't be opened, the failure is recorded and the result is empty.
std::vector<uint8_t> readUncached(const std::string& path) {
    Ptex::String error;
    PtexPtr<PtexTexture> t(PtexTexture::open(path.c_str(), error));
    EXPECT_TRUE(t) << error;
    return t ? readAll(t) : std::vector<uint8_t>();
}

// A box filter at a few fixed points of every face.
std::vector<float> filterAll(PtexTexture* t) {
    // A B-spline filter, released by its PtexPtr when the function returns, so the caller may
    // release the texture straight after.
    PtexPtr<PtexFilter> f(PtexFilter::getFilter(t, PtexFilter::Options(PtexFilter::f_bspline)));
    std::vector<float> out;
    for (int face = 0; face < t->numFaces(); face++)
        for (float u : {0.1f, 0.5f, 0.97f}) {
            float rgb[3];
            // The footprint is aligned with the face, 0.05 wide in u and 0.07 in v. At u 0.97, v
            // is 0.03 and half the v width, 0.035, reaches past the edge at v = 0, so the
            // neighbour takes part for faces that have one there.
            f->eval(rgb, 0, 3, face, u, 1 - u, 0.05f, 0, 0, 0.07f);
            out.insert(out.end(), rgb, rgb + 3);
        }
    return out;
}

// A scratch folder with count textures and the texels each must give. The references are read
// without a cache, before a test makes its own. dir comes first, since the constructor writes into
// it.
struct Files {
    ScratchFolder dir;
    std::vector<std::string> paths;
    std::vector<std::vector<uint8_t>> expected;
    Files(int count, int nfaces, int log2) {
        for (int i = 0; i < count; i++) {
            paths.push_back(dir / ("t" + std::to_string(i) + ".ptx"));
            // EXPECT, because an ASSERT can't return from a constructor. The seed starts at 1 and
            // differs per file, so a cache that mixed up two files would return wrong texels.
            EXPECT_TRUE(writeTexture(paths.back(), nfaces, log2, uint32_t(i + 1)));
            expected.push_back(readUncached(paths.back()));
        }
    }
};

TEST(Cache, RendererThreadsShareOneTexturePerFile) {
    Files files(12, 6, 5);
    std::vector<std::vector<float>> filtered;
    for (const std::string& p : files.paths) {
        Ptex::String error;
        PtexPtr<PtexTexture> t(PtexTexture::open(p.c_str(), error));
        ASSERT_TRUE(t) << error;
        filtered.push_back(filterAll(t));
    }
    PtexPtr<PtexCache> cache(PtexCache::create(0, 0));
    std::atomic<int> mismatches{0}, evaluations{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 16; k++)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 24; i++) {
                // 5 and 12 share no factor, so the 24 rounds visit each of the 12 files exactly
                // twice, and k * 7 shifts the start from thread to thread. Thread 0 goes 0, 5, 10,
                // 3 and so on.
                const size_t n = size_t(k * 7 + i * 5) % files.paths.size();
                Ptex::String error;
                PtexTexture* t = cache->get(files.paths[n].c_str(), error);
                if (!t) {
                    mismatches++;
                    continue;
                }
                if (filterAll(t) != filtered[n]) mismatches++;
                evaluations++;
                t->release();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(evaluations.load(), 16 * 24);

    // One object per key while held; different spellings are different keys.
    Ptex::String error;
    PtexPtr<PtexTexture> a(cache->get(files.paths[0].c_str(), error));
    PtexPtr<PtexTexture> b(cache->get(files.paths[0].c_str(), error));
    const std::string other = files.dir.path() + "/./t0.ptx";
    PtexPtr<PtexTexture> c(cache->get(other.c_str(), error));
    ASSERT_TRUE(a && b && c) << error;
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(readAll(c), files.expected[0]);
    PtexCache::Stats stats;
    cache->getStats(stats);
    EXPECT_EQ(stats.filesAccessed, files.paths.size() + 1);
    EXPECT_EQ(stats.fileReopens, 0u);
    EXPECT_GT(stats.blockReads, 0u);
}

TEST(Cache, MemoryLimitKeepsResultsAndBoundsWhatIsHeld) {
    Files files(10, 8, 6);  // about 100 kB of texels each, with mipmaps
    // One file holds 8 * 64 * 64 * 3 = 98,304 bytes at full resolution, so two or so fit and the
    // ten together are far above the limit.
    const size_t limit = 256 * 1024;
    PtexPtr<PtexCache> cache(PtexCache::create(0, limit));
    // The later passes come back to files whose data may have been dropped for others, so the
    // right texels must also come from loading them again.
    for (int pass = 0; pass < 3; pass++)
        for (size_t i = 0; i < files.paths.size(); i++) {
            Ptex::String error;
            PtexTexture* t = cache->get(files.paths[i].c_str(), error);
            ASSERT_TRUE(t) << error;
            EXPECT_EQ(readAll(t), files.expected[i]) << files.paths[i] << " pass " << pass;
            t->release();
            PtexCache::Stats stats;
            cache->getStats(stats);
            EXPECT_LE(stats.memUsed, limit) << "nothing is held";
        }
    PtexCache::Stats stats;
    cache->getStats(stats);
    EXPECT_EQ(stats.filesAccessed, files.paths.size());
    EXPECT_GT(stats.memUsed, 0u);
    EXPECT_GE(stats.peakMemUsed, stats.memUsed);
    EXPECT_GT(stats.blockReads, 0u);

    // Held textures keep their data whatever the limit: memory then exceeds it.
    std::vector<PtexTexture*> held;
    for (const std::string& p : files.paths) {
        Ptex::String error;
        held.push_back(cache->get(p.c_str(), error));
        readAll(held.back());
    }
    cache->getStats(stats);
    EXPECT_GT(stats.peakMemUsed, limit);
    for (size_t i = 0; i < held.size(); i++) EXPECT_EQ(readAll(held[i]), files.expected[i]);
    for (PtexTexture* t : held) t->release();
    cache->getStats(stats);
    // Giving back the last references is enough to bring memory under the limit; no further get or
    // purge is needed.
    EXPECT_LE(stats.memUsed, limit);

    // Without a limit nothing is dropped.
    PtexPtr<PtexCache> unlimited(PtexCache::create(0, 0));
    for (const std::string& p : files.paths) {
        Ptex::String error;
        PtexPtr<PtexTexture> t(unlimited->get(p.c_str(), error));
        readAll(t);
    }
    PtexCache::Stats all;
    unlimited->getStats(all);
    // Both resolutions take 8 * (64 * 64 + 32 * 32) * 3 = 122,880 bytes a file, about 1.2 million
    // for ten, against 4 * 262,144 = 1,048,576.
    EXPECT_GT(all.memUsed, 4 * limit);
}

TEST(Cache, FileLimitReopensHandlesTransparently) {
    Files files(50, 4, 3);
    // At most 2 open files and no memory limit, so a reopen is forced by the handles and not by
    // dropped data.
    PtexPtr<PtexCache> cache(PtexCache::create(2, 0));
    // All 50 held at once, each read in two halves so that most reads need a reopen.
    std::vector<PtexTexture*> held;
    for (const std::string& p : files.paths) {
        Ptex::String error;
        held.push_back(cache->get(p.c_str(), error));
        ASSERT_TRUE(held.back()) << error;
        float px[3];
        // One pixel of face 0 is the first part of the reads. Since at most 2 of the 50 handles
        // stay open, later files take over the handles of earlier ones.
        held.back()->getPixel(0, 0, 0, px, 0, 3);
    }
    PtexCache::Stats stats;
    cache->getStats(stats);
    EXPECT_LE(stats.filesOpen, 2u);
    // Holding a texture does not keep its handle open, so these reads need to reopen files and
    // must still give the same texels.
    for (size_t i = 0; i < held.size(); i++) EXPECT_EQ(readAll(held[i]), files.expected[i]);
    for (PtexTexture* t : held) t->release();
    cache->getStats(stats);
    EXPECT_LE(stats.filesOpen, 2u);
    // The peak may go one above the limit of 2, while the count at rest may not.
    EXPECT_LE(stats.peakFilesOpen, 3u);
    EXPECT_GT(stats.fileReopens, 0u);
}

TEST(Cache, FailuresAreRememberedAndReportedOnce) {
    ScratchFolder dir;
    const std::string good = dir / "good.ptx", missing = dir / "missing.ptx",
                      notptex = dir / "text.ptx", cut = dir / "cut.ptx";
    ASSERT_TRUE(writeTexture(good, 4, 4, 9));
    {
        std::ofstream(notptex) << "not a texture";
        // The first half of a valid file keeps the header readable, while sections it refers to
        // are gone.
        std::vector<uint8_t> bytes = readFileBytes(good);
        std::ofstream out(cut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));
    }
    ErrorLog log;
    CapturedStderr captured;
    PtexPtr<PtexCache> cache(PtexCache::create(0, 0, false, nullptr, &log));
    struct Case {
        std::string path, error;
    } cases[] = {
        {missing, "Can't open ptex file: " + missing + "\nNo such file or directory"},
        {notptex, "Not a ptex file: " + notptex},
        {cut, ""},  // some section past the end: the reader's message names the file
    };
    for (const Case& c : cases) {
        Ptex::String error;
        EXPECT_EQ(cache->get(c.path.c_str(), error), nullptr) << c.path;
        if (!c.error.empty())
            EXPECT_EQ(error, c.error);
        else
            EXPECT_NE(error.find("PtexFile: " + c.path + "\n"), std::string::npos) << error;
        // A marker text: if the second get wrote an error, or cleared it, the marker would be
        // gone.
        Ptex::String again = "untouched";
        EXPECT_EQ(cache->get(c.path.c_str(), again), nullptr) << c.path;
        EXPECT_EQ(again, "untouched") << "the failure is remembered, its text given once";
    }
    Ptex::String error;
    PtexPtr<PtexTexture> t(cache->get(good.c_str(), error));
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(readAll(t), readUncached(good));

    // A file that appears later is seen only after its key is purged.
    std::rename(good.c_str(), missing.c_str());
    Ptex::String later = "untouched";
    EXPECT_EQ(cache->get(missing.c_str(), later), nullptr);
    cache->purge(missing.c_str());
    PtexPtr<PtexTexture> found(cache->get(missing.c_str(), later));
    EXPECT_TRUE(found) << later;
    PtexCache::Stats stats;
    cache->getStats(stats);
    // Missing, text, cut and good: failed keys count too, and the purged key is not counted again.
    EXPECT_EQ(stats.filesAccessed, 4u);
    // Only the short header goes to the handler; open errors are in the error text.
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PtexReader error: read failed (EOF) PtexFile: " + notptex + "\n");
    EXPECT_EQ(captured.text(), "");
}

// Overwrites the file's first face block with junk the reader cannot inflate.
void damageFaceData(const std::string& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    // Flips bits in the third quarter and keeps the size and the beginning of the file, so opening
    // still succeeds and the damage shows when face data is read.
    for (size_t i = bytes.size() / 2; i < bytes.size() * 3 / 4; i++) bytes[i] ^= 0xa5;
    EXPECT_TRUE(vez::test::writeFileBytes(path, bytes)) << path;
}

TEST(Cache, ReadErrorsGoToTheHandlerAndFailTheKeyUntilPurged) {
    ScratchFolder dir;
    const std::string bad = dir / "bad.ptx", good = dir / "good.ptx";
    ASSERT_TRUE(writeTexture(bad, 16, 5, 3));
    ASSERT_TRUE(writeTexture(good, 16, 5, 4));
    damageFaceData(bad);
    ErrorLog log;
    CapturedStderr captured;
    PtexPtr<PtexCache> cache(PtexCache::create(0, 0, false, nullptr, &log));
    Ptex::String error;
    PtexTexture* t = cache->get(bad.c_str(), error);
    ASSERT_TRUE(t) << error;
    readAll(t);
    // Failed: zeros from now on; info stays.
    std::vector<uint8_t> buf(32 * 32 * 3, 0x77);
    t->getData(0, buf.data(), 0);
    // The buffer was filled with a non-zero value, so a zero here proves that getData wrote it and
    // did not just leave the buffer alone.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(t->numFaces(), 16);
    t->release();
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].find("PtexReader error: "), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" PtexFile: " + bad + "\n"), std::string::npos) << lines[0];
    Ptex::String again = "untouched";
    EXPECT_EQ(cache->get(bad.c_str(), again), nullptr);
    EXPECT_EQ(again, "untouched");

    // The other file and the cache are unaffected; a repaired file reads after a purge.
    PtexPtr<PtexTexture> g(cache->get(good.c_str(), error));
    EXPECT_EQ(readAll(g), readUncached(good));
    ASSERT_TRUE(writeTexture(bad, 16, 5, 3));
    cache->purge(bad.c_str());
    PtexPtr<PtexTexture> repaired(cache->get(bad.c_str(), error));
    ASSERT_TRUE(repaired) << error;
    EXPECT_EQ(readAll(repaired), readUncached(bad));
    EXPECT_EQ(captured.text(), "") << "messages go to the handler only";
}

// Runs body on a thread of its own; a body still running after the deadline (a deadlock)
// fails the test program at once, since the thread cannot be stopped.
template <class F>
void finishesWithin(int seconds, const char* what, F body) {
    // These locals are shared with the thread by reference, which works because the function
    // returns only after joining it.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t([&] {
        // An ASSERT that fails inside body only leaves body, so done is still set and the failure
        // is reported as a failure, not as a deadlock.
        body();
        // done changes under the lock, so the waiter can't miss the notification between testing
        // it and going to sleep.
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers both a body that finished before the wait began and wake-ups without a
    // reason.
    if (!cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; })) {
        fprintf(stderr, "%s: still running after %d s\n", what, seconds);
        // Ends the process without running destructors: leaving the scope with the thread still
        // joinable would call std::terminate.
        std::_Exit(1);
    }
    lock.unlock();
    t.join();
}

// An application's handler that asks the cache about the files it hears of.
class CallingBack : public PtexErrorHandler {
public:
    // Set after the cache is made, since the cache needs the handler first.
    PtexCache* cache = nullptr;
    std::vector<std::string> keys;  // got from inside each report
    std::vector<bool> found;
    // Calls back into the cache from inside a report, so a cache that held a lock of its own while
    // reporting could block here for good.
    void reportError(const char*) override {
        for (const std::string& k : keys) {
            Ptex::String error;
            PtexTexture* t = cache->get(k.c_str(), error);
            found.push_back(t != nullptr);
            if (t) t->release();
        }
    }
};

TEST(Cache, ErrorHandlerMayCallTheCacheBack) {
    ScratchFolder dir;
    const std::string good = dir / "good.ptx", notptex = dir / "text.ptx", bad = dir / "bad.ptx";
    ASSERT_TRUE(writeTexture(good, 4, 4, 1));
    ASSERT_TRUE(writeTexture(bad, 16, 5, 3));
    damageFaceData(bad);
    std::ofstream(notptex) << "not a texture";
    finishesWithin(20, "a handler calling back", [&] {
        // Declared before the cache, so it is still alive while the cache is destroyed.
        CallingBack handler;
        PtexPtr<PtexCache> cache(PtexCache::create(0, 0, false, nullptr, &handler));
        handler.cache = cache.get();
        // Failing at open: the key itself is failed by the time the handler hears of it.
        handler.keys = {notptex, good};
        Ptex::String error;
        EXPECT_EQ(cache->get(notptex.c_str(), error), nullptr);
        // Exactly two answers mean exactly one report: the get of the failed key from inside the
        // handler returns null and does not report again, which would otherwise recurse.
        EXPECT_EQ(handler.found, (std::vector<bool>{false, true}));
        // Failing at a read after open, with the texture held.
        handler.keys = {bad, good};
        handler.found.clear();
        PtexTexture* t = cache->get(bad.c_str(), error);
        ASSERT_TRUE(t) << error;
        readAll(t);
        t->release();
        // A damaged file may be reported more than once, so only the first report's pair is
        // checked. bad is already refused there although t is still held.
        ASSERT_GE(handler.found.size(), 2u);
        EXPECT_FALSE(handler.found[0]);
        EXPECT_TRUE(handler.found[1]);
    });
}

TEST(Cache, PurgeReadsAChangedFileAnewOnceNobodyHoldsIt) {
    ScratchFolder dir;
    const std::string path = dir / "paint.ptx";
    ASSERT_TRUE(writeTexture(path, 4, 4, 1));
    const std::vector<uint8_t> before = readUncached(path);
    PtexPtr<PtexCache> cache(PtexCache::create(0, 0));
    Ptex::String error;
    PtexTexture* t = cache->get(path.c_str(), error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(readAll(t), before);

    ASSERT_TRUE(writeTexture(path, 4, 4, 2));  // repainted on disk
    const std::vector<uint8_t> after = readUncached(path);
    // Guards the test itself: with equal content the checks below could not tell old from new.
    ASSERT_NE(before, after);
    // Held: the purge waits, holders and new users keep the old content.
    cache->purge(path.c_str());
    PtexTexture* t2 = cache->get(path.c_str(), error);
    EXPECT_EQ(t2, t);
    EXPECT_EQ(readAll(t2), before);
    t2->release();
    t->release();
    // The next get finds nobody holding it: the file is read anew.
    PtexTexture* t3 = cache->get(path.c_str(), error);
    ASSERT_TRUE(t3) << error;
    EXPECT_EQ(readAll(t3), after);
    // The sole holder purges at once, then only releases.
    ASSERT_TRUE(writeTexture(path, 4, 4, 3));
    cache->purge(t3);
    t3->release();
    PtexPtr<PtexTexture> t4(cache->get(path.c_str(), error));
    EXPECT_EQ(readAll(t4), readUncached(path));
    PtexCache::Stats stats;
    cache->getStats(stats);
    EXPECT_EQ(stats.filesAccessed, 1u);
    // There is no file limit here, so the reopens come from the purges.
    EXPECT_GT(stats.fileReopens, 0u);
}

TEST(Cache, SearchPathFindsRelativeKeys) {
    ScratchFolder dir;
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "b/sub").c_str(), 0755), 0);
    ASSERT_TRUE(writeTexture(dir / "b/x.ptx", 2, 2, 1));
    ASSERT_TRUE(writeTexture(dir / "b/sub/y.ptx", 2, 2, 2));
    ASSERT_TRUE(writeTexture(dir / "a/y.ptx", 2, 2, 3));
    PtexPtr<PtexCache> cache(PtexCache::create(0, 0));
    EXPECT_STREQ(cache->getSearchPath(), "");
    // Has empty entries at both ends, which the lookup must pass over while getSearchPath gives
    // the string back unchanged.
    const std::string search = "::" + (dir / "a") + ":" + (dir / "b") + ":";
    cache->setSearchPath(search.c_str());
    EXPECT_EQ(cache->getSearchPath(), search);
    struct Case {
        const char* key;
        std::string path;  // empty: not found
    } cases[] = {
        {"x.ptx", dir / "b/x.ptx"},
        {"y.ptx", dir / "a/y.ptx"},  // the first directory that has it
        {"sub/y.ptx", dir / "b/sub/y.ptx"},
        {"z.ptx", ""},
    };
    for (const Case& c : cases) {
        Ptex::String error;
        PtexPtr<PtexTexture> t(cache->get(c.key, error));
        if (c.path.empty()) {
            EXPECT_FALSE(t);
            // Not found on the search path has its own text, unlike the "Can't open" of a path
            // that is opened directly.
            EXPECT_EQ(error, std::string("Can't find ptex file: ") + c.key);
        } else {
            ASSERT_TRUE(t) << c.key << ": " << error;
            EXPECT_EQ(t->path(), c.path);
        }
    }
    // Absolute keys are opened as given.
    Ptex::String error;
    PtexPtr<PtexTexture> abs(cache->get((dir / "b/x.ptx").c_str(), error));
    EXPECT_TRUE(abs) << error;
    cache->setSearchPath(0);
    EXPECT_STREQ(cache->getSearchPath(), "");
}

// What comes first in the search path: a dangling link is no file (the next folder is tried),
// a directory of the key's name is taken and fails, with the short header reported once, to
// the handler when there is one and on standard error otherwise.
TEST(Cache, SearchPathSkipsDanglingLinksAndReportsDirectoriesItTakes) {
    ScratchFolder dir;
    for (const char* d : {"links", "dirs", "files"}) ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
    ASSERT_TRUE(writeTexture(dir / "files/linked.ptx", 2, 2, 1));
    ASSERT_TRUE(writeTexture(dir / "files/shadowed.ptx", 2, 2, 2));
    ASSERT_EQ(symlink((dir / "nowhere.ptx").c_str(), (dir / "links/linked.ptx").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "dirs/shadowed.ptx").c_str(), 0755), 0);
    // The order matters: linked.ptx meets the dangling link before the real file, and shadowed.ptx
    // meets the directory before the real file.
    const std::string search = (dir / "links") + ":" + (dir / "dirs") + ":" + (dir / "files");
    const std::string readFailed =
        "PtexReader error: read failed (EOF) PtexFile: " + (dir / "dirs/shadowed.ptx") + "\n";
    // Both rounds use a fresh log, capture and cache, so the failure is not remembered from the
    // first round.
    for (const bool withHandler : {false, true}) {
        ErrorLog log;
        CapturedStderr captured;
        {
            PtexPtr<PtexCache> cache(
                PtexCache::create(0, 0, false, nullptr, withHandler ? &log : nullptr));
            cache->setSearchPath(search.c_str());
            Ptex::String error;
            PtexPtr<PtexTexture> linked(cache->get("linked.ptx", error));
            ASSERT_TRUE(linked) << error;
            EXPECT_EQ(linked->path(), dir / "files/linked.ptx");
            // A directory ends the search although files/shadowed.ptx is valid, as the path in the
            // error shows.
            EXPECT_EQ(cache->get("shadowed.ptx", error), nullptr);
            EXPECT_EQ(error, "Not a ptex file: " + (dir / "dirs/shadowed.ptx"));
        }
        const std::string printed = captured.text();
        if (withHandler) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{readFailed});
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(printed, readFailed);
        }
    }
}

// Files served from memory, with every call counted.
class MemoryFiles : public PtexInputHandler {
public:
    std::map<std::string, std::vector<uint8_t>> files;
    // Atomic, because read and close run without the mutex.
    std::atomic<int> opens{0}, closes{0}, reads{0};

    // Handles are independent copies, so after open the cursor needs no lock and a later replace
    // does not disturb it. A path that isn't in the map gives null, which the cache reports with
    // the text of lastError().
    Handle open(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files.find(path);
        if (it == files.end()) return nullptr;
        opens++;
        return new Cursor{it->second, 0};
    }
    void seek(Handle h, int64_t pos) override { static_cast<Cursor*>(h)->pos = size_t(pos); }
    size_t read(void* buffer, size_t size, Handle h) override {
        Cursor* c = static_cast<Cursor*>(h);
        reads++;
        // Clips at the end of the bytes and gives 0 at or past it; without the test, the unsigned
        // subtraction would wrap to a huge count when pos is past the end.
        const size_t n = c->pos < c->bytes.size() ? std::min(size, c->bytes.size() - c->pos) : 0;
        memcpy(buffer, c->bytes.data() + c->pos, n);
        c->pos += n;
        return n;
    }
    // Frees the cursor made by open, so a handle must come here once and not be used afterwards.
    bool close(Handle h) override {
        closes++;
        delete static_cast<Cursor*>(h);
        return true;
    }
    const char* lastError() override { return "not in the archive"; }
    void replace(const std::string& path, std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        files[path] = std::move(bytes);
    }

private:
    struct Cursor {
        std::vector<uint8_t> bytes;  // a snapshot, as an open file keeps its content
        size_t pos;
    };
    std::mutex mutex_;
};

TEST(Cache, ApplicationServesFilesAndCollectsErrors) {
    ScratchFolder dir;
    MemoryFiles archive;
    std::vector<std::vector<uint8_t>> expected;
    for (int i = 0; i < 3; i++) {
        const std::string p = dir / ("m" + std::to_string(i) + ".ptx");
        ASSERT_TRUE(writeTexture(p, 6, 4, uint32_t(10 + i)));
        archive.files["archive/m" + std::to_string(i)] = readFileBytes(p);
        expected.push_back(readUncached(p));
    }
    ErrorLog log;
    {
        // One open handle for three files: every switch reopens through the handler.
        PtexPtr<PtexCache> cache(PtexCache::create(1, 0, false, &archive, &log));
        cache->setSearchPath("/nowhere");  // not applied with a handler
        std::vector<PtexTexture*> held;
        for (int i = 0; i < 3; i++) {
            Ptex::String error;
            held.push_back(cache->get(("archive/m" + std::to_string(i)).c_str(), error));
            ASSERT_TRUE(held.back()) << error;
        }
        for (int i = 0; i < 3; i++) EXPECT_EQ(readAll(held[size_t(i)]), expected[size_t(i)]);
        Ptex::String error;
        EXPECT_EQ(cache->get("archive/none", error), nullptr);
        EXPECT_EQ(error, "Can't open ptex file: archive/none\nnot in the archive");

        // A file replaced while its handle was closed fails on reopen.
        ASSERT_TRUE(writeTexture(dir / "other.ptx", 7, 4, 99));
        // Seven faces in place of six, so the new header can't match the one the cache read.
        archive.replace("archive/m0", readFileBytes(dir / "other.ptx"));
        PtexTexture* t = cache->get("archive/m1", error);
        readAll(t);  // m0's handle is closed for this one
        t->release();
        std::vector<uint8_t> buf(16 * 16 * 3, 0x77);
        // Asks for 4 by 4 texels because readAll loaded 16 by 16 and 8 by 8 before; a size not yet
        // in memory has to come from the file, which forces the reopen. The texels aren't checked,
        // the log is.
        for (int f = 0; f < 6; f++) held[0]->getData(f, buf.data(), 0, Res(2, 2));
        for (PtexTexture* h : held) h->release();
        PtexCache::Stats stats;
        cache->getStats(stats);
        EXPECT_GT(stats.fileReopens, 0u);
        EXPECT_LE(stats.filesOpen, 1u);
    }
    // Can be checked only here, after the block has destroyed the cache, which closes the handles
    // it still had.
    EXPECT_EQ(archive.opens.load(), archive.closes.load()) << "every handle closed once";
    EXPECT_GT(archive.reads.load(), 0);
    const std::vector<std::string> lines = log.lines();
    bool mismatch = false;
    for (const std::string& l : lines)
        mismatch = mismatch || l == "Header mismatch on reopen of PtexFile: archive/m0\n";
    EXPECT_TRUE(mismatch) << (lines.empty() ? "no messages" : lines[0]);
}

TEST(Cache, PurgesWhileOtherThreadsReadAreSafe) {
    Files files(4, 4, 4);
    PtexPtr<PtexCache> cache(PtexCache::create(2, 64 * 1024));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 6; k++)
        readers.emplace_back([&, k] {
            // Runs until stopped but for at least 20 rounds, so even if all purges are done before
            // a thread starts, the 6 threads make 120 reads or more.
            for (int i = 0; !stop.load() || i < 20; i++) {
                const size_t n = size_t(k + i) % files.paths.size();
                Ptex::String error;
                PtexTexture* t = cache->get(files.paths[n].c_str(), error);
                if (!t || readAll(t) != files.expected[n]) wrong++;
                if (t) t->release();
                reads++;
            }
        });
    // Odd rounds purge everything, even ones a single file in turn: 0, 2, 4 and 6 hit files 0 to
    // 3. The files don't change on disk, so a purge at a bad moment must still not alter an
    // answer.
    for (int i = 0; i < 200; i++) {
        if (i % 2)
            cache->purgeAll();
        else
            cache->purge(files.paths[size_t(i / 2) % files.paths.size()].c_str());
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(reads.load(), 6 * 20);
}

// Limits bound what the cache holds; they never change an answer. Threads share a cache whose
// file limit is below the number of files (the usual case in production), so handles close and
// reopen under other threads' reads, while a memory limit drops loaded data between gets.
struct Pressure {
    // Above 0 in all cases below, because 0 would mean no limit and the last check uses it as a
    // bound.
    int maxFiles;
    // 0 means no limit; 1 leaves no room to keep texels that nobody holds.
    size_t maxMem;
    int threads;
};

// Found by googletest to describe the parameter in failure messages; without it the bytes would be
// printed.
void PrintTo(const Pressure& p, std::ostream* os) {
    *os << "maxFiles " << p.maxFiles << ", maxMem " << p.maxMem << ", " << p.threads << " threads";
}

// The flag tells whether the cache gets an error handler.
class CacheUnderPressure : public ::testing::TestWithParam<std::tuple<Pressure, bool>> {};

struct FaceReference {
    std::string path;
    std::vector<std::vector<uint8_t>> faces;  // full resolution, read without a cache
};

std::vector<FaceReference> fixtureReferences() {
    std::vector<FaceReference> refs;
    for (const char* name : {"big_tiled_u8_rgb", "cube_u8_rgb", "icosa_u8_grey",
                             "grid_clamp_u16_rgba", "trigrid_f32_rgba", "cube_f32_tanvec"}) {
        FaceReference r;
        r.path = std::string(VEZ_TEST_DATA) + "/ptex/" + name + ".ptx";
        Ptex::String error;
        PtexPtr<PtexTexture> t(PtexTexture::open(r.path.c_str(), error));
        EXPECT_TRUE(t) << r.path << ": " << error;
        // A fixture that can't be opened makes the list shorter, which the caller's size check
        // turns into a stop before refs is indexed.
        if (!t) continue;
        const int psize = Ptex::DataSize(t->dataType()) * t->numChannels();
        for (int f = 0; f < t->numFaces(); f++) {
            std::vector<uint8_t> buf(size_t(t->getFaceInfo(f).res.size()) * size_t(psize));
            t->getData(f, buf.data(), 0);
            r.faces.push_back(std::move(buf));
        }
        refs.push_back(std::move(r));
    }
    return refs;
}

TEST_P(CacheUnderPressure, EveryReadGivesTheUncachedTexels) {
    const Pressure p = std::get<0>(GetParam());
    const bool withHandler = std::get<1>(GetParam());
    const std::vector<FaceReference> refs = fixtureReferences();
    ASSERT_EQ(refs.size(), 6u);
    ErrorLog log;
    CapturedStderr captured;
    PtexPtr<PtexCache> cache(
        PtexCache::create(p.maxFiles, p.maxMem, false, nullptr, withHandler ? &log : nullptr));
    std::atomic<int> nulls{0}, wrong{0}, reads{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < p.threads; k++)
        threads.emplace_back([&, k] {
            // Each thread gets its own sequence, the same in each run, so the choice of files and
            // faces is repeatable while the interleaving is not.
            uint32_t seed = uint32_t(k) * 2654435761u + 1;
            for (int i = 0; i < 250; i++) {
                seed = seed * 1664525u + 1013904223u;
                // A quarter of the threads stay on the big tiled file.
                const FaceReference& r = refs[k % 4 == 0 ? 0 : (seed >> 8) % refs.size()];
                Ptex::String error;
                PtexTexture* t = cache->get(r.path.c_str(), error);
                if (!t) {
                    nulls++;
                    continue;
                }
                const size_t f = (seed >> 16) % r.faces.size();
                std::vector<uint8_t> buf(r.faces[f].size(), 0xcd);
                t->getData(int(f), buf.data(), 0);
                if (buf != r.faces[f]) wrong++;
                reads++;
                t->release();
            }
        });
    for (std::thread& t : threads) t.join();
    const std::string printed = captured.text();
    EXPECT_EQ(nulls.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(reads.load(), 250 * p.threads);
    EXPECT_EQ(log.lines(), std::vector<std::string>());
    EXPECT_EQ(printed, "");
    PtexCache::Stats stats;
    cache->getStats(stats);
    EXPECT_LE(stats.filesOpen, uint64_t(p.maxFiles));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CacheUnderPressure,
    ::testing::Combine(::testing::Values(Pressure{2, 200000, 8}, Pressure{1, 0, 8},
                                         Pressure{1, 1, 8}, Pressure{2, 0, 16},
                                         Pressure{3, 100000, 32}, Pressure{1, 50000, 4}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Pressure, bool>>& info) {
        // Test names may hold just letters, digits and underscores and must differ, as in
        // files2_mem200000_threads8_handler.
        const Pressure& p = std::get<0>(info.param);
        return "files" + std::to_string(p.maxFiles) + "_mem" + std::to_string(p.maxMem) +
               "_threads" + std::to_string(p.threads) +
               (std::get<1>(info.param) ? "_handler" : "_stderr");
    });
// A type of its own, so the catch in the test lets other exceptions through.
struct HandlerThrew {};

// Reports by throwing, as an application may do to abort what it is doing.
class Throwing : public PtexErrorHandler {
public:
    std::atomic<int> calls{0};
    void reportError(const char*) override {
        calls++;
        throw HandlerThrew();
    }
};

// Files whose reads take a while, so that other threads come to wait for a block.
class SlowFiles : public MemoryFiles {
public:
    size_t read(void* buffer, size_t size, Handle h) override {
        // Longer than the 30 ms head start the first thread gets in the test, so the others arrive
        // while it is still reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return MemoryFiles::read(buffer, size, h);
    }
};

TEST(Cache, ErrorHandlerThatThrowsReleasesEveryWaiter) {
    ScratchFolder dir;
    const std::string bad = dir / "bad.ptx";
    ASSERT_TRUE(writeTexture(bad, 1, 6, 5));
    damageFaceData(bad);
    finishesWithin(30, "threads waiting for a face whose handler threw", [&] {
        // files and handler come before the cache, so they outlive it.
        SlowFiles files;
        files.files[bad] = readFileBytes(bad);
        Throwing handler;
        PtexPtr<PtexCache> cache(PtexCache::create(0, 0, false, &files, &handler));
        Ptex::String error;
        PtexTexture* t = cache->get(bad.c_str(), error);
        ASSERT_TRUE(t) << error;
        std::atomic<int> threw{0}, returned{0}, zeros{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < 6; k++)
            threads.emplace_back([&, k] {
                // The first thread is reading the face when the others ask for it.
                if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                std::vector<uint8_t> buf(64 * 64 * 3, 0x77);
                try {
                    // Six threads ask for the same face: the one that reads it gets the handler's
                    // exception, the others wait and then must return normally with zeros. If the
                    // throw left the face marked as being read, they would wait forever and the
                    // deadline would end the program.
                    t->getData(0, buf.data(), 64 * 3);
                    returned++;
                    if (buf == std::vector<uint8_t>(buf.size(), 0)) zeros++;
                } catch (const HandlerThrew&) {
                    threw++;
                }
            });
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(threw.load(), 1) << "the failure is reported once";
        EXPECT_EQ(handler.calls.load(), 1);
        EXPECT_EQ(returned.load(), 5);
        EXPECT_EQ(zeros.load(), 5) << "the failed face reads as zeros";
        t->release();
        // The key stays failed.
        Ptex::String again;
        // A new report at this point would throw out of the body and end the program, so null must
        // come silently.
        EXPECT_EQ(cache->get(bad.c_str(), again), nullptr);
    });
}

}  // namespace
