#include "tools/TextureSource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace vez::tools {

std::string oneLine(const std::string& text) {
    std::vector<std::pair<std::string, int>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        auto same = std::find_if(lines.begin(), lines.end(),
                                 [&line](const auto& l) { return l.first == line; });
        if (same != lines.end())
            same->second++;
        else
            lines.emplace_back(line, 1);
    }
    std::string out;
    for (const auto& [l, n] : lines) {
        if (!out.empty()) out += "; ";
        out += l;
        if (n > 1) out += " (" + std::to_string(n) + " times)";
    }
    return out;
}

PtexTexture* openPtexFile(const std::string& path, bool premultiply, std::string& error) {
    // A pipe or a device could block the reader or never end.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(st)) {
        error = "is a directory";
        return nullptr;
    }
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
        error = "not a regular file";
        return nullptr;
    }
    Ptex::String text;
    PtexTexture* t = PtexTexture::open(path.c_str(), text, premultiply);
    if (!t) error = text.empty() ? "not a readable Ptex file" : oneLine(text);
    return t;
}

TextureSource::TextureSource(size_t budgetBytes, int maxReopensAfterDamage)
    : _budget(budgetBytes), _maxReopens(maxReopensAfterDamage) {}

TextureSource::~TextureSource() {
    if (_texture) _texture->release();
}

bool TextureSource::open(const std::string& path, std::string& error) {
    if (_texture) _texture->release();
    _texture = openPtexFile(path, true, error);
    if (!_texture) return false;
    _path = path;
    _opens = 1;
    _held = 0;
    _pixelSize = Ptex::DataSize(_texture->dataType()) * _texture->numChannels();
    _constantFace = -1;
    for (int f = 0; f < _texture->numFaces() && _constantFace < 0; ++f)
        if (_texture->getFaceInfo(f).isConstant()) _constantFace = f;
    return true;
}

bool TextureSource::reopen() {
    std::string error;
    PtexTexture* t = openPtexFile(_path, true, error);
    if (!t) return false;  // keep the old one: its reads give zeros, which is what is drawn
    _texture->release();
    _texture = t;
    _held = 0;
    _opens++;
    return true;
}

TextureSource::Read TextureSource::read(int faceid, Ptex::Res res, std::vector<uint8_t>& texels) {
    const size_t rowBytes = size_t(res.u()) * size_t(_pixelSize);
    texels.assign(rowBytes * size_t(res.v()), 0);
    if (_gaveUp) return Read::Skipped;
    _texture->getData(faceid, texels.data(), int(rowBytes), res);
    if (!failedAfterRead(faceid, res, texels)) {
        // What the texture keeps of this read is freed by the next open past the budget.
        _held += heldEstimate(faceid, res);
        if (_held > _budget) reopen();
        return Read::Ok;
    }
    std::fill(texels.begin(), texels.end(), uint8_t(0));
    if (_damageReopens >= _maxReopens || !reopen())
        _gaveUp = true;
    else
        _damageReopens++;
    return Read::Damaged;
}

// After a failed read the texture fills only the first row of a request made with stride 0
// (the error fill honours the stride as passed); a working texture fills every row.
bool TextureSource::failedAfterRead(int faceid, Ptex::Res res, std::vector<uint8_t>& texels) {
    const size_t rowBytes = size_t(res.u()) * size_t(_pixelSize);
    if (res.v() >= 2) {
        // Read again (the data is cached now) over a last row set to differ from what came.
        uint8_t* last = texels.data() + rowBytes * size_t(res.v() - 1);
        _probe.assign(last, last + rowBytes);
        for (size_t i = 0; i < rowBytes; ++i) last[i] = uint8_t(~_probe[i]);
        _texture->getData(faceid, texels.data(), 0, res);
        return std::memcmp(last, _probe.data(), rowBytes) != 0;
    }
    if (_constantFace < 0) return false;  // nothing cheap to ask: assume it worked
    // A constant face fills any res; two fills over different sentinels differ only if the
    // texture left the second row alone.
    const size_t px = size_t(_pixelSize);
    _probe.assign(4 * px, 0x00);
    std::fill(_probe.begin() + 3 * px, _probe.end(), uint8_t(0xff));
    _texture->getData(_constantFace, _probe.data(), 0, Ptex::Res(0, 1));
    _texture->getData(_constantFace, _probe.data() + 2 * px, 0, Ptex::Res(0, 1));
    return std::memcmp(_probe.data() + px, _probe.data() + 3 * px, px) != 0;
}

// What the texture keeps after reading `faceid` at `res`: the block of the nearest stored level
// and the reductions made from it, which together are at most twice that block.
size_t TextureSource::heldEstimate(int faceid, Ptex::Res res) {
    const Ptex::FaceInfo& fi = _texture->getFaceInfo(faceid);
    if (fi.isConstant()) return 0;
    const int fu = fi.res.ulog2, fv = fi.res.vlog2;
    const size_t slots = size_t(fu + 1) * size_t(fv + 1) * sizeof(void*) + 64;
    auto bytes = [this](int ul, int vl) { return (size_t(1) << (ul + vl)) * size_t(_pixelSize); };
    const int du = fu - res.ulog2, dv = fv - res.vlog2;
    if (du == 0 && dv == 0) return slots + bytes(fu, fv);
    // Reductions of a block stored as one pixel are one pixel too, whatever res it claims.
    PtexPtr<PtexFaceData> data(_texture->getData(faceid, res));
    if (data && data->isConstant()) return slots;
    // Stored levels halve both sides while the smaller one stays at 4 texels or more.
    int k = 0;
    if (_texture->hasMipMaps()) k = std::max(0, std::min({du, dv, std::min(fu, fv) - 2}));
    return slots + 2 * bytes(fu - k, fv - k);
}

}  // namespace vez::tools
