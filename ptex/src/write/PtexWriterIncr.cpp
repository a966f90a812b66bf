#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "write/PtexWriterEdit.h"
#include "write/PtexWriterTemp.h"

PTEX_NAMESPACE_BEGIN

namespace {

uint64_t fileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return uint64_t(st.st_size);
}

// pos + size, capped at `limit`.
uint64_t addCapped(uint64_t pos, uint64_t size, uint64_t limit) {
    if (pos >= limit || size >= limit - pos) return limit;
    return pos + size;
}

}  // namespace

PtexIncrWriter* PtexIncrWriter::open(PtexFileLock&& file, const char* path, MeshType mt,
                                     DataType dt, int nchannels, int alphachan, int nfaces,
                                     String& error) {
    PtexIncrWriter* writer = nullptr;
    try {
        writer = new PtexIncrWriter(std::move(file), path, mt, dt, nchannels, alphachan, nfaces);
    } catch (const std::bad_alloc&) {
        error = kWriterMemoryError;
        return nullptr;
    }
    std::string reason = writer->readHeaders();
    if (reason.empty()) return writer;
    error = reason + "\nPtex file: " + path;
    writer->_closed = true;
    writer->release();
    return nullptr;
}

PtexIncrWriter::PtexIncrWriter(PtexFileLock&& file, const char* path, MeshType mt, DataType dt,
                               int nchannels, int alphachan, int nfaces)
    : PtexWriterBase(path, mt, dt, nchannels, alphachan, nfaces),
      _file(std::move(file)),
      _fd(_file.fd()),
      _zip(Z_NO_COMPRESSION),
      _encoder(_zip, dt, nchannels) {}

PtexIncrWriter::~PtexIncrWriter() = default;

std::string PtexIncrWriter::readHeaders() {
    const uint64_t size = fileSize(_fd);
    Header h{};
    if (size < uint64_t(HeaderSize) || !readAllAt(_fd, &h, sizeof(h), 0) || h.magic != Magic) {
        return "Not a ptex file: " + _path;
    }
    if (h.meshtype != uint32_t(_mt) || h.datatype != uint32_t(_dt) ||
        int(h.nchannels) != _nchannels || h.alphachan != _alphachan ||
        h.nfaces != uint32_t(_nfaces)) {
        return "PtexWriter::edit error: header doesn't match existing file, conversions not "
               "currently supported";
    }
    const std::string extError = "Error reading extended header: " + _path;
    const uint32_t extheadersize = h.extheadersize;
    _extsize = std::min<uint32_t>(ExtHeaderSize, extheadersize);
    if (_extsize > size - HeaderSize || !readAllAt(_fd, &_ext, _extsize, HeaderSize)) {
        return extError;
    }
    _origExt = _ext;

    // Where readers start looking for edits: past the sections, always counting the barrier
    // that only files with metadata have, and not before the edit data position.
    const uint64_t unbounded = UINT64_MAX;
    uint64_t sectionsEnd = uint64_t(HeaderSize) + extheadersize;
    for (uint64_t section :
         {uint64_t(h.faceinfosize), uint64_t(h.constdatasize), uint64_t(h.levelinfosize),
          h.leveldatasize, uint64_t(h.metadatazipsize), uint64_t(BarrierSize),
          uint64_t(_ext.lmdheaderzipsize), _ext.lmddatasize}) {
        sectionsEnd = addCapped(sectionsEnd, section, unbounded);
    }
    const uint64_t editdatapos = _ext.editdatapos;
    const uint64_t scanStart = std::max(sectionsEnd, editdatapos);

    // Files without an edit data position are read to their end: append there.
    _start = size;
    if (editdatapos != 0) {
        // A position past the end would make the edit data size wrap.
        if (editdatapos > size) return extError;
        // Bytes past the recorded edit data were left by a session that did not finish and
        // are not part of the texture: the new edits replace them. Never start before the
        // first place readers look, so the sections before the edit data stay untouched.
        const uint64_t covered = addCapped(editdatapos, _ext.editdatasize, size);
        _start = std::max(covered, std::min(scanStart, size));
    }
    // A file without the barrier (no metadata) is scanned from 8 bytes past its end: the
    // first edit block goes there, after zero bytes.
    _editStart =
        scanStart > _start && scanStart - _start <= uint64_t(BarrierSize) ? scanStart : _start;
    _end = _start;
    return std::string();
}

