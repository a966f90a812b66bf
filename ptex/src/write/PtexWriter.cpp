/*
 * Builds a texture file in two phases. Faces are compressed as they arrive and parked in a private
 * temp file, while memory keeps just their offsets, sizes and headers. Closing then derives the
 * mipmap levels, compresses the per-level headers and writes it all to an output temp that takes
 * the target's place. A failing step leaves its message in _error, and the later stages run only
 * while that is empty. The temp file is appended to and never rewritten, so a recorded offset
 * stays valid until the end.
 */
#include "write/PtexWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "PtexUtils.h"
#include "write/PtexWriterNeighborhood.h"

PTEX_NAMESPACE_BEGIN

namespace {

const char* const kTempReadError = "PtexWriter error: temp file read failed";

// A zero size succeeds without touching the stream, so an empty vector, whose data() may be null,
// can be passed directly.
bool writeBytes(FILE* fp, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, fp) == size;
}

}  // namespace

// The arguments are checked before construction because the constructor sizes its arrays from them
// without testing. The caller gets either a writer with its temp file created, or null with error
// filled in.
PtexWriter* PtexWriter::open(const char* path, MeshType mt, DataType dt, int nchannels,
                             int alphachan, int nfaces, String& error, bool genmipmaps) {
    if (const char* reason =
            PtexWriterBase::argumentError(path, mt, dt, nchannels, alphachan, nfaces)) {
        error = reason;
        return nullptr;
    }
    PtexMainWriter* writer = nullptr;
    try {
        writer = new PtexMainWriter(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps);
    } catch (const std::bad_alloc&) {
        error = kWriterMemoryError;
        return nullptr;
    }
    if (!writer->init(error)) {
        // init has already set _closed, so release just deletes the object and does not try to
        // write a file.
        writer->release();
        return nullptr;
    }
    return writer;
}

// _zip is declared ahead of _encoder in the class, so it is constructed by the time the encoder
// receives it; keep that order. Level 0 has a slot for each face from the start, while reduced
// levels are added by buildLevels.
PtexMainWriter::PtexMainWriter(const char* path, MeshType mt, DataType dt, int nchannels,
                               int alphachan, int nfaces, bool genmipmaps)
    : PtexWriterBase(path, mt, dt, nchannels, alphachan, nfaces),
      _target(path),
      _genmipmaps(genmipmaps),
      _encoder(_zip, dt, nchannels) {
    // Faces never written stay constant black with res (0,0) and no neighbours.
    FaceInfo unwritten;
    unwritten.flags = FaceInfo::flag_constant;
    _faceinfo.assign(size_t(nfaces), unwritten);
    _constdata.assign(size_t(nfaces) * size_t(_pixelsize), 0);
    _reductions.resize(size_t(nfaces));
    _levels.resize(1);
    _levels[0].blocks.resize(size_t(nfaces));
}

bool PtexMainWriter::init(String& error) {
    std::string tempError;
    if (_temp.create(tempError)) return true;
    error = "Error creating temp file: " + tempError + "\nPtex file: " + _path;
    _closed = true;
    return false;
}

// Compresses one block into the shared _block buffer and appends it to the temp file, leaving its
// place and FaceDataHeader in stored. The next call overwrites _block, so its contents must not be
// relied on afterwards.
bool PtexMainWriter::storeBlock(const void* data, int stride, Res res, StoredBlock& stored) {
    if (!_encoder.encode(data, stride, res, _block, stored.fdh)) {
        setError(kWriterCompressionError);
        return false;
    }
    stored.offset = _temp.append(_block.data(), _block.size());
    stored.size = uint32_t(_block.size());
    if (stored.offset < 0) {
        setError(kWriterWriteError);
        return false;
    }
    return true;
}

// Halves both sides into a tightly packed buffer. With 3-byte pixels, a 16x8 source has 48-byte
// rows and gives 8x4 texels in 24-byte rows, 96 bytes in all. Both sides must be at least 2, and
// src must be packed too, since its stride is computed from res.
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

