/*
 * Declares the public interface: small value types, and abstract classes whose objects come from
 * static functions. Res and FaceInfo carry a face's size, flags and links through both reader and
 * writer. A texture comes from PtexTexture::open or PtexCache::get and can be queried directly or
 * given to PtexFilter::getFilter; a writer takes metadata and faces until close. The abstract
 * classes hide their destructors, so an object with a release method is given up by calling it,
 * which PtexPtr does automatically.
 */
#ifndef Ptexture_h
#define Ptexture_h

// Per-face texture library: file reader, writer and filters.

#include "PtexExports.h"
#include "PtexInt.h"
#include "PtexVersion.h"

#include <ostream>

#include <string>

// Ptex::String is std::string (the only form this library builds).
#ifndef PTEX_USE_STDSTRING
#define PTEX_USE_STDSTRING
#endif

// Every declaration lives in the versioned namespace Ptex::v2_4, visible as Ptex.
PTEX_NAMESPACE_BEGIN

enum MeshType { mt_triangle, mt_quad };

// These values index the tables in DataSize, OneValue and OneValueInv and form part of the index
// in applyConst, so they must keep running from 0 to 3 in this order.
enum DataType { dt_uint8, dt_uint16, dt_half, dt_float };

enum EdgeFilterMode { efm_none, efm_tanvec };

enum BorderMode { m_clamp, m_black, m_periodic };

// Four values fit the two bits per edge that FaceInfo keeps in adjedges. The same numbers index
// adjfaces.
enum EdgeId { e_bottom, e_right, e_top, e_left };

enum MetaDataType { mdt_string, mdt_int8, mdt_int16, mdt_int32, mdt_float, mdt_double };

PTEXAPI const char* MeshTypeName(MeshType mt);
PTEXAPI const char* DataTypeName(DataType dt);
PTEXAPI const char* BorderModeName(BorderMode m);
PTEXAPI const char* EdgeFilterModeName(EdgeFilterMode m);
PTEXAPI const char* EdgeIdName(EdgeId eid);
PTEXAPI const char* MetaDataTypeName(MetaDataType mdt);

// Bytes per channel, so a pixel takes this times the channel count. dt is used as an index without
// a check.
inline int DataSize(DataType dt) {
    static const int sizes[] = {1, 2, 2, 4};
    return sizes[dt];
}

// The stored number that stands for 1.0: integer types use their full range, half and float hold
// it directly.
inline float OneValue(DataType dt) {
    static const float one[] = {255.f, 65535.f, 1.f, 1.f};
    return one[dt];
}

// Multiplying a stored value by this normalises it: a uint8 of 51 gives about 0.2.
inline float OneValueInv(DataType dt) {
    static const float one[] = {1.f / 255.f, 1.f / 65535.f, 1.f, 1.f};
    return one[dt];
}

PTEXAPI void ConvertToFloat(float* dst, const void* src, Ptex::DataType dt, int numChannels);
PTEXAPI void ConvertFromFloat(void* dst, const float* src, Ptex::DataType dt, int numChannels);

// A resolution held as base-2 logarithms, so both sides are powers of two: ulog2 4 and vlog2 3
// mean 16 by 8.
struct Res {
    int8_t ulog2;
    int8_t vlog2;

    Res() : ulog2(0), vlog2(0) {}
    Res(int8_t ulog2_, int8_t vlog2_) : ulog2(ulog2_), vlog2(vlog2_) {}
    // Unpacks the form val() returns: 0x0304 gives ulog2 4 and vlog2 3. The constructor is not
    // explicit, so a plain integer converts to a Res silently.
    Res(uint16_t value) : ulog2(int8_t(value & 0xff)), vlog2(int8_t((value >> 8) & 0xff)) {}

