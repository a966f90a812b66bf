#pragma once
// Writing a tool's output so that nothing but the output ever changes: never one of the
// inputs, never a device, FIFO, directory or link found at the output's name, and never a
// partly written file in place of the old one.

#include <string>
#include <vector>

namespace vez::tools {

// Empty when `path` may be written: it names a file that does not exist, or a regular file
// (not a link) that is none of `inputs`. Inputs are compared by device and inode, so another
// spelling, a link to an input or a hard link of one is refused too. Otherwise the problem.
std::string outputFileProblem(const std::string& path, const std::vector<std::string>& inputs);

// New contents go to a file in a private folder made beside the output (no one else can
// plant a link there), are flushed to disk and then renamed over the output. Until commit()
// succeeds the output is untouched; whatever an unfinished write left is removed on
// destruction.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the output as outputFileProblem does and makes the private folder. False with
    // the problem in `error`.
    bool open(const std::string& path, const std::vector<std::string>& inputs, std::string& error);
    // Where the new contents are to be written: a name not yet taken, in the private folder.
    const std::string& stagingPath() const { return staging_; }
    // Flushes the staged file to disk, checks the output again and renames the staged file
    // over it. False with the problem, the output unchanged.
    bool commit(std::string& error);

private:
    void discard();
    std::string path_, folder_, staging_;
    std::vector<std::string> inputs_;
};

// "-": the output goes to standard output, where the output is a stream.
inline bool isStandardOutput(const std::string& path) {
    return path == "-";
}

// Empty when `path` may name a file of the one format a tool writes there: no extension, or
// `extension` (".png") in any case. Otherwise the problem: a picture under another format's
// name would mislead whoever opens it.
std::string extensionProblem(const std::string& path, const std::string& extension,
                             const std::string& format);

// Creates `path` for writing; fails when anything, a link included, is there already.
// Returns the descriptor, or -1 with errno set.
int createNewFile(const std::string& path);

}  // namespace vez::tools
