// The files a writer makes beside its output: the temporary it fills before the rename, what a
// killed writer leaves and the next write clears, output names at the length limit, and edits
// of a file reached through a symbolic link.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_files.h"

using namespace Ptex;
using vez::test::namesIn;
using vez::test::readFileBytes;

namespace {

namespace fs = std::filesystem;

std::string freshFolder(const std::string& name) {
    const std::string dir = std::string(VEZ_BINARY_DIR) + "/writer_files_" + name;
    vez::test::makeEmptyFolder(dir);
    return dir;
}

// A texture of `nfaces` random faces of `res`, uint8 RGBA, tagged with `tag`.
bool writeTexture(const std::string& path, int nfaces, Res res, unsigned tag) {
    String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), mt_quad, dt_uint8, 4, 3, nfaces, error);
    if (!w) return false;
    std::mt19937 rng(tag);
    std::vector<uint8_t> texels(size_t(res.size()) * 4);
    for (int f = 0; f < nfaces; f++) {
        for (uint8_t& b : texels) b = uint8_t(rng());
        w->writeFace(f, FaceInfo(res), texels.data());
    }
    w->writeMeta("tag", std::to_string(tag).c_str());
    const bool ok = w->close(error);
    EXPECT_TRUE(ok) << error;
    w->release();
    return ok;
}

std::string tagOf(const std::string& path) {
    String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    if (!tex) return "unreadable: " + std::string(error.c_str());
    PtexPtr<PtexMetaData> meta(tex->getMetaData());
    const char* value = nullptr;
    if (meta) meta->getValue("tag", value);
    return value ? value : "";
}

bool editFace(const std::string& path, bool incremental, uint8_t value, String& error) {
    PtexWriter* w =
        PtexWriter::edit(path.c_str(), incremental, mt_quad, dt_uint8, 4, 3, 2, error, false);
    if (!w) return false;
    const uint8_t px[4] = {value, value, value, 255};
    w->writeConstantFace(0, FaceInfo(Res(1, 1)), px);
    const bool ok = w->close(error);
    w->release();
    return ok;
}

uint8_t face0Value(const std::string& path) {
    String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    EXPECT_TRUE(tex) << error;
    uint8_t px[4] = {};
    if (tex) tex->getData(0, px, 0, Res(0, 0));
    return px[0];
}

}  // namespace

// Any name the file system takes works as an output, for a write, both kinds of edit and
// applyEdits, and nothing but the output is left.
TEST(PtexWriterFiles, OutputNamesUpToTheLengthLimit) {
    std::vector<std::string> names;
    for (int length : {200, 251, 252, 254, 255})
        names.push_back(std::string(size_t(length - 4), 'n'));
    // 255 bytes of two-byte characters and one more: a cut in the middle of a character.
    std::string accents;
    while (accents.size() + 2 <= 250) accents += "\xc3\xa9";
    names.push_back(accents + "x");
    const std::string dir = freshFolder("long");
    for (const std::string& stem : names) {
        const std::string name = stem + ".ptx";
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(writeTexture(path, 2, Res(2, 2), 1));
        String error;
        EXPECT_TRUE(editFace(path, false, 10, error)) << error;
        EXPECT_EQ(face0Value(path), 10);
        EXPECT_TRUE(editFace(path, true, 20, error)) << error;
        EXPECT_TRUE(PtexWriter::applyEdits(path.c_str(), error)) << error;
        EXPECT_EQ(face0Value(path), 20);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{name});
        ::unlink(path.c_str());
    }
}

namespace {

// Entries of `dir` other than `known`.
std::vector<std::string> othersIn(const std::string& dir, const std::vector<std::string>& known) {
    std::vector<std::string> out;
    for (const std::string& name : namesIn(dir))
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    return out;
}

}  // namespace