    // ulog2 must lie between 0 and 30 for the result to fit an int; the cast turns a negative one
    // into a huge, undefined shift.
    int u() const { return 1 << (unsigned)ulog2; }
    int v() const { return 1 << (unsigned)vlog2; }
    // ulog2 | vlog2 << 8 in int arithmetic: a negative ulog2 sets the high byte too.
    uint16_t val() const {
        // Res(-1, 2) thus gives 0xffff, which unpacks as (-1, -1). Values that are not negative
        // survive the round trip.
        return uint16_t(uint32_t(int32_t(ulog2)) | (uint32_t(int32_t(vlog2)) << 8));
    }
    // The product is an int, so the two logarithms may add up to at most 30.
    int size() const { return u() * v(); }
    bool operator==(const Res& r) const { return ulog2 == r.ulog2 && vlog2 == r.vlog2; }
    bool operator!=(const Res& r) const { return !(*this == r); }
    // Both axes must be at least as large, so this is not a total order: of (3, 5) and (4, 4),
    // neither is >= the other.
    bool operator>=(const Res& r) const { return ulog2 >= r.ulog2 && vlog2 >= r.vlog2; }
    Res swappeduv() const { return Res(vlog2, ulog2); }
    void swapuv() { *this = swappeduv(); }
    // Limits each axis on its own, which can change the aspect ratio: (10, 3) clamped to (8, 8)
    // becomes (8, 3).
    void clamp(const Res& r) {
        if (ulog2 > r.ulog2) ulog2 = r.ulog2;
        if (vlog2 > r.vlog2) vlog2 = r.vlog2;
    }
    // Subtracting logarithms divides the sizes: a face of (10, 9) with tiles of (8, 8) has 4 by 2,
    // or 8 tiles. The tile must not exceed the face on either axis, or the shift count is
    // negative.
    int ntilesu(Res tileres) const { return 1 << (ulog2 - tileres.ulog2); }
    int ntilesv(Res tileres) const { return 1 << (vlog2 - tileres.vlog2); }
    int ntiles(Res tileres) const { return ntilesu(tileres) * ntilesv(tileres); }
};

struct FaceInfo {
    Res res;
    uint8_t adjedges;
    uint8_t flags;
    // Neighbour face ids by edge, with -1 where there is none. The matching edge of each neighbour
    // is in adjedges.
    int32_t adjfaces[4];

    // Separate bits, so they combine freely. markNeighborhoodConstant adds flag_nbconstant only to
    // faces that already have flag_constant.
    enum { flag_constant = 1, flag_hasedits = 2, flag_nbconstant = 4, flag_subface = 8 };

    FaceInfo() : res(), adjedges(0), flags(0) {
        adjfaces[0] = adjfaces[1] = adjfaces[2] = adjfaces[3] = -1;
    }

    // The face starts without neighbours or flags; adjacency has to be set separately.
    FaceInfo(Res res_) : res(res_), adjedges(0), flags(0) {
        adjfaces[0] = adjfaces[1] = adjfaces[2] = adjfaces[3] = -1;
    }

    // Reads four entries from each array whatever the mesh type, so a triangle's arrays need a
    // fourth one too. No flag other than the subface one is set.
    FaceInfo(Res res_, int adjfaces_[4], int adjedges_[4], bool isSubface_ = false)
        : res(res_), adjedges(0), flags(isSubface_ ? flag_subface : 0) {
        setadjfaces(adjfaces_[0], adjfaces_[1], adjfaces_[2], adjfaces_[3]);
        setadjedges(adjedges_[0], adjedges_[1], adjedges_[2], adjedges_[3]);
    }

    // Takes two bits per edge, edge 0 lowest: with adjedges 78, set from edges 2, 3, 0, 1, edge 1
    // gives (78 >> 2) & 3 = 3.
    EdgeId adjedge(int eid) const { return EdgeId((adjedges >> (2 * eid)) & 3); }
    int adjface(int eid) const { return adjfaces[eid]; }
    bool isConstant() const { return (flags & flag_constant) != 0; }
    bool isNeighborhoodConstant() const { return (flags & flag_nbconstant) != 0; }
    bool hasEdits() const { return (flags & flag_hasedits) != 0; }
    bool isSubface() const { return (flags & flag_subface) != 0; }

