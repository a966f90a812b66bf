/*
 * Builds a Ptex file in two phases. While faces are written, each non-constant one is compressed
 * into a temp file, along with either its first reduction in raw form or a constant pixel kept in
 * memory. On close the smaller mipmap levels are derived from those reductions, the level headers
 * are compressed, and the pieces are assembled into a new file that is renamed over the target.
 * Failures are recorded in _error, which blocks later face writes and makes close fail. The buffer
 * _block is scratch space shared by the compressing methods, so its contents last only until the
 * next one runs.
 */
#include "PtexWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "PtexUtils.h"
#include "PtexWriterNeighborhood.h"

PTEX_NAMESPACE_BEGIN

namespace {

const char* const kCompressionError = "PtexWriter error: data compression internal error";
// Used for failed appends to the temp file as well as for failed writes to the final one.
const char* const kWriteError = "PtexWriter error: file write failed";
const char* const kTempReadError = "PtexWriter error: temp file read failed";
const char* const kMemoryError = "PtexWriter error: out of memory";

// Looks at the lowest-addressed byte of a 16-bit 1, which is 0 only when the high byte comes
// first. The writer puts its header structs into the file straight from memory, so the host's byte
// order becomes the file's.
bool isBigEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

// A size of 0 succeeds without touching data, so the null pointer an empty vector may return is
// acceptable.
bool writeBytes(FILE* fp, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, fp) == size;
}

// Largest uncompressed face the format's 32-bit sizes hold.
const int64_t kMaxFaceBytes = 0x7fffffff;

// The reason open refuses these arguments, or null.
const char* openArgumentError(const char* path, MeshType mt, DataType dt, int nchannels,
                              int alphachan, int nfaces) {
    if (isBigEndian()) return "PtexWriter doesn't currently support big-endian cpu's";
    if (mt != mt_triangle && mt != mt_quad) return "PtexWriter error: Invalid mesh type";
    // This has to precede the record size computation, which calls DataSize on the type.
    if (dt < dt_uint8 || dt > dt_float) return "PtexWriter error: Invalid data type";
    // The header stores the channel count in 16 bits.
    if (nchannels <= 0 || nchannels > 0xffff) return "PtexWriter error: Invalid number of channels";
    // The value -1 means the texture has no alpha channel.
    if (alphachan != -1 && (alphachan < 0 || alphachan >= nchannels)) {
        return "PtexWriter error: Invalid alpha channel";
    }
    // The face info and constant data blocks are compressed in one piece of at most 4 GiB.
    const int64_t recordSize = std::max<int64_t>(sizeof(FaceInfo), DataSize(dt) * nchannels);
    // The product is computed in 64 bits. With 16 float channels a record is 64 bytes, so up to
    // 67108863 faces pass. Zero faces also pass here, but closeFile refuses to write such a file.
    if (nfaces < 0 || nfaces * recordSize > int64_t(0xffffffffu)) {
        return "PtexWriter error: Invalid number of faces";
    }
    if (!path) return "PtexWriter error: Invalid path";
    return nullptr;
}

}  // namespace

// Returns a writer that the caller must end with release, or null with error set. Argument checks
// come first because the constructor sizes its tables from nfaces and the pixel size without
// checking them.
PtexWriter* PtexWriter::open(const char* path, MeshType mt, DataType dt, int nchannels,
                             int alphachan, int nfaces, String& error, bool genmipmaps) {
    if (const char* reason = openArgumentError(path, mt, dt, nchannels, alphachan, nfaces)) {
        error = reason;
        return nullptr;
    }
    PtexMainWriter* writer = nullptr;
    try {
        writer = new PtexMainWriter(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps);
    } catch (const std::bad_alloc&) {
        error = kMemoryError;
        return nullptr;
    }
    // A failed init has already marked the writer closed, so release only deletes it and does not
    // try to write a file.
    if (!writer->init(error)) {
        writer->release();
        return nullptr;
    }
    return writer;
}