// A writer killed while it fills its temporary leaves the old file as it was; the next write
// to that path succeeds and clears what the killed one left, and nothing it did not make.
TEST(PtexWriterFiles, AWriterKilledMidWriteLeavesTheOldFileAndNoObstacle) {
    const std::string dir = freshFolder("killed");
    const std::string path = dir + "/out.ptx";
    ASSERT_TRUE(writeTexture(path, 2, Res(3, 3), 1));
    const std::vector<uint8_t> original = readFileBytes(path);
    // Files a later write must leave alone: the public writer's name, and names like ours of
    // another output and of another machine.
    std::vector<std::string> keep = {"out.ptx.new", ".other.ptx.999999-00000000-00000000.tmp",
                                     ".out.ptx.12345-00000000-0badf00d.tmp"};
    for (const std::string& name : keep) std::fclose(std::fopen((dir + "/" + name).c_str(), "wb"));
    std::vector<std::string> known = keep;
    known.push_back("out.ptx");

    std::string stale;
    pid_t killed = 0;
    for (int attempt = 0; attempt < 20 && stale.empty(); attempt++) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(writeTexture(path, 8, Res(9, 9), 2) ? 0 : 1);
        // Killed as soon as its temporary appears.
        int status = 0;
        bool exited = false;
        while (!exited && othersIn(dir, known).empty())
            exited = ::waitpid(child, &status, WNOHANG) == child;
        if (!exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        if (readFileBytes(path) != original) {
            // The write finished first: start again from the old file.
            ASSERT_TRUE(writeTexture(path, 2, Res(3, 3), 1));
            ASSERT_EQ(readFileBytes(path), original);
            continue;
        }
        const std::vector<std::string> left = othersIn(dir, known);
        ASSERT_LE(left.size(), 1u);
        if (!left.empty()) stale = left[0], killed = child;
    }
    ASSERT_FALSE(stale.empty()) << "no kill landed while the temporary was being written";
    EXPECT_EQ(tagOf(path), "1");
    // The same name with a process that lives (pid 1) is another writer's, still at work.
    const std::string pid = std::to_string(killed);
    const size_t at = stale.find("." + pid + "-");
    ASSERT_NE(at, std::string::npos) << stale << " does not name the writer's process";
    const std::string live = stale.substr(0, at) + ".1-" + stale.substr(at + pid.size() + 2);
    std::fclose(std::fopen((dir + "/" + live).c_str(), "wb"));
    keep.push_back(live);

    ASSERT_TRUE(writeTexture(path, 2, Res(2, 2), 3));
    EXPECT_EQ(tagOf(path), "3");
    std::vector<std::string> want = keep;
    want.push_back("out.ptx");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(namesIn(dir), want);
}

// A full edit or applyEdits through a symbolic link (or a chain of them) writes the file the
// link points to, in that file's folder, and keeps the link.
TEST(PtexWriterFiles, EditsThroughALinkKeepTheLink) {
    const std::string dir = freshFolder("link");
    const std::string sub = dir + "/assets";
    fs::create_directories(sub);
    const std::string target = sub + "/real.ptx";
    const std::string link = dir + "/link.ptx", chain = dir + "/chain.ptx";
    fs::create_symlink("assets/real.ptx", link);
    fs::create_symlink("link.ptx", chain);
    const struct {
        const char* name;
        std::string path;
        bool incremental, apply;
    } cases[] = {
        {"full edit", link, false, false},
        {"incremental, then applyEdits", link, true, true},
        {"full edit through two links", chain, false, false},
        {"applyEdits through two links", chain, true, true},
    };
    uint8_t value = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeTexture(target, 2, Res(2, 2), 1));
        String error;
        ASSERT_TRUE(editFace(c.path, c.incremental, ++value, error)) << error;
        if (c.apply) {
            EXPECT_TRUE(PtexWriter::applyEdits(c.path.c_str(), error)) << error;
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "assets/real.ptx");
        EXPECT_TRUE(fs::is_symlink(chain));
        EXPECT_EQ(fs::read_symlink(chain), "link.ptx");
        EXPECT_EQ(face0Value(target), value);
        String probe;
        PtexPtr<PtexTexture> tex(PtexTexture::open(target.c_str(), probe));
        ASSERT_TRUE(tex) << probe;
        EXPECT_FALSE(tex->hasEdits());
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"assets", "chain.ptx", "link.ptx"}));
        EXPECT_EQ(namesIn(sub), std::vector<std::string>{"real.ptx"});
    }
}
