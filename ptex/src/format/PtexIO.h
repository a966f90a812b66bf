#ifndef PtexIO_h
#define PtexIO_h

// On-disk layout of a Ptex file: every structure is packed and little-endian.

#include <stdint.h>

#include <Ptexture.h>

PTEX_NAMESPACE_BEGIN

static const uint32_t Magic = 0x78657450;  // "Ptex"
static const uint32_t FileVersion = 1;
static const uint32_t FileMinorVersion = 4;

static const int HeaderSize = 64;
static const int ExtHeaderSize = 40;
static const int LevelInfoSize = 16;
static const int FaceDataHeaderSize = 4;
static const int FaceInfoSize = 20;
static const int EditFaceDataHeaderSize = 28;  // faceid + faceinfo + fdh
static const int EditMetaDataHeaderSize = 8;   // zipsize + memsize
static const int EditBlockPrefixSize = 5;      // edittype + editsize
static const int MetaDataThreshold = 1024;     // larger values go to large-metadata blocks
static const int TileSize = 65536;             // target tile size in bytes
static const int TiledHeaderPrefixSize = 6;    // tileres + tileheadersize
static const int BarrierSize = 8;              // zero bytes between small and large metadata

// Limits every file is held to, by the reader and the writer alike.
static const int MaxResLog2 = 30;                            // a face's ulog2 and vlog2
static const int64_t MaxFaceBytes = int64_t(1) << 31;        // one face's texels: rows fit an int
static const uint64_t MaxInflatedBytes = uint64_t(1) << 34;  // largest block the reader inflates
static const int MaxTilesPerFace = 1 << 24;

enum Encoding { enc_constant, enc_zipped, enc_diffzipped, enc_tiled };
enum EditType { et_editfacedata, et_editmetadata };

#pragma pack(push, 1)

struct Header {
    uint32_t magic;
    uint32_t version;
    uint32_t meshtype;
    uint32_t datatype;
    int32_t alphachan;
    uint16_t nchannels;
    uint16_t nlevels;
    uint32_t nfaces;
    uint32_t extheadersize;
    uint32_t faceinfosize;
    uint32_t constdatasize;
    uint32_t levelinfosize;
    uint32_t minorversion;
    uint64_t leveldatasize;
    uint32_t metadatazipsize;
    uint32_t metadatamemsize;

    int pixelSize() const { return DataSize(DataType(datatype)) * nchannels; }
    bool hasAlpha() const { return alphachan >= 0 && alphachan < int(nchannels); }
};

struct ExtHeader {
    uint16_t ubordermode;
    uint16_t pad;
    uint16_t vbordermode;
    uint16_t edgefiltermode;
    uint32_t lmdheaderzipsize;
    uint32_t lmdheadermemsize;
    uint64_t lmddatasize;
    uint64_t editdatasize;
    uint64_t editdatapos;
};

struct LevelInfo {
    uint64_t leveldatasize;
    uint32_t levelheadersize;
    uint32_t nfaces;
};

// bits 0-29: block size, bits 30-31: encoding
struct FaceDataHeader {
    uint32_t data;

    FaceDataHeader() : data(0) {}
    explicit FaceDataHeader(uint32_t d) : data(d) {}
    FaceDataHeader(uint32_t blocksize, Encoding enc)
        : data((blocksize & 0x3fffffff) | (uint32_t(enc) << 30)) {}

    uint32_t blocksize() const { return data & 0x3fffffff; }
    Encoding encoding() const { return Encoding((data >> 30) & 3); }
    void set(uint32_t blocksize, Encoding enc) {
        data = (blocksize & 0x3fffffff) | (uint32_t(enc) << 30);
    }
};

struct EditFaceDataHeader {
    uint32_t faceid;
    FaceInfo faceinfo;
    FaceDataHeader fdh;
};

struct EditMetaDataHeader {
    uint32_t metadatazipsize;
    uint32_t metadatamemsize;
};

#pragma pack(pop)

static_assert(sizeof(Header) == HeaderSize, "header layout");
static_assert(sizeof(ExtHeader) == ExtHeaderSize, "ext header layout");
static_assert(sizeof(LevelInfo) == LevelInfoSize, "level info layout");
static_assert(sizeof(FaceDataHeader) == FaceDataHeaderSize, "face data header layout");
static_assert(sizeof(FaceInfo) == FaceInfoSize, "face info layout");
static_assert(sizeof(EditFaceDataHeader) == EditFaceDataHeaderSize, "edit header layout");

PTEX_NAMESPACE_END

#endif
