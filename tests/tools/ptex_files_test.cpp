// PtexFiles: the tools' texture cache, whose reader messages are kept (never printed), its
// refusals before any open, failed files tried again and purges; PtexMessages from threads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "captured_stderr.h"
#include "ptex_test_files.h"
#include "tools/PtexFiles.h"

using vez::tools::PtexFiles;
using vez::tools::PtexMessages;

namespace {

// Exercises the tools' Ptex cache with small files written on the spot. The tests open a texture
// through PtexFiles, read texels, release it, and then look at the error text, the collected
// reader messages and what reached standard error. PtexMessages is also tested by itself, fed by
// hand and from several threads. Several tests overwrite a file under the same name, so the order
// of write, open, release and purge is part of what they check.
const std::string Dir = std::string(VEZ_BINARY_DIR) + "/tests/tools/";

using vez::test::stderrOf;

// Grey faces 8x8, face f of value grey0 + 10 f in its lower half and 5 more above; no
// reduced levels.
std::string greyFile(const std::string& name, int faces, int grey0 = 10) {
    // Res holds base-2 logarithms, so Res(3, 3) is 8 x 8 texels. With grey0 = 10, face 1 is 20 in
    // rows 0 to 3 and 25 in rows 4 to 7; dividing by 255 makes the stored bytes come out as these
    // numbers.
    const std::string path = Dir + name;
    std::vector<vez::test::TestFace> list;
    for (int f = 0; f < faces; ++f)
        list.push_back(vez::test::patternFace(Ptex::Res(3, 3), 1, [&](int, int v) {
            return std::vector<float>{float(grey0 + 10 * f + (v < 4 ? 0 : 5)) / 255.0f};
        }));
    EXPECT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, list, false),
              "");
    return path;
}

// The buffer holds exactly one 8 x 8 face at one byte a texel, with rows 8 bytes apart, so it
// suits greyFile's faces and nothing larger. It starts as zeros, a value that greyFile does not
// give to the faces read here.
int firstTexel(PtexTexture* t, int face) {
    uint8_t texels[64] = {};
    t->getData(face, texels, 8);
    return texels[0];
}

TEST(PtexMessages, KeptAsOneLineCountedAndForgottenWhenTaken) {
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::string line;
    };
    std::vector<std::string> many;
    // Ten different texts and then m9 once more make 11 messages. The first eight texts are shown;
    // the remainder counts messages, not different texts, so m8, m9 and m9 give "3 more messages".
    for (int i = 0; i < 10; ++i) many.push_back("m" + std::to_string(i) + "\n");
    many.push_back("m9\n");
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"one",
         {"PtexReader error: read failed (EOF) PtexFile: a.ptx\n"},
         "PtexReader error: read failed (EOF) PtexFile: a.ptx"},
        {"repeated", {"a\n", "b\n", "a\n", "a\n"}, "a (3 times); b"},
        {"several lines",
         {"Can't reopen PtexFile: a.ptx\nNo such file\n"},
         "Can't reopen PtexFile: a.ptx: No such file"},
        {"more than kept", many, "m0; m1; m2; m3; m4; m5; m6; m7; 3 more messages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtexMessages m;
        for (const std::string& s : c.messages) m.reportError(s.c_str());
        EXPECT_EQ(m.count(), c.messages.size());
        EXPECT_EQ(m.take(), c.line);
        // take() empties the texts but leaves count() running, so a caller can compare counts from
        // before and after a read.
        EXPECT_EQ(m.take(), "");
        EXPECT_EQ(m.count(), c.messages.size()) << "the count is not reset";
    }
}

// A warning (the texture reads fine) is no failure: kept apart, not counted.
TEST(PtexMessages, WarningsAreKeptApartAndNotCounted) {
    PtexMessages m;
    const std::string warning = "PtexReader warning: face 2 adjacent face (9) out of range";
    m.reportError((warning + "\n").c_str());
    m.reportError("PtexReader error: read failed (EOF) PtexFile: a.ptx\n");
    m.reportError((warning + "\n").c_str());
    // Three reports, of which two are warnings: these raise neither the count nor appear in
    // take(), and wait for takeWarnings() with their own repeat number.
    EXPECT_EQ(m.count(), 1u);
    EXPECT_EQ(m.take(), "PtexReader error: read failed (EOF) PtexFile: a.ptx");
    EXPECT_EQ(m.takeWarnings(), warning + " (2 times)");
    EXPECT_EQ(m.takeWarnings(), "");
}

TEST(PtexMessages, FromManyThreadsAtOnce) {
    PtexMessages m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&m, t] {
            // Four threads send each text, so 4 x 2000 = 8000 of each and 16000 in all must
            // survive. Texts are listed in order of first arrival, which the scheduler decides,
            // hence the two accepted lines.
            for (int i = 0; i < 2000; ++i) m.reportError(t % 2 ? "odd\n" : "even\n");
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(m.count(), 16000u);
    const std::string line = m.take();
    EXPECT_TRUE(line == "odd (8000 times); even (8000 times)" ||
                line == "even (8000 times); odd (8000 times)")
        << line;
}

