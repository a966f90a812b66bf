/*
 * Replaces an output file in one step, so readers see either the old contents or the new. open()
 * checks the target and makes a private folder beside it, the caller writes the staging file
 * there, and commit() flushes that file, checks the target again and renames it into place. A
 * non-empty folder_ marks an output in progress. Without a successful commit, discard() removes
 * the folder from the destructor or the next open(), and the target stays untouched.
 */
#include "tools/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vez::tools {

namespace {

// Reads errno, so it has to come before any other call that could change it.
std::string why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The folder of `path` and its last name ("." for a bare name).
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::filesystem::path p(path);
    folder = p.has_parent_path() ? p.parent_path().string() : ".";
    name = p.filename().string();
}

bool syncFile(const std::string& path, int flags, std::string& error) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = why("cannot open the new contents again");
        return false;
    }
    // The error text is made before close(), which may set errno itself.
    const bool ok = ::fsync(fd) == 0;
    if (!ok) error = why("cannot flush the new contents to disk");
    ::close(fd);
    return ok;
}

}  // namespace

// An empty result means the path may be written. lstat looks at the name itself, so a link is seen
// as a link and not as its target.
std::string outputFileProblem(const std::string& path, const std::vector<std::string>& inputs) {
    std::string folder, name;
    splitPath(path, folder, name);
    if (name.empty() || name == "." || name == "..") return "not a file name";
    struct stat out;
    if (::lstat(path.c_str(), &out) != 0) {
        // Nothing there yet: a new file will be made.
        if (errno == ENOENT) return {};
        return std::strerror(errno);
    }
    if (S_ISLNK(out.st_mode)) return "is a symbolic link (give the file it points to)";
    if (S_ISDIR(out.st_mode)) return "is a directory";
    if (!S_ISREG(out.st_mode))
        return "not a regular file (a device, FIFO or socket is not replaced)";
    for (const std::string& input : inputs) {
        struct stat in;
        if (input.empty() || ::stat(input.c_str(), &in) != 0) continue;
        // Device and inode identify a file whatever its path, so a hard link or another spelling
        // of the input is caught.
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return "is also the input file " + input + " (not replaced)";
    }
    return {};
}

// `extension` must be in lower case with its dot: for ".png", "a.PNG" passes and "a.jpg" is
// refused. A name without an extension passes.
std::string extensionProblem(const std::string& path, const std::string& extension,
                             const std::string& format) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::string lower = ext;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext.empty() || lower == extension) return {};
    return "cannot write a " + ext + " file, only " + format + " (a name ending in " + extension +
           ")";
}

// O_EXCL makes this fail if the name exists, even as a dangling link. The caller owns the
// descriptor, or gets -1 with errno set.
int createNewFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (folder_.empty()) return;
    // With an error code, a failed removal does not throw, which matters because the destructor
    // comes here.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);  // does not follow links
    folder_.clear();
    staging_.clear();
}

bool OutputFile::open(const std::string& path, const std::vector<std::string>& inputs,
                      std::string& error) {
    discard();
    error = outputFileProblem(path, inputs);
    if (!error.empty()) return false;
    std::string folder, name;
    splitPath(path, folder, name);
    // A hidden folder beside the output: the rename stays within one file system.
    std::string pattern = folder + "/." + name.substr(0, 200) + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = why("cannot make a file in " + folder);
        return false;
    }
    path_ = path;
    inputs_ = inputs;
    folder_ = pattern;
    // Keeps the final name, and with it the extension, for writers that look at it.
    staging_ = folder_ + "/" + name;
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (folder_.empty()) {
        error = "no output opened";
        return false;
    }
    struct stat st;
    if (::lstat(staging_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the new contents were not written";
        return false;
    }
    // Must precede the rename, or a crash could leave the output name on contents that never
    // reached the disk.
    if (!syncFile(staging_, 0, error)) return false;
    // The output may have changed since open().
    error = outputFileProblem(path_, inputs_);
    if (!error.empty()) return false;
    if (std::rename(staging_.c_str(), path_.c_str()) != 0) {
        error = why("cannot replace the file");
        return false;
    }
    // The rename itself reaches the disk with the folder; the contents are there already.
    std::string folder, name, ignored;
    splitPath(path_, folder, name);
    // The output is already replaced, so a failure here no longer makes the commit fail.
    syncFile(folder, O_DIRECTORY, ignored);
    discard();
    return true;
}

}  // namespace vez::tools
