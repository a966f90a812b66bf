/*
 * Reads a texture at its successive halvings, and holds opened textures in a map guarded by a
 * mutex.
 */
#include "texture_reads.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace vez::test {

void readEveryLevel(PtexTexture* tex) {
    std::vector<uint8_t> buf;
    const int psize = Ptex::DataSize(tex->dataType()) * tex->numChannels();
    for (int f = 0; f < tex->numFaces(); f++) {
        const Ptex::Res full = tex->getFaceInfo(f).res;
        // The shorter side ends the loop: a 16x4 face (logs 4,2) is read at 4,2, then 3,1, then
        // 2,0.
        for (int l = 0; l <= full.ulog2 && l <= full.vlog2; l++) {
            const Ptex::Res r(int8_t(full.ulog2 - l), int8_t(full.vlog2 - l));
            buf.resize(size_t(r.size()) * size_t(psize));
            tex->getData(f, buf.data(), 0, r);
        }
    }
}

PtexTexture* keptOpen(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, PtexPtr<PtexTexture>> open;
    std::lock_guard<std::mutex> lock(mutex);
    // A path that failed to open leaves a null entry, so the next call tries it again.
    PtexPtr<PtexTexture>& t = open[path];
    if (!t) {
        Ptex::String error;
        t.reset(PtexTexture::open(path.c_str(), error));
    }
    return t.get();
}

}  // namespace vez::test
