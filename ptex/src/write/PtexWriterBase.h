// What every writer shares: its arguments, metadata, modes, face checks and constant values.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "write/PtexWriterMeta.h"

PTEX_NAMESPACE_BEGIN

extern const char* const kWriterCompressionError;
extern const char* const kWriterWriteError;
extern const char* const kWriterMemoryError;

class PtexWriterBase : public PtexWriter {
public:
    // The reason open and edit refuse these arguments, or null.
    static const char* argumentError(const char* path, MeshType mt, DataType dt, int nchannels,
                                     int alphachan, int nfaces);

    void release() override;
    void setBorderModes(BorderMode uBorderMode, BorderMode vBorderMode) override;
    void setEdgeFilterMode(EdgeFilterMode edgeFilterMode) override;
    void writeMeta(const char* key, const char* string) override;
    void writeMeta(const char* key, const int8_t* value, int count) override;
    void writeMeta(const char* key, const int16_t* value, int count) override;
    void writeMeta(const char* key, const int32_t* value, int count) override;
    void writeMeta(const char* key, const float* value, int count) override;
    void writeMeta(const char* key, const double* value, int count) override;
    void writeMeta(PtexMetaData* data) override;
    // Check the arguments and hand the face on; data whose texels are all equal is written as
    // a constant face.
    bool writeFace(int faceid, const FaceInfo& info, const void* data, int stride = 0) override;
    bool writeConstantFace(int faceid, const FaceInfo& info, const void* data) override;

protected:
    PtexWriterBase(const char* path, MeshType mt, DataType dt, int nchannels, int alphachan,
                   int nfaces);
    ~PtexWriterBase() override = default;

    // A face of checked arguments whose texels are not all equal; `stride` is not 0.
    virtual bool storeFace(int faceid, const FaceInfo& info, const void* data, int stride) = 0;
    virtual bool storeConstantFace(int faceid, const FaceInfo& info, const void* data) = 0;

    void setError(const std::string& error) { _error = error; }
    // The recorded error as close reports it, with the file name.
    std::string errorWithPath() const { return _error + "\nPtex file: " + _path; }
    bool hasAlpha() const { return _alphachan >= 0 && _alphachan < _nchannels; }

    // Checks a write call's arguments, recording the error.
    bool checkFace(int faceid, const FaceInfo& info, const void* data);
    // Checks that texels of this res fit the format and turns stride 0 into the packed row
    // length, recording the error.
    bool checkFaceData(Res res, int& stride);
    // The face info as stored: flags reduced to the subface flag (quads) or cleared
    // (triangles, which also lose their fourth edge), plus the constant flag.
    FaceInfo storedFaceInfo(const FaceInfo& info, bool isConstant) const;
    // A packed copy of the texels, premultiplied when the texture has alpha.
    void premultipliedCopy(const void* data, int stride, Res res, std::vector<uint8_t>& out) const;
    // The constant value of packed (premultiplied) texels: their average, divided by alpha.
    void constValue(const uint8_t* texels, Res res, uint8_t* pixel) const;

    std::string _path;
    MeshType _mt;
    DataType _dt;
    int _nchannels;
    int _alphachan;
    int _nfaces;
    int _pixelsize;
    BorderMode _ubordermode = m_clamp;
    BorderMode _vbordermode = m_clamp;
    EdgeFilterMode _edgefiltermode = efm_none;
    bool _borderModesSet = false;
    bool _edgeFilterModeSet = false;

    bool _hasNewData = false;
    bool _closed = false;
    std::string _error;
    PtexMetaWriter _meta;

private:
    void addMeta(const char* key, MetaDataType type, const void* value, int64_t size);
    template <class T>
    void copyMeta(PtexMetaData* data, int index, const char* key);
};

PTEX_NAMESPACE_END
