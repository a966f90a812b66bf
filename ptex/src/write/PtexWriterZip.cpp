/*
 * Turns each buffer into a zlib stream of its own, reusing one deflate state to save setting it up
 * again.
 */
#include "write/PtexWriterZip.h"

#include <cstring>

PTEX_NAMESPACE_BEGIN

PtexDeflater::PtexDeflater(int level) {
    std::memset(&_zstream, 0, sizeof(_zstream));
    _ok = deflateInit(&_zstream, level) == Z_OK;
}

PtexDeflater::~PtexDeflater() {
    if (_ok) deflateEnd(&_zstream);
}

bool PtexDeflater::compress(const void* data, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (!_ok || size > 0xffffffffu) return false;
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
    // the stream.
    out.resize(deflateBound(&_zstream, uLong(size)));
    // zlib never writes through next_in; the cast only satisfies its prototype.
    _zstream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    _zstream.avail_in = uInt(size);
    _zstream.next_out = out.data();
    _zstream.avail_out = uInt(out.size());
    int status = deflate(&_zstream, Z_FINISH);
    size_t produced = out.size() - _zstream.avail_out;
    // Done before the status is checked, so a failed block does not disturb the next.
    deflateReset(&_zstream);
    if (status != Z_STREAM_END) {
        out.clear();
        return false;
    }
    out.resize(produced);
    return true;
}

PTEX_NAMESPACE_END
