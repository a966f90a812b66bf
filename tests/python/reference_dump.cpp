// What the C++ interface answers for a Ptex file, for the Python module's tests to compare with
// bit for bit: header, face infos, metadata, every face at every level, some pixels and, with a
// query list, the filter results. Floats are printed as the hex of their bits.
//
// Usage: ptex_python_reference FILE.ptx [--premultiply] [--queries FILE.queries] [--cache]
// With --cache the file is read through a PtexCache whose error handler prints each message the
// reader reports as a line `error hex` where it happens, between the lines of the reads.
// Lines:
//   info meshType dataType numChannels alphaChannel numFaces uBorder vBorder edgeFilterMode
//        hasEdits hasMipMaps
//   face f ulog2 vlog2 flags adjface0..3 adjedge0..3
//   meta i keyhex type count valuehex          (strings: their bytes without the NUL)
//   data f level ulog2 vlog2 hex               (getData at that level: both sides halved
//                                               `level` times, never below one texel)
//   pixel f u v bits...                        (getPixel, every channel)
//   query i filter lerp sharpness noedgeblend face u v uw1 vw1 uw2 vw2 width blur first n :
//        bits...                               (eval; the channels that exist from first on)

#include <Ptexture.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fixture_io.h"

namespace {

void hex(const void* data, size_t size);

// Prints each message in order with the dump.
class PrintingHandler : public PtexErrorHandler {
public:
    void reportError(const char* error) override {
        printf("error ");
        hex(error, strlen(error));
        printf("\n");
    }
};

void hex(const void* data, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) printf("%02x", b[i]);
}

void bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    printf(" %08x", u);
}

void dumpHeader(PtexTexture* t) {
    printf("info %d %d %d %d %d %d %d %d %d %d\n", t->meshType(), t->dataType(), t->numChannels(),
           t->alphaChannel(), t->numFaces(), t->uBorderMode(), t->vBorderMode(),
           t->edgeFilterMode(), int(t->hasEdits()), int(t->hasMipMaps()));
    for (int f = 0; f < t->numFaces(); f++) {
        const Ptex::FaceInfo& fi = t->getFaceInfo(f);
        printf("face %d %d %d %d", f, fi.res.ulog2, fi.res.vlog2, fi.flags);
        for (int e = 0; e < 4; e++) printf(" %d", fi.adjfaces[e]);
        for (int e = 0; e < 4; e++) printf(" %d", int(fi.adjedge(e)));
        printf("\n");
    }
}

template <class T>
void metaArray(PtexMetaData* m, int i, Ptex::MetaDataType type) {
    const T* v = nullptr;
    int n = 0;
    m->getValue(i, v, n);
    printf(" %d %d ", int(type), n);
    hex(v, sizeof(T) * size_t(n));
}

void dumpMeta(PtexTexture* t) {
    PtexMetaData* m = t->getMetaData();
    for (int i = 0; i < m->numKeys(); i++) {
        const char* key = nullptr;
        Ptex::MetaDataType type;
        m->getKey(i, key, type);
        printf("meta %d ", i);
        hex(key, strlen(key));
        switch (type) {
            case Ptex::mdt_string: {
                const char* s = nullptr;
                m->getValue(i, s);
                printf(" %d %zu ", int(type), strlen(s));
                hex(s, strlen(s));
                break;
            }
            case Ptex::mdt_int8:
                metaArray<int8_t>(m, i, type);
                break;
            case Ptex::mdt_int16:
                metaArray<int16_t>(m, i, type);
                break;
            case Ptex::mdt_int32:
                metaArray<int32_t>(m, i, type);
                break;
            case Ptex::mdt_float:
                metaArray<float>(m, i, type);
                break;
            case Ptex::mdt_double:
                metaArray<double>(m, i, type);
                break;
        }
        printf("\n");
    }
    m->release();
}