TEST(PtexFiles, ADamagedFaceIsAMessageNotALineOnStandardError) {
    const std::string path = greyFile("files_damaged.ptx", 4);
    // Damages the data that face 1 is read from, while the header and face 0 stay readable. The
    // open therefore succeeds and the fault appears only when texels are fetched.
    ASSERT_TRUE(vez::test::damageSection(path, "level 0 block 1"));
    PtexFiles files(false);
    int before = -1, damaged = -1;
    // The texels are read inside the capture because that is when the reader meets the damage and
    // would print.
    const std::string err = stderrOf([&] {
        std::string error;
        PtexTexture* t = files.open(path, error);
        ASSERT_TRUE(t) << error;
        before = firstTexel(t, 0);
        damaged = firstTexel(t, 1);
        t->release();
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(before, 10);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(files.messages().count(), 1u);
    EXPECT_EQ(files.messages().take(),
              "PtexReader error: unzip failed, file corrupt PtexFile: " + path);
}

TEST(PtexFiles, WhatIsNotAReadablePtexFileIsOneLine) {
    const std::string fifo = Dir + "files_fifo.ptx";
    // mkfifo fails on a name that exists, so a FIFO left by an earlier run has to go first.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);  // nobody writes to it: opening it would block
    const std::string noise = Dir + "files_noise.ptx", shortFile = Dir + "files_short.ptx";
    std::ofstream(noise) << std::string(300, 'x');
    std::ofstream(shortFile) << "Pt";
    struct Case {
        std::string path, error;
    };
    const std::vector<Case> cases = {
        {Dir, "is a directory"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {Dir + "files_missing.ptx",
         "Can't open ptex file: " + Dir + "files_missing.ptx: No such file or directory"},
        {noise, "Not a ptex file: " + noise},
        // The reader also reports the short read; the open error says enough.
        {shortFile, "Not a ptex file: " + shortFile},
    };
    // One cache serves all the cases, so a message left behind by one failed open would turn up in
    // the next.
    PtexFiles files(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        const std::string err = stderrOf([&] { EXPECT_EQ(files.open(c.path, error), nullptr); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(err, "");
        // The failed open has already moved the reader's messages into its error text; a caller
        // that prints both does not repeat itself.
        EXPECT_EQ(files.messages().take(), "") << "taken with the failed open";
    }
}

TEST(PtexFiles, AFailedFileIsTriedAgainAndAPurgeReadsTheFileAnew) {
    const std::string path = Dir + "files_changing.ptx";
    std::ofstream(path) << std::string(300, 'x');
    PtexFiles files(false);
    std::string error;
    EXPECT_EQ(files.open(path, error), nullptr);
    EXPECT_EQ(error, "Not a ptex file: " + path);

    // Now a Ptex file: the cache's memory of the failure does not stand in the way.
    greyFile("files_changing.ptx", 2, 10);
    // This must be the same PtexFiles object and the same path, or there would be no remembered
    // failure to get past.
    PtexTexture* t = files.open(path, error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(firstTexel(t, 0), 10);
    t->release();

    // Changed on disk: the cache keeps what it read until the file is purged.
    greyFile("files_changing.ptx", 3, 50);
    t = files.open(path, error);
    ASSERT_TRUE(t) << error;
    // The disk now holds three faces. Two shows that release() gave back a reference without
    // dropping the cached texture.
    EXPECT_EQ(t->numFaces(), 2);
    t->release();
    files.purge(path);
    t = files.open(path, error);
    ASSERT_TRUE(t) << error;
    // Face count and texel are both checked: 3 faces come from the new header and 50 from the new
    // data.
    EXPECT_EQ(t->numFaces(), 3);
    EXPECT_EQ(firstTexel(t, 0), 50);
    t->release();
}

// The atlas reads premultiplied data, the rest of the tools the data as stored.
TEST(PtexFiles, OneCachePerPremultiplySetting) {
    const std::string path = Dir + "files_alpha.ptx";
    const std::vector<vez::test::TestFace> faces = {
        vez::test::patternFace(Ptex::Res(1, 1), 2, [](int, int) {
            return std::vector<float>{1.0f, 0.5f};
        })};
    ASSERT_EQ(vez::test::writeTestPtex(path, Ptex::mt_quad, Ptex::dt_uint8, 2, 1, faces), "");
    // Both settings open the same path in one process, so a shared cache would hand the second
    // pass the data of the first.
    for (const bool premultiply : {false, true}) {
        std::string error;
        PtexTexture* t = vez::tools::openPtexFile(path, premultiply, error);
        ASSERT_TRUE(t) << error;
        // Res(1, 1) is 2 x 2 texels of two one-byte channels: 4 bytes a row, 8 in all.
        uint8_t texel[8] = {};
        t->getData(0, texel, 4);
        t->release();
        // The stored texel is 255 with alpha 0.5, kept as 128. Premultiplied, the first channel
        // becomes 255 x 128 / 255 = 128, while alpha itself stays 128 either way.
        EXPECT_EQ(int(texel[0]), premultiply ? 128 : 255) << "premultiply " << premultiply;
        EXPECT_EQ(int(texel[1]), 128);
    }
}

}  // namespace
