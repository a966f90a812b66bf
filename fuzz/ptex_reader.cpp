// Reader fuzzer: the input is a texture file. It is opened (plain and premultiplied), every
// face is read at every resolution, the metadata is read, and each filter type is evaluated
// at a few points.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <Ptexture.h>

#include "read/PtexReader.h"

namespace {

// Each input is opened twice, without and with premultiplied alpha, and every texture that opens
// goes through readMeta, readFaces and filter before it is released. The values they read are
// compared with nothing. The target looks for crashes, and for an open that fails without an error
// text, which it turns into an abort.
void readMeta(PtexMetaData* m) {
    for (int i = 0; i < m->numKeys(); i++) {
        const char* key = 0;
        Ptex::MetaDataType type = Ptex::mdt_string;
        m->getKey(i, key, type);
        int index;
        m->findKey(key, index, type);
        const char* s;
        m->getValue(i, s);
        // Walks the string to its terminator, so a missing one shows up as a read past the end.
        if (s) (void)strlen(s);
        const double* d;
        int n;
        m->getValue(key, d, n);
        // Volatile, so that the compiler cannot drop the loops that read the arrays.
        volatile double sink = 0;
        for (int k = 0; k < n; k++) sink = sink + d[k];
        const int8_t* b;
        m->getValue(i, b, n);
        for (int k = 0; k < n; k++) sink = sink + b[k];
    }
}

void readFaces(PtexTexture* t) {
    const int psize = Ptex::DataSize(t->dataType()) * t->numChannels();
    std::vector<uint8_t> buf;
    std::vector<float> px(size_t(t->numChannels()) + 1);
    const int nfaces = t->numFaces() < 64 ? t->numFaces() : 64;
    // Starts at -1 and includes nfaces: a file of 10 faces is asked for ids -1 to 10, both ends
    // out of range.
    for (int f = -1; f <= nfaces; f++) {
        const Ptex::FaceInfo& fi = t->getFaceInfo(f);
        // A constant face is also asked for sizes up to 4 x 4.
        const int ul = fi.isConstant() ? 2 : fi.res.ulog2, vl = fi.isConstant() ? 2 : fi.res.vlog2;
        for (int u = ul; u >= 0; u--)
            for (int v = vl; v >= 0; v--) {
                // Skips sizes above 4 MiB: with 4-byte pixels, u + v = 20 is read and 21 is not.
                if ((size_t(1) << (u + v)) * size_t(psize) > (size_t(1) << 22)) continue;
                const Ptex::Res r = Ptex::Res(static_cast<int8_t>(u), static_cast<int8_t>(v));
                buf.assign((size_t(1) << (u + v)) * size_t(psize), 0);
                t->getData(f, buf.data(), 0, r);
                PtexFaceData* d = t->getData(f, r);
                if (d->isTiled()) {
                    PtexFaceData* tile = d->getTile(0);
                    if (tile) tile->release();
                }
                d->release();
                // The last pixel at this resolution, where an index error would leave the data.
                t->getPixel(f, r.u() - 1, r.v() - 1, px.data(), 0, t->numChannels(), r);
            }
        t->getPixel(f, 0, 0, px.data(), 0, t->numChannels());
    }
}

void filter(PtexTexture* t) {
    std::vector<float> result(size_t(t->numChannels()) + 1);
    for (int type = 0; type <= 7; type++) {
        PtexPtr<PtexFilter> f(PtexFilter::getFilter(
            t, PtexFilter::Options(PtexFilter::FilterType(type), type & 1, 0.5f, type == 3)));
        if (!f) continue;
        const int nfaces = t->numFaces() < 8 ? t->numFaces() : 8;
        for (int face = 0; face < nfaces; face++) {
            f->eval(result.data(), 0, t->numChannels(), face, 0.5f, 0.5f, 0.1f, 0, 0, 0.1f);
            // Near a corner with a wide, skewed footprint, so that the filter reaches over the
            // face's edges.
            f->eval(result.data(), 0, t->numChannels(), face, 0.02f, 0.98f, 0.6f, 0.2f, 0.1f, 0.9f,
                    1.5f, 0.2f);
            // Exactly on a corner, with a footprint of zero size.
            f->eval(result.data(), 0, t->numChannels(), face, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int premult = 0; premult < 2; premult++) {
        Ptex::String error;
        PtexTexture* t = Ptex::PtexReader::openBuffer(data, size, "fuzz.ptx", error, premult != 0);
        if (!t) {
            // A file that does not open says why.
            if (error.empty()) {
                fprintf(stderr, "open failed without an error text\n");
                abort();
            }
            continue;
        }
        readMeta(t->getMetaData());
        readFaces(t);
        filter(t);
        t->release();
    }
    return 0;
}
