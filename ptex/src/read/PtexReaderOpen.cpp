// Opening a texture: headers, face infos, constant data, level infos and edit blocks, each
// checked against the others and against the file size before anything is allocated.

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "PtexUtils.h"
#include "read/PtexReader.h"
#include "read/PtexReaderMeta.h"

PTEX_NAMESPACE_BEGIN

namespace {

const char* const ReadFailed = "PtexReader error: read failed (EOF)";
const char* const UnzipFailed = "PtexReader error: unzip failed, file corrupt";
const char* const OutOfMemory = "PtexReader error: out of memory";

}  // namespace

PtexTexture* PtexTexture::open(const char* path, Ptex::String& error, bool premultiply) {
    return PtexReader::open(path, error, premultiply);
}

PtexReader* PtexReader::open(const char* path, String& error, bool premultiply) {
    if (!path) {
        error = "Can't open ptex file: (null path)";
        return nullptr;
    }
    Settings settings;
    settings.premultiply = premultiply;
    std::unique_ptr<PtexReader> r;
    // Only the construction needs this handler, as openFile() turns a failed allocation into an
    // error text itself.
    try {
        r.reset(new PtexReader(path, settings));
    } catch (const std::bad_alloc&) {
        error = std::string("PtexReader error: out of memory PtexFile: ") + path + "\n";
        return nullptr;
    }
    if (!r->openFile(path, error)) return nullptr;
    return r.release();
}

PtexReader* PtexReader::openBuffer(const void* data, size_t size, const char* name, String& error,
                                   bool premultiply) {
    Settings settings;
    settings.premultiply = premultiply;
    // openInput() lets bad_alloc through, so the handler here has to span it. With no _source set,
    // readHeaders() skips the check meant for reopened files.
    try {
        std::unique_ptr<PtexReader> r(new PtexReader(name ? name : "", settings));
        r->_in = ReaderInput::fromBuffer(data, size);
        if (!r->openInput(error)) return nullptr;
        return r.release();
    } catch (const std::bad_alloc&) {
        error =
            std::string("PtexReader error: out of memory PtexFile: ") + (name ? name : "") + "\n";
        return nullptr;
    }
}

PtexReader::PtexReader(const std::string& path, const Settings& settings)
    : _path(path), _settings(settings), _arena(settings.memoryTotal) {
    memset(&_header, 0, sizeof(_header));
    // readHeaders() may fill only the front of _ext, so the fields it does not reach must already
    // be zero.
    memset(&_ext, 0, sizeof(_ext));
}

PtexReader::~PtexReader() {
    reset();
}

bool PtexReader::openFile(const char* path, String& error, std::vector<std::string>* held) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    error = "Ptex library doesn't currently support big-endian cpu's";
    return false;
#endif
    // Drops the state of an earlier open, so the same reader can be opened again.
    reset();
    _heldReports = held;
    // Clears the pointer on each way out, exceptions included, because the list belongs to the
    // caller and may not outlive this call.
    struct Unhold {
        PtexReader* r;
        ~Unhold() { r->_heldReports = nullptr; }
    } unhold{this};
    try {
        _path = path;
        std::string syserr;
        _source = FileSource::open(path, _settings.inputHandler, _settings.tracker, syserr);
        if (!_source) {
            error = std::string("Can't open ptex file: ") + path + "\n" + syserr;
            return false;
        }
        // Both pointers name one object. reset() deletes it through _in and only clears _source.
        _in = _source;
        return openInput(error);
    } catch (const std::bad_alloc&) {
        // An exception can leave the tables half filled; they are released before the message
        // needs memory of its own.
        reset();
        error = std::string("PtexReader error: out of memory PtexFile: ") + path + "\n";
        return false;
    }
}

bool PtexReader::openInput(String& error) {
    // The order matters: validateHeader() works out the section positions and the pixel size that
    // the later reads depend on.
    bool ok = readHeaders() && validateHeader() && readFaceInfo();
    if (ok) {
        // Each block is read even after a failure, so every problem is reported.
        ok = readConstData();
        // The call stands left of && so that it runs even when the constant data failed.
        ok = readLevelInfo() && ok;
        // Edits overwrite face infos and constant pixels, so both must be loaded by now. Errors
        // show up only in _openError, which is why it is tested next. Face infos are validated
        // last so that the edited ones are covered too.
        if (ok) readEditBlocks();
        ok = ok && _openError.empty() && validateFaceInfo();
    }
    if (!ok) {
        // The text is copied first, as reset() clears it.
        error = _openError;
        reset();
        return false;
    }
    _isOpen = true;
    _baseBytes = countBase();
    return true;
}