// Sizes the per-face tables up front, so faces can be written in any order and a second write of
// the same face simply replaces its entries.
PtexMainWriter::PtexMainWriter(const char* path, MeshType mt, DataType dt, int nchannels,
                               int alphachan, int nfaces, bool genmipmaps)
    : _path(path),
      _mt(mt),
      _dt(dt),
      _nchannels(nchannels),
      _alphachan(alphachan),
      _nfaces(nfaces),
      _genmipmaps(genmipmaps),
      _pixelsize(DataSize(dt) * nchannels),
      _encoder(_zip, dt, nchannels) {
    // Faces never written stay constant black with res (0,0) and no neighbours.
    FaceInfo unwritten;
    unwritten.flags = FaceInfo::flag_constant;
    _faceinfo.assign(size_t(nfaces), unwritten);
    _constdata.assign(size_t(nfaces) * size_t(_pixelsize), 0);
    _reductions.resize(size_t(nfaces));
    // Level 0 is indexed by face id. The higher levels are added by buildLevels and are indexed by
    // a face's place in the reduction order instead.
    _levels.resize(1);
    _levels[0].blocks.resize(size_t(nfaces));
}

// Separate from the constructor so that a failure to create the temp file can be returned with its
// message.
bool PtexMainWriter::init(String& error) {
    std::string tempError;
    if (_temp.create(tempError)) return true;
    error = "Error creating temp file: " + tempError + "\nPtex file: " + _path;
    _closed = true;
    return false;
}