    void setadjfaces(int f0, int f1, int f2, int f3) {
        adjfaces[0] = f0;
        adjfaces[1] = f1;
        adjfaces[2] = f2;
        adjfaces[3] = f3;
    }
    void setadjedges(int e0, int e1, int e2, int e3) {
        // The masks keep a bad value from spilling into another edge's bits, but do not report it:
        // -1 is stored as 3.
        adjedges = uint8_t((e0 & 3) | ((e1 & 3) << 2) | ((e2 & 3) << 4) | ((e3 & 3) << 6));
    }
};

typedef std::string String;

class PTEXAPI PtexMetaData {
protected:
    virtual ~PtexMetaData() {}

public:
    virtual void release() = 0;
    virtual int numKeys() = 0;
    virtual void getKey(int index, const char*& key, Ptex::MetaDataType& type) = 0;
    virtual bool findKey(const char* key, int& index, Ptex::MetaDataType& type) = 0;

    // The type of the pointer passed selects the overload, so the MetaDataType from getKey or
    // findKey tells which one to call. The string forms have no count.
    virtual void getValue(const char* key, const char*& value) = 0;
    virtual void getValue(int index, const char*& value) = 0;
    virtual void getValue(const char* key, const int8_t*& value, int& count) = 0;
    virtual void getValue(int index, const int8_t*& value, int& count) = 0;
    virtual void getValue(const char* key, const int16_t*& value, int& count) = 0;
    virtual void getValue(int index, const int16_t*& value, int& count) = 0;
    virtual void getValue(const char* key, const int32_t*& value, int& count) = 0;
    virtual void getValue(int index, const int32_t*& value, int& count) = 0;
    virtual void getValue(const char* key, const float*& value, int& count) = 0;
    virtual void getValue(int index, const float*& value, int& count) = 0;
    virtual void getValue(const char* key, const double*& value, int& count) = 0;
    virtual void getValue(int index, const double*& value, int& count) = 0;
};

// Raw, as-stored face data: constant, packed or tiled.
class PTEXAPI PtexFaceData {
protected:
    virtual ~PtexFaceData() {}

public:
    virtual void release() = 0;
    virtual bool isConstant() = 0;
    virtual Ptex::Res res() = 0;
    virtual void getPixel(int u, int v, void* result) = 0;
    virtual void* getData() = 0;
    virtual bool isTiled() = 0;
    virtual Ptex::Res tileRes() = 0;
    // A tile has the same interface as a whole face, so the same code can read either.
    virtual PtexFaceData* getTile(int tile) = 0;
};

class PTEXAPI PtexTexture {
protected:
    virtual ~PtexTexture() {}

public:
    static PtexTexture* open(const char* path, Ptex::String& error, bool premultiply = 0);

    virtual void release() = 0;
    virtual const char* path() = 0;

    // Gathers the same eight properties as the single accessors below, for callers that want them
    // in one call.
    struct Info {
        MeshType meshType;
        DataType dataType;
        BorderMode uBorderMode;
        BorderMode vBorderMode;
        EdgeFilterMode edgeFilterMode;
        int alphaChannel;
        int numChannels;
        int numFaces;
    };
    virtual Info getInfo() = 0;

    virtual Ptex::MeshType meshType() = 0;
    virtual Ptex::DataType dataType() = 0;
    virtual Ptex::BorderMode uBorderMode() = 0;
    virtual Ptex::BorderMode vBorderMode() = 0;
    virtual Ptex::EdgeFilterMode edgeFilterMode() = 0;
    virtual int alphaChannel() = 0;
    virtual int numChannels() = 0;
    virtual int numFaces() = 0;
    virtual bool hasEdits() = 0;
    virtual bool hasMipMaps() = 0;

