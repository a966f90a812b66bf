#ifndef PtexReader_h
#define PtexReader_h

// The texture reader: validates a file at open, loads face data on first use and keeps it
// until release. Loaded data is published through atomic pointers, so reading it takes no lock.

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Ptexture.h>

#include "PtexFaceAccess.h"
#include "PtexIO.h"
#include "PtexReaderFaces.h"
#include "PtexReaderInput.h"

PTEX_NAMESPACE_BEGIN

class ReaderMetaData;

class PtexReader : public PtexTexture {
public:
    // Opens a texture from any input (takes ownership of it); null with error set on failure.
    static PtexReader* open(ReaderInput* input, const char* path, String& error, bool premultiply);
    // Opens a texture held in memory (the bytes are copied).
    static PtexReader* openBuffer(const void* data, size_t size, const char* name, String& error,
                                  bool premultiply = false);

    void release() override { delete this; }
    const char* path() override { return _path.c_str(); }
    Info getInfo() override;
    MeshType meshType() override { return MeshType(_header.meshtype); }
    DataType dataType() override { return DataType(_header.datatype); }
    BorderMode uBorderMode() override { return BorderMode(_ext.ubordermode); }
    BorderMode vBorderMode() override { return BorderMode(_ext.vbordermode); }
    EdgeFilterMode edgeFilterMode() override { return EdgeFilterMode(_ext.edgefiltermode); }
    int alphaChannel() override { return _header.alphachan; }
    int numChannels() override { return _header.nchannels; }
    int numFaces() override { return int(_header.nfaces); }
    bool hasEdits() override { return _hasEdits; }
    bool hasMipMaps() override { return _header.nlevels > 1; }

    PtexMetaData* getMetaData() override;
    const FaceInfo& getFaceInfo(int faceid) override;

    void getData(int faceid, void* buffer, int stride) override;
    void getData(int faceid, void* buffer, int stride, Res res) override;
    PtexFaceData* getData(int faceid) override;
    PtexFaceData* getData(int faceid, Res res) override;

    void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels) override;
    void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                  Res res) override;

    // The filters' access: no allocation, nothing to release (see FaceAccess).
    const FaceInfo* faceInfos() const { return _faceinfo.data(); }
    TexelBlock texelBlock(int faceid, Res res);
    static TexelBlock describe(PtexFaceData* d);

private:
    PtexReader(ReaderInput* input, const char* path, bool premultiply);
    ~PtexReader() override;

    struct Level {
        std::vector<FaceDataHeader> fdh;
        std::vector<uint64_t> pos;
    };
    struct FaceEdit {
        uint32_t faceid;
        FaceDataHeader fdh;
        uint64_t pos;
    };
    struct MetaEdit {
        uint64_t pos;
        uint32_t zipsize, memsize;
    };
    // Cached face data of one face at every resolution up to its own.
    struct FaceSlots {
        std::unique_ptr<std::atomic<PtexFaceData*>[]> data;
    };

    // Open steps; each returns false with a message in _openError on failure.
    bool readHeaders();
    bool validateHeader();
    bool readFaceInfo();
    bool readConstData();
    bool readLevelInfo();
    void readEditBlocks();
    bool validateFaceInfo();

    void readError(InflateResult r, std::string* acc);
    void failed(InflateResult r);
    void outOfMemory();

    // D(face, res): never null; the error face for errors.
    PtexFaceData* face(int faceid, Res res);
    PtexFaceData* buildFace(int faceid, Res res);
    const Level* level(int l);
    PtexFaceData* readBlock(uint64_t pos, FaceDataHeader fdh, Res res, bool premult,
                            bool allowTiled);
    PtexFaceData* reduceFace(PtexFaceData* src, int axis, Res outres);
    // Reduction of the region of a tiled face under one output tile at (u0, v0).
    PtexFaceData* reduceTiledRegion(TiledFace* src, int axis, Res outres, int u0, int v0);
    void premult(void* data, int npixels) const;
    void pixelToFloat(PtexFaceData* d, int u, int v, float* result, int firstchan, int n);
    void message(int kind, const char* text);

    bool isError(PtexFaceData* f) const { return f == _errorFace.get(); }
    int pixelSize() const { return _pixelsize; }

    friend class FileTiledFace;
    friend class ReducedTiledFace;

    std::string _path;
    std::unique_ptr<ReaderInput> _in;
    bool _premultiply;
    Header _header;
    ExtHeader _ext;
    int _pixelsize = 0;
    uint64_t _faceinfopos = 0, _constdatapos = 0, _levelinfopos = 0, _leveldatapos = 0,
             _metadatapos = 0, _lmdheaderpos = 0, _lmddatapos = 0, _editpos = 0;
    std::string _openError;

    std::vector<FaceInfo> _faceinfo;
    std::vector<uint32_t> _rfaceids;
    std::vector<uint8_t> _constdata;
    std::vector<LevelInfo> _levelinfo;
    std::vector<uint64_t> _levelpos;
    std::vector<FaceEdit> _faceedits;
    std::vector<MetaEdit> _metaedits;
    bool _hasEdits = false;

    std::vector<ConstantFace> _constfaces;
    std::unique_ptr<ConstantFace> _errorFace;
    std::vector<uint8_t> _zeroPixel;
    std::unique_ptr<std::atomic<Level*>[]> _levels;
    std::unique_ptr<std::atomic<FaceSlots*>[]> _slots;
    std::atomic<ReaderMetaData*> _meta{nullptr};
    std::atomic<bool> _failed{false};
    std::atomic<unsigned> _messagesShown{0};
    std::recursive_mutex _mutex;
};

PTEX_NAMESPACE_END

#endif