bool PtexMainWriter::storeFace(int faceid, const FaceInfo& info, const void* data, int stride) {
    const Res res = info.res;
    _faceinfo[size_t(faceid)] = storedFaceInfo(info, false);
    StoredBlock& level0 = _levels[0].blocks[size_t(faceid)];
    // Clearing both records first lets a second write of the same face replace the first. The old
    // bytes stay in the temp file, but nothing refers to them any more.
    level0 = StoredBlock();
    _reductions[size_t(faceid)] = StoredBlock();
    _hasNewData = true;
    // Level 0 is encoded from the caller's texels as given; the premultiplied copy made below
    // feeds the reductions and the constant value.
    if (!storeBlock(data, stride, res, level0)) return false;

    // Working copy for the reductions and the constant value: packed, premultiplied.
    std::vector<uint8_t> texels;
    premultipliedCopy(data, stride, res, texels);
    // Both sides need at least 8 texels, so a reduction's shorter side never drops below 4: 8x16
    // gives 4x8, while 4x64 is not reduced and its average becomes the constant value at once.
    // Reduced faces get their constant value in buildLevels instead. This limit must agree with
    // the m < 3 test there.
    if (_genmipmaps && res.ulog2 > 2 && res.vlog2 > 2) {
        std::vector<uint8_t> reduced;
        reduce(texels, res, reduced);
        StoredBlock& r1 = _reductions[size_t(faceid)];
        // Kept uncompressed, because buildLevels reads it back both to encode it as level 1 and to
        // filter it further.
        r1.offset = _temp.append(reduced.data(), reduced.size());
        r1.size = uint32_t(reduced.size());
        if (r1.offset < 0) {
            setError(kWriterWriteError);
            return false;
        }
    } else {
        setConstValue(faceid, texels, res);
    }
    return true;
}

// The face is reduced to one pixel in _constdata. Its level 0 slot remains, since that level is
// indexed by face id, but with size 0, so copyBlock writes nothing for it. Resetting the blocks
// also drops an earlier varying version of the face.
bool PtexMainWriter::storeConstantFace(int faceid, const FaceInfo& info, const void* data) {
    _faceinfo[size_t(faceid)] = storedFaceInfo(info, true);
    std::memcpy(constPixel(faceid), data, size_t(_pixelsize));
    _levels[0].blocks[size_t(faceid)] = StoredBlock();
    _reductions[size_t(faceid)] = StoredBlock();
    _hasNewData = true;
    return true;
}

// Ranks the faces by their shorter side, largest first; the position in order is the reduction id
// used by the reduced levels. Constant faces count as 1, below the limit of 3, so they sort behind
// the faces that have reductions.
void PtexMainWriter::buildReductionOrder(std::vector<int>& order, std::vector<int>& minlog2) const {
    minlog2.resize(size_t(_nfaces));
    order.resize(size_t(_nfaces));
    for (int f = 0; f < _nfaces; f++) {
        const FaceInfo& info = _faceinfo[size_t(f)];
        minlog2[size_t(f)] =
            info.isConstant() ? 1 : std::min(int(info.res.ulog2), int(info.res.vlog2));
        order[size_t(f)] = f;
    }
    // The sort must be stable so that ties stay in face id order: minlog2 of 3, 5, 1, 5 gives
    // faces 1, 3, 0, 2. The order is not written to the file, so it has to follow from the face
    // infos alone.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return minlog2[size_t(a)] > minlog2[size_t(b)]; });
}

