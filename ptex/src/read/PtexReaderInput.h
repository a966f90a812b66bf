#ifndef PtexReaderInput_h
#define PtexReaderInput_h

// Byte sources of a texture (a file, a user's input handler, a buffer) and zlib block
// inflation. Files are read with pread and no lock; a cache may close a file's handle, which
// then reopens on the next read after checking that the header is unchanged.

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <Ptexture.h>

PTEX_NAMESPACE_BEGIN

class ReaderInput {
public:
    static const uint64_t UnknownSize = UINT64_MAX;

    virtual ~ReaderInput() {}
    // Byte count, or UnknownSize when the source cannot tell (an input handler).
    virtual uint64_t size() const = 0;
    // Reads up to len bytes at pos; returns the number read (anything short is a failure,
    // except at the end of the input).
    virtual size_t readAt(uint64_t pos, void* buf, size_t len) = 0;
    // The message for the last failed read when it was a failed reopen; empty otherwise.
    virtual std::string takeReopenError() { return std::string(); }

    // True when [pos, pos + len) lies inside the input.
    bool contains(uint64_t pos, uint64_t len) const {
        const uint64_t s = size();
        return pos <= s && len <= s - pos;
    }

    // Wraps a copy of a buffer.
    static ReaderInput* fromBuffer(const void* data, size_t len);
};

class FileSource;

// What a cache learns from its files' handles; it may close other idle handles in opened().
class HandleTracker {
public:
    virtual ~HandleTracker() {}
    virtual void opened(FileSource* source, bool reopen) = 0;
    virtual void closed(FileSource* source) = 0;
    // Closes the least recently active idle handle other than keep's; false when none is.
    virtual bool closeOneIdle(FileSource* keep) = 0;
    virtual void blockRead() = 0;
    // After a read, with no lock of the source held.
    virtual void readDone() = 0;
};

// A file by path, read with pread or through an input handler.
class FileSource : public ReaderInput {
public:
    // Opens path; null with the system's (or the handler's) error text on failure.
    static FileSource* open(const char* path, PtexInputHandler* handler, HandleTracker* tracker,
                            std::string& syserr);
    ~FileSource() override;

    uint64_t size() const override { return _size; }
    size_t readAt(uint64_t pos, void* buf, size_t len) override;
    std::string takeReopenError() override;

    // The header bytes a reopen must find unchanged.
    void setHeaderCheck(const void* bytes, size_t len);
    // Closes the handle unless a read is running or it is closed already.
    bool closeIfIdle();
    bool isOpen() const { return _open.load(std::memory_order_acquire); }
    // Last open or read, on a clock shared by all sources.
    uint64_t lastActivity() const { return _activity.load(std::memory_order_relaxed); }
    const std::string& path() const { return _path; }

private:
    FileSource(const char* path, PtexInputHandler* handler, HandleTracker* tracker);
    // err: the system's error number when an open of a file fails, else 0.
    bool openHandle(std::string& syserr, int& err);
    // counted: the tracker knows the handle as open.
    void closeHandle(bool counted = true);
    bool reopen();
    size_t readFile(uint64_t pos, void* buf, size_t len);
    size_t readOpen(uint64_t pos, void* buf, size_t len);
    size_t readHandler(uint64_t pos, void* buf, size_t len);
    void touch();

    std::string _path;
    PtexInputHandler* _handler;
    HandleTracker* const _tracker;
    uint64_t _size = 0;
    int _fd = -1;
    void* _handle = nullptr;
    uint64_t _handlerPos = 0;
    uint64_t _generation = 0;  // changes at every open: keys the read-ahead buffers
    std::atomic<bool> _open{false};
    std::atomic<uint64_t> _activity{0};
    bool _reopenFailed = false;
    std::string _reopenError;
    std::vector<uint8_t> _headerCheck;
    // Files: readers share the gate, closing and reopening take it alone. Handlers: one
    // call at a time.
    std::shared_mutex _gate;
    std::mutex _handlerMutex;
};

enum InflateResult { inflate_ok, inflate_eof, inflate_corrupt, inflate_short, inflate_nomem };

// Largest output a zlib stream of zipsize bytes can produce (deflate's ratio limit).
inline uint64_t maxInflatedSize(uint64_t zipsize) {
    return zipsize * 1032 + 64;
}

// Inflates the zlib stream of zipsize bytes at pos into exactly memsize bytes of out.
// The output buffer grows with the data actually produced, so a stream that claims more
// than it holds never costs its claimed size. Throws nothing.
InflateResult inflateBlock(ReaderInput& in, uint64_t pos, uint64_t zipsize, uint64_t memsize,
                           std::vector<uint8_t>& out);

// Whether a block of zipsize bytes at pos can inflate to memsize bytes at all (inflate_ok), or
// why not: past the input's end, or a claim beyond deflate's ratio or the reader's limit.
InflateResult inflateCheck(ReaderInput& in, uint64_t pos, uint64_t zipsize, uint64_t memsize);
// The same stream inflated into exactly memsize bytes at out, which the caller has made room
// for (after inflateCheck). Only what the stream produces is written. Throws nothing.
InflateResult inflateInto(ReaderInput& in, uint64_t pos, uint64_t zipsize, void* out,
                          uint64_t memsize);

PTEX_NAMESPACE_END

#endif