    virtual PtexMetaData* getMetaData() = 0;
    virtual const Ptex::FaceInfo& getFaceInfo(int faceid) = 0;

    virtual void getData(int faceid, void* buffer, int stride) = 0;
    virtual void getData(int faceid, void* buffer, int stride, Ptex::Res res) = 0;
    // The forms above fill a buffer supplied by the caller; these return an object that has its
    // own release method.
    virtual PtexFaceData* getData(int faceid) = 0;
    virtual PtexFaceData* getData(int faceid, Ptex::Res res) = 0;

    virtual void getPixel(int faceid, int u, int v, float* result, int firstchan,
                          int nchannels) = 0;
    virtual void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                          Ptex::Res res) = 0;
};

// Supplies the bytes of the files a cache reads (from memory, an archive, a network store).
class PTEXAPI PtexInputHandler {
protected:
    virtual ~PtexInputHandler() {}

public:
    // Its meaning belongs to the handler: seek, read and close take back the kind of value that
    // open returns.
    typedef void* Handle;

    virtual Handle open(const char* path) = 0;
    virtual void seek(Handle handle, int64_t pos) = 0;
    virtual size_t read(void* buffer, size_t size, Handle handle) = 0;
    virtual bool close(Handle handle) = 0;
    virtual const char* lastError() = 0;
};

// Receives every message the reader reports for a cache's textures.
class PTEXAPI PtexErrorHandler {
protected:
    virtual ~PtexErrorHandler() {}

public:
    virtual void reportError(const char* error) = 0;
};

// Shares textures between threads and users, within bounds on open files and memory.
class PTEXAPI PtexCache {
protected:
    virtual ~PtexCache() {}

public:
    // To install just an error handler, a caller must still spell out premultiply and pass 0 for
    // inputHandler, since defaults apply from the right.
    static PtexCache* create(int maxFiles, size_t maxMem, bool premultiply = false,
                             PtexInputHandler* inputHandler = 0,
                             PtexErrorHandler* errorHandler = 0);

    virtual void release() = 0;
    virtual void setSearchPath(const char* path) = 0;
    virtual const char* getSearchPath() = 0;
    virtual PtexTexture* get(const char* path, Ptex::String& error) = 0;
    virtual void purge(PtexTexture* texture) = 0;
    virtual void purge(const char* path) = 0;
    virtual void purgeAll() = 0;

    struct Stats {
        uint64_t memUsed;
        uint64_t peakMemUsed;
        uint64_t filesOpen;
        uint64_t peakFilesOpen;
        uint64_t filesAccessed;
        uint64_t fileReopens;
        uint64_t blockReads;
    };

    virtual void getStats(Stats& stats) = 0;
};

// Work runs from open or edit, through the set and write calls, to close, which reports failure by
// its result and error text. release then gives up the object.
class PTEXAPI PtexWriter {
protected:
    virtual ~PtexWriter() {}

public:
    static PtexWriter* open(const char* path, Ptex::MeshType mt, Ptex::DataType dt, int nchannels,
                            int alphachan, int nfaces, Ptex::String& error, bool genmipmaps = true);
    static PtexWriter* edit(const char* path, bool incremental, Ptex::MeshType mt,
                            Ptex::DataType dt, int nchannels, int alphachan, int nfaces,
                            Ptex::String& error, bool genmipmaps = true);
    static bool applyEdits(const char* path, Ptex::String& error);

