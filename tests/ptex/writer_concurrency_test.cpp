// Several writers on one path at once, in threads and in processes: what each reports must
// match what the file holds, and edit sessions on one file take turns.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

using namespace Ptex;
using vez::test::namesIn;
using vez::test::readFileBytes;

namespace {

// A fresh, empty folder for one test.
std::string freshFolder(const std::string& name) {
    const std::string dir = std::string(VEZ_BINARY_DIR) + "/writer_concurrency_" + name;
    vez::test::makeEmptyFolder(dir);
    return dir;
}

// Runs body(0) … body(n - 1) together, in threads or in forked processes, and returns what
// each returned (a process that does not exit normally counts as false). Each body calls
// start() once; no body gets past it before every body has reached it.
class Together {
public:
    Together() {
        EXPECT_EQ(::pipe(ready_), 0);
        EXPECT_EQ(::pipe(go_), 0);
    }
    ~Together() {
        for (int fd : {ready_[0], ready_[1], go_[0], go_[1]})
            if (fd >= 0) ::close(fd);
    }

    void start() const {
        const char c = 1;
        if (::write(ready_[1], &c, 1) != 1) return;
        char g;
        while (::read(go_[0], &g, 1) > 0) {
        }
    }

    std::vector<bool> run(int n, bool processes, const std::function<bool(int)>& body) {
        // One byte each: threads set their own (vector<bool> elements share words).
        std::vector<char> ok(size_t(n), 0);
        std::vector<std::thread> threads;
        std::vector<pid_t> children;
        for (int i = 0; i < n; i++) {
            if (!processes) {
                threads.emplace_back([&, i] { ok[size_t(i)] = body(i); });
                continue;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go_[1]);
                ::_exit(body(i) ? 0 : 1);
            }
            children.push_back(pid);
        }
        // Everyone is at the start line: closing the pipe lets them all go.
        for (int i = 0; i < n; i++) {
            char c;
            if (::read(ready_[0], &c, 1) != 1) ADD_FAILURE() << "a body never reached start()";
        }
        ::close(go_[1]);
        go_[1] = -1;
        for (std::thread& t : threads) t.join();
        for (size_t i = 0; i < children.size(); i++) {
            int status = 0;
            ::waitpid(children[i], &status, 0);
            ok[i] = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        return std::vector<bool>(ok.begin(), ok.end());
    }

private:
    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

const int kFaces = 4;
const Res kRes(6, 6);

// The texels writer `id` of round `round` gives face `face`: random, never constant.
std::vector<uint8_t> texels(int round, int id, int face) {
    std::mt19937 rng(unsigned(round * 1000 + id * 10 + face + 1));
    std::vector<uint8_t> out(size_t(kRes.size()));
    for (uint8_t& b : out) b = uint8_t(rng());
    out[0] = 0, out[1] = 255;
    return out;
}

std::vector<uint8_t> faceData(PtexTexture* tex, int face) {
    std::vector<uint8_t> out(size_t(kRes.size()));
    if (tex->getFaceInfo(face).res == kRes) tex->getData(face, out.data(), 0);
    return out;
}

std::string metaString(PtexTexture* tex, const char* key) {
    PtexPtr<PtexMetaData> meta(tex->getMetaData());
    const char* value = nullptr;
    if (meta) meta->getValue(key, value);
    return value ? value : "";
}

// A file of writer `id`: every face its own texels, and its id in the metadata.
bool writeWhole(const std::string& path, int round, int id, const Together* together) {
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, kFaces, error);
    if (!w) {
        if (together) together->start();
        return false;
    }
    for (int f = 0; f < kFaces; f++) w->writeFace(f, FaceInfo(kRes), texels(round, id, f).data());
    w->writeMeta("writer", std::to_string(id).c_str());
    if (together) together->start();
    const bool ok = w->close(error);
    w->release();
    return ok;
}

}  // namespace

