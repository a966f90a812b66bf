// Scratch storage for the writer's face blocks and reductions until close.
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

PTEX_NAMESPACE_END