void dumpData(PtexTexture* t) {
    const size_t psize = size_t(Ptex::DataSize(t->dataType())) * size_t(t->numChannels());
    std::vector<uint8_t> buf;
    std::vector<float> px(size_t(t->numChannels()));
    for (int f = 0; f < t->numFaces(); f++) {
        const Ptex::Res res = t->getFaceInfo(f).res;
        const int top = std::max(res.ulog2, res.vlog2);
        for (int level = 0; level <= top; level++) {
            const Ptex::Res r(int8_t(std::max(0, res.ulog2 - level)),
                              int8_t(std::max(0, res.vlog2 - level)));
            buf.assign(size_t(r.size()) * psize, 0);
            t->getData(f, buf.data(), 0, r);
            printf("data %d %d %d %d ", f, level, r.ulog2, r.vlog2);
            hex(buf.data(), buf.size());
            printf("\n");
        }
        const int u = res.u(), v = res.v();
        const int at[5][2] = {{0, 0}, {u - 1, 0}, {0, v - 1}, {u - 1, v - 1}, {u / 2, v / 2}};
        for (const auto& p : at) {
            t->getPixel(f, p[0], p[1], px.data(), 0, t->numChannels());
            printf("pixel %d %d %d", f, p[0], p[1]);
            for (float x : px) bits(x);
            printf("\n");
        }
    }
}

void dumpQueries(PtexTexture* t, const std::vector<vez::test::fixture::Query>& queries) {
    std::map<std::tuple<int, int, float, int>, PtexFilter*> filters;
    const int nch = t->numChannels();
    for (size_t i = 0; i < queries.size(); i++) {
        const vez::test::fixture::Query& q = queries[i];
        PtexFilter*& f = filters[std::make_tuple(q.filter, q.lerp, q.sharpness, q.noedgeblend)];
        if (!f)
            f = PtexFilter::getFilter(
                t, PtexFilter::Options(PtexFilter::FilterType(q.filter), q.lerp != 0, q.sharpness,
                                       q.noedgeblend != 0));
        std::vector<float> result(size_t(std::max(q.nchannels, 0)) + 1, 0.f);
        f->eval(result.data(), q.firstchan, q.nchannels, q.faceid, q.u, q.v, q.uw1, q.vw1, q.uw2,
                q.vw2, q.width, q.blur);
        printf("query %zu %d %d", i, q.filter, q.lerp);
        bits(q.sharpness);
        printf(" %d %d", q.noedgeblend, q.faceid);
        for (float x : {q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2, q.width, q.blur}) bits(x);
        printf(" %d %d :", q.firstchan, q.nchannels);
        const int written = std::max(0, std::min(q.nchannels, nch - q.firstchan));
        for (int c = 0; c < written; c++) bits(result[size_t(c)]);
        printf("\n");
    }
    for (auto& f : filters) f.second->release();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE.ptx [--premultiply] [--queries FILE.queries]\n", argv[0]);
        return 2;
    }
    bool premultiply = false, cached = false;
    std::string queryFile;
    for (int i = 2; i < argc; i++) {
        if (!strcmp(argv[i], "--premultiply"))
            premultiply = true;
        else if (!strcmp(argv[i], "--cache"))
            cached = true;
        else if (!strcmp(argv[i], "--queries") && i + 1 < argc)
            queryFile = argv[++i];
    }
    Ptex::String error;
    PrintingHandler handler;
    PtexCache* cache = cached ? PtexCache::create(1, 0, premultiply, nullptr, &handler) : nullptr;
    PtexTexture* t =
        cache ? cache->get(argv[1], error) : PtexTexture::open(argv[1], error, premultiply);
    if (!t) {
        fprintf(stderr, "%s\n", error.c_str());
        if (cache) cache->release();
        return 1;
    }
    std::vector<vez::test::fixture::Query> queries;
    if (!queryFile.empty() && !vez::test::fixture::parseQueries(queryFile, queries, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        t->release();
        if (cache) cache->release();
        return 1;
    }
    dumpHeader(t);
    dumpMeta(t);
    dumpData(t);
    dumpQueries(t, queries);
    t->release();
    if (cache) cache->release();
    return 0;
}