// Deletes the input and empties the tables without a lock of its own, so no other thread may be
// using the reader.
void PtexReader::reset() {
    evictLoaded();
    delete _in;
    _in = nullptr;
    _source = nullptr;
    _isOpen = false;
    memset(&_header, 0, sizeof(_header));
    memset(&_ext, 0, sizeof(_ext));
    _pixelsize = 0;
    _openError.clear();
    _faceinfo.clear();
    // Swapping with an empty vector gives the storage back, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(_constdata);
    std::vector<LevelInfo>().swap(_levelinfo);
    std::vector<uint64_t>().swap(_levelpos);
    std::vector<FaceEdit>().swap(_faceedits);
    std::vector<MetaEdit>().swap(_metaedits);
    std::vector<ReplacedInfo>().swap(_replacedinfo);
    _hasEdits = false;
    _levels.reset();
    _zeroPixel.reset();
    _baseBytes = 0;
    _failed.store(false, std::memory_order_relaxed);
    _messagesShown.store(0, std::memory_order_relaxed);
}

size_t PtexReader::countBase() const {
    // Capacities are counted rather than sizes, since they are what is allocated. The last 8 bytes
    // cover the rounding of the zero pixel to whole words: 6 bytes occupy 8.
    return sizeof(*this) + _path.capacity() + _faceinfo.bytes() + _constdata.capacity() +
           _levelinfo.capacity() * sizeof(LevelInfo) + _levelpos.capacity() * sizeof(uint64_t) +
           _faceedits.capacity() * sizeof(FaceEdit) + _metaedits.capacity() * sizeof(MetaEdit) +
           _replacedinfo.capacity() * sizeof(ReplacedInfo) +
           size_t(_header.nlevels) * sizeof(std::atomic<Word>) + size_t(_pixelsize) + 8;
}

bool PtexReader::openFailure(const std::string& what) {
    // Messages are appended, one line each, so several problems can reach the caller together. The
    // result is false so that checks can return it directly.
    _openError += "PtexReader error: " + what + " PtexFile: " + _path + "\n";
    return false;
}

void PtexReader::readError(InflateResult r, std::string* acc) {
    const char* text = r == inflate_eof     ? ReadFailed
                       : r == inflate_nomem ? OutOfMemory
                                            : UnzipFailed;
    const std::string line = std::string(text) + " PtexFile: " + _path + "\n";
    // With acc the line becomes part of the open error; without it, the line goes out through
    // report() at once.
    if (acc)
        *acc += line;
    else
        report(line);
}

bool PtexReader::readHeaders() {
    size_t got = _in->readAt(0, &_header, HeaderSize);
    if (got < size_t(HeaderSize)) {
        // A short header does not end the open here; the missing bytes become zero and the tests
        // below decide.
        memset(reinterpret_cast<char*>(&_header) + got, 0, size_t(HeaderSize) - got);
        readError(inflate_eof, 0);  // empty files and directories too
    }
    if (_header.magic != Magic) {
        _openError = "Not a ptex file: " + _path;
        return false;
    }
    if (_header.version != FileVersion) {
        _openError =
            "Unsupported ptex file version (" + std::to_string(_header.version) + "): " + _path;
        return false;
    }
    if (_header.meshtype != mt_triangle && _header.meshtype != mt_quad) {
        _openError = "Invalid mesh type (" + std::to_string(_header.meshtype) + "): " + _path;
        return false;
    }
    // The stored size may be smaller or larger than the struct. A smaller one leaves the remaining
    // fields zero; a larger one has its surplus skipped, because validateHeader() adds the full
    // stored size when it places the first section.
    const size_t extsize = std::min<size_t>(ExtHeaderSize, _header.extheadersize);
    if (_in->readAt(HeaderSize, &_ext, extsize) != extsize) {
        readError(inflate_eof, &_openError);
        return false;
    }
    if (_source) {
        // A reopened file must start with these bytes, or it is another file.
        uint8_t check[HeaderSize + ExtHeaderSize];
        memcpy(check, &_header, HeaderSize);
        memcpy(check + HeaderSize, &_ext, extsize);
        _source->setHeaderCheck(check, HeaderSize + extsize);
    }
    return true;
}

