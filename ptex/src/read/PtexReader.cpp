// Queries, getData and getPixel of an open texture, and the filters' access.

#include "read/PtexReader.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "PtexUtils.h"
#include "read/PtexReaderBlocks.h"
#include "read/PtexReaderMeta.h"
#include "util/PtexConvert.h"

// Answers queries on an open texture and turns the words that stand for loaded blocks into bytes,
// floats, face data views or filter blocks. The data calls check the face id and the failed state,
// then ask face() for the word at the wanted resolution. copyOut, makeView, pixelToFloat and
// describe each switch on that word's kind: constant, packed or tiled. Tiles come through
// tileWord, which loads them when needed.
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

// Without an owner the reader deletes itself, so the pointer is dead after this call and the
// reader must have come from new.
void PtexReader::release() {
    if (_settings.owner)
        _settings.owner->unref(this);
    else
        delete this;
}

const FaceInfo& PtexReader::getFaceInfo(int faceid) {
    // One shared default entry serves every bad id, so the returned reference stays valid.
    static const FaceInfo dummy;
    if (faceid < 0 || faceid >= numFaces()) return dummy;
    return _faceinfo[size_t(faceid)];
}

// Lines are passed on as they are, so a caller that wants a newline puts it in the line.
void PtexReader::report(const std::string& line) {
    if (_heldReports) {
        _heldReports->push_back(line);
        return;
    }
    if (_settings.errorHandler)
        _settings.errorHandler->reportError(line.c_str());
    else
        fputs(line.c_str(), stderr);
}

void PtexReader::reportAll(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) report(line);
}

void PtexReader::message(ResMessage m) {
    // Indexed by ResMessage, so the order must match that enum.
    static const char* const texts[] = {
        "PtexReader::getData - reductions below 1 pixel not supported",
        "PtexReader::getData - enlargements not supported",
        "PtexReader::getData - anisotropic reductions not supported for triangle mesh"};
    const unsigned bit = 1u << m;
    // fetch_or returns the bits as they were before, so when several threads race on one message
    // exactly one finds its bit clear and reports. Enlargement, value 1, uses bit 2.
    if (_messagesShown.fetch_or(bit) & bit) return;
    report(std::string(texts[m]) + "\n");
}

void PtexReader::copyOut(Word w, Res res, uint8_t* out, int stride) {
    const int psize = _pixelsize;
    const int rowlen = res.u() * psize;
    switch (slot::kind(w)) {
        case slot::Constant:
            // The single stored pixel is repeated over the whole area.
            PtexUtils::fill(slot::pointer(w), out, stride, res.u(), res.v(), psize);
            break;
        case slot::Packed:
            PtexUtils::copy(slot::pointer(w), rowlen, out, stride, res.v(), rowlen);
            break;
        case slot::Tiled: {
            const TiledBlock* tb = slot::pointer<TiledBlock>(w);
            const Res tres = tb->tileres;
            const int tilerow = tres.u() * psize;
            for (int t = 0; t < tb->ntiles; t++) {
                const Word tw = tileWord(tb, t);
                // Tiles are numbered row by row. With 4 tiles across, tile 5 is tu 1, tv 1; if
                // tiles are 64 by 32 pixels it starts 32 rows down and 64 pixels to the right.
                const int tu = t % tb->ntilesu, tv = t / tb->ntilesu;
                uint8_t* dst = out + ptrdiff_t(tv) * tres.v() * stride + ptrdiff_t(tu) * tilerow;
                // Tiles of one face can differ in kind: a packed one is copied, any other holds
                // one pixel that fills its area.
                if (slot::kind(tw) == slot::Packed)
                    PtexUtils::copy(slot::pointer(tw), tilerow, dst, stride, tres.v(), tilerow);
                else
                    PtexUtils::fill(slot::pointer(tw), dst, stride, tres.u(), tres.v(), psize);
            }
            break;
        }
    }
}

void PtexReader::getData(int faceid, void* buffer, int stride) {
    getData(faceid, buffer, stride, getFaceInfo(faceid).res);
}

