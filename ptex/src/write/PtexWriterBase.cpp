/*
 * Checks what a caller hands to a writer before it reaches storage, and holds the parts that do
 * not depend on how faces are stored. Faces pass through range and size checks to the virtual
 * storeFace or storeConstantFace, and metadata of each type funnels into addMeta. Problems are
 * recorded with setError; once _error is set, further faces are refused. The remaining helpers
 * prepare face infos, premultiplied texels and constant values for the derived class.
 */
#include "write/PtexWriterBase.h"

#include "format/PtexIO.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "PtexUtils.h"

PTEX_NAMESPACE_BEGIN

const char* const kWriterCompressionError = "PtexWriter error: data compression internal error";
const char* const kWriterWriteError = "PtexWriter error: file write failed";
const char* const kWriterMemoryError = "PtexWriter error: out of memory";

namespace {

// Looks at the first byte in memory of a 16-bit 1, which is 1 on a little-endian machine and 0 on
// a big-endian one. This matters because headers and face infos go to the file as raw memory.
bool isBigEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

}  // namespace

// Returns null when the arguments are acceptable, otherwise a static message the caller must not
// free. The data type is checked before DataSize uses it, and the channel count before it bounds
// the alpha channel. Zero faces pass here.
const char* PtexWriterBase::argumentError(const char* path, MeshType mt, DataType dt, int nchannels,
                                          int alphachan, int nfaces) {
    if (isBigEndian()) return "PtexWriter doesn't currently support big-endian cpu's";
    if (mt != mt_triangle && mt != mt_quad) return "PtexWriter error: Invalid mesh type";
    if (dt < dt_uint8 || dt > dt_float) return "PtexWriter error: Invalid data type";
    // The header stores the channel count in 16 bits.
    if (nchannels <= 0 || nchannels > 0xffff) return "PtexWriter error: Invalid number of channels";
    if (alphachan != -1 && (alphachan < 0 || alphachan >= nchannels)) {
        return "PtexWriter error: Invalid alpha channel";
    }
    // The face info and constant data blocks are compressed in one piece of at most 4 GiB.
    const int64_t recordSize = std::max<int64_t>(sizeof(FaceInfo), DataSize(dt) * nchannels);
    // The product is computed in 64 bits so that it cannot wrap. With 8 float channels a pixel
    // takes 32 bytes, so 134217727 faces are accepted and 134217728 are refused.
    if (nfaces < 0 || nfaces * recordSize > int64_t(0xffffffffu)) {
        return "PtexWriter error: Invalid number of faces";
    }
    if (!path) return "PtexWriter error: Invalid path";
    return nullptr;
}

PtexWriterBase::PtexWriterBase(const char* path, MeshType mt, DataType dt, int nchannels,
                               int alphachan, int nfaces)
    : _path(path),
      _mt(mt),
      _dt(dt),
      _nchannels(nchannels),
      _alphachan(alphachan),
      _nfaces(nfaces),
      _pixelsize(DataSize(dt) * nchannels) {}

