// The writers behind PtexWriter::edit: one appending edit blocks to an existing file, one
// rewriting the file whole with the faces it is not given copied from the old one.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/PtexIO.h"
#include "read/PtexReader.h"
#include "write/PtexWriter.h"
#include "write/PtexWriterBase.h"
#include "write/PtexWriterBlocks.h"
#include "write/PtexWriterLock.h"
#include "write/PtexWriterZip.h"

PTEX_NAMESPACE_BEGIN

// Appends one edit block per face written; metadata goes into one block and the extended
// header (modes, edit data size) is rewritten at close. A failed session takes its bytes back.
class PtexIncrWriter : public PtexWriterBase {
public:
    // Takes the locked file (open for reading and writing) and holds it until close; null
    // with `error` set when it is not a Ptex file matching the arguments.
    static PtexIncrWriter* open(PtexFileLock&& file, const char* path, MeshType mt, DataType dt,
                                int nchannels, int alphachan, int nfaces, String& error);

    bool close(String& error) override;

protected:
    ~PtexIncrWriter() override;
    bool storeFace(int faceid, const FaceInfo& info, const void* data, int stride) override;
    bool storeConstantFace(int faceid, const FaceInfo& info, const void* data) override;

private:
    PtexIncrWriter(PtexFileLock&& file, const char* path, MeshType mt, DataType dt, int nchannels,
                   int alphachan, int nfaces);
    // Reads and checks the headers; an error text (without the file suffix) or empty.
    std::string readHeaders();
    // Appends an edit block: its prefix, then `head`, then `body`.
    bool appendEdit(EditType type, const void* head, size_t headsize, const void* body,
                    size_t bodysize);
    bool finish();
    void rollBack();
    // Truncates the file to `size` bytes if it is longer.
    void cutAt(uint64_t size);

    PtexFileLock _file;
    int _fd;
    uint64_t _start = 0;      // where this session's bytes begin
    uint64_t _editStart = 0;  // where its first edit block goes
    uint64_t _end = 0;        // end of what this session appended
    uint32_t _extsize = 0;
    ExtHeader _ext{};
    ExtHeader _origExt{};
    bool _extWritten = false;

    PtexDeflater _zip;
    PtexBlockEncoder _encoder;
    std::vector<uint8_t> _block, _texels, _edit;
};

// The texture a full edit copies from. Its reader reports to this object instead of standard
// error: any message means data that could not be read, which the copy would store as zeros.
class PtexEditSource : public PtexErrorHandler {
public:
    PtexEditSource() = default;
    ~PtexEditSource() override;
    PtexEditSource(const PtexEditSource&) = delete;
    PtexEditSource& operator=(const PtexEditSource&) = delete;

    // Opens the file as PtexTexture::open does; false with its error.
    bool open(const char* path, String& error);
    PtexReader* texture() const { return _texture; }
    // Whether a read failed, and the first message.
    bool failed() const { return _reported || (_texture && _texture->isFailed()); }
    std::string failure() const;

    void reportError(const char* error) override;

private:
    PtexReader* _texture = nullptr;
    bool _reported = false;
    std::string _first;
};

// The main writer preset from an existing texture; faces not written are copied from it at
// close. It holds the file's lock from edit to close, so no other session changes the file
// in between, and replaces what a link at the path points to, keeping the link.
class PtexFullEditWriter : public PtexMainWriter {
public:
    // A writer on the source's file, taking over its lock; null with `error` set when the
    // temp file cannot be made or the source's metadata cannot be read.
    static PtexWriter* open(const char* path, std::unique_ptr<PtexEditSource> source,
                            PtexFileLock&& lock, bool genmipmaps, String& error);

    bool writeFace(int faceid, const FaceInfo& info, const void* data, int stride = 0) override;
    bool writeConstantFace(int faceid, const FaceInfo& info, const void* data) override;
    bool close(String& error) override;

protected:
    ~PtexFullEditWriter() override = default;

private:
    PtexFullEditWriter(const char* path, std::unique_ptr<PtexEditSource> source, bool genmipmaps);
    // Copies the source's modes and metadata; false when it cannot be read.
    bool preset();
    void copyUnwrittenFaces();
    // Records the source's read failure, if any; false then.
    bool sourceIntact();

    std::unique_ptr<PtexEditSource> _source;
    PtexTexture* _texture;
    std::vector<bool> _written;
};

PTEX_NAMESPACE_END
