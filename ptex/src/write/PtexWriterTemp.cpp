/*
 * Holds the writer's bytes in two kinds of temporary file. PtexTempFile is nameless scratch space,
 * addressed by the offsets append() returns. PtexOutputTemp makes a named file beside the output,
 * so that a rename stays within one folder; its create() first clears what dead writers left. The
 * caller owns the descriptor from create(), fills the file, then calls renameOver() or
 * linkAsNew(); failing that, the destructor unlinks it.
 */
#include "write/PtexWriterTemp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

PTEX_NAMESPACE_BEGIN

bool writeAllAt(int fd, const void* data, size_t size, int64_t offset) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // Goes on where the last transfer stopped: if 4 of 10 bytes at offset 100 are written, the
        // next call asks for 6 at 104.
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
        // Zero means end of file, so a range that is cut short fails instead of passing with a
        // half-filled buffer.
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
        // A variable set to nothing is passed over like an unset one.
        if (dir && *dir) return dir;
    }
    return "/tmp";
}

bool PtexTempFile::create(std::string& error) {
    std::string path = directory() + "/PtexTmpXXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer that ends in NUL.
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
    if (_fd < 0 || !writeAllAt(_fd, data, size, _size)) return -1;
    int64_t offset = _size;
    // Grows only after a complete write, so the next append overwrites what a failed one left.
    // Appends of 100 and 50 bytes return 0 and 100.
    _size += int64_t(size);
    return offset;
}

bool PtexTempFile::read(int64_t offset, void* data, size_t size) const {
    if (_fd < 0 || offset < 0 || offset + int64_t(size) > _size) return false;
    return readAllAt(_fd, data, size, offset);
}

namespace {

// The longest file name most file systems take, and what a temporary name adds to the
// output's: two dots, a pid of up to 10 digits, '-', 8 hex digits, '-', 8 more, ".tmp".
const size_t kMaxName = 255;
const size_t kTempNameRoom = 34;

std::string hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof(buf), "%08x", unsigned(v));
    return buf;
}

// This machine, so that a pid in a name is only judged where it means something.
const std::string& hostId() {
    static const std::string id = [] {
        // The zeroed array and the length one short keep the name terminated even where
        // gethostname cuts it without a NUL.
        char name[256] = {};
        if (::gethostname(name, sizeof(name) - 1) != 0) name[0] = '\0';
        uint32_t h = 2166136261u;  // FNV-1a
        for (const char* p = name; *p; p++) h = (h ^ uint8_t(*p)) * 16777619u;
        return hex8(h);
    }();
    return id;
}

uint32_t randomWord() {
    static std::atomic<uint64_t> counter{0};
    // The counter separates calls within one clock tick, the pid separates processes. Only 32 bits
    // remain, so names can still collide; O_EXCL in create() settles that.
    uint64_t x = counter.fetch_add(1) + (uint64_t(::getpid()) << 40) +
                 uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    // splitmix64
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return uint32_t(x ^ (x >> 31));
}

// The first bytes of `name` that leave room for the rest of a temporary name, not cutting a
// UTF-8 character in two.
std::string cutName(const std::string& name) {
    // Keeps at most 255 - 34 = 221 bytes; name[n] is the first byte dropped. If a three-byte
    // character fills bytes 220 to 222, n steps back from 221 to 220 and the whole character goes.
    size_t n = std::min(name.size(), kMaxName - kTempNameRoom);
    while (n > 0 && n < name.size() && (uint8_t(name[n]) & 0xc0) == 0x80) n--;
    return name.substr(0, n);
}

bool isHex8(const std::string& s, size_t pos) {
    if (s.size() < pos + 8) return false;
    for (size_t i = pos; i < pos + 8; i++)
        if (!std::isxdigit(uint8_t(s[i])) || std::isupper(uint8_t(s[i]))) return false;
    return true;
}

