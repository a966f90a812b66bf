/*
 * Starts edit sessions on an existing texture and carries out those that rewrite it whole. The
 * file is locked first and then either handed to the incremental writer or opened as a source,
 * whose header, modes and metadata preset a new main writer. Faces the caller writes are ticked
 * off, and close copies the rest from the source before the base writer finishes. Lock and source
 * move into the writer, so both last for the session. Read errors collect in the source and are
 * checked around the copying, so that unreadable data ends in an error.
 */
#include "write/PtexWriterEdit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

PTEX_NAMESPACE_BEGIN

namespace {

const char* const kHeaderMismatch =
    "PtexWriter::edit error: header doesn't match existing file, conversions not currently "
    "supported";
const char* const kUnreadableSource =
    "PtexWriter error: data of the existing file could not be read; it is left as it was\n";

// An existing file is opened for reading and writing (non-blocking, so a FIFO or device cannot
// hang it), and locked.
const int kUpdateFlags = O_RDWR | O_NONBLOCK;

// The lock reports EDEADLK when this thread already has the file in another session, so that case
// gets its own text instead of the system's.
std::string updateError(const char* path, int err) {
    return std::string("Can't open ptex file for update: ") + path + "\n" +
           (err == EDEADLK ? kLockedByThisThread : std::strerror(err));
}

// The file `path` names, through any links: a rewrite replaces it and keeps the links.
std::string linkTarget(const char* path) {
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // Given a null buffer, realpath allocates the result, hence the free below. A link that cannot
    // be resolved falls back to the path as given.
    char* real = ::realpath(path, nullptr);
    if (!real) return path;
    std::string target(real);
    std::free(real);
    return target;
}

// The source of a full edit or applyEdits; null with `error` set when it does not open.
std::unique_ptr<PtexEditSource> openSource(const char* path, String& error) {
    std::unique_ptr<PtexEditSource> source(new (std::nothrow) PtexEditSource);
    if (!source) {
        error = kWriterMemoryError;
        return nullptr;
    }
    if (!source->open(path, error)) return nullptr;
    return source;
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
    // Waits while another session (thread or process) has the file.
    PtexFileLock lock;
    int err = 0;
    switch (lock.acquire(path, kUpdateFlags, err)) {
        // Only ENOENT leads here, so there is no old content to keep and a new file is started,
        // whether or not the edit was to be incremental.
        case PtexFileLock::Missing:
            return open(path, mt, dt, nchannels, alphachan, nfaces, error, genmipmaps);
        case PtexFileLock::Failed:
            // A file that exists but cannot be updated is refused: writing it anew would lose it.
            error = updateError(path, err);
            return nullptr;
        case PtexFileLock::Locked:
            break;
    }
    // The incremental writer reads and compares the header itself through the locked descriptor,
    // so this route needs no source.
    if (incremental) {
        return PtexIncrWriter::open(std::move(lock), path, mt, dt, nchannels, alphachan, nfaces,
                                    error);
    }
    std::unique_ptr<PtexEditSource> source = openSource(path, error);
    if (!source) return nullptr;
    PtexTexture* tex = source->texture();
    if (tex->meshType() != mt || tex->dataType() != dt || tex->numChannels() != nchannels ||
        tex->alphaChannel() != alphachan || tex->numFaces() != nfaces) {
        error = kHeaderMismatch;
        return nullptr;
    }
    return PtexFullEditWriter::open(path, std::move(source), std::move(lock), genmipmaps, error);
}

bool PtexWriter::applyEdits(const char* path, String& error) {
    PtexFileLock lock;
    int err = 0;
    // The result is set aside until the source shows pending edits: a file without any needs no
    // rewrite and succeeds even when it could not be opened for writing.
    const PtexFileLock::Result locked = lock.acquire(path, kUpdateFlags, err);
    // The reader's errors first: a missing file or one that is not a Ptex file.
    std::unique_ptr<PtexEditSource> source = openSource(path, error);
    if (!source) return false;
    if (!source->texture()->hasEdits()) return true;
    if (locked != PtexFileLock::Locked) {
        error = updateError(path, err);
        return false;
    }
    const bool mipmaps = source->texture()->hasMipMaps();
    PtexWriter* writer =
        PtexFullEditWriter::open(path, std::move(source), std::move(lock), mipmaps, error);
    if (!writer) return false;
    // No face was written in this session, so close copies them all. The pending edits made preset
    // raise _hasNewData; without that flag the copy would be skipped.
    bool ok = writer->close(error);
    writer->release();
    return ok;
}

PtexEditSource::~PtexEditSource() {
    if (_texture) _texture->release();
}

bool PtexEditSource::open(const char* path, String& error) {
    PtexReader::Settings settings;
    // The reader keeps reporting to this object, so the source has to stay at one address for as
    // long as its reader lives.
    settings.errorHandler = this;
    try {
        _texture = new PtexReader(path, settings);
    } catch (const std::bad_alloc&) {
        error = std::string("PtexReader error: out of memory PtexFile: ") + path + "\n";
        return false;
    }
    if (_texture->openFile(path, error)) return true;
    // Cleared after the release so that the destructor does not release the reader a second time.
    _texture->release();
    _texture = nullptr;
    return false;
}

// Falls back to a general text when the reader failed without a message. Trailing newlines go
// because errorWithPath adds its own before the file name.
std::string PtexEditSource::failure() const {
    std::string why = _reported ? _first : "face data could not be read";
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return why;
}

// Keeps the first message and drops later ones; a null message still counts as a failure.
void PtexEditSource::reportError(const char* error) {
    if (!_reported) _first = error ? error : "";
    _reported = true;
}

PtexWriter* PtexFullEditWriter::open(const char* path, std::unique_ptr<PtexEditSource> source,
                                     PtexFileLock&& lock, bool genmipmaps, String& error) {
    PtexFullEditWriter* writer = nullptr;
    try {
        writer = new PtexFullEditWriter(path, std::move(source), genmipmaps);
    } catch (const std::bad_alloc&) {
        error = kWriterMemoryError;
        return nullptr;
    }
    // Until this move the caller still owns the lock, so a failed allocation above leaves it
    // there.
    writer->_lock = std::move(lock);
    if (!writer->init(error)) {
        writer->release();
        return nullptr;
    }
    if (!writer->preset()) {
        error = writer->errorWithPath();
        // With _closed set, a close call would not start copying faces for this failed session.
        writer->_closed = true;
        writer->release();
        return nullptr;
    }
    return writer;
}

// The base is built while the parameter still owns the source. The members rely on their
// declaration order: _source takes it over, _texture points into it, and _written is sized from
// _texture.
PtexFullEditWriter::PtexFullEditWriter(const char* path, std::unique_ptr<PtexEditSource> source,
                                       bool genmipmaps)
    : PtexMainWriter(path, source->texture()->meshType(), source->texture()->dataType(),
                     source->texture()->numChannels(), source->texture()->alphaChannel(),
                     source->texture()->numFaces(), genmipmaps),
      _source(std::move(source)),
      _texture(_source->texture()),
      _written(size_t(_texture->numFaces()), false) {
    _target = linkTarget(path);
}

// _hasNewData is assigned after the modes and metadata are copied, overriding whatever those calls
// did to it. The closing check catches metadata that could not be read.
bool PtexFullEditWriter::preset() {
    setBorderModes(_texture->uBorderMode(), _texture->vBorderMode());
    setEdgeFilterMode(_texture->edgeFilterMode());
    if (PtexMetaData* meta = _texture->getMetaData()) {
        writeMeta(meta);
        meta->release();
    }
    // The old file's own entries are not new; its edits are, since they get rolled in.
    _hasNewData = _texture->hasEdits();
    return sourceIntact();
}

bool PtexFullEditWriter::sourceIntact() {
    if (!_source || !_source->failed()) return true;
    setError(kUnreadableSource + _source->failure());
    return false;
}

// The face is marked only once the base has accepted it; a marked face is no longer taken from the
// old file.
bool PtexFullEditWriter::writeFace(int faceid, const FaceInfo& info, const void* data, int stride) {
    if (!PtexMainWriter::writeFace(faceid, info, data, stride)) return false;
    _written[size_t(faceid)] = true;
    return true;
}

bool PtexFullEditWriter::writeConstantFace(int faceid, const FaceInfo& info, const void* data) {
    if (!PtexMainWriter::writeConstantFace(faceid, info, data)) return false;
    _written[size_t(faceid)] = true;
    return true;
}

// Calls the base versions directly, so _written keeps recording just the caller's faces. A
// constant face is fetched as a single pixel at res 0 x 0; others are read whole with packed rows,
// so 12-byte pixels at 64 x 32 need a stride of 768 and 24576 bytes. The loop ends at the first
// write or read error.
void PtexFullEditWriter::copyUnwrittenFaces() {
    std::vector<uint8_t> texels;
    for (int f = 0; f < _nfaces && _error.empty() && sourceIntact(); f++) {
        if (_written[size_t(f)]) continue;
        const FaceInfo info = _texture->getFaceInfo(f);
        if (info.isConstant()) {
            texels.resize(size_t(_pixelsize));
            _texture->getData(f, texels.data(), _pixelsize, Res(0, 0));
            PtexMainWriter::writeConstantFace(f, info, texels.data());
        } else {
            const int stride = info.res.u() * _pixelsize;
            texels.resize(size_t(stride) * size_t(info.res.v()));
            _texture->getData(f, texels.data(), stride);
            PtexMainWriter::writeFace(f, info, texels.data(), stride);
        }
    }
    // A face read last fails after the loop's check.
    sourceIntact();
}

// Copying is skipped when the session has failed or has nothing new. The base close runs in each
// case, and an allocation failure during the copy is recorded first so it counts as an error
// there.
bool PtexFullEditWriter::close(String& error) {
    if (!_closed && _error.empty() && _hasNewData) {
        try {
            copyUnwrittenFaces();
        } catch (const std::bad_alloc&) {
            setError(kWriterMemoryError);
        }
    }
    const bool ok = PtexMainWriter::close(error);
    // Dropped only after the base close; _texture pointed into this object and must not be used
    // from here on.
    _source.reset();
    return ok;
}

PTEX_NAMESPACE_END
