#ifndef VEZ_TESTS_PTEX_LEVELS_H
#define VEZ_TESTS_PTEX_LEVELS_H

// A digest of every face at every resolution of a texture, through the public interface only
// (so the same source ran against the earlier reader to write the reference).
#include <Ptexture.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace vez::test::levels {

inline void mix(uint64_t& h, const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
}

// One line per face: every resolution's texels and the structure presented, hashed.
inline std::vector<std::string> faceHashes(PtexTexture* t) {
    std::vector<std::string> out;
    const int psize = Ptex::DataSize(t->dataType()) * t->numChannels();
    const bool tri = t->meshType() == Ptex::mt_triangle;
    for (int f = 0; f < t->numFaces(); f++) {
        const Ptex::FaceInfo& fi = t->getFaceInfo(f);
        uint64_t h = 1469598103934665603ull;
        for (int u = fi.res.ulog2; u >= 0; u--)
            for (int v = fi.res.vlog2; v >= 0; v--) {
                if (tri && u != v && !fi.isConstant()) continue;
                const Ptex::Res r(static_cast<int8_t>(u), static_cast<int8_t>(v));
                std::vector<unsigned char> buf(size_t(r.size()) * size_t(psize));
                t->getData(f, buf.data(), 0, r);
                mix(h, buf.data(), buf.size());
                PtexFaceData* d = t->getData(f, r);
                const int kind = d->isConstant() ? 1 : d->isTiled() ? 2 : 0;
                mix(h, &kind, sizeof(kind));
                if (d->isTiled()) {
                    const Ptex::Res tr = d->tileRes();
                    mix(h, &tr, sizeof(tr));
                    for (int i = 0; i < r.ntiles(tr); i++) {
                        PtexFaceData* tile = d->getTile(i);
                        const int tk = tile->isConstant() ? 1 : 0;
                        mix(h, &tk, sizeof(tk));
                        tile->release();
                    }
                }
                d->release();
            }
        char line[64];
        snprintf(line, sizeof(line), "%d %016llx", f, static_cast<unsigned long long>(h));
        out.push_back(line);
    }
    return out;
}

}  // namespace vez::test::levels

#endif
