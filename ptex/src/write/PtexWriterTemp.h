// Scratch storage for the writer's face blocks and reductions until close, and the temporary
// file a finished texture is written to before it takes the output's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

// Whole-buffer positioned I/O on a file descriptor, retried on EINTR and short transfers.
bool writeAllAt(int fd, const void* data, size_t size, int64_t offset);
bool readAllAt(int fd, void* data, size_t size, int64_t offset);

// An anonymous file (unlinked at creation) in the temp directory, written append-only.
class PtexTempFile {
public:
    PtexTempFile() = default;
    ~PtexTempFile();
    PtexTempFile(const PtexTempFile&) = delete;
    PtexTempFile& operator=(const PtexTempFile&) = delete;

    // Directory from TEMP, else TMP, else TMPDIR, else /tmp.
    static std::string directory();

    // Creates the file. On failure returns false with `error` = path + newline + system error.
    bool create(std::string& error);

    // Appends bytes and returns their offset; -1 on a write failure.
    int64_t append(const void* data, size_t size);
    // Reads bytes written earlier; false on a read failure.
    bool read(int64_t offset, void* data, size_t size) const;

private:
    int _fd = -1;
    int64_t _size = 0;
};

// The file a writer fills at close before renaming it over the output: a hidden name in the
// output's folder, unique to this writer, and short enough for any output name:
//     .<output name, cut to fit>.<pid>-<host>-<random>.tmp
// The pid and host let a later writer of the same output tell one whose writer was killed.
class PtexOutputTemp {
public:
    PtexOutputTemp() = default;
    // Removes the file unless it was installed.
    ~PtexOutputTemp();
    PtexOutputTemp(const PtexOutputTemp&) = delete;
    PtexOutputTemp& operator=(const PtexOutputTemp&) = delete;

    // Clears what killed writers of `output` left, then creates the file. -1 with `err` set
    // on failure; path() names the file that could not be created.
    int create(const std::string& output, int& err);
    const std::string& path() const { return _path; }

    // Renames the file over the output: 0 or errno.
    int renameOver();
    // Puts the file at the output when nothing is there (a hard link, then the temporary name
    // goes): 0, EEXIST when something is, another errno where links do not work.
    int linkAsNew();
    void remove();

private:
    std::string _output, _path;
    bool _exists = false;
};

PTEX_NAMESPACE_END
