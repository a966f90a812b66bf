#pragma once
// The Ptex file ptex-info reads face data from. A texture keeps everything it has loaded until
// it is released, and after one failed read it answers zeros for every face; so the source
// opens the file afresh when the data it has read passes a budget, and after a damaged face.

#include <Ptexture.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vez::tools {

// Opens `path` for reading: the one place ptex-info opens a Ptex file. Null with a one-line
// reason in `error` when the file is not a readable Ptex file.
PtexTexture* openPtexFile(const std::string& path, bool premultiply, std::string& error);

// Lines of a reader error text (several lines, often repeated) as one line: "a; b (3 times)".
std::string oneLine(const std::string& text);

class TextureSource {
public:
    // Reopens the file when the face data read since the last open passes `budgetBytes`;
    // gives up reopening after `maxReopensAfterDamage` damaged faces.
    explicit TextureSource(size_t budgetBytes = size_t(256) << 20, int maxReopensAfterDamage = 32);
    ~TextureSource();
    TextureSource(const TextureSource&) = delete;
    TextureSource& operator=(const TextureSource&) = delete;

    bool open(const std::string& path, std::string& error);
    PtexTexture& texture() { return *_texture; }
    const std::string& path() const { return _path; }

    enum class Read {
        Ok,
        Damaged,  // the face could not be read: zeros, the reader's error value
        Skipped,  // not read: too many damaged faces before it; zeros
    };
    // Face `faceid` at `res` into `texels` (res.u() x res.v() pixels, v-major, packed).
    Read read(int faceid, Ptex::Res res, std::vector<uint8_t>& texels);

    int opens() const { return _opens; }

private:
    bool reopen();
    bool failedAfterRead(int faceid, Ptex::Res res, std::vector<uint8_t>& texels);
    size_t heldEstimate(int faceid, Ptex::Res res);

    size_t _budget;
    int _maxReopens;
    std::string _path;
    PtexTexture* _texture = nullptr;
    int _pixelSize = 0;
    int _constantFace = -1;  // a face with the constant flag, if any: a cheap failure probe
    size_t _held = 0;
    int _opens = 0, _damageReopens = 0;
    bool _gaveUp = false;
    std::vector<uint8_t> _probe;
};

}  // namespace vez::tools