bool PtexReader::validateHeader() {
    const Header& h = _header;
    if (h.datatype > dt_float)
        return openFailure("invalid data type (" + std::to_string(h.datatype) + ")");
    if (h.nchannels == 0) return openFailure("invalid number of channels (0)");
    if (h.nlevels == 0) return openFailure("invalid number of levels (0)");
    // The upper limit lets later code hold face counts and face ids in an int.
    if (h.nfaces == 0 || h.nfaces > uint32_t(INT32_MAX)) {
        // No face info to inflate.
        readError(inflate_corrupt, &_openError);
        return false;
    }
    if (_ext.ubordermode > m_periodic || _ext.vbordermode > m_periodic)
        return openFailure("invalid border mode (" + std::to_string(_ext.ubordermode) + ", " +
                           std::to_string(_ext.vbordermode) + ")");
    if (_ext.edgefiltermode > efm_tanvec)
        return openFailure("invalid edge filter mode (" + std::to_string(_ext.edgefiltermode) +
                           ")");
    // Computed only now that the data type and channel count are known to be valid.
    _pixelsize = h.pixelSize();

    // Section positions; every size is at most 64 bits and checked before it is added.
    const uint64_t fsize = _in->size();
    uint64_t pos = uint64_t(HeaderSize) + h.extheadersize;
    // Records where a section starts, checks that it fits and moves pos past it. A section of 40
    // bytes at 100 puts the next one at 140; on failure pos stays where it was.
    auto section = [&](uint64_t& at, uint64_t size, const char* name) {
        at = pos;
        if (!_in->contains(pos, size)) {
            openFailure(std::string(name) + " extends past the end of the file");
            return false;
        }
        pos += size;
        return true;
    };
    if (fsize != ReaderInput::UnknownSize && pos > fsize)
        return openFailure("header sizes exceed the file size");
    if (!section(_faceinfopos, h.faceinfosize, "face info block")) return false;
    if (!section(_constdatapos, h.constdatasize, "constant data block")) return false;
    // Must match exactly, as readLevelInfo() sizes its read by the level count and not by this
    // field.
    if (h.levelinfosize != uint64_t(LevelInfoSize) * h.nlevels)
        return openFailure("level info size (" + std::to_string(h.levelinfosize) +
                           ") does not match the level count (" + std::to_string(h.nlevels) + ")");
    if (!section(_levelinfopos, h.levelinfosize, "level info")) return false;
    if (!section(_leveldatapos, h.leveldatasize, "level data")) return false;
    if (!section(_metadatapos, h.metadatazipsize, "metadata block")) return false;
    pos += BarrierSize;
    _lmdheaderpos = pos;
    _lmddatapos = pos + _ext.lmdheaderzipsize;
    // Without large metadata neither section is checked, so a file that ends right after its
    // metadata block still passes.
    if (_ext.lmdheaderzipsize || _ext.lmddatasize) {
        if (!section(_lmdheaderpos, _ext.lmdheaderzipsize, "large metadata header")) return false;
        if (!section(_lmddatapos, _ext.lmddatasize, "large metadata")) return false;
    } else {
        pos = _lmddatapos;
    }
    const uint64_t editdatapos = _ext.editdatapos;
    // Edits cannot start inside the sections before them. With pos at 5000, a stored position of 0
    // gives 5000 and one of 6000 gives 6000.
    _editpos = std::max(editdatapos, pos);

    // Inflated sizes a block of its stated compressed size cannot reach mean damage.
    if (uint64_t(h.nfaces) * FaceInfoSize > maxInflatedSize(h.faceinfosize))
        return openFailure("face count (" + std::to_string(h.nfaces) +
                           ") too large for the face info block");
    // Widened before multiplying, as the product can pass 32 bits: 1,000,000,000 faces of 8 bytes
    // make 8,000,000,000.
    if (uint64_t(h.nfaces) * uint64_t(_pixelsize) > maxInflatedSize(h.constdatasize))
        return openFailure("face count (" + std::to_string(h.nfaces) +
                           ") too large for the constant data block");
    if (h.metadatamemsize > maxInflatedSize(h.metadatazipsize))
        return openFailure("metadata size (" + std::to_string(h.metadatamemsize) +
                           ") too large for its block");
    if (_ext.lmdheadermemsize > maxInflatedSize(_ext.lmdheaderzipsize))
        return openFailure("large metadata header size too large for its block");
    return true;
}

