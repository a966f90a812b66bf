// zlib compression of the writer's blocks.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

// One deflate stream, reset between blocks; every block is a complete zlib stream.
class PtexDeflater {
public:
    explicit PtexDeflater(int level = Z_DEFAULT_COMPRESSION);
    ~PtexDeflater();
    PtexDeflater(const PtexDeflater&) = delete;
    PtexDeflater& operator=(const PtexDeflater&) = delete;

    // Compresses `size` bytes into `out` (replacing its contents). False on a zlib failure.
    bool compress(const void* data, size_t size, std::vector<uint8_t>& out);

private:
    z_stream _zstream;
    bool _ok;
};

PTEX_NAMESPACE_END