// A refused resolution leaves the buffer untouched. With 4-byte pixels, ulog2 28 makes rows of
// 2^30 bytes and passes, while 29 makes 2^31 and is refused.
void PtexReader::getData(int faceid, void* buffer, int stride, Res res) {
    if (res.ulog2 < 0 || res.vlog2 < 0) {
        message(BelowOnePixel);
        return;
    }
    const int psize = _pixelsize;
    // A row must fit an int stride.
    if (res.ulog2 > 30 || res.vlog2 > 30 || int64_t(res.u()) * psize > INT32_MAX) {
        message(Enlargement);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (faceid < 0 || faceid >= numFaces() || isFailed()) {
        // Error fill with the stride as passed: stride 0 writes only the first row.
        for (int v = 0; v < res.v(); v++)
            memset(out + ptrdiff_t(v) * stride, 0, size_t(res.u()) * size_t(psize));
        return;
    }
    // Stride 0 means rows with no gap between them. This comes after the error fill, which needs
    // the stride as passed.
    if (stride == 0) stride = res.u() * psize;
    copyOut(face(faceid, res), res, out, stride);
}

PtexFaceData* PtexReader::getData(int faceid) {
    return getData(faceid, getFaceInfo(faceid).res);
}

PtexFaceData* PtexReader::getData(int faceid, Res res) {
    if (faceid < 0 || faceid >= numFaces() || isFailed()) return errorView(_pixelsize);
    return makeView(*this, face(faceid, res), res);
}

// Finds the address of one pixel, then converts n channels from firstchan on. The caller has
// already limited firstchan and n to the channels the pixel has.
void PtexReader::pixelToFloat(Word w, Res res, int u, int v, float* result, int firstchan, int n) {
    const uint8_t* p = slot::pointer<const uint8_t>(w);
    switch (slot::kind(w)) {
        case slot::Constant:
            break;
        case slot::Packed:
            // Coordinates outside the face take the nearest edge pixel: u of -3 reads column 0.
            u = std::min(std::max(u, 0), res.u() - 1);
            v = std::min(std::max(v, 0), res.v() - 1);
            p += (size_t(v) * size_t(res.u()) + size_t(u)) * size_t(_pixelsize);
            break;
        case slot::Tiled: {
            const TiledBlock* tb = slot::pointer<TiledBlock>(w);
            const Res tr = tb->tileres;
            u = std::min(std::max(u, 0), res.u() - 1);
            v = std::min(std::max(v, 0), res.v() - 1);
            // Tile sizes are powers of two, so a shift divides. With tiles 64 wide, u 70 falls in
            // tile column 1, at column 6 inside it.
            const int tu = u >> tr.ulog2, tv = v >> tr.vlog2;
            const Word tw = tileWord(tb, tv * tb->ntilesu + tu);
            p = slot::pointer<const uint8_t>(tw);
            if (slot::kind(tw) == slot::Packed)
                p +=
                    (size_t(v - (tv << tr.vlog2)) * size_t(tr.u()) + size_t(u - (tu << tr.ulog2))) *
                    size_t(_pixelsize);
            break;
        }
    }
    PtexUtils::convertToFloat(result, p + firstchan * DataSize(dataType()), dataType(), n);
}

void PtexReader::getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels) {
    // Clears everything asked for first, so channels the texture lacks read as 0.
    if (nchannels > 0) memset(result, 0, size_t(nchannels) * sizeof(float));
    // Asking for 4 channels from channel 1 of a 3-channel texture gives n 2, and the last two
    // results stay 0. A firstchan past the end makes n zero or negative.
    const int n = std::min(nchannels, numChannels() - firstchan);
    if (n <= 0 || firstchan < 0) return;
    if (faceid < 0 || faceid >= numFaces() || isFailed()) return;
    const Res res = _faceinfo[size_t(faceid)].res;
    pixelToFloat(face(faceid, res), res, u, v, result, firstchan, n);
}

void PtexReader::getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                          Res res) {
    // Only the first nchannels bytes are cleared (as the public library does).
    if (nchannels > 0) memset(result, 0, size_t(nchannels));
    const int n = std::min(nchannels, numChannels() - firstchan);
    if (n <= 0 || firstchan < 0) return;
    if (faceid < 0 || faceid >= numFaces() || isFailed()) {
        // Clears n whole floats, since the memset above counts bytes.
        memset(result, 0, size_t(n) * sizeof(float));
        return;
    }
    pixelToFloat(face(faceid, res), res, u, v, result, firstchan, n);
}

// A constant block gets no resolution, as its one pixel serves any.
TexelBlock PtexReader::describe(Word w, Res res) {
    TexelBlock b;
    switch (slot::kind(w)) {
        case slot::Constant:
            b.kind = TexelBlock::kConstant;
            b.data = slot::pointer(w);
            break;
        case slot::Packed:
            b.kind = TexelBlock::kPacked;
            b.res = res;
            b.data = slot::pointer(w);
            break;
        case slot::Tiled:
            b = tiledTexelBlock(slot::pointer<TiledBlock>(w));
            break;
    }
    return b;
}

// Takes what the inline texelBlock could not find ready: data still to be loaded or built, bad ids
// and failed textures. The last two become the constant zero pixel.
TexelBlock PtexReader::texelBlockSlow(int faceid, Res res) {
    const Word w =
        faceid < 0 || faceid >= numFaces() || isFailed() ? errorWord() : face(faceid, res);
    return describe(w, res);
}

TexelBlock PtexReader::tileBlock(const TexelBlock& tiled, int tile) {
    // Holds only for a block of kind kTiled, whose data points at its TiledBlock.
    const TiledBlock* tb = static_cast<const TiledBlock*>(tiled.data);
    TexelBlock b;
    Word w = errorWord();
    if (tb && tile >= 0 && tile < tb->ntiles) {
        // A loaded tile is read here; loading goes out of line.
        w = tb->tiles[tile].load(std::memory_order_acquire);
        // tileWord may read the file or build a reduction, and its result replaces the empty word.
        if (!slot::isLoaded(w)) w = tileWord(tb, tile);
    }
    b.data = slot::pointer(w);
    // When tb is null, w is still the error word, which is constant, so tb is not dereferenced
    // here.
    if (slot::kind(w) == slot::Packed) {
        b.kind = TexelBlock::kPacked;
        b.res = tb->tileres;
    }
    return b;
}

PTEX_NAMESPACE_END
