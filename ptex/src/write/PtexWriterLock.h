// The advisory lock that makes writers of one Ptex file take turns: edit sessions hold it from
// edit() to close, a plain writer while its file takes the old one's place.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

// What a writer reports when its own thread already holds the file's lock.
extern const char* const kLockedByThisThread;

// An exclusive flock on the file at a path. flock locks belong to the open file, so two
// threads of one process also exclude each other; a file renamed over the path while a writer
// waited is locked anew. Readers take no lock: they never see a partial file.
class PtexFileLock {
public:
    enum Result { Locked, Missing, Failed };

    PtexFileLock() = default;
    ~PtexFileLock() { release(); }
    PtexFileLock(PtexFileLock&& other) noexcept { *this = std::move(other); }
    PtexFileLock& operator=(PtexFileLock&& other) noexcept;
    PtexFileLock(const PtexFileLock&) = delete;
    PtexFileLock& operator=(const PtexFileLock&) = delete;

    // Opens `path` with `flags` and waits for its lock. Missing: no file there. Failed: `err`
    // is the open's errno, or EDEADLK when this thread holds the lock already. A file system
    // without locks gives an unlocked but open file (Locked).
    Result acquire(const std::string& path, int flags, int& err);
    // Unlocks and closes the file.
    void release();

    bool held() const { return _fd >= 0; }
    int fd() const { return _fd; }

private:
    int _fd = -1;
    dev_t _dev = 0;
    ino_t _ino = 0;
    bool _registered = false;  // in the list of this process's locks
};

PTEX_NAMESPACE_END