// Reads "<pid>-<host>-<random>.tmp", exactly.
bool parseTempTail(const std::string& tail, long& pid, std::string& host) {
    size_t digits = 0;
    while (digits < tail.size() && std::isdigit(uint8_t(tail[digits]))) digits++;
    // After the digits come 1 + 8 + 1 + 8 + 4 = 22 characters. Checking the length first keeps the
    // indexes below in range.
    if (digits == 0 || digits > 10 || tail.size() != digits + 22) return false;
    if (tail[digits] != '-' || !isHex8(tail, digits + 1) || tail[digits + 9] != '-' ||
        !isHex8(tail, digits + 10) || tail.compare(digits + 18, 4, ".tmp") != 0) {
        return false;
    }
    pid = std::strtol(tail.c_str(), nullptr, 10);
    host = tail.substr(digits + 1, 8);
    // kill() takes zero and negative numbers as groups of processes, so the pid must be positive
    // and fit pid_t before processGone() casts it.
    return pid > 0 && pid <= long(std::numeric_limits<pid_t>::max());
}

bool processGone(long pid) {
    // Signal 0 only tests for the process. EPERM means it runs under another user, so ESRCH alone
    // counts as gone.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Removes the temporaries of this output whose writer, on this machine, no longer runs: a
// writer killed at close leaves its temporary. Only regular files of this user that carry
// the name pattern exactly are touched.
void clearStale(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        long pid = 0;
        std::string host;
        // The tests run in this order because parseTempTail() needs the prefix matched and fills
        // pid and host for the rest. For output "a", the temporary of "a.b" also starts with
        // ".a.", but its tail starts with "b" and is refused.
        if (name.compare(0, prefix.size(), prefix) != 0 ||
            !parseTempTail(name.substr(prefix.size()), pid, host) || host != hostId() ||
            pid == long(::getpid()) || !processGone(pid)) {
            continue;
        }
        const std::string path = folder + name;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link is not taken for the file it points
        // to.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

}  // namespace

PtexOutputTemp::~PtexOutputTemp() {
    remove();
}

int PtexOutputTemp::create(const std::string& output, int& err) {
    _output = output;
    const size_t slash = output.rfind('/');
    // Keeps the slash: "dir/a.ptx" splits into "dir/" and "a.ptx", and a bare name gives an empty
    // folder.
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string name = output.substr(folder.size());
    if (name.empty() || name == "." || name == "..") {
        _path = output;
        err = EISDIR;
        return -1;
    }
    const std::string prefix = "." + cutName(name) + ".";
    clearStale(folder, prefix);
    for (int attempt = 0; attempt < 100; attempt++) {
        _path = folder + prefix + std::to_string(::getpid()) + "-" + hostId() + "-" +
                hex8(randomWord()) + ".tmp";
        // O_EXCL makes the open fail rather than reuse a file. Mode 0666 is narrowed by the umask,
        // so the finished texture gets ordinary permissions, where mkstemp would give 0600.
        const int fd =
            ::open(_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Set only once the file is ours, so remove() cannot unlink one that another writer
            // created.
            _exists = true;
            return fd;
        }
        // Only a name collision is worth a new random word; other errors would come back.
        if (errno != EEXIST) break;
    }
    err = errno;
    return -1;
}

int PtexOutputTemp::renameOver() {
    // rename swaps the name in one step, so whoever opens the output gets the old file or the new
    // one. After a failure the temporary stays for another try or the destructor.
    if (::rename(_path.c_str(), _output.c_str()) != 0) return errno;
    _exists = false;
    return 0;
}

int PtexOutputTemp::linkAsNew() {
    // Unlike rename, link refuses an existing target. The data then has two names, and remove()
    // drops only the temporary one.
    if (::link(_path.c_str(), _output.c_str()) != 0) return errno;
    remove();
    return 0;
}

void PtexOutputTemp::remove() {
    if (_exists) ::unlink(_path.c_str());
    _exists = false;
}

PTEX_NAMESPACE_END
