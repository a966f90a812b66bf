/*
 * Keeps scratch data in an unnamed file that grows at its end and is read back by offset.
 * PtexTempFile tracks the length itself and uses positioned transfers, so reads and appends never
 * depend on the descriptor's file position. create must succeed before append or read can.
 */
#include "PtexWriterTemp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

PTEX_NAMESPACE_BEGIN

bool writeAllAt(int fd, const void* data, size_t size, int64_t offset) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // After 60 of 100 bytes at offset 50, the next call sends 40 bytes to offset 110.
        ssize_t n = ::pwrite(fd, p + done, size - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool readAllAt(int fd, void* data, size_t size, int64_t offset) {
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, p + done, size - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the buffer was full.
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

PtexTempFile::~PtexTempFile() {
    if (_fd >= 0) ::close(_fd);
}

std::string PtexTempFile::directory() {
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        const char* dir = std::getenv(name);
        if (dir && *dir) return dir;
    }
    return "/tmp";
}

bool PtexTempFile::create(std::string& error) {
    std::string path = directory() + "/PtexTmpXXXXXX";
    // mkstemp overwrites the X characters, so it needs a writable, terminated copy.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    _fd = ::mkstemp(name.data());
    if (_fd < 0) {
        error = std::string(name.data()) + "\n" + std::strerror(errno);
        return false;
    }
    ::unlink(name.data());
    return true;
}

int64_t PtexTempFile::append(const void* data, size_t size) {
    // _size moves only after a complete write, so the next append overwrites a partial one.
    if (_fd < 0 || !writeAllAt(_fd, data, size, _size)) return -1;
    int64_t offset = _size;
    _size += int64_t(size);
    return offset;
}

bool PtexTempFile::read(int64_t offset, void* data, size_t size) const {
    if (_fd < 0 || offset < 0 || offset + int64_t(size) > _size) return false;
    return readAllAt(_fd, data, size, offset);
}

PTEX_NAMESPACE_END