// Closes the writer if that has not happened yet, then deletes it, so the pointer must not be used
// afterwards. An error from this implicit close can only go to stderr; call close first to receive
// it.
void PtexWriterBase::release() {
    if (!_closed) {
        String error;
        if (!close(error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    delete this;
}

void PtexWriterBase::setBorderModes(BorderMode uBorderMode, BorderMode vBorderMode) {
    // Both modes are tested before either is stored, so a bad pair leaves the old settings in
    // place.
    if (uBorderMode < m_clamp || uBorderMode > m_periodic || vBorderMode < m_clamp ||
        vBorderMode > m_periodic) {
        setError("PtexWriter error: Invalid border mode");
        return;
    }
    _ubordermode = uBorderMode;
    _vbordermode = vBorderMode;
    _borderModesSet = true;
}

void PtexWriterBase::setEdgeFilterMode(EdgeFilterMode edgeFilterMode) {
    if (edgeFilterMode < efm_none || edgeFilterMode > efm_tanvec) {
        setError("PtexWriter error: Invalid edge filter mode");
        return;
    }
    _edgefiltermode = edgeFilterMode;
    _edgeFilterModeSet = true;
}

// The common end of the writeMeta overloads, with size in bytes. Calls after close are ignored,
// and running out of memory becomes a recorded error instead of an exception.
void PtexWriterBase::addMeta(const char* key, MetaDataType type, const void* value, int64_t size) {
    if (_closed) return;
    if (!key || !value) {
        setError("PtexWriter error: meta data key or value is null");
        return;
    }
    try {
        std::string error = _meta.add(key, type, value, size);
        if (!error.empty()) setError(error);
    } catch (const std::bad_alloc&) {
        setError(kWriterMemoryError);
    }
    // Lets metadata alone cause close to write the file, even if no face was written.
    _hasNewData = true;
}

void PtexWriterBase::writeMeta(const char* key, const char* string) {
    // The size includes the terminating zero, so "abc" takes 4 bytes. A null string skips strlen
    // and is reported by addMeta.
    addMeta(key, mdt_string, string, string ? int64_t(std::strlen(string)) + 1 : 0);
}

void PtexWriterBase::writeMeta(const char* key, const int8_t* value, int count) {
    addMeta(key, mdt_int8, value, int64_t(count));
}

void PtexWriterBase::writeMeta(const char* key, const int16_t* value, int count) {
    addMeta(key, mdt_int16, value, int64_t(count) * 2);
}

void PtexWriterBase::writeMeta(const char* key, const int32_t* value, int count) {
    // The count is widened before the multiplication: 536870912 values make 2147483648 bytes, one
    // more than an int can hold.
    addMeta(key, mdt_int32, value, int64_t(count) * 4);
}

void PtexWriterBase::writeMeta(const char* key, const float* value, int count) {
    addMeta(key, mdt_float, value, int64_t(count) * 4);
}

void PtexWriterBase::writeMeta(const char* key, const double* value, int count) {
    addMeta(key, mdt_double, value, int64_t(count) * 8);
}

// T selects both the getValue overload and the matching writeMeta, so the type is preserved. A
// value left null ends up as an error in addMeta.
template <class T>
void PtexWriterBase::copyMeta(PtexMetaData* data, int index, const char* key) {
    const T* value = nullptr;
    int count = 0;
    data->getValue(index, value, count);
    writeMeta(key, value, count);
}

void PtexWriterBase::writeMeta(PtexMetaData* data) {
    if (!data) return;
    int nkeys = data->numKeys();
    for (int i = 0; i < nkeys; i++) {
        const char* key = nullptr;
        MetaDataType type = mdt_string;
        data->getKey(i, key, type);
        if (!key) continue;
        // A type without a case here is skipped, and the loop goes on with the next key.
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

// Validates the face, then sends it to constant or full storage depending on its texels. It
// returns false without looking at the face once the writer is closed or has an error.
bool PtexWriterBase::writeFace(int faceid, const FaceInfo& info, const void* data, int stride) {
    if (_closed || !_error.empty()) return false;
    // checkFaceData takes stride by reference and replaces 0 with the packed row length, so it
    // must run before isConstant and storeFace use the stride.
    if (!checkFace(faceid, info, data) || !checkFaceData(info.res, stride)) return false;
    // When all texels are equal the first pixel stands for the face, so data can be passed on as
    // the constant value.
    if (PtexUtils::isConstant(data, stride, info.res.u(), info.res.v(), _pixelsize)) {
        return writeConstantFace(faceid, info, data);
    }
    try {
        return storeFace(faceid, info, data, stride);
    } catch (const std::bad_alloc&) {
        setError(kWriterMemoryError);
        return false;
    }
}

bool PtexWriterBase::writeConstantFace(int faceid, const FaceInfo& info, const void* data) {
    if (_closed || !_error.empty()) return false;
    if (!checkFace(faceid, info, data)) return false;
    try {
        return storeConstantFace(faceid, info, data);
    } catch (const std::bad_alloc&) {
        setError(kWriterMemoryError);
        return false;
    }
}

// Tests shared by both kinds of face. The two log2 sizes may add up to 30 at most: 15 and 15 give
// 1073741824 texels, while a sum of 31 would overflow an int.
bool PtexWriterBase::checkFace(int faceid, const FaceInfo& info, const void* data) {
    if (faceid < 0 || faceid >= _nfaces) {
        setError("PtexWriter error: faceid out of range");
        return false;
    }
    // Res::size() must fit an int.
    if (info.res.ulog2 < 0 || info.res.vlog2 < 0 || info.res.ulog2 + info.res.vlog2 > 30) {
        setError("PtexWriter error: invalid face res");
        return false;
    }
    if (_mt == mt_triangle && info.res.ulog2 != info.res.vlog2) {
        setError("PtexWriter error: asymmetric face res not supported for triangle textures");
        return false;
    }
    // Readers refuse neighbours outside the faces (a triangle's fourth edge is not stored).
    const int nedges = _mt == mt_quad ? 4 : 3;
    for (int e = 0; e < nedges; e++) {
        // -1 is accepted as the mark for an edge with no neighbour.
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

bool PtexWriterBase::checkFaceData(Res res, int& stride) {
    const int64_t rowlen = int64_t(res.u()) * _pixelsize;
    // Computed in 64 bits. For 1024x1024 texels of 12 bytes, rowlen is 12288 and the face takes
    // 12582912 bytes.
    if (rowlen * res.v() >= MaxFaceBytes) {
        setError("PtexWriter error: face data too large");
        return false;
    }
    if (stride == 0) stride = int(rowlen);
    return true;
}

// Makes the record that goes to the file. The constant flag comes from isConstant and not from the
// caller's flags, so it agrees with how the face was stored.
FaceInfo PtexWriterBase::storedFaceInfo(const FaceInfo& info, bool isConstant) const {
    FaceInfo stored = info;
    if (_mt == mt_quad) {
        // Of the caller's flags only the subface bit survives, and only for quads.
        stored.flags = info.flags & FaceInfo::flag_subface;
    } else {
        stored.flags = 0;
        stored.adjfaces[3] = -1;
        // Each edge takes two bits, so the mask keeps edges 0 to 2 and clears the fourth: 0xe4
        // becomes 0x24.
        stored.adjedges &= 0x3f;
    }
    if (isConstant) stored.flags |= FaceInfo::flag_constant;
    return stored;
}

// Copies row by row, which drops any padding between the caller's rows, then multiplies by alpha
// in place. The caller's data is left untouched.
void PtexWriterBase::premultipliedCopy(const void* data, int stride, Res res,
                                       std::vector<uint8_t>& out) const {
    const int rowlen = res.u() * _pixelsize;
    out.resize(size_t(rowlen) * size_t(res.v()));
    PtexUtils::copy(data, stride, out.data(), rowlen, res.v(), rowlen);
    if (hasAlpha()) PtexUtils::multalpha(out.data(), res.size(), _dt, _nchannels, _alphachan);
}

// Expects packed, premultiplied texels, and returns the average with alpha divided out again.
// Averaging colour 0.8 at alpha 1 with colour 0.2 at alpha 0 gives 0.4 at alpha 0.5, hence 0.8:
// the transparent texel does not tint the result.
void PtexWriterBase::constValue(const uint8_t* texels, Res res, uint8_t* pixel) const {
    PtexUtils::average(texels, res.u() * _pixelsize, res.u(), res.v(), pixel, _dt, _nchannels);
    if (hasAlpha()) PtexUtils::divalpha(pixel, 1, _dt, _nchannels, _alphachan);
}

PTEX_NAMESPACE_END
