/*
 * Creates the writers that change an existing texture and implements the one that rewrites it
 * whole. The edit call makes a new file when none exists, hands the open descriptor to
 * PtexIncrWriter for an incremental session, or opens the old texture as the source of a
 * PtexFullEditWriter. That writer starts from the source's modes and metadata, notes in _written
 * which faces the caller supplies, and copies the others before the main writer closes. Applying
 * edits takes the same path with no faces supplied, so all of them are copied.
 */
#include "PtexWriterEdit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

PTEX_NAMESPACE_BEGIN

namespace {

const char* const kHeaderMismatch =
    "PtexWriter::edit error: header doesn't match existing file, conversions not currently "
    "supported";

// Opens an existing file for reading and writing (non-blocking, so a FIFO or device cannot
// hang it). -1 with `err` = errno on failure.
int openForUpdate(const char* path, int& err) {
    int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    err = fd < 0 ? errno : 0;
    return fd;
}

std::string updateError(const char* path, int err) {
    return std::string("Can't open ptex file for update: ") + path + "\n" + std::strerror(err);
}

// A full edit writer on `source` (released on failure).
PtexWriter* openFullEdit(const char* path, PtexTexture* source, bool genmipmaps, String& error) {
    PtexFullEditWriter* writer = nullptr;
    try {
        writer = new PtexFullEditWriter(path, source, genmipmaps);
    } catch (const std::bad_alloc&) {
        // Construction failed, so no destructor will release the source. Once it succeeds the
        // writer owns the source, and releasing the writer is enough.
        source->release();
        error = kWriterMemoryError;
        return nullptr;
    }
    if (!writer->init(error)) {
        writer->release();
        return nullptr;
    }
    writer->preset();
    return writer;
}

}  // namespace

PtexWriter* PtexWriter::edit(const char* path, bool incremental, MeshType mt, DataType dt,
                             int nchannels, int alphachan, int nfaces, String& error,
                             bool genmipmaps) {
    if (const char* reason =
            PtexWriterBase::argumentError(path, mt, dt, nchannels, alphachan, nfaces)) {
        error = reason;
        return nullptr;
    }
    int err = 0;
    int fd = openForUpdate(path, err);
    if (fd < 0 && err == ENOENT) {
        return open(path, mt, dt, nchannels, alphachan, nfaces, error, genmipmaps);
    }
    // A file that exists but cannot be updated is refused: writing it anew would lose it.
    if (fd < 0) {
        error = updateError(path, err);
        return nullptr;
    }
    if (incremental) {
        // The descriptor belongs to the incremental writer from here on; it is closed there even
        // when opening fails.
        return PtexIncrWriter::open(fd, path, mt, dt, nchannels, alphachan, nfaces, error);
    }
    ::close(fd);

    // Opened without premultiplying, so copied texels go back to the writer as they were stored.
    PtexTexture* source = PtexTexture::open(path, error, false);
    if (!source) return nullptr;
    if (source->meshType() != mt || source->dataType() != dt ||
        source->numChannels() != nchannels || source->alphaChannel() != alphachan ||
        source->numFaces() != nfaces) {
        source->release();
        error = kHeaderMismatch;
        return nullptr;
    }
    return openFullEdit(path, source, genmipmaps, error);
}

bool PtexWriter::applyEdits(const char* path, String& error) {
    PtexTexture* source = PtexTexture::open(path, error, false);
    if (!source) return false;
    // With nothing to roll in, the file stays untouched and the call succeeds.
    if (!source->hasEdits()) {
        source->release();
        return true;
    }
    int err = 0;
    // Only tests that the file can be updated before a rewrite begins; the descriptor is closed
    // again unused.
    int fd = openForUpdate(path, err);
    if (fd < 0) {
        error = updateError(path, err);
        source->release();
        return false;
    }
    ::close(fd);
    PtexWriter* writer = openFullEdit(path, source, source->hasMipMaps(), error);
    if (!writer) return false;
    bool ok = writer->close(error);
    writer->release();
    return ok;
}

PtexFullEditWriter::PtexFullEditWriter(const char* path, PtexTexture* source, bool genmipmaps)
    : PtexMainWriter(path, source->meshType(), source->dataType(), source->numChannels(),
                     source->alphaChannel(), source->numFaces(), genmipmaps),
      _source(source),
      _written(size_t(source->numFaces()), false) {}

PtexFullEditWriter::~PtexFullEditWriter() {
    if (_source) _source->release();
}

// Has to run before the caller writes anything, so that a later value for the same key replaces
// the copied one. The new-data flag is assigned last, to override whatever the calls before it
// recorded.
void PtexFullEditWriter::preset() {
    setBorderModes(_source->uBorderMode(), _source->vBorderMode());
    setEdgeFilterMode(_source->edgeFilterMode());
    if (PtexMetaData* meta = _source->getMetaData()) {
        writeMeta(meta);
        meta->release();
    }
    // The old file's own entries are not new; its edits are, since they get rolled in.
    _hasNewData = _source->hasEdits();
}

bool PtexFullEditWriter::writeFace(int faceid, const FaceInfo& info, const void* data, int stride) {
    if (!PtexMainWriter::writeFace(faceid, info, data, stride)) return false;
    // Marked only after the face was accepted; an unmarked face is taken from the source at close.
    _written[size_t(faceid)] = true;
    return true;
}

bool PtexFullEditWriter::writeConstantFace(int faceid, const FaceInfo& info, const void* data) {
    if (!PtexMainWriter::writeConstantFace(faceid, info, data)) return false;
    _written[size_t(faceid)] = true;
    return true;
}

void PtexFullEditWriter::copyUnwrittenFaces() {
    std::vector<uint8_t> texels;
    for (int f = 0; f < _nfaces && _error.empty(); f++) {
        if (_written[size_t(f)]) continue;
        const FaceInfo info = _source->getFaceInfo(f);
        if (info.isConstant()) {
            texels.resize(size_t(_pixelsize));
            // A constant face needs just one texel, which is what a res of 0, 0 asks for.
            _source->getData(f, texels.data(), _pixelsize, Res(0, 0));
            PtexMainWriter::writeConstantFace(f, info, texels.data());
        } else {
            // Rows are packed: a 16 x 8 face of 3-byte pixels has a stride of 48 and needs 384
            // bytes.
            const int stride = info.res.u() * _pixelsize;
            texels.resize(size_t(stride) * size_t(info.res.v()));
            _source->getData(f, texels.data(), stride);
            PtexMainWriter::writeFace(f, info, texels.data(), stride);
        }
    }
}

bool PtexFullEditWriter::close(String& error) {
    // The copy reads from the source, so it must precede the release below. It is skipped after an
    // error or when there is nothing new, but the main close runs in every case.
    if (!_closed && _error.empty() && _hasNewData) {
        try {
            copyUnwrittenFaces();
        } catch (const std::bad_alloc&) {
            setError(kWriterMemoryError);
        }
    }
    const bool ok = PtexMainWriter::close(error);
    if (_source) _source->release();
    // Cleared so that the destructor does not release it a second time.
    _source = nullptr;
    return ok;
}

PTEX_NAMESPACE_END
