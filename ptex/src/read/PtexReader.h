#ifndef PtexReader_h
#define PtexReader_h

// The texture reader: validates a file at open, loads face data on first use and keeps it
// until release (or, in a cache, until eviction). Loaded data lives in an arena and is
// published through atomic words, so reading it takes no lock; different faces load in
// parallel and each block is loaded once.

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include <Ptexture.h>

#include "format/PtexIO.h"
#include "read/PtexFaceInfoTable.h"
#include "read/PtexReaderBlocks.h"
#include "read/PtexReaderInput.h"
#include "read/PtexReaderSlots.h"
#include "read/PtexTexelBlock.h"
#include "util/PtexArena.h"

PTEX_NAMESPACE_BEGIN

class ReaderMetaData;

class PtexReader final : public PtexTexture {
public:
    // tex as our reader, or null for a texture of another kind. The class is final, so the
    // exact type tells, much cheaper than a dynamic_cast walking the class hierarchy.
    static PtexReader* of(PtexTexture* tex) {
        return tex && typeid(*tex) == typeid(PtexReader) ? static_cast<PtexReader*>(tex) : nullptr;
    }
    // Where a cache's texture goes back to on release().
    class Owner {
    public:
        virtual ~Owner() {}
        virtual void unref(PtexReader* reader) = 0;
    };

    struct Settings {
        bool premultiply = false;
        PtexInputHandler* inputHandler = nullptr;
        PtexErrorHandler* errorHandler = nullptr;
        HandleTracker* tracker = nullptr;
        std::atomic<int64_t>* memoryTotal = nullptr;  // the cache's count of loaded bytes
        Owner* owner = nullptr;
        void* ownerEntry = nullptr;  // what the owner keeps for this texture
    };

    // Opens a file as PtexTexture::open does; null with error set on failure.
    static PtexReader* open(const char* path, String& error, bool premultiply);
    // Opens a texture held in memory (the bytes are copied).
    static PtexReader* openBuffer(const void* data, size_t size, const char* name, String& error,
                                  bool premultiply = false);

    // A texture that is not open yet (a cache entry); openFile opens it.
    PtexReader(const std::string& path, const Settings& settings);
    ~PtexReader() override;

    // Opens the file at path (this texture's path() from then on); false with the open's
    // messages in error. With held set, what the open would report goes there instead, for
    // a caller that holds a lock to report after it lets go (reportAll).
    bool openFile(const char* path, String& error, std::vector<std::string>* held = nullptr);
    // Reports each line: the error handler when there is one, else standard error.
    void reportAll(const std::vector<std::string>& lines);
    // Back to not open: everything dropped, the file closed. No other call may run.
    void reset();
    // Drops every loaded block, the metadata and the level headers; the texture stays open.
    // No other call may run.
    void evictLoaded();
    // Memory the open texture keeps until reset, and what loading added.
    size_t baseBytes() const { return _baseBytes; }
    size_t loadedBytes() const;
    bool isOpen() const { return _isOpen; }
    bool isFailed() const { return _failed.load(std::memory_order_acquire); }
    const Settings& settings() const { return _settings; }

    void release() override;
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
    // The face at res as the filters see it. Loaded data at the face's own resolution, a stored
    // level or a recorded reduction is found inline, and the block is built here rather than by
    // a call: a block returned through memory is read back wider than it was written, which
    // stalls.
    __attribute__((always_inline)) TexelBlock texelBlock(int faceid, Res res) {
        if (uint32_t(faceid) < _header.nfaces)
            return texelBlock(faceid, _faceinfo[size_t(faceid)], res);
        return texelBlockSlow(faceid, res);
    }
    // The same for a face whose entry of faceInfos() is fi.
    __attribute__((always_inline)) TexelBlock texelBlock(int faceid, const FaceInfo& fi, Res res) {
        if (uint32_t(faceid) < _header.nfaces && !isFailed()) {
            if (fi.isConstant() || res == Res(0, 0)) {
                TexelBlock b;
                b.data = constPixel(faceid);
                return b;
            }
            if (const std::atomic<Word>* w = loadedWord(faceid, fi, res)) {
                const Word cur = w->load(std::memory_order_acquire);
                if (slot::isLoaded(cur)) {
                    if (slot::kind(cur) == slot::Tiled)
                        return tiledTexelBlock(slot::pointer<TiledBlock>(cur));
                    TexelBlock b;
                    b.data = slot::pointer(cur);
                    if (slot::kind(cur) != slot::Packed) return b;
                    b.kind = TexelBlock::kPacked;
                    b.res = res;
                    return b;
                }
            }
        }
        return texelBlockSlow(faceid, res);
    }
    TexelBlock texelBlockSlow(int faceid, Res res);
    TexelBlock tileBlock(const TexelBlock& tiled, int tile);
    static TexelBlock describe(Word w, Res res);