// Works through one face at a time, from its first reduction down to its smallest, so just two
// texel buffers are needed. Without mipmaps there is level 0 alone, and storeFace has already set
// the constant values.
bool PtexMainWriter::buildLevels() {
    if (!_genmipmaps) return true;
    std::vector<int> order, minlog2;
    buildReductionOrder(order, minlog2);
    std::vector<uint8_t> data, reduced;
    for (size_t r = 0; r < order.size(); r++) {
        const int f = order[r];
        const int m = minlog2[size_t(f)];
        // The order is descending, so no later face has a reduction either.
        if (m < 3) break;
        const StoredBlock& r1 = _reductions[size_t(f)];
        data.resize(r1.size);
        if (!_temp.read(r1.offset, data.data(), data.size())) {
            setError(kTempReadError);
            return false;
        }
        const Res res = _faceinfo[size_t(f)].res;
        for (int k = 1;; k++) {
            const Res rk(int8_t(res.ulog2 - k), int8_t(res.vlog2 - k));
            if (_levels.size() <= size_t(k)) _levels.resize(size_t(k) + 1);
            std::vector<StoredBlock>& blocks = _levels[size_t(k)].blocks;
            // Each earlier face has at least as many levels as this one, so this level already
            // holds r blocks and grows by exactly one. With minlog2 of 5, 5 and 3, level 1 ends
            // with three blocks and levels 2 and 3 with two each.
            blocks.resize(r + 1);
            if (!storeBlock(data.data(), rk.u() * _pixelsize, rk, blocks[r])) return false;
            // Stops once the shorter side is down to 4 texels. For a 32x64 face m is 5, so it
            // stores 16x32, 8x16 and 4x8, then stops at k = 3 because 5 < 6. The constant value is
            // averaged from that last level.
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

// Gathers the block headers in block order and compresses them as one piece. The sizes must be
// known before writeBody starts, because the level infos precede the data of all levels.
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
        setError(kWriterCompressionError);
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
    // Set before any work, so a failed close is not tried again by release.
    _closed = true;
    bool ok = true;
    // With nothing new and no error there is nothing to write, and close succeeds without touching
    // the target. A recorded error still goes through closeFile, which reports it.
    if (!_error.empty() || _hasNewData) {
        try {
            ok = closeFile(error);
        } catch (const std::bad_alloc&) {
            error = std::string(kWriterMemoryError) + "\nPtex file: " + _path;
            ok = false;
        }
    }
    // Reached on failure as well, which covers the paths in install that return while the lock is
    // held.
    _lock.release();
    return ok;
}

bool PtexMainWriter::closeFile(String& error) {
    // A file without faces would not open.
    if (_error.empty() && _nfaces == 0) setError("PtexWriter error: no faces to write");
    // Checked ahead of buildLevels, so metadata that cannot be stored fails before the reductions
    // are computed.
    if (_error.empty() && _meta.hasUnstorableKey()) setError(kWriterCompressionError);
    if (_error.empty() && buildLevels()) {
        // Has to follow buildLevels, which fills in the constant values of the reduced faces that
        // this step is given.
        markNeighborhoodConstant(_faceinfo, _constdata.data(), _pixelsize, _mt, _ubordermode,
                                 _vbordermode);
        for (Level& level : _levels) {
            if (!finishLevel(level)) break;
        }
    }
    std::string fileError;
    if (_error.empty() && writeFile(fileError)) return true;
    // fileError matters for failures that bypass setError, such as an output file that cannot be
    // created or renamed.
    error = _error.empty() ? fileError : _error + "\nPtex file: " + _path;
    return false;
}

// Reuses _block as scratch space, which is free by now because the face blocks are in the temp
// file. zipsize points into the header that writeBody rewrites at the end.
bool PtexMainWriter::writeZipped(FILE* fp, const void* data, size_t size, uint32_t& zipsize) {
    if (!_zip.compress(data, size, _block)) {
        setError(kWriterCompressionError);
        return false;
    }
    zipsize = uint32_t(_block.size());
    if (!writeBytes(fp, _block.data(), _block.size())) {
        setError(kWriterWriteError);
        return false;
    }
    return true;
}

// Copies in pieces of at most 1 MiB to bound memory: a block of 2.5 MiB takes two full pieces and
// one of half a MiB. An empty block skips the loop.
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
            setError(kWriterWriteError);
            return false;
        }
        done += n;
    }
    return true;
}

// Lays the file out from front to back: headers, face infos, constant data, all level infos, then
// each level's headers and blocks, and metadata last. The first copy of the headers merely
// reserves their space, as sizes are filled in along the way.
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
        setError(kWriterWriteError);
        return false;
    }
    if (!writeZipped(fp, _faceinfo.data(), _faceinfo.size() * sizeof(FaceInfo),
                     header.faceinfosize) ||
        !writeZipped(fp, _constdata.data(), _constdata.size(), header.constdatasize)) {
        return false;
    }
    for (const Level& level : _levels) {
        header.leveldatasize += level.info.leveldatasize;
        if (!writeBytes(fp, &level.info, sizeof(level.info))) {
            setError(kWriterWriteError);
            return false;
        }
    }
    for (const Level& level : _levels) {
        if (!writeBytes(fp, level.zippedHeaders.data(), level.zippedHeaders.size())) {
            setError(kWriterWriteError);
            return false;
        }
        for (const StoredBlock& block : level.blocks) {
            if (!copyBlock(fp, block)) return false;
        }
    }
    if (!_meta.empty()) {
        PtexMetaWriter::Blocks meta;
        if (!_meta.build(_zip, meta)) {
            setError(kWriterCompressionError);
            return false;
        }
        const uint8_t barrier[BarrierSize] = {};
        bool ok = writeBytes(fp, meta.small.data(), meta.small.size()) &&
                  writeBytes(fp, barrier, sizeof(barrier)) &&
                  writeBytes(fp, meta.lmdHeader.data(), meta.lmdHeader.size());
        for (size_t i = 0; ok && i < meta.lmdData.size(); i++) {
            ok = writeBytes(fp, meta.lmdData[i].data(), meta.lmdData[i].size());
        }
        if (!ok) {
            setError(kWriterWriteError);
            return false;
        }
        header.metadatazipsize = uint32_t(meta.small.size());
        header.metadatamemsize = meta.smallMemSize;
        ext.lmdheaderzipsize = uint32_t(meta.lmdHeader.size());
        ext.lmdheadermemsize = meta.lmdHeaderMemSize;
        ext.lmddatasize = meta.lmdDataSize;
    }
    long end = std::ftell(fp);
    if (end < 0) {
        setError(kWriterWriteError);
        return false;
    }
    // The end of the data is taken before seeking back, since the rewrite moves the file position
    // to the end of the headers.
    ext.editdatapos = uint64_t(end);
    if (std::fseek(fp, 0, SEEK_SET) != 0 || !writeBytes(fp, &header, sizeof(header)) ||
        !writeBytes(fp, &ext, sizeof(ext))) {
        setError(kWriterWriteError);
        return false;
    }
    return true;
}

