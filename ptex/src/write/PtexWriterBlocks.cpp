/*
 * Turns the texels of one face or reduced face into a compressed block, plus the header giving its
 * size and encoding. The tile res decides the route: a small face becomes one zipped planar block,
 * while a large one is cut into tiles that each take that same path or shrink to a single pixel.
 * Both routes share the deflater and one scratch buffer, so an encoder must not run two calls at
 * once. After a false return the block and header must not be used.
 */
#include "write/PtexWriterBlocks.h"

#include <algorithm>
#include <cstring>

#include "PtexUtils.h"
#include "write/PtexWriterZip.h"

PTEX_NAMESPACE_BEGIN

namespace {

// 2^30 - 1 bytes, the limit for a finished block and for the running total of tile data.
const uint32_t kMaxBlockSize = 0x3fffffff;

// Rounds down, so 7 gives 2; 0 and 1 both give 0, which tileRes takes as no tiling.
int floorLog2(int64_t x) {
    int n = 0;
    while (x > 1) {
        x >>= 1;
        n++;
    }
    return n;
}

}  // namespace

PtexBlockEncoder::PtexBlockEncoder(PtexDeflater& zip, DataType dt, int nchannels)
    : _zip(zip), _dt(dt), _nchannels(nchannels), _pixelsize(DataSize(dt) * nchannels) {}

// A face below 2 * TileSize bytes gives t = 0 and stays whole; otherwise the target is 2^t tiles,
// split about evenly over u and v. With log2 res 10 x 8 and t = 3, n is 15, tileu 8 and tilev 7,
// so there are 4 x 2 tiles.
Res PtexBlockEncoder::tileRes(Res res) const {
    int64_t facesize = int64_t(res.u()) * res.v() * _pixelsize;
    int t = floorLog2(facesize / TileSize);
    if (t == 0) return res;
    int n = res.ulog2 + res.vlog2 - t;
    int tileu = std::min((n + 1) / 2, int(res.ulog2));
    int tilev = std::min(n - tileu, int(res.vlog2));
    // Pixels wider than a tile: one texel per tile.
    return Res(int8_t(std::max(tileu, 0)), int8_t(std::max(tilev, 0)));
}

bool PtexBlockEncoder::encode(const void* data, int stride, Res res, std::vector<uint8_t>& block,
                              FaceDataHeader& fdh) {
    Res tileres = tileRes(res);
    if (tileres == res) return encodeUntiled(data, stride, res, block, fdh);
    return encodeTiled(data, stride, res, tileres, block, fdh);
}

bool PtexBlockEncoder::encodeUntiled(const void* data, int stride, Res res,
                                     std::vector<uint8_t>& block, FaceDataHeader& fdh) {
    size_t size = size_t(res.u()) * size_t(res.v()) * size_t(_pixelsize);
    _planar.resize(size);
    PtexUtils::deinterleave(data, stride, res.u(), res.v(), _planar.data(), res.u() * DataSize(_dt),
                            _dt, _nchannels);
    // Only the integer types are difference coded; the encoding set below records which form was
    // zipped.
    bool diff = _dt == dt_uint8 || _dt == dt_uint16;
    if (diff) PtexUtils::encodeDifference(_planar.data(), int(size), _dt);
    if (!_zip.compress(_planar.data(), size, block) || block.size() > kMaxBlockSize) return false;
    fdh.set(uint32_t(block.size()), diff ? enc_diffzipped : enc_zipped);
    return true;
}

bool PtexBlockEncoder::encodeTiled(const void* data, int stride, Res res, Res tileres,
                                   std::vector<uint8_t>& block, FaceDataHeader& fdh) {
    const int ntilesu = res.ntilesu(tileres), ntilesv = res.ntilesv(tileres);
    const int tileu = tileres.u(), tilev = tileres.v();
    std::vector<FaceDataHeader> tileHeaders;
    tileHeaders.reserve(size_t(ntilesu) * size_t(ntilesv));
    std::vector<uint8_t> tiles, tile;
    const uint8_t* base = static_cast<const uint8_t*>(data);
    for (int tv = 0; tv < ntilesv; tv++) {
        for (int tu = 0; tu < ntilesu; tu++) {
            const uint8_t* p =
                base + ptrdiff_t(tv) * tilev * stride + ptrdiff_t(tu) * tileu * _pixelsize;
            FaceDataHeader tfdh;
            // A tile of equal texels is kept as one raw pixel and skips the deflater.
            if (PtexUtils::isConstant(p, stride, tileu, tilev, _pixelsize)) {
                tile.assign(p, p + _pixelsize);
                tfdh.set(uint32_t(_pixelsize), enc_constant);
            } else if (!encodeUntiled(p, stride, tileres, tile, tfdh)) {
                return false;
            }
            tileHeaders.push_back(tfdh);
            tiles.insert(tiles.end(), tile.begin(), tile.end());
            if (tiles.size() > kMaxBlockSize) return false;
        }
    }
    std::vector<uint8_t> zippedHeaders;
    if (!_zip.compress(tileHeaders.data(), tileHeaders.size() * sizeof(FaceDataHeader),
                       zippedHeaders)) {
        return false;
    }
    // Layout: two bytes of tile res, the size of the zipped header table in four bytes, lowest
    // first (300 becomes 2c 01 00 00), the table, then the tile data in the same order as its
    // headers.
    block.clear();
    block.push_back(uint8_t(tileres.ulog2));
    block.push_back(uint8_t(tileres.vlog2));
    uint32_t hsize = uint32_t(zippedHeaders.size());
    for (int i = 0; i < 4; i++) block.push_back(uint8_t(hsize >> (8 * i)));
    block.insert(block.end(), zippedHeaders.begin(), zippedHeaders.end());
    block.insert(block.end(), tiles.begin(), tiles.end());
    if (block.size() > kMaxBlockSize) return false;
    fdh.set(uint32_t(block.size()), enc_tiled);
    return true;
}

PTEX_NAMESPACE_END
