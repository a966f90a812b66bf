// Files for tests, fuzz replays and benchmarks: whole-file reads, folder listings, scratch paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vez::test {

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);
std::string readFileText(const std::string& path);

// Makes `bytes` the whole of the file at `path`; false when it cannot be written.
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeFileText(const std::string& path, const std::string& bytes);

// Paths of the regular files in `dir` whose names end in `suffix` (every file when empty),
// sorted; names starting with '.' are left out. Empty when the folder does not exist.
std::vector<std::string> filesIn(const std::string& dir, const std::string& suffix = "");

// Every name in `dir`, hidden ones and folders included, sorted.
std::vector<std::string> namesIn(const std::string& dir);

// Makes `dir` an empty folder, removing whatever it held.
void makeEmptyFolder(const std::string& dir);

// A path in the temporary folder ($TMPDIR, else /tmp) that no other process uses:
// <folder>/<pid>-<name>.
std::string tempPath(const std::string& name);

// A tempPath that is removed, if it was made, when this object goes.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name) : path_(tempPath(name)) {}
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A new folder of its own in the temporary folder (<folder>/<pid>-<name>-XXXXXX), removed with
// all it holds when this object goes; path() is empty when it could not be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name = "scratch");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace vez::test