// Closes the writer first if the caller has not. There is no way to return an error from here, so
// it goes to stderr; callers that need to know must call close themselves. The object deletes
// itself, so the pointer is invalid afterwards.
void PtexMainWriter::release() {
    if (!_closed) {
        String error;
        if (!close(error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    delete this;
}

void PtexMainWriter::setBorderModes(BorderMode uBorderMode, BorderMode vBorderMode) {
    // Both modes are checked before either is stored, so a bad pair changes neither.
    if (uBorderMode < m_clamp || uBorderMode > m_periodic || vBorderMode < m_clamp ||
        vBorderMode > m_periodic) {
        setError("PtexWriter error: Invalid border mode");
        return;
    }
    _ubordermode = uBorderMode;
    _vbordermode = vBorderMode;
}

void PtexMainWriter::setEdgeFilterMode(EdgeFilterMode edgeFilterMode) {
    if (edgeFilterMode < efm_none || edgeFilterMode > efm_tanvec) {
        setError("PtexWriter error: Invalid edge filter mode");
        return;
    }
    _edgefiltermode = edgeFilterMode;
}

// Common path of the writeMeta overloads, with size in bytes. Calls after close are ignored, while
// a null key or value records an error that makes close fail.
void PtexMainWriter::addMeta(const char* key, MetaDataType type, const void* value, int64_t size) {
    if (_closed) return;
    if (!key || !value) {
        setError("PtexWriter error: meta data key or value is null");
        return;
    }
    try {
        std::string error = _meta.add(key, type, value, size);
        if (!error.empty()) setError(error);
    } catch (const std::bad_alloc&) {
        setError(kMemoryError);
    }
    _hasNewData = true;
}

void PtexMainWriter::writeMeta(const char* key, const char* string) {
    // The size includes the terminating zero, so "abc" is stored as 4 bytes. A null string is
    // passed on with size 0 for addMeta to reject.
    addMeta(key, mdt_string, string, string ? int64_t(std::strlen(string)) + 1 : 0);
}

void PtexMainWriter::writeMeta(const char* key, const int8_t* value, int count) {
    addMeta(key, mdt_int8, value, int64_t(count));
}

void PtexMainWriter::writeMeta(const char* key, const int16_t* value, int count) {
    addMeta(key, mdt_int16, value, int64_t(count) * 2);
}

void PtexMainWriter::writeMeta(const char* key, const int32_t* value, int count) {
    addMeta(key, mdt_int32, value, int64_t(count) * 4);
}

void PtexMainWriter::writeMeta(const char* key, const float* value, int count) {
    // The count is widened before multiplying: 600 million floats take 2400000000 bytes, which no
    // longer fits an int.
    addMeta(key, mdt_float, value, int64_t(count) * 4);
}

void PtexMainWriter::writeMeta(const char* key, const double* value, int count) {
    addMeta(key, mdt_double, value, int64_t(count) * 8);
}

// The type T selects both the getValue overload that reads the entry and the writeMeta overload
// that stores it, so the entry keeps its type.
template <class T>
void PtexMainWriter::copyMeta(PtexMetaData* data, int index, const char* key) {
    const T* value = nullptr;
    int count = 0;
    data->getValue(index, value, count);
    writeMeta(key, value, count);
}

void PtexMainWriter::writeMeta(PtexMetaData* data) {
    if (!data) return;
    int nkeys = data->numKeys();
    for (int i = 0; i < nkeys; i++) {
        const char* key = nullptr;
        MetaDataType type = mdt_string;
        data->getKey(i, key, type);
        // A key that getKey leaves null is skipped, and so is a string entry without a value;
        // neither is treated as an error.
        if (!key) continue;
        switch (type) {
            case mdt_string: {
                const char* value = nullptr;
                data->getValue(i, value);
                if (value) writeMeta(key, value);
                break;
            }
            case mdt_int8:
                copyMeta<int8_t>(data, i, key);
                break;
            case mdt_int16:
                copyMeta<int16_t>(data, i, key);
                break;
            case mdt_int32:
                copyMeta<int32_t>(data, i, key);
                break;
            case mdt_float:
                copyMeta<float>(data, i, key);
                break;
            case mdt_double:
                copyMeta<double>(data, i, key);
                break;
        }
    }
}

// Checks shared by both face writing paths, made before any table is touched. A refusal also
// records an error, so one bad face stops further face writes and makes close fail.
bool PtexMainWriter::checkFace(int faceid, const FaceInfo& info, const void* data) {
    if (faceid < 0 || faceid >= _nfaces) {
        setError("PtexWriter error: faceid out of range");
        return false;
    }
    // Res::size() must fit an int.
    if (info.res.ulog2 < 0 || info.res.vlog2 < 0 || info.res.ulog2 + info.res.vlog2 > 30) {
        setError("PtexWriter error: invalid face res");
        return false;
    }
    // The triangle reduction works on a square w x w block, so both sides must be equal.
    if (_mt == mt_triangle && info.res.ulog2 != info.res.vlog2) {
        setError("PtexWriter error: asymmetric face res not supported for triangle textures");
        return false;
    }
    // Readers refuse neighbours outside the faces (a triangle's fourth edge is not stored).
    const int nedges = _mt == mt_quad ? 4 : 3;
    for (int e = 0; e < nedges; e++) {
        if (info.adjfaces[e] < -1 || info.adjfaces[e] >= _nfaces) {
            setError("PtexWriter error: adjacent face id out of range");
            return false;
        }
    }
    if (!data) {
        setError("PtexWriter error: null face data");
        return false;
    }
    return true;
}

// Stores the caller's info with flags the writer controls: the constant flag comes only from
// isConstant, and of the caller's own flags just flag_subface survives, on quads. For triangles
// the fourth neighbour is cleared, and the mask 0x3f keeps three 2-bit edge entries.
void PtexMainWriter::storeFaceInfo(int faceid, const FaceInfo& info, bool isConstant) {
    FaceInfo& stored = _faceinfo[size_t(faceid)];
    stored = info;
    if (_mt == mt_quad) {
        stored.flags = info.flags & FaceInfo::flag_subface;
    } else {
        stored.flags = 0;
        stored.adjfaces[3] = -1;
        stored.adjedges &= 0x3f;
    }
    if (isConstant) stored.flags |= FaceInfo::flag_constant;
}

// Compresses one face into _block and appends it to the temp file, recording where it landed. A
// negative offset is how the append reports failure.
bool PtexMainWriter::storeBlock(const void* data, int stride, Res res, StoredBlock& stored) {
    if (!_encoder.encode(data, stride, res, _block, stored.fdh)) {
        setError(kCompressionError);
        return false;
    }
    stored.offset = _temp.append(_block.data(), _block.size());
    stored.size = uint32_t(_block.size());
    if (stored.offset < 0) {
        setError(kWriteError);
        return false;
    }
    return true;
}

// Both buffers are packed. A 16 x 8 face with 4-byte pixels shrinks from 512 to 128 bytes as 8 x
// 4. The two vectors must be distinct, since dst is resized before src is read.
void PtexMainWriter::reduce(const std::vector<uint8_t>& src, Res res,
                            std::vector<uint8_t>& dst) const {
    const int ures = res.u(), vres = res.v();
    dst.resize(size_t(ures / 2) * size_t(vres / 2) * size_t(_pixelsize));
    const int sstride = ures * _pixelsize, dstride = (ures / 2) * _pixelsize;
    if (_mt == mt_triangle) {
        PtexUtils::reduceTri(src.data(), sstride, ures, vres, dst.data(), dstride, _dt, _nchannels);
    } else {
        PtexUtils::reduce(src.data(), sstride, ures, vres, dst.data(), dstride, _dt, _nchannels);
    }
}

// Expects premultiplied data and divides alpha out after averaging, so transparent texels do not
// pull the colour down. Premultiplied uint8 texels of 200 with alpha 255 and 0 with alpha 0
// average to 100 and 127, and the division gives back 200.
void PtexMainWriter::setConstValue(int faceid, const std::vector<uint8_t>& data, Res res) {
    uint8_t* pixel = constPixel(faceid);
    PtexUtils::average(data.data(), res.u() * _pixelsize, res.u(), res.v(), pixel, _dt, _nchannels);
    if (hasAlpha()) PtexUtils::divalpha(pixel, 1, _dt, _nchannels, _alphachan);
}

// Refuses work once the writer is closed or an error is recorded, and turns running out of memory
// into a recorded error instead of letting the exception reach the caller.
bool PtexMainWriter::writeFace(int faceid, const FaceInfo& info, const void* data, int stride) {
    if (_closed || !_error.empty()) return false;
    try {
        return writeFaceData(faceid, info, data, stride);
    } catch (const std::bad_alloc&) {
        setError(kMemoryError);
        return false;
    }
}

bool PtexMainWriter::writeFaceData(int faceid, const FaceInfo& info, const void* data, int stride) {
    if (!checkFace(faceid, info, data)) return false;
    const Res res = info.res;
    // The size is computed in 64 bits, since a res that passes checkFace can still be too large
    // once multiplied by the pixel size: 32768 x 32768 texels of 4 bytes are 4 GiB.
    const int64_t rowlen = int64_t(res.u()) * _pixelsize;
    if (rowlen * res.v() > kMaxFaceBytes) {
        setError("PtexWriter error: face data too large");
        return false;
    }
    // A stride of 0 means packed rows. The cast is in range because the whole face was just
    // limited to 0x7fffffff bytes.
    if (stride == 0) stride = int(rowlen);
    if (PtexUtils::isConstant(data, stride, res.u(), res.v(), _pixelsize)) {
        return writeConstantFace(faceid, info, data);
    }

    storeFaceInfo(faceid, info, false);
    StoredBlock& level0 = _levels[0].blocks[size_t(faceid)];
    // Entries from an earlier write of this face are dropped first. The old bytes stay in the temp
    // file, but only blocks still listed are copied to the result.
    level0 = StoredBlock();
    _reductions[size_t(faceid)] = StoredBlock();
    _hasNewData = true;
    if (!storeBlock(data, stride, res, level0)) return false;

    // Working copy for the reductions and the constant value: packed, premultiplied.
    std::vector<uint8_t> texels(size_t(rowlen) * size_t(res.v()));
    PtexUtils::copy(data, stride, texels.data(), int(rowlen), res.v(), int(rowlen));
    // Level 0 was encoded above from the caller's own values, so only the reductions and the
    // average see premultiplied colours. The higher levels are stored premultiplied.
    if (hasAlpha()) {
        PtexUtils::multalpha(texels.data(), res.size(), _dt, _nchannels, _alphachan);
    }
    // Only faces of at least 8 x 8 are reduced, so no reduction has a side below 4. This must
    // agree with the cut-off in buildLevels, which expects a stored reduction for such faces and a
    // finished constant pixel for the others.
    if (_genmipmaps && res.ulog2 > 2 && res.vlog2 > 2) {
        std::vector<uint8_t> reduced;
        reduce(texels, res, reduced);
        StoredBlock& r1 = _reductions[size_t(faceid)];
        // Kept uncompressed because buildLevels reads it straight back as texels. The constant
        // pixel of this face is also left to buildLevels.
        r1.offset = _temp.append(reduced.data(), reduced.size());
        r1.size = uint32_t(reduced.size());
        if (r1.offset < 0) {
            setError(kWriteError);
            return false;
        }
    } else {
        setConstValue(faceid, texels, res);
    }
    return true;
}

// Repeats the checks of the other path so it also holds when called directly. Only the first pixel
// of data is read, and it is stored as given, without any alpha arithmetic. The face gets no level
// 0 data and no reduction; its value lives in the constant table.
bool PtexMainWriter::writeConstantFace(int faceid, const FaceInfo& info, const void* data) {
    if (_closed || !_error.empty()) return false;
    if (!checkFace(faceid, info, data)) return false;
    storeFaceInfo(faceid, info, true);
    std::memcpy(constPixel(faceid), data, size_t(_pixelsize));
    _levels[0].blocks[size_t(faceid)] = StoredBlock();
    _reductions[size_t(faceid)] = StoredBlock();
    _hasNewData = true;
    return true;
}

// Sorts faces by their smaller side, largest first, with ties in face id order. Constant faces
// count as 1 and so fall below the limit for reductions. Smaller sides of 4, constant, 5 and 4 for
// faces 0 to 3 give the order 2, 0, 3, 1.
void PtexMainWriter::buildReductionOrder(std::vector<int>& order, std::vector<int>& minlog2) const {
    minlog2.resize(size_t(_nfaces));
    order.resize(size_t(_nfaces));
    for (int f = 0; f < _nfaces; f++) {
        const FaceInfo& info = _faceinfo[size_t(f)];
        minlog2[size_t(f)] =
            info.isConstant() ? 1 : std::min(int(info.res.ulog2), int(info.res.vlog2));
        order[size_t(f)] = f;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return minlog2[size_t(a)] > minlog2[size_t(b)]; });
}

// Produces levels 1 and up from the stored first reductions, one face at a time, so only one
// face's texels are in memory at once. Without mipmaps there is nothing to do, as writeFaceData
// has already set the constant pixels.
bool PtexMainWriter::buildLevels() {
    if (!_genmipmaps) return true;
    std::vector<int> order, minlog2;
    buildReductionOrder(order, minlog2);
    std::vector<uint8_t> data, reduced;
    for (size_t r = 0; r < order.size(); r++) {
        const int f = order[r];
        const int m = minlog2[size_t(f)];
        // The order is descending, so no later face can have a reduction either.
        if (m < 3) break;
        const StoredBlock& r1 = _reductions[size_t(f)];
        data.resize(r1.size);
        if (!_temp.read(r1.offset, data.data(), data.size())) {
            setError(kTempReadError);
            return false;
        }
        const Res res = _faceinfo[size_t(f)].res;
        // At the top of each pass data holds the texels of level k. A 32 x 32 face has m = 5 and
        // stores 16 x 16, 8 x 8 and 4 x 4 as levels 1 to 3, then stops because 5 < 3 + 3.
        for (int k = 1;; k++) {
            const Res rk(int8_t(res.ulog2 - k), int8_t(res.vlog2 - k));
            if (_levels.size() <= size_t(k)) _levels.resize(size_t(k) + 1);
            std::vector<StoredBlock>& blocks = _levels[size_t(k)].blocks;
            // Larger faces come first, so the faces present at a level are a prefix of the order
            // and this adds exactly one entry. The reference is taken after _levels has grown,
            // since growing can move the levels.
            blocks.resize(r + 1);
            if (!storeBlock(data.data(), rk.u() * _pixelsize, rk, blocks[r])) return false;
            // The shorter side is now 4, the smallest size stored. The constant pixel is averaged
            // from this last reduction rather than from the full face.
            if (m < k + 3) {
                setConstValue(f, data, rk);
                break;
            }
            reduce(data, rk, reduced);
            data.swap(reduced);
        }
    }
    return true;
}

// Fixes a level's sizes once its blocks are known. Headers are packed in block order, which must
// match the order writeBody copies the blocks in. The level's data size includes the compressed
// headers and is summed in 64 bits.
bool PtexMainWriter::finishLevel(Level& level) {
    std::vector<FaceDataHeader> headers;
    headers.reserve(level.blocks.size());
    uint64_t datasize = 0;
    for (const StoredBlock& block : level.blocks) {
        headers.push_back(block.fdh);
        datasize += block.size;
    }
    if (!_zip.compress(headers.data(), headers.size() * sizeof(FaceDataHeader),
                       level.zippedHeaders)) {
        setError(kCompressionError);
        return false;
    }
    level.info.levelheadersize = uint32_t(level.zippedHeaders.size());
    level.info.leveldatasize = level.info.levelheadersize + datasize;
    level.info.nfaces = uint32_t(level.blocks.size());
    return true;
}

bool PtexMainWriter::close(String& error) {
    if (_closed) {
        error = "PtexWriter error: writer already closed\nPtex file: " + _path;
        return false;
    }
    // Set before any work, so a failed close is final and release will not try again.
    _closed = true;
    // With no error and nothing written, close succeeds without creating or replacing a file.
    if (_error.empty() && !_hasNewData) return true;
    try {
        return closeFile(error);
    } catch (const std::bad_alloc&) {
        error = std::string(kMemoryError) + "\nPtex file: " + _path;
        return false;
    }
}

bool PtexMainWriter::closeFile(String& error) {
    // A file without faces would not open.
    if (_error.empty() && _nfaces == 0) setError("PtexWriter error: no faces to write");
    if (_error.empty() && _meta.hasUnstorableKey()) setError(kCompressionError);
    // Levels are built first because that step sets the constant pixels of the mipmapped faces,
    // which are passed on here. Both must be done before writeFile, which compresses the face info
    // and constant tables as they then stand.
    if (_error.empty() && buildLevels()) {
        markNeighborhoodConstant(_faceinfo, _constdata.data(), _pixelsize, _mt, _ubordermode,
                                 _vbordermode);
        for (Level& level : _levels) {
            // The failure is already in _error, so leaving the loop is enough to skip writeFile
            // below.
            if (!finishLevel(level)) break;
        }
    }
    std::string fileError;
    if (_error.empty() && writeFile(fileError)) return true;
    // A recorded error takes priority; fileError covers failures to open or rename the file, which
    // are not recorded in _error.
    error = _error.empty() ? fileError : _error + "\nPtex file: " + _path;
    return false;
}

// Compresses the data as one piece through _block and returns the compressed size, which the
// caller keeps in the header.
bool PtexMainWriter::writeZipped(FILE* fp, const void* data, size_t size, uint32_t& zipsize) {
    if (!_zip.compress(data, size, _block)) {
        setError(kCompressionError);
        return false;
    }
    zipsize = uint32_t(_block.size());
    if (!writeBytes(fp, _block.data(), _block.size())) {
        setError(kWriteError);
        return false;
    }
    return true;
}

// Copies in pieces of at most 1 MiB, so a large block needs little memory: 2.5 MiB takes three
// reads, the last of 0.5 MiB. An empty block, as a constant face has, reads and writes nothing.
bool PtexMainWriter::copyBlock(FILE* fp, const StoredBlock& block) {
    const size_t chunk = size_t(1) << 20;
    std::vector<uint8_t> buf(std::min(size_t(block.size), chunk));
    for (size_t done = 0; done < block.size;) {
        size_t n = std::min(size_t(block.size) - done, chunk);
        if (!_temp.read(block.offset + int64_t(done), buf.data(), n)) {
            setError(kTempReadError);
            return false;
        }
        if (!writeBytes(fp, buf.data(), n)) {
            setError(kWriteError);
            return false;
        }
        done += n;
    }
    return true;
}

// Writes the sections in file order: headers, face info, constant pixels, level infos, level data,
// then metadata. Sizes are collected in header and ext along the way.
bool PtexMainWriter::writeBody(FILE* fp) {
    Header header{};
    ExtHeader ext{};
    header.magic = Magic;
    header.version = FileVersion;
    header.meshtype = uint32_t(_mt);
    header.datatype = uint32_t(_dt);
    header.alphachan = _alphachan;
    header.nchannels = uint16_t(_nchannels);
    header.nlevels = uint16_t(_levels.size());
    header.nfaces = uint32_t(_nfaces);
    header.extheadersize = ExtHeaderSize;
    header.levelinfosize = uint32_t(LevelInfoSize * _levels.size());
    header.minorversion = FileMinorVersion;
    ext.ubordermode = uint16_t(_ubordermode);
    ext.vbordermode = uint16_t(_vbordermode);
    ext.edgefiltermode = uint16_t(_edgefiltermode);

    // The headers are written last, in place, once every size is known.
    if (!writeBytes(fp, &header, sizeof(header)) || !writeBytes(fp, &ext, sizeof(ext))) {
        setError(kWriteError);
        return false;
    }
    if (!writeZipped(fp, _faceinfo.data(), _faceinfo.size() * sizeof(FaceInfo),
                     header.faceinfosize) ||
        !writeZipped(fp, _constdata.data(), _constdata.size(), header.constdatasize)) {
        return false;
    }
    // The infos of all levels are written together before any level's data, so the data needs a
    // second loop.
    for (const Level& level : _levels) {
        header.leveldatasize += level.info.leveldatasize;
        if (!writeBytes(fp, &level.info, sizeof(level.info))) {
            setError(kWriteError);
            return false;
        }
    }
    for (const Level& level : _levels) {
        if (!writeBytes(fp, level.zippedHeaders.data(), level.zippedHeaders.size())) {
            setError(kWriteError);
            return false;
        }
        for (const StoredBlock& block : level.blocks) {
            if (!copyBlock(fp, block)) return false;
        }
    }
    if (!_meta.empty()) {
        PtexMetaWriter::Blocks meta;
        if (!_meta.build(_zip, meta)) {
            setError(kCompressionError);
            return false;
        }
        // Zero bytes written between the small metadata and the large metadata header. The
        // section, barrier included, is left out when there are no entries, and its size fields
        // then stay 0.
        const uint8_t barrier[BarrierSize] = {};
        bool ok = writeBytes(fp, meta.small.data(), meta.small.size()) &&
                  writeBytes(fp, barrier, sizeof(barrier)) &&
                  writeBytes(fp, meta.lmdHeader.data(), meta.lmdHeader.size());
        for (size_t i = 0; ok && i < meta.lmdData.size(); i++) {
            ok = writeBytes(fp, meta.lmdData[i].data(), meta.lmdData[i].size());
        }
        if (!ok) {
            setError(kWriteError);
            return false;
        }
        header.metadatazipsize = uint32_t(meta.small.size());
        header.metadatamemsize = meta.smallMemSize;
        ext.lmdheaderzipsize = uint32_t(meta.lmdHeader.size());
        ext.lmdheadermemsize = meta.lmdHeaderMemSize;
        ext.lmddatasize = meta.lmdDataSize;
    }
    // The end position has to be taken before seeking back. It is recorded as the place where edit
    // data begins.
    long end = std::ftell(fp);
    if (end < 0) {
        setError(kWriteError);
        return false;
    }
    ext.editdatapos = uint64_t(end);
    // The two headers have the same sizes as the provisional ones written at the start, so this
    // overwrites them without moving anything behind them.
    if (std::fseek(fp, 0, SEEK_SET) != 0 || !writeBytes(fp, &header, sizeof(header)) ||
        !writeBytes(fp, &ext, sizeof(ext))) {
        setError(kWriteError);
        return false;
    }
    return true;
}

// Writes under a temporary name beside the target, so a failure part way leaves an existing file
// as it was.
bool PtexMainWriter::writeFile(std::string& error) {
    const std::string newpath = _path + ".new";
    FILE* fp = std::fopen(newpath.c_str(), "wb");
    if (!fp) {
        error = "Can't write to ptex file: " + newpath + "\n" + std::strerror(errno) +
                "\nPtex file: " + _path;
        return false;
    }
    bool ok = writeBody(fp);
    // Buffered data may only reach the disk on closing, so a failed fclose counts as a write
    // error. The file is closed even when the body failed, and then the earlier error is kept.
    if (std::fclose(fp) != 0 && ok) {
        setError(kWriteError);
        ok = false;
    }
    if (!ok) {
        ::unlink(newpath.c_str());
        error = _error + "\nPtex file: " + _path;
        return false;
    }
    // rename replaces an existing file atomically: it survives a failure.
    if (std::rename(newpath.c_str(), _path.c_str()) != 0) {
        // The message is built before the unlink, which could change errno.
        error = "Can't write to ptex file: " + _path + "\n" + std::strerror(errno);
        ::unlink(newpath.c_str());
        return false;
    }
    return true;
}

PTEX_NAMESPACE_END
