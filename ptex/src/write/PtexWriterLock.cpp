#include "write/PtexWriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

PTEX_NAMESPACE_BEGIN

const char* const kLockedByThisThread = "it is open in another edit session of this thread";

namespace {

// The locks this process holds, with the thread that took each: a thread that waited for a
// lock it holds itself would wait forever.
struct HeldLock {
    dev_t dev;
    ino_t ino;
    std::thread::id owner;
};

std::mutex& heldMutex() {
    static std::mutex m;
    return m;
}

std::vector<HeldLock>& heldLocks() {
    static std::vector<HeldLock> locks;
    return locks;
}

bool heldByThisThread(dev_t dev, ino_t ino) {
    std::lock_guard<std::mutex> guard(heldMutex());
    const std::vector<HeldLock>& held = heldLocks();
    return std::any_of(held.begin(), held.end(), [&](const HeldLock& h) {
        return h.dev == dev && h.ino == ino && h.owner == std::this_thread::get_id();
    });
}

bool lockFile(int fd) {
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

}  // namespace

PtexFileLock& PtexFileLock::operator=(PtexFileLock&& other) noexcept {
    if (this != &other) {
        release();
        _fd = std::exchange(other._fd, -1);
        _dev = other._dev;
        _ino = other._ino;
        _registered = std::exchange(other._registered, false);
    }
    return *this;
}

PtexFileLock::Result PtexFileLock::acquire(const std::string& path, int flags, int& err) {
    release();
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            return err == ENOENT ? Missing : Failed;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            err = errno;
            ::close(fd);
            return Failed;
        }
        if (heldByThisThread(st.st_dev, st.st_ino)) {
            ::close(fd);
            err = EDEADLK;
            return Failed;
        }
        // Where locks are not supported the writer goes on unlocked, as it always did.
        const bool locked = lockFile(fd);
        // A file renamed over the path while this writer waited is the one to lock.
        struct stat now;
        if (locked && (::stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev ||
                       now.st_ino != st.st_ino)) {
            ::close(fd);
            continue;
        }
        _fd = fd;
        _dev = st.st_dev;
        _ino = st.st_ino;
        if (locked) {
            std::lock_guard<std::mutex> guard(heldMutex());
            heldLocks().push_back(HeldLock{_dev, _ino, std::this_thread::get_id()});
            _registered = true;
        }
        return Locked;
    }
}

void PtexFileLock::release() {
    if (_fd < 0) return;
    if (_registered) {
        std::lock_guard<std::mutex> guard(heldMutex());
        std::vector<HeldLock>& held = heldLocks();
        auto it = std::find_if(held.begin(), held.end(),
                               [&](const HeldLock& h) { return h.dev == _dev && h.ino == _ino; });
        if (it != held.end()) held.erase(it);
        _registered = false;
    }
    // Closing the only descriptor of this open file drops the lock.
    ::close(_fd);
    _fd = -1;
}

PTEX_NAMESPACE_END