    // The word of a tile of a tiled block, loading it when needed.
    Word tileWord(const TiledBlock* tb, int tile);
    int pixelSize() const { return _pixelsize; }

private:
    // A block the words cannot place: far from its data's start (or an edit).
    struct FarBlock {
        uint64_t pos;
        FaceDataHeader fdh;
    };
    struct Level {
        uint32_t nfaces;
        uint64_t data;  // where the level's blocks start
        const FarBlock* far;
        std::atomic<Word>* words;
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
    // A face info an edit replaced, as it was before that edit.
    struct ReplacedInfo {
        uint32_t faceid;
        FaceInfo info;
    };
    // Reductions built on read: per face, a table of words by resolution, made when the face's
    // first reduction that is not a constant is built.
    struct Reductions {
        int8_t ulog2;
        std::atomic<Word>*
            words;  // (ulog2 + 1) x (vlog2 + 1), by res.vlog2 * (ulog2 + 1) + res.ulog2
    };

    // Runs the open steps on _in; false with error set (and the texture reset) on failure.
    bool openInput(String& error);
    // Open steps; each returns false with a message in _openError on failure.
    bool readHeaders();
    bool validateHeader();
    bool readFaceInfo();
    bool readConstData();
    bool readLevelInfo();
    void readEditBlocks();
    bool validateFaceInfo();
    size_t countBase() const;
    // Adds "PtexReader error: <what> PtexFile: <path>" to the open's messages; false.
    bool openFailure(const std::string& what);

    // Messages: the error handler when there is one, else standard error; held during an
    // open that asked for it.
    void report(const std::string& line);
    void readError(InflateResult r, std::string* acc);
    // The resolution messages, each reported once per texture.
    enum ResMessage { BelowOnePixel, Enlargement, AnisotropicTriangle };
    void message(ResMessage m);
    // Enters the failed state after a read error (reported once).
    Word failed(InflateResult r);

    // The metadata object, made and published under the metadata lock; read failures go to
    // failures.
    ReaderMetaData* loadMetaData(std::vector<InflateResult>& failures);

