#include "read/PtexReaderInput.h"

#include "format/PtexIO.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

PTEX_NAMESPACE_BEGIN

namespace {

std::atomic<uint64_t> activityClock{0};
std::atomic<uint64_t> generations{0};

// Small reads (face blocks, tile headers) are served from a per-thread buffer filled by one
// larger read, so reading many small blocks in file order costs few system calls.
const size_t SmallRead = 4096;
const size_t ReadAheadSize = 16384;

struct ReadAhead {
    uint64_t generation = 0;
    uint64_t pos = 0;
    size_t len = 0;
    uint64_t lastEnd = UINT64_MAX;  // where this thread's last small read ended
    std::unique_ptr<uint8_t[]> buf;
};
thread_local ReadAhead readAhead;

// Failures of the system rather than of the file: worth another try later.
bool isPassing(int err) {
    return err == EMFILE || err == ENFILE || err == ENOMEM || err == EINTR || err == EAGAIN;
}

size_t preadFully(int fd, uint64_t pos, void* buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, static_cast<char*>(buf) + done, len - done, off_t(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

class BufferInput : public ReaderInput {
    std::vector<uint8_t> _data;

public:
    BufferInput(const void* data, size_t len)
        : _data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len) {}
    uint64_t size() const override { return _data.size(); }
    size_t readAt(uint64_t pos, void* buf, size_t len) override {
        if (pos >= _data.size()) return 0;
        size_t n = size_t(std::min<uint64_t>(len, _data.size() - pos));
        memcpy(buf, _data.data() + pos, n);
        return n;
    }
};

}  // namespace

ReaderInput* ReaderInput::fromBuffer(const void* data, size_t len) {
    return new BufferInput(data, len);
}

FileSource::FileSource(const char* path, PtexInputHandler* handler, HandleTracker* tracker)
    : _path(path), _handler(handler), _tracker(tracker) {}

FileSource* FileSource::open(const char* path, PtexInputHandler* handler, HandleTracker* tracker,
                             std::string& syserr) {
    std::unique_ptr<FileSource> s(new FileSource(path, handler, tracker));
    int err;
    if (!s->openHandle(syserr, err)) return nullptr;
    if (handler) {
        s->_size = UnknownSize;
    } else {
        struct stat st;
        if (fstat(s->_fd, &st) == 0 && S_ISREG(st.st_mode)) s->_size = uint64_t(st.st_size);
    }
    if (tracker) tracker->opened(s.get(), false);
    return s.release();
}

FileSource::~FileSource() {
    // Alone with the handle: a cache closing handles for its limit tries this lock, and holds
    // its own while it looks at this source, so the source goes only once it is out of the
    // cache's list.
    if (_handler) {
        std::lock_guard<std::mutex> lock(_handlerMutex);
        if (_open.load(std::memory_order_relaxed)) closeHandle();
    } else {
        std::unique_lock<std::shared_mutex> lock(_gate);
        if (_open.load(std::memory_order_relaxed)) closeHandle();
    }
}

bool FileSource::openHandle(std::string& syserr, int& err) {
    err = 0;
    if (_handler) {
        _handle = _handler->open(_path.c_str());
        if (!_handle) {
            const char* e = _handler->lastError();
            syserr = e ? e : "";
            return false;
        }
        _handlerPos = 0;
    } else {
        // Non-blocking, so a FIFO or device cannot hang the open; regular files are unaffected.
        _fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (_fd < 0) {
            err = errno;
            syserr = strerror(err);
            return false;
        }
    }
    _generation = generations.fetch_add(1, std::memory_order_relaxed) + 1;
    _open.store(true, std::memory_order_release);
    touch();
    return true;
}

void FileSource::closeHandle(bool counted) {
    if (_handler) {
        _handler->close(_handle);
        _handle = nullptr;
    } else {
        ::close(_fd);
        _fd = -1;
    }
    _open.store(false, std::memory_order_release);
    if (counted && _tracker) _tracker->closed(this);
}

void FileSource::touch() {
    if (!_tracker) return;  // only a cache orders handles by activity
    _activity.store(activityClock.fetch_add(1, std::memory_order_relaxed) + 1,
                    std::memory_order_relaxed);
}

void FileSource::setHeaderCheck(const void* bytes, size_t len) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    _headerCheck.assign(b, b + len);
}