bool PtexMainWriter::writeFile(std::string& error) {
    // A device or a pipe is never replaced by the file (a directory fails at the rename).
    struct stat st;
    // A path that does not exist makes stat fail and passes this test, as a new file should.
    if (::stat(_target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        error = "Can't write to ptex file: " + _path + "\nNot a regular file";
        return false;
    }
    // Made anew under a name no other writer uses, never through a link; removed on failure.
    PtexOutputTemp temp;
    int err = 0;
    const int fd = temp.create(_target, err);
    FILE* fp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!fp) {
        if (fd >= 0) {
            // Saved before ::close, which may change errno. Once fdopen succeeds, fp owns the
            // descriptor and fclose closes it.
            err = errno;
            ::close(fd);
        }
        error = "Can't write to ptex file: " + temp.path() + "\n" + std::strerror(err) +
                "\nPtex file: " + _path;
        return false;
    }
    bool ok = writeBody(fp);
    // On disk before it replaces the old file.
    if (ok && (std::fflush(fp) != 0 || ::fsync(fd) != 0)) {
        setError(kWriterWriteError);
        ok = false;
    }
    // fclose is the left operand so that it runs even when ok is already false; otherwise the
    // stream would leak.
    if (std::fclose(fp) != 0 && ok) {
        setError(kWriterWriteError);
        ok = false;
    }
    if (!ok) {
        error = _error + "\nPtex file: " + _path;
        return false;
    }
    return install(temp, error);
}

bool PtexMainWriter::install(PtexOutputTemp& temp, std::string& error) {
    // Under the target's lock, so that no edit session is changing the file this one replaces.
    // An edit holds the lock already.
    int err = 0;
    // Each round either locks the existing file or tries to link the new one into an empty place.
    // If another file appears between the two, EEXIST leads to another round that locks it. The
    // limit of 100 keeps competing writers from holding this loop forever.
    for (int attempt = 0; !_lock.held() && attempt < 100; attempt++) {
        const PtexFileLock::Result r =
            _lock.acquire(_target, O_RDONLY | O_NONBLOCK | O_NOCTTY, err);
        if (r == PtexFileLock::Failed && err == EDEADLK) {
            error = "Can't write to ptex file: " + _path + "\n" + kLockedByThisThread;
            return false;
        }
        // A file this writer cannot open cannot be locked: it is replaced as before.
        if (r != PtexFileLock::Missing) break;
        // Nothing to lock: the file goes in only if nothing appeared meanwhile, since an edit
        // session may have opened what did.
        err = temp.linkAsNew();
        if (err == 0) return true;
        struct stat st;
        // A link whose target is missing looks absent when opened yet still blocks linkAsNew with
        // EEXIST. More rounds would not change that, so it goes straight to the rename.
        const bool danglingLink = ::lstat(_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (err != EEXIST || danglingLink) break;
    }
    // rename replaces an existing file atomically: it survives a failure.
    err = temp.renameOver();
    _lock.release();
    if (err != 0) {
        error = "Can't write to ptex file: " + _path + "\n" + std::strerror(err);
        return false;
    }
    return true;
}

PTEX_NAMESPACE_END
