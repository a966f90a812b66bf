// The Ptex file writer behind PtexWriter::open.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/PtexIO.h"
#include "write/PtexWriterBase.h"
#include "write/PtexWriterBlocks.h"
#include "write/PtexWriterLock.h"
#include "write/PtexWriterTemp.h"
#include "write/PtexWriterZip.h"

PTEX_NAMESPACE_BEGIN

class PtexMainWriter : public PtexWriterBase {
public:
    PtexMainWriter(const char* path, MeshType mt, DataType dt, int nchannels, int alphachan,
                   int nfaces, bool genmipmaps);

    // Creates the temp file; false with `error` set when it cannot be created.
    bool init(String& error);

    bool close(String& error) override;

protected:
    ~PtexMainWriter() override = default;
    bool storeFace(int faceid, const FaceInfo& info, const void* data, int stride) override;
    bool storeConstantFace(int faceid, const FaceInfo& info, const void* data) override;

    // The file close replaces (the path, or what a link there points to), and its lock while
    // this writer holds it.
    std::string _target;
    PtexFileLock _lock;

private:
    // A block kept in the temp file until close.
    struct StoredBlock {
        int64_t offset = -1;
        uint32_t size = 0;
        FaceDataHeader fdh;
    };
    struct Level {
        std::vector<StoredBlock> blocks;  // level 0 by face id, others by reduction id
        std::vector<uint8_t> zippedHeaders;
        LevelInfo info{};
    };

    bool closeFile(String& error);
    bool storeBlock(const void* data, int stride, Res res, StoredBlock& stored);
    uint8_t* constPixel(int faceid) { return &_constdata[size_t(faceid) * size_t(_pixelsize)]; }
    void reduce(const std::vector<uint8_t>& src, Res res, std::vector<uint8_t>& dst) const;
    void setConstValue(int faceid, const std::vector<uint8_t>& data, Res res) {
        constValue(data.data(), res, constPixel(faceid));
    }

    // close, in order.
    void buildReductionOrder(std::vector<int>& order, std::vector<int>& minlog2) const;
    bool buildLevels();
    bool finishLevel(Level& level);
    bool writeFile(std::string& error);
    bool writeBody(FILE* fp);
    bool writeZipped(FILE* fp, const void* data, size_t size, uint32_t& zipsize);
    bool copyBlock(FILE* fp, const StoredBlock& block);
    bool install(PtexOutputTemp& temp, std::string& error);

    bool _genmipmaps;
    std::vector<FaceInfo> _faceinfo;
    std::vector<uint8_t> _constdata;
    std::vector<StoredBlock> _reductions;  // first reduction by face id, unencoded
    std::vector<Level> _levels;

    PtexTempFile _temp;
    PtexDeflater _zip;
    PtexBlockEncoder _encoder;
    std::vector<uint8_t> _block;
};

PTEX_NAMESPACE_END