bool FileSource::closeIfIdle() {
    if (_handler) {
        std::unique_lock<std::mutex> lock(_handlerMutex, std::try_to_lock);
        if (!lock.owns_lock() || !_open.load(std::memory_order_relaxed)) return false;
        closeHandle();
        return true;
    }
    std::unique_lock<std::shared_mutex> lock(_gate, std::try_to_lock);
    if (!lock.owns_lock() || !_open.load(std::memory_order_relaxed)) return false;
    closeHandle();
    return true;
}

// Called with the gate (files) or the handler mutex held alone. The handle is counted only
// once its header is checked. A lack of descriptors or memory is passing: the cache gives up
// an idle handle and the open is tried once more; a later read tries again too.
bool FileSource::reopen() {
    if (_open.load(std::memory_order_relaxed)) return true;
    if (_reopenFailed) return false;
    std::string syserr;
    int err = 0;
    bool ok = openHandle(syserr, err);
    if (!ok && isPassing(err) && _tracker && _tracker->closeOneIdle(this))
        ok = openHandle(syserr, err);
    if (!ok) {
        _reopenFailed = !isPassing(err);
        _reopenError = "Can't reopen PtexFile: " + _path + "\n";
        return false;
    }
    std::vector<uint8_t> now(_headerCheck.size());
    const size_t n = _handler ? (_handler->read(now.data(), now.size(), _handle))
                              : preadFully(_fd, 0, now.data(), now.size());
    if (_handler) _handlerPos = n;
    if (n != now.size() || now != _headerCheck) {
        _reopenError = "Header mismatch on reopen of PtexFile: " + _path + "\n";
        closeHandle(false);
        _reopenFailed = true;
        return false;
    }
    if (_tracker) _tracker->opened(this, true);
    return true;
}

std::string FileSource::takeReopenError() {
    std::string e;
    if (_handler) {
        std::lock_guard<std::mutex> lock(_handlerMutex);
        e.swap(_reopenError);
    } else {
        std::unique_lock<std::shared_mutex> lock(_gate);
        e.swap(_reopenError);
    }
    return e;
}

size_t FileSource::readAt(uint64_t pos, void* buf, size_t len) {
    if (len == 0) return 0;
    return _handler ? readHandler(pos, buf, len) : readFile(pos, buf, len);
}

size_t FileSource::readFile(uint64_t pos, void* buf, size_t len) {
    // Reads never go past the size seen at open (0 for anything but a regular file).
    if (pos >= _size) return 0;
    len = size_t(std::min<uint64_t>(len, _size - pos));
    // Only a cache closes handles: a texture of its own reads without the gate.
    if (!_tracker) return readOpen(pos, buf, len);
    size_t n;
    {
        std::shared_lock<std::shared_mutex> lock(_gate);
        while (!_open.load(std::memory_order_acquire)) {
            lock.unlock();
            {
                std::unique_lock<std::shared_mutex> alone(_gate);
                if (!reopen()) return 0;
            }
            lock.lock();
        }
        n = readOpen(pos, buf, len);
    }
    // A handle kept open past the limit because it was busy may close now.
    _tracker->readDone();
    return n;
}

// The handle is open and stays open meanwhile.
size_t FileSource::readOpen(uint64_t pos, void* buf, size_t len) {
    ReadAhead& ra = readAhead;
    if (len <= SmallRead) {
        if (ra.generation == _generation && pos >= ra.pos && pos - ra.pos <= ra.len &&
            len <= ra.len - (pos - ra.pos)) {
            memcpy(buf, ra.buf.get() + (pos - ra.pos), len);
            ra.lastEnd = pos + len;
            return len;
        }
        // Only a read that goes on where the last one ended fills the buffer: random reads
        // take just what they need.
        const bool sequential = ra.generation == _generation && pos == ra.lastEnd;
        ra.generation = _generation;
        ra.lastEnd = pos + len;
        ra.len = 0;
        if (sequential && !ra.buf) ra.buf.reset(new (std::nothrow) uint8_t[ReadAheadSize]);
        if (sequential && ra.buf) {
            const size_t want = size_t(std::min<uint64_t>(ReadAheadSize, _size - pos));
            ra.len = preadFully(_fd, pos, ra.buf.get(), want);
            ra.pos = pos;
            touch();
            if (_tracker) _tracker->blockRead();
            const size_t n = std::min(len, ra.len);
            memcpy(buf, ra.buf.get(), n);
            return n;
        }
    }
    touch();
    if (_tracker) _tracker->blockRead();
    return preadFully(_fd, pos, buf, len);
}

