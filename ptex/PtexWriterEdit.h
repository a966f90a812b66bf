// The writers behind PtexWriter::edit: one appending edit blocks to an existing file, one
// rewriting the file whole with the faces it is not given copied from the old one.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PtexIO.h"
#include "PtexWriter.h"
#include "PtexWriterBase.h"
#include "PtexWriterBlocks.h"
#include "PtexWriterZip.h"

PTEX_NAMESPACE_BEGIN

// Appends one edit block per face written; metadata goes into one block and the extended
// header (modes, edit data size) is rewritten at close. A failed session takes its bytes back.
class PtexIncrWriter : public PtexWriterBase {
public:
    // Takes `fd` (open for reading and writing); null with `error` set when the file is not a
    // Ptex file matching the arguments.
    static PtexIncrWriter* open(int fd, const char* path, MeshType mt, DataType dt, int nchannels,
                                int alphachan, int nfaces, String& error);

    bool close(String& error) override;

protected:
    ~PtexIncrWriter() override;
    bool storeFace(int faceid, const FaceInfo& info, const void* data, int stride) override;
    bool storeConstantFace(int faceid, const FaceInfo& info, const void* data) override;

private:
    PtexIncrWriter(int fd, const char* path, MeshType mt, DataType dt, int nchannels, int alphachan,
                   int nfaces);
    // Reads and checks the headers; an error text (without the file suffix) or empty.
    std::string readHeaders();
    // Appends an edit block: its prefix, then `head`, then `body`.
    bool appendEdit(EditType type, const void* head, size_t headsize, const void* body,
                    size_t bodysize);
    bool finish();
    void rollBack();
    // Truncates the file to `size` bytes if it is longer.
    void cutAt(uint64_t size);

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

// The main writer preset from an existing texture; faces not written are copied from it at
// close. Takes ownership of the texture.
class PtexFullEditWriter : public PtexMainWriter {
public:
    PtexFullEditWriter(const char* path, PtexTexture* source, bool genmipmaps);

    // Copies the source's modes and metadata; call after init.
    void preset();

    bool writeFace(int faceid, const FaceInfo& info, const void* data, int stride = 0) override;
    bool writeConstantFace(int faceid, const FaceInfo& info, const void* data) override;
    bool close(String& error) override;

protected:
    ~PtexFullEditWriter() override;

private:
    void copyUnwrittenFaces();

    PtexTexture* _source;
    std::vector<bool> _written;
};

PTEX_NAMESPACE_END