    virtual void release() = 0;
    virtual void setBorderModes(Ptex::BorderMode uBorderMode, Ptex::BorderMode vBorderMode) = 0;
    virtual void setEdgeFilterMode(Ptex::EdgeFilterMode edgeFilterMode) = 0;
    virtual void writeMeta(const char* key, const char* string) = 0;
    virtual void writeMeta(const char* key, const int8_t* value, int count) = 0;
    virtual void writeMeta(const char* key, const int16_t* value, int count) = 0;
    virtual void writeMeta(const char* key, const int32_t* value, int count) = 0;
    virtual void writeMeta(const char* key, const float* value, int count) = 0;
    virtual void writeMeta(const char* key, const double* value, int count) = 0;
    virtual void writeMeta(PtexMetaData* data) = 0;
    virtual bool writeFace(int faceid, const Ptex::FaceInfo& info, const void* data,
                           int stride = 0) = 0;
    virtual bool writeConstantFace(int faceid, const Ptex::FaceInfo& info, const void* data) = 0;
#if NEW_API
    // An undefined NEW_API counts as 0 and leaves these two out. They come before close in the
    // virtual table, so the library and its users must be built with the same setting.
    virtual bool writeFaceReduction(int faceid, const Ptex::Res& res, const void* data,
                                    int stride = 0) = 0;
    virtual bool writeConstantFaceReduction(int faceid, const Ptex::Res& res, const void* data) = 0;
#endif
    virtual bool close(Ptex::String& error) = 0;
};

class PTEXAPI PtexFilter {
protected:
    virtual ~PtexFilter() {}

public:
    enum FilterType {
        f_point,
        f_bilinear,
        f_box,
        f_gaussian,
        f_bicubic,
        f_bspline,
        f_catmullrom,
        f_mitchell
    };

    struct Options {
        // The inline constructor fills this with the size the caller was compiled with, so code on
        // the other side can tell which layout it was given. Set it when building Options by other
        // means.
        int __structSize;
        FilterType filter;
        bool lerp;
        float sharpness;
        bool noedgeblend;

        // With defaults throughout and no explicit, a bare FilterType converts to Options, so
        // getFilter(tx, PtexFilter::f_bicubic) compiles.
        Options(FilterType filter_ = f_box, bool lerp_ = 0, float sharpness_ = 0,
                bool noedgeblend_ = 0)
            : __structSize(sizeof(Options)),
              filter(filter_),
              lerp(lerp_),
              sharpness(sharpness_),
              noedgeblend(noedgeblend_) {}
    };

    static PtexFilter* getFilter(PtexTexture* tx, const Options& opts);

    virtual void release() = 0;
    virtual void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v,
                      float uw1, float vw1, float uw2, float vw2, float width = 1,
                      float blur = 0) = 0;
};

// Owning pointer that releases its object.
template <class T>
class PtexPtr {
    // Null means nothing is held; otherwise this object owes one release() call.
    T* _ptr;

public:
    // Takes over the caller's duty to release, so the caller must not release ptr itself.
    PtexPtr(T* ptr = 0) : _ptr(ptr) {}
    ~PtexPtr() {
        // Calls release() rather than delete, because the interface destructors are protected.
        if (_ptr) _ptr->release();
    }
    // Lends the raw pointer without giving up ownership. Wrapping it in a second PtexPtr would
    // release the object twice.
    operator T*() const { return _ptr; }
    T* operator->() const { return _ptr; }
    T* get() const { return _ptr; }
    // Exchanges ownership without releasing either object.
    void swap(PtexPtr& p) {
        T* tmp = p._ptr;
        p._ptr = _ptr;
        _ptr = tmp;
    }
    void reset(T* ptr = 0) {
        // The old object is released before the new one is stored, so ptr must not be the pointer
        // already held.
        if (_ptr) _ptr->release();
        _ptr = ptr;
    }

private:
    // Declared private and without a body: a copy would hold the same pointer and release it
    // again. Use swap or reset to move ownership.
    PtexPtr(const PtexPtr& p);
    void operator=(PtexPtr& p);
};

namespace PtexUtils {}

PTEX_NAMESPACE_END

using Ptex::PtexCache;
using Ptex::PtexErrorHandler;
using Ptex::PtexFaceData;
using Ptex::PtexFilter;
using Ptex::PtexInputHandler;
using Ptex::PtexMetaData;
using Ptex::PtexPtr;
using Ptex::PtexTexture;
using Ptex::PtexWriter;

namespace PtexUtils = Ptex::PtexUtils;

#endif
