#ifndef PtexReaderInput_h
#define PtexReaderInput_h

// Random-access byte source of a texture (a file or a buffer) and zlib block inflation.
// Reads take no lock: files are read with pread.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

class ReaderInput {
public:
    virtual ~ReaderInput() {}
    virtual uint64_t size() const = 0;
    // Reads up to len bytes at pos; returns the number read.
    virtual size_t readAt(uint64_t pos, void* buf, size_t len) const = 0;

    // True when [pos, pos + len) lies inside the input.
    bool contains(uint64_t pos, uint64_t len) const { return pos <= size() && len <= size() - pos; }

    // Opens a file; on failure returns null and sets the system's error text.
    static ReaderInput* openFile(const char* path, std::string& syserr);
    // Wraps a copy of a buffer.
    static ReaderInput* fromBuffer(const void* data, size_t len);
};

enum InflateResult { inflate_ok, inflate_eof, inflate_corrupt, inflate_short };

// Largest output a zlib stream of zipsize bytes can produce (deflate's ratio limit).
inline uint64_t maxInflatedSize(uint64_t zipsize) {
    return zipsize * 1032 + 64;
}

// Inflates the zlib stream of zipsize bytes at pos into exactly memsize bytes of out.
// The output buffer grows with the data actually produced, so a stream that claims more
// than it holds never costs its claimed size.
InflateResult inflateBlock(const ReaderInput& in, uint64_t pos, uint64_t zipsize, uint64_t memsize,
                           std::vector<uint8_t>& out);

PTEX_NAMESPACE_END

#endif