bool PtexReader::readFaceInfo() {
    const uint64_t n = _header.nfaces;
    const uint64_t memsize = n * FaceInfoSize;
    // The block is checked against its expected size before memory is taken for the face infos.
    // Each step runs only if the one before it succeeded, and a refused allocation is turned into
    // inflate_nomem.
    InflateResult r = inflateCheck(*_in, _faceinfopos, _header.faceinfosize, memsize);
    if (r == inflate_ok && !_faceinfo.allocate(size_t(n))) r = inflate_nomem;
    if (r == inflate_ok)
        r = inflateInto(*_in, _faceinfopos, _header.faceinfosize, _faceinfo.data(), memsize);
    if (r != inflate_ok) {
        _faceinfo.clear();
        readError(r, &_openError);
        return false;
    }
    return true;
}

bool PtexReader::readConstData() {
    const uint64_t n = _header.nfaces;
    InflateResult r = inflateBlock(*_in, _constdatapos, _header.constdatasize,
                                   n * uint64_t(_pixelsize), _constdata);
    if (r != inflate_ok) {
        readError(r, &_openError);
        return false;
    }
    // Has to come before the edits are read: readEditBlocks() premultiplies each pixel it
    // replaces, and a later pass over the whole array would multiply those twice.
    premult(_constdata.data(), int(n));
    return true;
}

bool PtexReader::readLevelInfo() {
    const int nlevels = _header.nlevels;
    _levelinfo.resize(size_t(nlevels));
    if (_in->readAt(_levelinfopos, _levelinfo.data(), size_t(nlevels) * LevelInfoSize) !=
        size_t(nlevels) * LevelInfoSize) {
        readError(inflate_eof, &_openError);
        return false;
    }
    // Level 0 has to hold all faces; the other levels may hold fewer, as checked below.
    if (_levelinfo[0].nfaces != _header.nfaces)
        return openFailure("level 0 holds " + std::to_string(_levelinfo[0].nfaces) +
                           " faces, not " + std::to_string(_header.nfaces));
    _levelpos.resize(size_t(nlevels));
    uint64_t pos = _leveldatapos, total = 0;
    for (int l = 0; l < nlevels; l++) {
        const LevelInfo& li = _levelinfo[size_t(l)];
        if (li.nfaces > _header.nfaces)
            return openFailure("level " + std::to_string(l) + " face count too large");
        // total never exceeds the header's size, so the subtraction cannot wrap. With 100 bytes in
        // all, levels of 60 and 50 fail at the second, which has only 40 left.
        if (li.leveldatasize > _header.leveldatasize - total)
            return openFailure("level " + std::to_string(l) + " data larger than the level data");
        if (li.levelheadersize > li.leveldatasize ||
            uint64_t(li.nfaces) * FaceDataHeaderSize > maxInflatedSize(li.levelheadersize))
            return openFailure("level " + std::to_string(l) +
                               " header size does not match its face count");
        // Levels are stored one after another, so each starts where the sizes before it add up to.
        _levelpos[size_t(l)] = pos;
        pos += li.leveldatasize;
        total += li.leveldatasize;
    }
    _levels.reset(new std::atomic<Word>[size_t(nlevels)]);
    // The array is created without initial values, so each slot is set here. Relaxed order is
    // enough while no other thread has the reader.
    for (int l = 0; l < nlevels; l++) _levels[l].store(slot::Empty, std::memory_order_relaxed);
    // Allocated as 64-bit words for alignment, and the trailing () zeroes them. A 12-byte pixel
    // takes (12 + 7) / 8 = 2 words.
    _zeroPixel.reset(new uint64_t[(size_t(_pixelsize) + 7) / 8]());
    return true;
}

