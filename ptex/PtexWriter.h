// The Ptex file writer behind PtexWriter::open.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PtexIO.h"
#include "PtexWriterBlocks.h"
#include "PtexWriterMeta.h"
#include "PtexWriterTemp.h"
#include "PtexWriterZip.h"

// Gathers the faces and metadata of a Ptex file and puts the file together when close is called.
// Until then face blocks and reductions sit in a temp file, and a StoredBlock remembers where each
// one lies, while face infos and constant values stay in memory. init must succeed before a face
// is written, since it creates that temp file. PtexFullEditWriter builds on this class to fill in
// unwritten faces at close.
PTEX_NAMESPACE_BEGIN

class PtexMainWriter : public PtexWriter {
public:
    PtexMainWriter(const char* path, MeshType mt, DataType dt, int nchannels, int alphachan,
                   int nfaces, bool genmipmaps);

    // Creates the temp file; false with `error` set when it cannot be created.
    bool init(String& error);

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
    // The default for stride is repeated because C++ takes default arguments from the static type
    // of the call; an override does not inherit them.
    bool writeFace(int faceid, const FaceInfo& info, const void* data, int stride = 0) override;
    bool writeConstantFace(int faceid, const FaceInfo& info, const void* data) override;
    bool close(String& error) override;

protected:
    // Protected, so code outside the class hierarchy cannot delete a writer and has to go through
    // release.
    ~PtexMainWriter() override = default;

private:
    // A block kept in the temp file until close.
    struct StoredBlock {
        // -1 means no block is stored; PtexTempFile::append also returns -1 when a write fails, so
        // it is never a real position.
        int64_t offset = -1;
        uint32_t size = 0;
        FaceDataHeader fdh;
    };
    struct Level {
        std::vector<StoredBlock> blocks;  // level 0 by face id, others by reduction id
        std::vector<uint8_t> zippedHeaders;
        LevelInfo info{};
    };

    // Replaces any earlier message, so the last error set is the one kept.
    void setError(const std::string& error) { _error = error; }
    void addMeta(const char* key, MetaDataType type, const void* value, int64_t size);
    template <class T>
    void copyMeta(PtexMetaData* data, int index, const char* key);
    bool writeFaceData(int faceid, const FaceInfo& info, const void* data, int stride);
    bool closeFile(String& error);
    bool checkFace(int faceid, const FaceInfo& info, const void* data);
    void storeFaceInfo(int faceid, const FaceInfo& info, bool isConstant);
    bool storeBlock(const void* data, int stride, Res res, StoredBlock& stored);
    // Faces are packed _pixelsize bytes apart: with 6-byte pixels, face 3 starts at byte 18. The
    // casts come before the multiplication so that large face counts do not overflow int. faceid
    // is not checked here, and resizing _constdata invalidates the pointer.
    uint8_t* constPixel(int faceid) { return &_constdata[size_t(faceid) * size_t(_pixelsize)]; }
    // An index outside the channels means no alpha: with 3 channels, both -1 and 3 give false.
    bool hasAlpha() const { return _alphachan >= 0 && _alphachan < _nchannels; }
    void reduce(const std::vector<uint8_t>& src, Res res, std::vector<uint8_t>& dst) const;
    void setConstValue(int faceid, const std::vector<uint8_t>& data, Res res);

    // close, in order.
    void buildReductionOrder(std::vector<int>& order, std::vector<int>& minlog2) const;
    bool buildLevels();
    bool finishLevel(Level& level);
    bool writeFile(std::string& error);
    bool writeBody(FILE* fp);
    bool writeZipped(FILE* fp, const void* data, size_t size, uint32_t& zipsize);
    bool copyBlock(FILE* fp, const StoredBlock& block);

    std::string _path;
    MeshType _mt;
    DataType _dt;
    int _nchannels;
    int _alphachan;
    int _nfaces;
    bool _genmipmaps;
    int _pixelsize;
    BorderMode _ubordermode = m_clamp;
    BorderMode _vbordermode = m_clamp;
    EdgeFilterMode _edgefiltermode = efm_none;

    bool _hasNewData = false;
    bool _closed = false;
    std::string _error;

    std::vector<FaceInfo> _faceinfo;
    std::vector<uint8_t> _constdata;
    std::vector<StoredBlock> _reductions;  // first reduction by face id, unencoded
    std::vector<Level> _levels;

    PtexTempFile _temp;
    PtexDeflater _zip;
    PtexBlockEncoder _encoder;
    PtexMetaWriter _meta;
    std::vector<uint8_t> _block;
};

PTEX_NAMESPACE_END
