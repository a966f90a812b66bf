#pragma once
// The Ptex file ptex-info reads face data from, through the tools' texture cache. The source
// holds the texture only for a stretch of reads and gives it back to the cache, whose memory
// limit then bounds what stays loaded. A face that fails to read shows as a message from the
// cache's keeper; the file is then purged, so that the faces after it are read afresh.

#include <Ptexture.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/PtexFiles.h"

namespace vez::tools {

class TextureSource {
public:
    // Stops reading after `maxRecoveries` damaged faces. A source is used from one thread, and
    // no other reader shares the messages of `files` meanwhile.
    explicit TextureSource(PtexFiles& files = ptexFiles(true), int maxRecoveries = 32);
    ~TextureSource();
    TextureSource(const TextureSource&) = delete;
    TextureSource& operator=(const TextureSource&) = delete;

    bool open(const std::string& path, std::string& error);
    const std::string& path() const { return path_; }
    const PtexTexture::Info& info() const { return info_; }
    // Face `faceid`'s info; a default one when the file can no longer be opened.
    Ptex::FaceInfo faceInfo(int faceid);

    enum class Read {
        Ok,
        Damaged,  // the face could not be read: zeros, the reader's error value
        Skipped,  // not read: too many damaged faces before it; zeros
    };
    // Face `faceid` at `res` into `texels` (res.u() x res.v() pixels, v-major, packed).
    Read read(int faceid, Ptex::Res res, std::vector<uint8_t>& texels);

    // Gives the texture back to the cache; the next call takes it again.
    void release();
    int recoveries() const { return recoveries_; }  // purges after damaged faces

private:
    PtexTexture* texture();
    Read damaged(std::vector<uint8_t>& texels);

    PtexFiles& files_;
    int maxRecoveries_;
    std::string path_;
    PtexTexture::Info info_{};
    int pixelSize_ = 0;
    PtexTexture* held_ = nullptr;
    bool counting_ = false;    // loadedFrom_ is set: the held texture has been read once
    uint64_t loadedFrom_ = 0;  // the cache's memory count after that read
    int recoveries_ = 0;
    bool gaveUp_ = false;
};

}  // namespace vez::tools