    // D(face, res) of the file format: always a loaded word (the error word for errors).
    Word face(int faceid, Res res);
    Word reduced(int faceid, Res res);
    Word buildReduction(Word src, Res srcres, int axis, Res res);
    // The loaded level l (null on failure); loads it on first use.
    const Level* level(int l) {
        const Word w = _levels[l].load(std::memory_order_acquire);
        return slot::isLoaded(w) && !isError(w) ? slot::pointer<const Level>(w) : loadLevel(l);
    }
    const Level* loadLevel(int l);
    const uint32_t* rfaceids() {
        const Word w = _rfaceids.load(std::memory_order_acquire);
        return slot::isLoaded(w) && !isError(w) ? slot::pointer<const uint32_t>(w) : loadRfaceids();
    }
    const uint32_t* loadRfaceids();
    std::atomic<Reductions*>* reductions();
    // Where the word of (faceid, res) lives if its level or table is loaded already; null
    // otherwise (a reduction not recorded yet, or a level not read).
    const std::atomic<Word>* loadedWord(int faceid, const FaceInfo& fi, Res res) const {
        const int du = fi.res.ulog2 - res.ulog2, dv = fi.res.vlog2 - res.vlog2;
        int l = -1;
        size_t index = size_t(faceid);
        if (du == 0 && dv == 0) {
            l = 0;
        } else if (du == dv && du > 0 && !fi.hasEdits() && du < int(_header.nlevels)) {
            const Word ids = _rfaceids.load(std::memory_order_acquire);
            if (!slot::isLoaded(ids) || isError(ids)) return nullptr;
            index = slot::pointer<const uint32_t>(ids)[faceid];
            if (index < _levelinfo[size_t(du)].nfaces) l = du;
        }
        if (l >= 0) {
            const Word lw = _levels[l].load(std::memory_order_acquire);
            if (!slot::isLoaded(lw) || isError(lw)) return nullptr;
            return &slot::pointer<const Level>(lw)->words[index];
        }
        if (du < 0 || dv < 0 || res.ulog2 < 0 || res.vlog2 < 0) return nullptr;
        const Word tw = _reductions.load(std::memory_order_acquire);
        if (!slot::isLoaded(tw) || isError(tw)) return nullptr;
        const Reductions* t =
            slot::pointer<std::atomic<Reductions*>>(tw)[faceid].load(std::memory_order_acquire);
        return t ? &t->words[res.vlog2 * (t->ulog2 + 1) + res.ulog2] : nullptr;
    }
    std::atomic<Word>* reductionWord(int faceid, Res res, bool create);
    Word readBlock(uint64_t pos, FaceDataHeader fdh, Res res, bool premult, bool allowTiled);
    Word readTiled(uint64_t pos, uint32_t blocksize, Res res, bool premult);
    Word reduceTiledRegion(const TiledBlock* src, int axis, Res outres, int u0, int v0);
    // A tile of a reduced tiled block.
    Word buildReducedTile(const TiledBlock* tb, int tile);
    void premult(void* data, int npixels) const;

    Word errorWord() const { return slot::make(_zeroPixel.get(), slot::Constant); }
    bool isError(Word w) const { return slot::pointer(w) == _zeroPixel.get(); }
    const uint8_t* constPixel(int faceid) const {
        return &_constdata[size_t(faceid) * size_t(_pixelsize)];
    }
    // The texels of a word into buffer (stride as getData takes it).
    void copyOut(Word w, Res res, uint8_t* out, int stride);
    PtexFaceData* view(Word w, Res res);
    void pixelToFloat(Word w, Res res, int u, int v, float* result, int firstchan, int n);

    std::string _path;
    Settings _settings;
    ReaderInput* _in = nullptr;     // owned
    FileSource* _source = nullptr;  // _in when it is a file
    bool _isOpen = false;
    Header _header;
    ExtHeader _ext;
    int _pixelsize = 0;
    uint64_t _faceinfopos = 0, _constdatapos = 0, _levelinfopos = 0, _leveldatapos = 0,
             _metadatapos = 0, _lmdheaderpos = 0, _lmddatapos = 0, _editpos = 0;
    std::string _openError;
    std::vector<std::string>* _heldReports = nullptr;  // set only while openFile runs
    size_t _baseBytes = 0;

    FaceInfoTable _faceinfo;
    std::vector<uint8_t> _constdata;
    std::vector<LevelInfo> _levelinfo;
    std::vector<uint64_t> _levelpos;
    std::vector<FaceEdit> _faceedits;
    std::vector<MetaEdit> _metaedits;
    // In edit order. The reduction order comes from the face info block as stored, so the
    // stored levels are found with these put back.
    std::vector<ReplacedInfo> _replacedinfo;
    bool _hasEdits = false;
    std::unique_ptr<uint64_t[]> _zeroPixel;  // the error pixel, 8-aligned

    // Loaded part.
    Arena _arena;
    std::unique_ptr<std::atomic<Word>[]> _levels;  // one per level: a Level in the arena
    std::atomic<Word> _rfaceids{slot::Empty};
    std::atomic<Word> _reductions{slot::Empty};
    std::atomic<ReaderMetaData*> _meta{nullptr};
    std::mutex _metaMutex;
    std::atomic<bool> _failed{false};
    std::atomic<unsigned> _messagesShown{0};
};

PTEX_NAMESPACE_END

#endif