size_t FileSource::readHandler(uint64_t pos, void* buf, size_t len) {
    size_t n;
    {
        std::lock_guard<std::mutex> lock(_handlerMutex);
        if (!_open.load(std::memory_order_relaxed) && !reopen()) return 0;
        if (pos != _handlerPos) {
            _handler->seek(_handle, int64_t(pos));
            _handlerPos = pos;
        }
        n = _handler->read(buf, len, _handle);
        // After a short read the position is not known: seek before the next read.
        _handlerPos = n == len ? pos + n : UINT64_MAX;
        touch();
    }
    if (_tracker) {
        _tracker->blockRead();
        _tracker->readDone();
    }
    return n;
}

namespace {

// One inflate stream per thread, reset for every block instead of set up anew.
struct Inflater {
    z_stream zs;
    bool ready = false;
    Inflater() { memset(&zs, 0, sizeof(zs)); }
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }
    bool start() {
        if (ready) return inflateReset(&zs) == Z_OK;
        ready = inflateInit(&zs) == Z_OK;
        return ready;
    }
};
thread_local Inflater inflater;

// Whole blocks whose claimed size is plausible for their compressed size are decoded in one
// call (libdeflate, several times faster than streaming zlib); other claims stream through
// zlib into a buffer that grows only with the data actually produced.
// Two decompressors: libdeflate keeps the fixed Huffman tables only until a block with tables
// of its own overwrites them, and rebuilding them costs ten times what a small fixed-code
// block does (an open decodes a small block of each kind, face infos then constant data). So
// streams that start with a fixed-code block have a decompressor of their own.
struct WholeBlockDecoder {
    libdeflate_decompressor* fixedCodes = nullptr;
    libdeflate_decompressor* ownCodes = nullptr;
    std::vector<uint8_t> input;
    ~WholeBlockDecoder() {
        if (fixedCodes) libdeflate_free_decompressor(fixedCodes);
        if (ownCodes) libdeflate_free_decompressor(ownCodes);
    }
    // The decompressor for a zlib stream that starts with these bytes.
    libdeflate_decompressor* forStream(const uint8_t* zlib, size_t len) {
        // After the two-byte zlib header: BFINAL in bit 0, BTYPE in bits 1-2 (1: fixed codes).
        const bool fixed = len > 2 && ((zlib[2] >> 1) & 3) == 1;
        libdeflate_decompressor*& d = fixed ? fixedCodes : ownCodes;
        if (!d) d = libdeflate_alloc_decompressor();
        return d;
    }
};
thread_local WholeBlockDecoder wholeBlock;

bool decodeWhole(uint64_t zipsize, uint64_t memsize) {
    return memsize <= (uint64_t(1) << 20) || memsize <= 32 * zipsize;
}

// The stream decoded at once into out, which has room for memsize bytes.
InflateResult inflateWhole(ReaderInput& in, uint64_t pos, uint64_t zipsize, uint8_t* out,
                           uint64_t memsize) {
    WholeBlockDecoder& w = wholeBlock;
    try {
        w.input.resize(size_t(zipsize));
    } catch (const std::bad_alloc&) {
        return inflate_nomem;
    }
    // Read in pieces, as the streaming path does.
    for (uint64_t done = 0; done < zipsize;) {
        const size_t n = size_t(std::min<uint64_t>(1 << 14, zipsize - done));
        if (in.readAt(pos + done, w.input.data() + done, n) != n) return inflate_eof;
        done += n;
    }
    libdeflate_decompressor* d = w.forStream(w.input.data(), w.input.size());
    if (!d) return inflate_nomem;
    size_t used = 0, produced = 0;
    const libdeflate_result r = libdeflate_zlib_decompress_ex(
        d, w.input.data(), size_t(zipsize), out, size_t(memsize), &used, &produced);
    if (w.input.capacity() > (size_t(1) << 18)) std::vector<uint8_t>().swap(w.input);
    if (r == LIBDEFLATE_SUCCESS) return produced == memsize ? inflate_ok : inflate_short;
    return inflate_corrupt;
}

}  // namespace

