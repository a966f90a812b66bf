// Queries, getData and getPixel of an open texture.

#include "PtexReader.h"

#include <stdio.h>
#include <string.h>

#include "PtexConvert.h"
#include "PtexUtils.h"

PTEX_NAMESPACE_BEGIN

PtexTexture::Info PtexReader::getInfo() {
    Info info;
    info.meshType = meshType();
    info.dataType = dataType();
    info.uBorderMode = uBorderMode();
    info.vBorderMode = vBorderMode();
    info.edgeFilterMode = edgeFilterMode();
    info.alphaChannel = alphaChannel();
    info.numChannels = numChannels();
    info.numFaces = numFaces();
    return info;
}

const FaceInfo& PtexReader::getFaceInfo(int faceid) {
    // Static, because a reference to it outlives the call.
    static const FaceInfo dummy;
    if (faceid < 0 || faceid >= numFaces()) return dummy;
    return _faceinfo[size_t(faceid)];
}

void PtexReader::message(int kind, const char* text) {
    const unsigned bit = 1u << kind;
    // fetch_or returns the old mask, so of several threads reporting the same kind just one
    // prints, and a kind appears once per reader.
    if (_messagesShown.fetch_or(bit) & bit) return;
    fprintf(stderr, "%s\n", text);
}

void PtexReader::outOfMemory() {
    fprintf(stderr, "PtexReader error: out of memory PtexFile: %s\n", _path.c_str());
    // From here on the data calls answer with zeros or the error face instead of loading.
    _failed.store(true);
}

void PtexReader::failed(InflateResult r) {
    // Short output is reported as corrupt too; only a premature end of input keeps its own code.
    readError(r == inflate_eof ? r : inflate_corrupt, 0);
    _failed.store(true);
}

void PtexReader::getData(int faceid, void* buffer, int stride) {
    getData(faceid, buffer, stride, getFaceInfo(faceid).res);
}