void PtexReader::readEditBlocks() {
    const uint64_t fsize = _in->size();
    uint64_t pos = _editpos;
    uint64_t end = fsize;
    // Files from format 1.3 on say how far the edits reach; older ones edit to the end.
    if (_ext.editdatapos > 0 && pos <= fsize && _ext.editdatasize < fsize - pos)
        end = pos + _ext.editdatasize;
    while (pos < end) {
        uint8_t prefix[EditBlockPrefixSize];
        // Running out of bytes at a block prefix, or meeting a size of 0, ends the list without an
        // error.
        if (_in->readAt(pos, prefix, sizeof(prefix)) != sizeof(prefix)) break;
        uint32_t size;
        memcpy(&size, prefix + 1, 4);
        if (size == 0) break;
        _hasEdits = true;
        const uint64_t body = pos + EditBlockPrefixSize;
        if (prefix[0] == et_editfacedata) {
            EditFaceDataHeader eh;
            // A damaged face edit makes the whole open fail, whereas a metadata edit that does not
            // fit is passed over further down.
            if (size < uint32_t(EditFaceDataHeaderSize) ||
                _in->readAt(body, &eh, sizeof(eh)) != sizeof(eh)) {
                readError(inflate_eof, &_openError);
                return;
            }
            // The pixel and the face's block must lie inside the edit block.
            const uint64_t need =
                uint64_t(EditFaceDataHeaderSize) + uint64_t(_pixelsize) +
                ((eh.faceinfo.flags & FaceInfo::flag_constant) ? 0 : uint64_t(eh.fdh.blocksize()));
            if (need > size) {
                _openError +=
                    "PtexReader error: face edit larger than its edit block PtexFile: " + _path +
                    "\n";
                return;
            }
            // An edit for a face the texture does not have is skipped without an error.
            if (eh.faceid < _header.nfaces) {
                FaceInfo& fi = _faceinfo[eh.faceid];
                // The old info is saved before it is overwritten. A face edited twice gets two
                // records, the first holding the info from the face info block.
                _replacedinfo.push_back(ReplacedInfo{eh.faceid, fi});
                fi = eh.faceinfo;
                // Set after the copy, which replaces all the flags.
                fi.flags |= FaceInfo::flag_hasedits;
                // The edit's pixel takes the face's place in the constant data: face 3 with 4-byte
                // pixels starts at byte 12.
                uint8_t* pixel = &_constdata[size_t(eh.faceid) * size_t(_pixelsize)];
                if (_in->readAt(body + EditFaceDataHeaderSize, pixel, size_t(_pixelsize)) !=
                    size_t(_pixelsize)) {
                    readError(inflate_eof, &_openError);
                    return;
                }
                premult(pixel, 1);
                if (!fi.isConstant())
                    _faceedits.push_back(FaceEdit{
                        eh.faceid, eh.fdh, body + EditFaceDataHeaderSize + uint64_t(_pixelsize)});
            }
        } else if (prefix[0] == et_editmetadata) {
            EditMetaDataHeader mh;
            // The size is tested first, so the subtraction in the last condition cannot wrap. The
            // inflated size is not judged here but in loadMetaData().
            if (size >= uint32_t(EditMetaDataHeaderSize) &&
                _in->readAt(body, &mh, sizeof(mh)) == sizeof(mh) &&
                uint64_t(mh.metadatazipsize) <= size - uint64_t(EditMetaDataHeaderSize))
                _metaedits.push_back(MetaEdit{body + EditMetaDataHeaderSize, mh.metadatazipsize,
                                              mh.metadatamemsize});
        }
        // Without this, pos could wrap round to an earlier offset and the walk might not end.
        if (size > UINT64_MAX - body) break;
        pos = body + size;
    }
}