// Plain writers closing at the same moment: the file is whole and is the file of one writer
// that reported success; nothing else is left in the folder.
TEST(PtexWriterConcurrency, PlainWritesToOnePath) {
    const int kWriters = 4, kRounds = 12;
    for (bool processes : {false, true}) {
        SCOPED_TRACE(processes ? "processes" : "threads");
        const std::string dir = freshFolder("plain");
        const std::string path = dir + "/out.ptx";
        for (int round = 0; round < kRounds; round++) {
            SCOPED_TRACE("round " + std::to_string(round));
            Together together;
            const std::vector<bool> ok = together.run(kWriters, processes, [&](int id) {
                return writeWhole(path, round, id, &together);
            });
            String error;
            PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
            ASSERT_TRUE(tex) << error;
            const std::string writer = metaString(tex.get(), "writer");
            ASSERT_EQ(writer.size(), 1u);
            const int id = writer[0] - '0';
            ASSERT_TRUE(id >= 0 && id < kWriters) << writer;
            EXPECT_TRUE(ok[size_t(id)]) << "the file holds writer " << id << ", which failed";
            for (int f = 0; f < kFaces; f++)
                EXPECT_EQ(faceData(tex.get(), f), texels(round, id, f)) << "face " << f;
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.ptx"});
            ::unlink(path.c_str());
        }
    }
}

namespace {

enum Kind { Incremental, Full };

// Session `id` edits face `id` and adds its own metadata key.
bool editSession(const std::string& path, Kind kind, int round, int id, const Together& together) {
    together.start();
    String error;
    PtexWriter* w = PtexWriter::edit(path.c_str(), kind == Incremental, mt_quad, dt_uint8, 1, -1,
                                     kFaces, error);
    if (!w) return false;
    bool ok = w->writeFace(id, FaceInfo(kRes), texels(round, id, id).data());
    // Give the others time to get in each other's way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    w->writeMeta(("s" + std::to_string(id)).c_str(), std::to_string(round).c_str());
    ok = w->close(error) && ok;
    w->release();
    return ok;
}

void writeBlank(const std::string& path) {
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, kFaces, error);
    ASSERT_NE(w, nullptr) << error;
    const uint8_t zero = 0;
    for (int f = 0; f < kFaces; f++) w->writeConstantFace(f, FaceInfo(kRes), &zero);
    w->writeMeta("base", "yes");
    ASSERT_TRUE(w->close(error)) << error;
    w->release();
}

}  // namespace

// Edit sessions on one file, each changing its own face, started at the same moment: they take
// turns, so every session succeeds and the file holds what each of them wrote.
TEST(PtexWriterConcurrency, EditSessionsOnOneFileTakeTurns) {
    const int kSessions = 4, kRounds = 5;
    const struct {
        const char* name;
        Kind kinds[kSessions];
    } mixes[] = {
        {"incremental", {Incremental, Incremental, Incremental, Incremental}},
        {"full", {Full, Full, Full, Full}},
        {"mixed", {Incremental, Full, Incremental, Full}},
    };
    for (bool processes : {false, true}) {
        for (const auto& mix : mixes) {
            SCOPED_TRACE(std::string(mix.name) + (processes ? ", processes" : ", threads"));
            const std::string dir = freshFolder("sessions");
            const std::string path = dir + "/edited.ptx";
            for (int round = 0; round < kRounds; round++) {
                SCOPED_TRACE("round " + std::to_string(round));
                writeBlank(path);
                Together together;
                const std::vector<bool> ok = together.run(kSessions, processes, [&](int id) {
                    return editSession(path, mix.kinds[id], round, id, together);
                });
                String error;
                PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
                ASSERT_TRUE(tex) << error;
                for (int id = 0; id < kSessions; id++) {
                    EXPECT_TRUE(ok[size_t(id)]) << "session " << id;
                    EXPECT_EQ(faceData(tex.get(), id), texels(round, id, id)) << "face " << id;
                    EXPECT_EQ(metaString(tex.get(), ("s" + std::to_string(id)).c_str()),
                              std::to_string(round))
                        << "session " << id;
                }
                EXPECT_EQ(metaString(tex.get(), "base"), "yes");
                EXPECT_EQ(namesIn(dir), std::vector<std::string>{"edited.ptx"});
            }
        }
    }
}