void PtexReader::getData(int faceid, void* buffer, int stride, Res res) {
    if (res.ulog2 < 0 || res.vlog2 < 0) {
        message(0, "PtexReader::getData - reductions below 1 pixel not supported");
        return;
    }
    // The log2 limits are tested first, because 1 << 31 does not fit an int; the product is then
    // formed in 64 bits. A row of 2^20 texels of 4096 bytes makes 2^32 and is refused.
    const int psize = _pixelsize;
    // A row must fit an int stride.
    if (res.ulog2 > 30 || res.vlog2 > 30 || int64_t(res.u()) * psize > INT32_MAX) {
        message(1, "PtexReader::getData - enlargements not supported");
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (faceid < 0 || faceid >= numFaces() || _failed.load(std::memory_order_relaxed)) {
        // Error fill with the stride as passed: stride 0 writes only the first row.
        for (int v = 0; v < res.v(); v++)
            memset(out + ptrdiff_t(v) * stride, 0, size_t(res.u()) * size_t(psize));
        return;
    }
    const int rowlen = res.u() * psize;
    if (stride == 0) stride = rowlen;
    PtexFaceData* d = face(faceid, res);
    if (d->isConstant()) {
        PtexUtils::fill(d->getData(), out, stride, res.u(), res.v(), psize);
    } else if (!d->isTiled()) {
        PtexUtils::copy(d->getData(), rowlen, out, stride, res.v(), rowlen);
    } else {
        const Res tres = d->tileRes();
        const int ntu = res.ntilesu(tres), ntv = res.ntilesv(tres);
        const int tilerow = tres.u() * psize;
        for (int tv = 0; tv < ntv; tv++) {
            for (int tu = 0; tu < ntu; tu++) {
                PtexFaceData* t = d->getTile(tv * ntu + tu);
                // Tile rows step by whole output rows, tile columns by bytes within a row. For an
                // 8 x 8 face of 3-byte pixels in 4 x 4 tiles at stride 24, tile 3 (tv = 1, tu = 1)
                // starts at 4 * 24 + 12 = 108.
                uint8_t* dst = out + ptrdiff_t(tv) * tres.v() * stride + ptrdiff_t(tu) * tilerow;
                if (t->isConstant())
                    PtexUtils::fill(t->getData(), dst, stride, tres.u(), tres.v(), psize);
                else
                    PtexUtils::copy(t->getData(), tilerow, dst, stride, tres.v(), tilerow);
            }
        }
    }
}

// Bad ids and a failed reader give the error face, not null; the texture owns it, so releasing it
// does nothing.
PtexFaceData* PtexReader::getData(int faceid) {
    if (faceid < 0 || faceid >= numFaces() || _failed.load(std::memory_order_relaxed))
        return _errorFace.get();
    return face(faceid, _faceinfo[size_t(faceid)].res);
}

PtexFaceData* PtexReader::getData(int faceid, Res res) {
    if (faceid < 0 || faceid >= numFaces() || _failed.load(std::memory_order_relaxed))
        return _errorFace.get();
    return face(faceid, res);
}

void PtexReader::pixelToFloat(PtexFaceData* d, int u, int v, float* result, int firstchan, int n) {
    const int ds = DataSize(dataType());
    // One pixel: up to 65535 channels of 4 bytes, so large ones go to the heap.
    uint8_t stackbuf[256];
    std::vector<uint8_t> heap;
    uint8_t* pixel = stackbuf;
    if (size_t(_pixelsize) > sizeof(stackbuf)) {
        heap.resize(size_t(_pixelsize));
        pixel = heap.data();
    }
    // getPixel writes a whole pixel whatever channels are wanted, so the buffer must hold
    // _pixelsize bytes; 100 float channels take 400 and use the heap. The wanted channels are then
    // picked out by byte offset.
    d->getPixel(u, v, pixel);
    PtexUtils::convertToFloat(result, pixel + firstchan * ds, dataType(), n);
}

void PtexReader::getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels) {
    // Cleared up front so that channels the texture lacks read as 0: with 3 channels, firstchan 1
    // and nchannels 4, n is 2, and result[2] and result[3] stay 0.
    if (nchannels > 0) memset(result, 0, size_t(nchannels) * sizeof(float));
    const int n = std::min(nchannels, numChannels() - firstchan);
    // A negative firstchan would make pixelToFloat read from before the pixel.
    if (n <= 0 || firstchan < 0) return;
    if (faceid < 0 || faceid >= numFaces() || _failed.load(std::memory_order_relaxed)) return;
    pixelToFloat(face(faceid, _faceinfo[size_t(faceid)].res), u, v, result, firstchan, n);
}

void PtexReader::getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                          Res res) {
    // Only the first nchannels bytes are cleared (as the public library does).
    if (nchannels > 0) memset(result, 0, size_t(nchannels));
    const int n = std::min(nchannels, numChannels() - firstchan);
    if (n <= 0 || firstchan < 0) return;
    if (faceid < 0 || faceid >= numFaces() || _failed.load(std::memory_order_relaxed)) {
        memset(result, 0, size_t(n) * sizeof(float));
        return;
    }
    pixelToFloat(face(faceid, res), u, v, result, firstchan, n);
}

// Constant and packed data are handed over as a bare pointer, tiled data as its object, since
// those texels are reached tile by tile. Null gives a default block.
TexelBlock PtexReader::describe(PtexFaceData* d) {
    TexelBlock b;
    if (!d) return b;
    if (d->isTiled()) {
        b.kind = TexelBlock::kTiled;
        b.res = d->res();
        b.tileres = d->tileRes();
        b.object = d;
    } else {
        b.kind = d->isConstant() ? TexelBlock::kConstant : TexelBlock::kPacked;
        b.res = d->res();
        b.data = d->getData();
    }
    return b;
}

TexelBlock PtexReader::texelBlock(int faceid, Res res) {
    if (faceid < 0 || faceid >= numFaces() || _failed.load(std::memory_order_relaxed))
        return describe(_errorFace.get());
    return describe(face(faceid, res));
}

PTEX_NAMESPACE_END