bool PtexIncrWriter::appendEdit(EditType type, const void* head, size_t headsize, const void* body,
                                size_t bodysize) {
    const uint64_t size = uint64_t(headsize) + bodysize;
    if (size > 0xffffffffu) {
        setError("PtexWriter error: face data too large");
        return false;
    }
    uint8_t prefix[EditBlockPrefixSize] = {uint8_t(type)};
    const uint32_t size32 = uint32_t(size);
    std::memcpy(prefix + 1, &size32, 4);
    if (_end < _editStart) {
        const uint8_t zeros[BarrierSize] = {};
        if (!writeAllAt(_fd, zeros, size_t(_editStart - _end), int64_t(_end))) {
            setError(kWriterWriteError);
            return false;
        }
        _end = _editStart;
    }
    const int64_t pos = int64_t(_end);
    if (!writeAllAt(_fd, prefix, sizeof(prefix), pos) ||
        !writeAllAt(_fd, head, headsize, pos + EditBlockPrefixSize) ||
        !writeAllAt(_fd, body, bodysize, pos + EditBlockPrefixSize + int64_t(headsize))) {
        setError(kWriterWriteError);
        return false;
    }
    _end += EditBlockPrefixSize + size;
    return true;
}

bool PtexIncrWriter::storeFace(int faceid, const FaceInfo& info, const void* data, int stride) {
    const Res res = info.res;
    EditFaceDataHeader eh;
    eh.faceid = uint32_t(faceid);
    eh.faceinfo = storedFaceInfo(info, false);
    if (!_encoder.encode(data, stride, res, _block, eh.fdh)) {
        setError(kWriterCompressionError);
        return false;
    }
    // The edit header and the face's constant value come before the block.
    premultipliedCopy(data, stride, res, _texels);
    _edit.resize(sizeof(eh) + size_t(_pixelsize));
    std::memcpy(_edit.data(), &eh, sizeof(eh));
    constValue(_texels.data(), res, _edit.data() + sizeof(eh));
    return appendEdit(et_editfacedata, _edit.data(), _edit.size(), _block.data(), _block.size());
}

bool PtexIncrWriter::storeConstantFace(int faceid, const FaceInfo& info, const void* data) {
    EditFaceDataHeader eh;
    eh.faceid = uint32_t(faceid);
    eh.faceinfo = storedFaceInfo(info, true);
    _edit.resize(sizeof(eh) + size_t(_pixelsize));
    std::memcpy(_edit.data(), &eh, sizeof(eh));
    std::memcpy(_edit.data() + sizeof(eh), data, size_t(_pixelsize));
    return appendEdit(et_editfacedata, _edit.data(), _edit.size(), nullptr, 0);
}

bool PtexIncrWriter::close(String& error) {
    if (_closed) {
        error = "PtexWriter error: writer already closed\nPtex file: " + _path;
        return false;
    }
    _closed = true;
    bool ok = false;
    try {
        ok = _error.empty() && finish();
    } catch (const std::bad_alloc&) {
        setError(kWriterMemoryError);
    }
    if (!ok) {
        rollBack();
        error = errorWithPath();
    }
    // Lets the next session in.
    _file.release();
    _fd = -1;
    return ok;
}

bool PtexIncrWriter::finish() {
    if (_meta.hasUnstorableKey()) {
        setError(kWriterCompressionError);
        return false;
    }
    if (!_meta.empty()) {
        EditMetaDataHeader mh;
        if (!_meta.buildAllSmall(_zip, _block, mh.metadatamemsize)) {
            setError(kWriterCompressionError);
            return false;
        }
        mh.metadatazipsize = uint32_t(_block.size());
        if (!appendEdit(et_editmetadata, &mh, sizeof(mh), _block.data(), _block.size())) {
            return false;
        }
    }
    // Readers see the edits once the edit data size covers them. Files without an edit data
    // position are read to their end and keep their ext header.
    if (_ext.editdatapos != 0) {
        if (_borderModesSet) {
            _ext.ubordermode = uint16_t(_ubordermode);
            _ext.vbordermode = uint16_t(_vbordermode);
        }
        if (_edgeFilterModeSet) _ext.edgefiltermode = uint16_t(_edgefiltermode);
        _ext.editdatasize = _end - _ext.editdatapos;
        _extWritten = true;
        if (!writeAllAt(_fd, &_ext, _extsize, HeaderSize)) {
            setError(kWriterWriteError);
            return false;
        }
    }
    // Whatever lies past the new edits is no longer part of the texture; if it cannot be cut
    // off it stays beyond the edit data size, where readers do not look.
    cutAt(_end);
    return true;
}

void PtexIncrWriter::rollBack() {
    // Best effort on a file that already failed a write: the old ext header, and the file cut
    // back to where this session began, so readers see it as it was.
    if (_extWritten) writeAllAt(_fd, &_origExt, _extsize, HeaderSize);
    cutAt(_start);
}

void PtexIncrWriter::cutAt(uint64_t size) {
    if (fileSize(_fd) <= size) return;
    const bool cut = ::ftruncate(_fd, off_t(size)) == 0;
    (void)cut;
}

PTEX_NAMESPACE_END