// A plain write to a file another process is editing waits for that session to end, then
// replaces the file: both report success and the file is the later one.
TEST(PtexWriterConcurrency, PlainWriteWaitsForAnOpenEditSession) {
    const std::string dir = freshFolder("wait");
    const std::string path = dir + "/busy.ptx";
    writeBlank(path);
    const auto kHold = std::chrono::milliseconds(400);
    int opened[2];
    ASSERT_EQ(::pipe(opened), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(opened[0]);
        String error;
        PtexWriter* w =
            PtexWriter::edit(path.c_str(), true, mt_quad, dt_uint8, 1, -1, kFaces, error);
        const char c = w ? 1 : 0;
        if (::write(opened[1], &c, 1) != 1 || !w) ::_exit(1);
        w->writeFace(0, FaceInfo(kRes), texels(0, 9, 0).data());
        std::this_thread::sleep_for(kHold);
        const bool ok = w->close(error);
        w->release();
        ::_exit(ok ? 0 : 1);
    }
    ::close(opened[1]);
    char c = 0;
    ASSERT_EQ(::read(opened[0], &c, 1), 1);
    ::close(opened[0]);
    ASSERT_EQ(c, 1) << "the session did not open";

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(writeWhole(path, 1, 2, nullptr));
    const auto waited = std::chrono::steady_clock::now() - begin;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the session failed";
    EXPECT_GE(waited, kHold / 2) << "the write did not wait for the session";

    String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    ASSERT_TRUE(tex) << error;
    EXPECT_FALSE(tex->hasEdits());
    EXPECT_EQ(metaString(tex.get(), "writer"), "2");
    for (int f = 0; f < kFaces; f++) EXPECT_EQ(faceData(tex.get(), f), texels(1, 2, f));
}

// A thread that holds an edit session on a file and starts another writer of that file would
// wait for itself: the second writer fails with a clear error instead, and the file keeps
// what the first session writes.
TEST(PtexWriterConcurrency, SecondWriterInTheSameThreadFails) {
    const std::string dir = freshFolder("same_thread");
    const std::string path = dir + "/own.ptx";
    const std::string locked = "it is open in another edit session of this thread";
    for (Kind first : {Incremental, Full}) {
        SCOPED_TRACE(first == Incremental ? "incremental session open" : "full edit open");
        // A file with edits, so that applyEdits has something to do.
        writeBlank(path);
        Together alone;
        ASSERT_EQ(
            alone.run(1, false, [&](int) { return editSession(path, Incremental, 7, 2, alone); }),
            std::vector<bool>{true});

        String error;
        PtexWriter* w = PtexWriter::edit(path.c_str(), first == Incremental, mt_quad, dt_uint8, 1,
                                         -1, kFaces, error);
        ASSERT_NE(w, nullptr) << error;
        ASSERT_TRUE(w->writeFace(1, FaceInfo(kRes), texels(3, int(first), 1).data()));
        const std::vector<uint8_t> before = readFileBytes(path);

        for (bool incremental : {true, false}) {
            String second;
            PtexWriter* w2 = PtexWriter::edit(path.c_str(), incremental, mt_quad, dt_uint8, 1, -1,
                                              kFaces, second);
            EXPECT_EQ(w2, nullptr);
            if (w2) w2->release();
            EXPECT_EQ(second, "Can't open ptex file for update: " + path + "\n" + locked);
        }
        String applyError;
        EXPECT_FALSE(PtexWriter::applyEdits(path.c_str(), applyError));
        EXPECT_EQ(applyError, "Can't open ptex file for update: " + path + "\n" + locked);
        String plain;
        PtexWriter* w3 = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 1, -1, kFaces, plain);
        ASSERT_NE(w3, nullptr) << plain;
        const uint8_t one = 1;
        w3->writeConstantFace(0, FaceInfo(kRes), &one);
        EXPECT_FALSE(w3->close(plain));
        EXPECT_EQ(plain, "Can't write to ptex file: " + path + "\n" + locked);
        w3->release();
        EXPECT_EQ(readFileBytes(path), before) << "the file changed under the open session";

        EXPECT_TRUE(w->close(error)) << error;
        w->release();
        PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
        ASSERT_TRUE(tex) << error;
        EXPECT_EQ(faceData(tex.get(), 1), texels(3, int(first), 1));
        EXPECT_EQ(faceData(tex.get(), 2), texels(7, 2, 2));
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"own.ptx"});
    }
}
