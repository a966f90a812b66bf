/*
 * Supplies the raw bytes of a texture by position, from a file or a copied buffer, and inflates
 * zlib blocks out of them. Both inputs return a short count at the end of data, which
 * inflateBlock() turns into inflate_eof. The input range and the stated output size are checked
 * before inflating, and the stream must then end at exactly memsize bytes. Any other outcome
 * leaves the output vector empty.
 */
#include "PtexReaderInput.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

PTEX_NAMESPACE_BEGIN

namespace {

class FileInput : public ReaderInput {
    int _fd;
    uint64_t _size;

public:
    FileInput(int fd, uint64_t size) : _fd(fd), _size(size) {}
    ~FileInput() override { ::close(_fd); }
    uint64_t size() const override { return _size; }
    // Reads never go past the size seen at open (0 for anything but a regular file).
    size_t readAt(uint64_t pos, void* buf, size_t len) const override {
        if (pos >= _size) return 0;
        len = size_t(std::min<uint64_t>(len, _size - pos));
        size_t done = 0;
        while (done < len) {
            // pread takes the position as an argument and leaves the file offset alone, so
            // concurrent reads on one descriptor do not disturb each other. It may return less
            // than asked, hence the loop.
            ssize_t n = ::pread(_fd, static_cast<char*>(buf) + done, len - done, off_t(pos + done));
            if (n < 0 && errno == EINTR) continue;
            // End of file or an error ends the loop; the caller sees it as a short count.
            if (n <= 0) break;
            done += size_t(n);
        }
        return done;
    }
};

class BufferInput : public ReaderInput {
    std::vector<uint8_t> _data;

public:
    BufferInput(const void* data, size_t len)
        : _data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len) {}
    uint64_t size() const override { return _data.size(); }
    size_t readAt(uint64_t pos, void* buf, size_t len) const override {
        if (pos >= _data.size()) return 0;
        size_t n = std::min<uint64_t>(len, _data.size() - pos);
        memcpy(buf, _data.data() + pos, n);
        return n;
    }
};

}  // namespace

ReaderInput* ReaderInput::openFile(const char* path, std::string& syserr) {
    // Non-blocking, so a FIFO or device cannot hang the open; regular files are unaffected.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        syserr = strerror(errno);
        return 0;
    }
    struct stat st;
    uint64_t size = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = uint64_t(st.st_size);
    // The input owns fd from here and closes it in its destructor.
    return new FileInput(fd, size);
}

ReaderInput* ReaderInput::fromBuffer(const void* data, size_t len) {
    return new BufferInput(data, len);
}

InflateResult inflateBlock(const ReaderInput& in, uint64_t pos, uint64_t zipsize, uint64_t memsize,
                           std::vector<uint8_t>& out) {
    out.clear();
    if (!in.contains(pos, zipsize)) return inflate_eof;
    if (memsize > maxInflatedSize(zipsize) || memsize > (uint64_t(1) << 34)) return inflate_corrupt;
    if (memsize == 0) return inflate_corrupt;

    z_stream zs;
    // Zeroed fields make zlib use its own allocator, and avail_in = 0 makes the first pass of the
    // loop read input.
    memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) return inflate_corrupt;

    const size_t chunk = 1 << 14;
    uint8_t inbuf[1 << 14];
    uint64_t inpos = 0;
    // Start small; grow only as output arrives.
    out.resize(size_t(std::min<uint64_t>(memsize, std::max<uint64_t>(4 * zipsize, 1 << 16))));
    uint64_t produced = 0;
    InflateResult result = inflate_short;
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
                // One spare byte tells a stream that ends here from a longer one: if inflate fills
                // it, there is more data than memsize.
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
            // With zipsize 1000 and memsize 1000000 the buffer goes 65536, 131072, 262144, 524288,
            // 1000000, so a false memsize costs memory only as far as real output follows.
            out.resize(size_t(std::min<uint64_t>(memsize, uint64_t(out.size()) * 2)));
        }
        zs.next_out = out.data() + produced;
        uint64_t room = out.size() - produced;
        // avail_out is a uInt, while memsize may reach 2^34, so one call is offered at most 2^30
        // bytes.
        zs.avail_out = uInt(std::min<uint64_t>(room, 1u << 30));
        uInt before = zs.avail_out;
        int rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END) {
            result = produced == memsize ? inflate_ok : inflate_short;
            break;
        }
        // Z_BUF_ERROR means no progress, not a broken stream; with input left, the next pass
        // refills and tries again.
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
        // With the output full, the end of the stream may still be pending inside zlib, so that
        // case is left to the spare-byte test.
        if (zs.avail_in == 0 && inpos >= zipsize && zs.avail_out != 0) {
            result = inflate_corrupt;  // input used up before the stream ended
            break;
        }
    }
    inflateEnd(&zs);
    if (result != inflate_ok) out.clear();
    return result;
}

PTEX_NAMESPACE_END
