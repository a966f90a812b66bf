/*
 * Whole-file reads and writes, sorted folder listings, and paths in the temporary folder. The
 * folder calls pass a std::error_code, so a folder that cannot be opened gives an empty list.
 * ScratchFolder builds on tempPath: the process id keeps processes apart, and mkdtemp then picks a
 * name not yet taken.
 */
#include "test_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vez::test {

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that did not open yields nothing, so a missing file and an empty one look the same
    // to the caller.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!bytes.empty())  // an empty vector's data() may be null
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing before the state is tested makes an error in writing the buffered bytes show in the
    // result.
    return bool(out.flush());
}

bool writeFileText(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out.flush());
}

std::vector<std::string> filesIn(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.empty() || name[0] == '.') continue;
        // The size test comes first: for a name shorter than the suffix, the subtraction below
        // would wrap round.
        if (name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        out.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting is what makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void makeEmptyFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
}

std::string tempPath(const std::string& name) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    return (dir / (std::to_string(getpid()) + "-" + name)).string();
}

ScratchFile::~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

ScratchFolder::ScratchFolder(const std::string& name) {
    std::string pattern = tempPath(name + "-XXXXXX");
    // mkdtemp replaces the six X's in place, so pattern then holds the real name. On failure path_
    // stays empty, which the destructor tests before removing anything.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace vez::test