InflateResult inflateCheck(ReaderInput& in, uint64_t pos, uint64_t zipsize, uint64_t memsize) {
    if (!in.contains(pos, zipsize)) return inflate_eof;
    if (memsize > maxInflatedSize(zipsize) || memsize > MaxInflatedBytes) return inflate_corrupt;
    if (memsize == 0) return inflate_corrupt;
    return inflate_ok;
}

InflateResult inflateInto(ReaderInput& in, uint64_t pos, uint64_t zipsize, void* out,
                          uint64_t memsize) {
    const InflateResult r = inflateCheck(in, pos, zipsize, memsize);
    if (r != inflate_ok) return r;
    return inflateWhole(in, pos, zipsize, static_cast<uint8_t*>(out), memsize);
}

InflateResult inflateBlock(ReaderInput& in, uint64_t pos, uint64_t zipsize, uint64_t memsize,
                           std::vector<uint8_t>& out) {
    out.clear();
    const InflateResult checked = inflateCheck(in, pos, zipsize, memsize);
    if (checked != inflate_ok) return checked;
    if (decodeWhole(zipsize, memsize)) {
        InflateResult r = inflate_nomem;
        try {
            out.resize(size_t(memsize));
            r = inflateWhole(in, pos, zipsize, out.data(), memsize);
        } catch (const std::bad_alloc&) {
        }
        if (r != inflate_ok) {
            out.clear();
            out.shrink_to_fit();
        }
        return r;
    }
    if (!inflater.start()) return inflate_corrupt;
    z_stream& zs = inflater.zs;

    InflateResult result = inflate_short;
    try {
        const size_t chunk = 1 << 14;
        uint8_t inbuf[1 << 14];
        uint64_t inpos = 0;
        // Start small; grow only as output arrives.
        out.resize(size_t(std::min<uint64_t>(memsize, std::max<uint64_t>(4 * zipsize, 1 << 16))));
        uint64_t produced = 0;
        for (;;) {
            if (zs.avail_in == 0 && inpos < zipsize) {
                size_t n = size_t(std::min<uint64_t>(chunk, zipsize - inpos));
                size_t got = in.readAt(pos + inpos, inbuf, n);
                if (got != n) {
                    result = inflate_eof;
                    break;
                }
                inpos += n;
                zs.next_in = inbuf;
                zs.avail_in = uInt(n);
            }
            if (produced == out.size()) {
                if (out.size() == memsize) {
                    // Output full: the stream must end here.
                    uint8_t extra;
                    zs.next_out = &extra;
                    zs.avail_out = 1;
                    int rc = inflate(&zs, Z_NO_FLUSH);
                    if (rc == Z_STREAM_END && zs.avail_out == 1)
                        result = inflate_ok;
                    else if ((rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_out == 1 &&
                             zs.avail_in == 0 && inpos < zipsize)
                        continue;  // need more input to see the end
                    else
                        result = inflate_corrupt;
                    break;
                }
                out.resize(size_t(std::min<uint64_t>(memsize, uint64_t(out.size()) * 2)));
            }
            zs.next_out = out.data() + produced;
            uint64_t room = out.size() - produced;
            zs.avail_out = uInt(std::min<uint64_t>(room, 1u << 30));
            uInt before = zs.avail_out;
            int rc = inflate(&zs, Z_NO_FLUSH);
            produced += before - zs.avail_out;
            if (rc == Z_STREAM_END) {
                result = produced == memsize ? inflate_ok : inflate_short;
                break;
            }
            if (rc == Z_BUF_ERROR) {
                if (zs.avail_in == 0 && inpos >= zipsize) {
                    result = inflate_corrupt;  // truncated stream
                    break;
                }
                continue;
            }
            if (rc != Z_OK) {
                result = inflate_corrupt;
                break;
            }
            if (zs.avail_in == 0 && inpos >= zipsize && zs.avail_out != 0) {
                result = inflate_corrupt;  // input used up before the stream ended
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        result = inflate_nomem;
    }
    zs.next_in = nullptr;
    zs.avail_in = 0;
    if (result != inflate_ok) {
        out.clear();
        out.shrink_to_fit();
    }
    return result;
}

PTEX_NAMESPACE_END
