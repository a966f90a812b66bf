// Encoding of one face (or reduced face) into a face data block, tiled when large.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <vector>

#include "format/PtexIO.h"

PTEX_NAMESPACE_BEGIN

class PtexDeflater;

class PtexBlockEncoder {
public:
    PtexBlockEncoder(PtexDeflater& zip, DataType dt, int nchannels);

    // Tile res for a block of this res, or the res itself when the block stays untiled.
    Res tileRes(Res res) const;

    // Encodes ures x vres interleaved texels (rows `stride` bytes apart) into `block`, with
    // its face data header. False on a compression failure or a block too large for the format.
    bool encode(const void* data, int stride, Res res, std::vector<uint8_t>& block,
                FaceDataHeader& fdh);

private:
    bool encodeUntiled(const void* data, int stride, Res res, std::vector<uint8_t>& block,
                       FaceDataHeader& fdh);
    bool encodeTiled(const void* data, int stride, Res res, Res tileres,
                     std::vector<uint8_t>& block, FaceDataHeader& fdh);

    PtexDeflater& _zip;
    DataType _dt;
    int _nchannels;
    int _pixelsize;
    std::vector<uint8_t> _planar;
};

PTEX_NAMESPACE_END
