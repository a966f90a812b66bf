// Output files: refused over an input or anything but a regular file, written beside the
// output and renamed over it only when complete.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"
#include "tools/OutputFile.h"

using namespace vez::tools;
using namespace vez::test;
namespace fs = std::filesystem;

namespace {

// Checks when an output path may be written and how new contents take its place. An OutputFile is
// opened on the output with the list of inputs, the caller writes to stagingPath(), and commit()
// puts the result in place. The tests follow that order and also break it, by leaving out the
// commit, committing with nothing written, or changing the output in between. They share one
// directory, which is rebuilt before each test.
const std::string kDir = std::string(VEZ_BINARY_DIR) + "/tools_test_output/";

// Lays out one example of each kind of path the tests need: a regular input and output, a second
// name for the input, a link that resolves, one that does not, a directory and a FIFO.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(kDir);
        fs::create_directories(kDir + "sub");
        writeFileText(kDir + "in.obj", "input");
        writeFileText(kDir + "old.png", "old");
        // A hard link has its own path but is the same file, so comparing names cannot tell that
        // writing to it would destroy the input.
        fs::create_hard_link(kDir + "in.obj", kDir + "hard.obj");
        fs::create_symlink(kDir + "in.obj", kDir + "link.obj");
        fs::create_symlink(kDir + "nowhere", kDir + "dangling.png");
        ASSERT_EQ(mkfifo((kDir + "fifo.png").c_str(), 0600), 0);
    }
};

}  // namespace

TEST_F(OutputFileTest, RefusesInputsAndWhatIsNotARegularFile) {
    struct Case {
        std::string output;
        std::string problem;  // empty: may be written
    };
    const std::vector<Case> cases = {
        {kDir + "new.png", ""},
        {kDir + "old.png", ""},
        {kDir + "in.obj", "is also the input file " + kDir + "in.obj (not replaced)"},
        {kDir + "sub/../in.obj", "is also the input file " + kDir + "in.obj (not replaced)"},
        {kDir + "hard.obj", "is also the input file " + kDir + "in.obj (not replaced)"},
        {kDir + "link.obj", "is a symbolic link (give the file it points to)"},
        {kDir + "dangling.png", "is a symbolic link (give the file it points to)"},
        {kDir + "fifo.png", "not a regular file (a device, FIFO or socket is not replaced)"},
        {"/dev/null", "not a regular file (a device, FIFO or socket is not replaced)"},
        {kDir + "sub", "is a directory"},
        {kDir + "sub/", "not a file name"},
        {"", "not a file name"},
        {kDir + "old.png/x", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // The empty and the missing input come before the real one: neither may cause a problem of
        // its own or stop the comparison from reaching in.obj.
        EXPECT_EQ(outputFileProblem(c.output, {"", kDir + "missing.obj", kDir + "in.obj"}),
                  c.problem);
        OutputFile file;
        std::string error;
        EXPECT_EQ(file.open(c.output, {kDir + "in.obj"}, error), c.problem.empty()) << error;
        EXPECT_EQ(error, c.problem);
    }
    EXPECT_EQ(readFileText(kDir + "in.obj"), "input");
}

TEST_F(OutputFileTest, CommitReplacesTheOutputOnlyWhenComplete) {
    // Compared again after each outcome, so a leftover staging file or directory would show as an
    // extra name.
    const std::vector<std::string> before = namesIn(kDir);
    {
        // Written but never committed: the old file stays and nothing is left over.
        OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(kDir + "old.png", {}, error)) << error;
        // The staging file sits in a directory of its own inside the output's directory. kDir ends
        // in a slash, so its parent_path() merely drops that slash.
        EXPECT_EQ(fs::path(file.stagingPath()).parent_path().parent_path(),
                  fs::path(kDir).parent_path());
        writeFileText(file.stagingPath(), "half");
    }
    EXPECT_EQ(readFileText(kDir + "old.png"), "old");
    EXPECT_EQ(namesIn(kDir), before);

    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(kDir + "old.png", {}, error)) << error;
    // A refused commit does not end the OutputFile: once the contents are written, the same object
    // commits.
    EXPECT_FALSE(file.commit(error)) << "nothing was written";
    EXPECT_EQ(error, "the new contents were not written");
    writeFileText(file.stagingPath(), "new");
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(readFileText(kDir + "old.png"), "new");
    EXPECT_EQ(namesIn(kDir), before);
}

TEST_F(OutputFileTest, AnOutputReplacedBeforeTheCommitIsLeftAlone) {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(kDir + "late.png", {}, error)) << error;
    writeFileText(file.stagingPath(), "new");
    // The path was free when open() checked it. Only a second check in commit() can notice the
    // FIFO that has appeared since.
    ASSERT_EQ(mkfifo((kDir + "late.png").c_str(), 0600), 0);
    EXPECT_FALSE(file.commit(error));
    EXPECT_EQ(error, "not a regular file (a device, FIFO or socket is not replaced)");
    EXPECT_TRUE(isFifo(kDir + "late.png"));
}

TEST_F(OutputFileTest, NewFilesAreNeverOpenedThroughALink) {
    // old.png is a plain file and is refused as well: an existing name of any of these kinds gives
    // EEXIST.
    for (const std::string name : {"link.obj", "dangling.png", "old.png"}) {
        SCOPED_TRACE(name);
        EXPECT_LT(createNewFile(kDir + name), 0);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(readFileText(kDir + "in.obj"), "input");
    // Following the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(kDir + "nowhere"));
    const int fd = createNewFile(kDir + "fresh.png");
    EXPECT_GE(fd, 0);
    // A descriptor that is not negative belongs to the caller, who must close it.
    if (fd >= 0) close(fd);
}