bool PtexReader::validateFaceInfo() {
    const int n = int(_header.nfaces);
    const int nedges = _header.meshtype == mt_quad ? 4 : 3;
    // Neighbour ids outside the faces are kept as stored (exporters write them, and other
    // readers open such files); whatever follows adjacency reads them as borders.
    int badFace = -1, badId = 0, nbad = 0;
    for (int f = 0; f < n; f++) {
        const FaceInfo& fi = _faceinfo[size_t(f)];
        const int ul = fi.res.ulog2, vl = fi.res.vlog2;
        bool ok = ul >= 0 && vl >= 0 && ul <= MaxResLog2 && vl <= MaxResLog2;
        if (ok && !fi.isConstant())
            ok = ul + vl <= 31 && (int64_t(1) << (ul + vl)) * _pixelsize < MaxFaceBytes;
        if (!ok) {
            return openFailure("face " + std::to_string(f) + " resolution (" + std::to_string(ul) +
                               ", " + std::to_string(vl) + ") out of range");
        }
        for (int e = 0; e < nedges; e++) {
            const int a = fi.adjfaces[e];
            // -1 is the regular mark for no neighbour. Only the first bad edge is remembered and
            // the rest are counted, so a damaged file gives one message and not thousands.
            if (a >= -1 && a < n) continue;
            if (nbad++ == 0) {
                badFace = f;
                badId = a;
            }
        }
    }
    if (nbad > 0) {
        std::string what = "PtexReader warning: face " + std::to_string(badFace) +
                           " adjacent face (" + std::to_string(badId) + ") out of range";
        if (nbad > 1) what += " (" + std::to_string(nbad) + " such edges)";
        // Goes to report() and not into _openError, so the texture still opens.
        report(what + ", read as no neighbour PtexFile: " + _path + "\n");
    }
    return true;
}

void PtexReader::premult(void* data, int npixels) const {
    // Does nothing unless premultiplying was asked for and the header declares an alpha channel,
    // so callers need not test for either.
    if (_settings.premultiply && _header.hasAlpha())
        PtexUtils::multalpha(data, npixels, DataType(_header.datatype), _header.nchannels,
                             _header.alphachan);
}

PtexMetaData* PtexReader::getMetaData() {
    // Once the metadata is published, calls return here without locking. The acquire pairs with
    // the release store in loadMetaData(), so the entries are seen complete.
    ReaderMetaData* m = _meta.load(std::memory_order_acquire);
    if (m) return m;
    // Failures are reported once the lock is let go: the error handler may need it.
    std::vector<InflateResult> failures;
    m = loadMetaData(failures);
    for (InflateResult r : failures) readError(r, nullptr);
    return m;
}

ReaderMetaData* PtexReader::loadMetaData(std::vector<InflateResult>& failures) {
    // The metadata object gets this same mutex for its large values. It is not recursive, so
    // nothing below may ask for one while the lock is held.
    std::lock_guard<std::mutex> lock(_metaMutex);
    ReaderMetaData* m = _meta.load(std::memory_order_relaxed);
    if (m) return m;
    m = new (std::nothrow) ReaderMetaData(*_in, _metaMutex, _settings.memoryTotal,
                                          [this](InflateResult r) { readError(r, nullptr); });
    // The shared empty object is not stored in _meta, so the next call tries again.
    if (!m) return ReaderMetaData::empty();
    // A failed texture reads what it has not loaded yet as empty.
    if (!isFailed()) {
        std::vector<uint8_t> buf;
        auto readBlock = [&](uint64_t pos, uint32_t zipsize, uint32_t memsize) {
            InflateResult r = inflateBlock(*_in, pos, zipsize, memsize, buf);
            // A short block is skipped without being reported; other failures are queued for the
            // caller.
            if (r != inflate_ok && r != inflate_short) failures.push_back(r);
            return r == inflate_ok;
        };
        // Later records replace earlier ones with the same key, so the order decides which value
        // wins: small block, large headers, then edits in file order. buf can be reused because
        // the parsers copy what they keep.
        try {
            if (_header.metadatazipsize &&
                readBlock(_metadatapos, _header.metadatazipsize, _header.metadatamemsize))
                m->addSmallRecords(buf.data(), buf.size());
            if (_ext.lmdheaderzipsize &&
                readBlock(_lmdheaderpos, _ext.lmdheaderzipsize, _ext.lmdheadermemsize))
                m->addLargeRecords(buf.data(), buf.size(), _lmddatapos);
            for (const MetaEdit& e : _metaedits)
                if (e.memsize <= maxInflatedSize(e.zipsize) &&
                    readBlock(e.pos, e.zipsize, e.memsize))
                    m->addSmallRecords(buf.data(), buf.size());
        } catch (const std::bad_alloc&) {
            failures.push_back(inflate_nomem);  // keeps the entries read so far
        }
    }
    // Counted before publishing, so no other thread can load a large value in between and have it
    // counted twice.
    m->account();
    _meta.store(m, std::memory_order_release);
    return m;
}

PTEX_NAMESPACE_END
