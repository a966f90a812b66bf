/*
 * Turns a command line into options and prints what a Ptex file holds to standard output, with
 * errors on standard error. The run starts by opening the texture through a cache, then either
 * checks face adjacency and stops, or prints a summary followed by whichever listings were asked
 * for. Most figures come from the Ptex library. The internal listing, and the number of mipmap
 * levels to dump, come instead from a second reading of the file that decodes the header bytes
 * directly. A caller fills the options with the parser first and hands them to the run, whose
 * result is zero on success.
 */
#include "tools/PtxInfo.h"

#include <PtexVersion.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace vez::tools::ptxinfo {

namespace {

// Two steps are needed because # does not expand its argument: the outer macro expands PTEX_VENDOR
// first, and the inner one then quotes the result. With one macro the output would read
// "PTEX_VENDOR".
#define VEZ_PTXINFO_STR_(x) #x
#define VEZ_PTXINFO_STR(x) VEZ_PTXINFO_STR_(x)

void printVersion() {
#ifdef PTEX_VENDOR
    std::printf("Ptex v%d.%d-%s\n", PtexLibraryMajorVersion, PtexLibraryMinorVersion,
                VEZ_PTXINFO_STR(PTEX_VENDOR));
#else
    std::printf("Ptex v%d.%d\n", PtexLibraryMajorVersion, PtexLibraryMinorVersion);
#endif
}

// Sets the option of one letter; false for a letter that is none.
bool setLetter(char c, Options& o) {
    switch (c) {
        case 'v':
            o.version = true;
            return true;
        case 'm':
            o.meta = true;
            return true;
        case 'f':
            o.faces = true;
            return true;
        case 't':
            o.tiling = true;
            return true;
        case 'd':
            o.data = true;
            return true;
        case 'D':
            // This letter sets the data flag as well, since the face listing tests only that flag;
            // the second flag just raises the number of levels.
            o.data = o.allLevels = true;
            return true;
        case 'i':
            o.internal = true;
            return true;
        case 'c':
            o.check = true;
            return true;
        default:
            return false;
    }
}

// The library's messages as it prints them without a handler, apart from its warnings about
// files it reads in its own way: the utility's users never saw those.
class StderrHandler final : public PtexErrorHandler {
public:
    void reportError(const char* message) override {
        static const char kWarning[] = "PtexReader warning:";
        // The length leaves out the terminating zero, so this compares a prefix and drops a
        // warning whatever text follows it. A null message is dropped before it can reach strncmp.
        if (!message || std::strncmp(message, kWarning, sizeof(kWarning) - 1) == 0) return;
        std::fputs(message, stderr);
    }
};

// Reads a little-endian number of at most 8 bytes, starting from the last byte, which is the most
// significant. The bytes 34 12 (hex) give 0x12, then 0x1200 | 0x34 = 0x1234. Working by value
// makes the result independent of the host's byte order and of the pointer's alignment.
uint64_t le(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(le(p, 4));
}

uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(le(p, 2));
}

// ---- summary ----

void printSummary(PtexTexture& t, int numKeys) {
    std::printf("meshType: %s\n", Ptex::MeshTypeName(t.meshType()));
    std::printf("dataType: %s\n", Ptex::DataTypeName(t.dataType()));
    std::printf("numChannels: %d\n", t.numChannels());
    if (t.alphaChannel() == -1)
        std::printf("alphaChannel: (none)\n");
    else
        std::printf("alphaChannel: %d\n", t.alphaChannel());
    std::printf("uBorderMode: %s\n", Ptex::BorderModeName(t.uBorderMode()));
    std::printf("vBorderMode: %s\n", Ptex::BorderModeName(t.vBorderMode()));
    std::printf("edgeFilterMode: %s\n", Ptex::EdgeFilterModeName(t.edgeFilterMode()));
    std::printf("numFaces: %d\n", t.numFaces());
    std::printf("hasEdits: %s\n", t.hasEdits() ? "yes" : "no");
    std::printf("hasMipMaps: %s\n", t.hasMipMaps() ? "yes" : "no");
    std::printf("numMetaKeys: %d\n", numKeys);
}

// ---- metadata ----

// Up to ten values on the entry's line; more on lines of ten of their own.
void printValues(int count, const std::function<void(int)>& value) {
    // The caller has left the line open, so both branches must end it. A count of zero prints just
    // the line break. Ten values stay on the line, while eleven give an empty rest of line, then a
    // row of ten and a row of one.
    if (count <= 10) {
        for (int i = 0; i < count; ++i) {
            std::fputs("  ", stdout);
            value(i);
        }
        std::fputs("\n", stdout);
        return;
    }
    std::fputs("\n", stdout);
    for (int line = 0; line < count; line += 10) {
        std::fputs("  ", stdout);
        for (int i = line; i < count && i < line + 10; ++i) {
            std::fputs("  ", stdout);
            value(i);
        }
        std::fputs("\n", stdout);
    }
}

// T selects the getValue overload and has to be written out at each call, because it cannot be
// deduced from a lambda that still has to be converted to std::function.
template <class T>
void printArray(PtexMetaData& m, int index, const std::function<void(T)>& print) {
    const T* v = nullptr;
    int count = 0;
    m.getValue(index, v, count);
    // Without an array the count is forced to zero, so the lambda below never indexes a null
    // pointer.
    if (!v) count = 0;
    printValues(count, [&](int i) { print(v[i]); });
}

void printMetaEntry(PtexMetaData& m, int index) {
    // These starting values keep the printing below well defined should getKey leave them
    // untouched.
    const char* key = "";
    Ptex::MetaDataType type = Ptex::mdt_string;
    m.getKey(index, key, type);
    std::printf("  %s type=%s", key ? key : "", Ptex::MetaDataTypeName(type));
    switch (type) {
        case Ptex::mdt_string: {
            const char* s = nullptr;
            m.getValue(index, s);
            std::printf("  \"%s\"\n", s ? s : "");
            break;
        }
        case Ptex::mdt_int8:  // the byte itself, not its number
            printArray<int8_t>(m, index, [](int8_t v) { std::putchar(static_cast<uint8_t>(v)); });
            break;
        case Ptex::mdt_int16:
            printArray<int16_t>(m, index, [](int16_t v) { std::printf("%d", v); });
            break;
        case Ptex::mdt_int32:
            printArray<int32_t>(m, index, [](int32_t v) { std::printf("%d", v); });
            break;
        case Ptex::mdt_float:
            printArray<float>(m, index, [](float v) { std::printf("%g", double(v)); });
            break;
        case Ptex::mdt_double:
            printArray<double>(m, index, [](double v) { std::printf("%g", v); });
            break;
        default:
            // The key and type were printed without a line break, so a type with no value format
            // still has to end its line.
            std::fputs("\n", stdout);
            break;
    }
}

void printMeta(PtexMetaData& m) {
    if (m.numKeys() < 1) return;
    std::printf("meta:\n");
    for (int i = 0; i < m.numKeys(); ++i) printMetaEntry(m, i);
}

// ---- faces ----

int64_t side(int log2) {
    // Turns a log2 resolution into a texel count: 3 gives 8 and 0 gives 1. Shifting by a negative
    // or too large amount is undefined in C++, so those exponents give 0 instead, which also makes
    // any product using them 0.
    return log2 >= 0 && log2 < 62 ? int64_t(1) << log2 : 0;
}

void printFaceLine(int id, const Ptex::FaceInfo& fi) {
    std::printf(
        "face %d:  res: %d %d (%lld x %lld)  adjface: %d %d %d %d  adjedge: %d %d %d %d  flags:",
        id, fi.res.ulog2, fi.res.vlog2, static_cast<long long>(side(fi.res.ulog2)),
        static_cast<long long>(side(fi.res.vlog2)), fi.adjfaces[0], fi.adjfaces[1], fi.adjfaces[2],
        fi.adjfaces[3], fi.adjedge(0), fi.adjedge(1), fi.adjedge(2), fi.adjedge(3));
    // Each flag word brings its own leading space, so any combination can follow "flags:" without
    // separators.
    if (fi.flags == 0) std::fputs(" (none)", stdout);
    if (fi.flags & Ptex::FaceInfo::flag_subface) std::fputs(" subface", stdout);
    if (fi.flags & Ptex::FaceInfo::flag_constant) std::fputs(" constant", stdout);
    if (fi.flags & Ptex::FaceInfo::flag_nbconstant) std::fputs(" nbconstant", stdout);
    if (fi.flags & Ptex::FaceInfo::flag_hasedits) std::fputs(" hasedits", stdout);
    std::fputs("\n", stdout);
}

void printTiling(PtexTexture& t, int id, const Ptex::FaceInfo& fi) {
    PtexFaceData* d = t.getData(id, fi.res);
    if (d && d->isTiled()) {
        const Ptex::Res tile = d->tileRes();
        // Subtracting logs divides the sides. A face of 8 by 7 with tiles of 6 by 6 has side(2) *
        // side(1) = 4 * 2 = 8 tiles.
        const int64_t n = side(fi.res.ulog2 - tile.ulog2) * side(fi.res.vlog2 - tile.vlog2);
        std::printf("  tiling: ntiles = %lld, res = %d %d (%lld x %lld)\n",
                    static_cast<long long>(n), tile.ulog2, tile.vlog2,
                    static_cast<long long>(side(tile.ulog2)),
                    static_cast<long long>(side(tile.vlog2)));
    } else if (!d || d->isConstant()) {
        // A face for which the library returns no data object is listed as constant too.
        std::printf("  tiling:   (constant)\n");
    } else {
        std::printf("  tiling:   (untiled)\n");
    }
    // The data object from getData is reference counted and has to be given back once per call;
    // the tile resolution was copied out above.
    if (d) d->release();
}

void printTexel(PtexTexture& t, int id, int u, int v, Ptex::Res r, std::vector<float>& px) {
    // The buffer's size serves as the channel count, so the library writes exactly as many floats
    // as the buffer holds. The caller sizes it once and reuses it for every texel.
    t.getPixel(id, u, v, px.data(), 0, static_cast<int>(px.size()), r);
    for (float value : px) std::printf(" %.3f", double(value));
    std::fputs("\n", stdout);
}

// Both sides halved together, `levels` resolutions at most, none of a side of one texel.
void printData(PtexTexture& t, int id, const Ptex::FaceInfo& fi, int levels) {
    // A negative count would become a huge size in the cast, hence the clamp to zero.
    std::vector<float> px(static_cast<size_t>(t.numChannels() > 0 ? t.numChannels() : 0));
    Ptex::Res r = fi.res;
    // Stops at whichever comes first, the level limit or a side of one texel. With log2 sides 3
    // and 1 and four levels allowed, it prints 8 x 2, moves on to 2 and 0, and ends there.
    for (int left = levels; left > 0 && r.ulog2 >= 1 && r.vlog2 >= 1; --left) {
        const long long us = side(r.ulog2), vs = side(r.vlog2);
        // All texels of a constant face are equal, so texel (0, 0) stands for the whole level.
        if (fi.isConstant()) {
            std::printf("  data (%lld x %lld), const: ", us, vs);
            printTexel(t, id, 0, 0, r, px);
        } else {
            std::printf("  data (%lld x %lld):\n", us, vs);
            for (int v = 0; v < vs; ++v)
                for (int u = 0; u < us; ++u) {
                    std::printf("    (%d, %d): ", u, v);
                    printTexel(t, id, u, v, r, px);
                }
        }
        // The subtraction promotes to int, so the casts bring the results back to the narrow type
        // Res stores. Both sides are at least 1 here, so neither goes below zero.
        r = Ptex::Res(int8_t(r.ulog2 - 1), int8_t(r.vlog2 - 1));
    }
}

// Any one of the face, tiling or data options leads here, so the face line and the closing total
// appear for all three. The total counts each face at its full resolution only, however many
// levels are dumped.
void printFaces(PtexTexture& t, const Options& o, int levels) {
    int64_t texels = 0;
    for (int id = 0; id < t.numFaces(); ++id) {
        const Ptex::FaceInfo& fi = t.getFaceInfo(id);
        printFaceLine(id, fi);
        if (o.tiling) printTiling(t, id, fi);
        if (o.data) printData(t, id, fi, levels);
        texels += side(fi.res.ulog2) * side(fi.res.vlog2);
    }
    std::printf("texels: %lld\n", static_cast<long long>(texels));
}

// ---- internal ----

void printInternal(const RawHeader& h) {
    std::printf("Header:\n");
    std::printf("  magic: 'Ptex'\n");
    std::printf("  version: %u.%u\n", h.version, h.minorversion);
    std::printf("  meshtype: %u\n", h.meshtype);
    std::printf("  datatype: %u\n", h.datatype);
    std::printf("  alphachan: %d\n", h.alphachan);
    std::printf("  nchannels: %u\n", unsigned(h.nchannels));
    std::printf("  nlevels: %u\n", unsigned(h.nlevels));
    std::printf("  nfaces: %u\n", h.nfaces);
    std::printf("  extheadersize: %u\n", h.extheadersize);
    std::printf("  faceinfosize: %u\n", h.faceinfosize);
    std::printf("  constdatasize: %u\n", h.constdatasize);
    std::printf("  levelinfosize: %u\n", h.levelinfosize);
    std::printf("  leveldatasize: %llu\n", static_cast<unsigned long long>(h.leveldatasize));
    std::printf("  metadatazipsize: %u\n", h.metadatazipsize);
    std::printf("  metadatamemsize: %u\n", h.metadatamemsize);
    std::printf("  ubordermode: %u\n", unsigned(h.ubordermode));
    std::printf("  vbordermode: %u\n", unsigned(h.vbordermode));
    std::printf("  lmdheaderzipsize: %u\n", h.lmdheaderzipsize);
    std::printf("  lmdheadermemsize: %u\n", h.lmdheadermemsize);
    std::printf("  lmddatasize: %llu\n", static_cast<unsigned long long>(h.lmddatasize));
    std::printf("  editdatasize: %llu\n", static_cast<unsigned long long>(h.editdatasize));
    std::printf("  editdatapos: %llu\n", static_cast<unsigned long long>(h.editdatapos));
    std::printf("Level info:\n");
    // Walks the records that were actually read, which can be fewer than the nlevels printed above
    // when the file ends early.
    for (size_t k = 0; k < h.levels.size(); ++k) {
        std::printf("  Level %zu\n", k);
        std::printf("    leveldatasize: %llu\n",
                    static_cast<unsigned long long>(h.levels[k].leveldatasize));
        std::printf("    levelheadersize: %u\n", h.levels[k].levelheadersize);
        std::printf("    nfaces: %u\n", h.levels[k].nfaces);
    }
}

// ---- check ----

// Every edge that names a face must be named back by it; a sub-face beside a face that is
// none is also accepted when that face names the sub-face across its next edge (the other
// half of a split polygon edge). Returns the number of problems.
int checkAdjacency(PtexTexture& t, const std::string& path) {
    int problems = 0;
    bool any = false;
    for (int f = 0; f < t.numFaces(); ++f) {
        const Ptex::FaceInfo& fi = t.getFaceInfo(f);
        for (int e = 0; e < 4; ++e) {
            const int n = fi.adjfaces[e];
            // A negative face number marks an edge with no neighbour, such as a mesh border, and
            // must be skipped before it is used as an index.
            if (n < 0) continue;
            any = true;
            const Ptex::FaceInfo& nb = t.getFaceInfo(n);
            // The adjacent edge number says which of the neighbour's edges touches this one. If
            // face 0 names face 5 across its edge 3, then slot 3 of face 5 must hold 0.
            const int back = nb.adjfaces[fi.adjedge(e)];
            if (back == f) continue;
            // The larger neighbour has one slot for two sub-faces, so it can name only one of
            // them. The other passes if the face named is its own neighbour across the next edge;
            // the modulo wraps edge 3 round to edge 0.
            if (fi.isSubface() && !nb.isSubface() && back == fi.adjfaces[(e + 1) % 4]) continue;
            std::fprintf(stderr, "face %d edge %d has incorrect adjacency\n", f, e);
            ++problems;
        }
    }
    // A file in which no edge names a face counts as one problem, so the check does not pass
    // merely because there was nothing to compare.
    if (!any) {
        std::fprintf(stderr, "\"%s\" does not appear to haveany adjacency information.\n",
                     path.c_str());
        ++problems;
    }
    if (problems == 0) std::printf("Adjacency information appears consistent.\n");
    return problems;
}

int levelsToPrint(const Options& o, const std::string& path) {
    if (!o.allLevels) return 1;
    RawHeader h;
    // An unreadable header falls back to the top level alone. The count is an upper limit, since
    // the data listing may stop sooner on small faces.
    return readRawHeader(path, h) ? h.nlevels : 1;
}

}  // namespace

// Letters can be grouped, so "-fd" equals "-f -d", and options may stand before or after the file.
// A lone "-", an unknown letter or a second file name fails at once, leaving the options already
// set in place. The version option is the only one accepted without a file.
bool parseArguments(const std::vector<std::string>& args, Options& o) {
    for (const std::string& a : args) {
        if (!a.empty() && a[0] == '-') {
            if (a.size() == 1) return false;
            for (size_t i = 1; i < a.size(); ++i)
                if (!setLetter(a[i], o)) return false;
            continue;
        }
        if (o.hasFile) return false;
        o.hasFile = true;
        o.file = a;
    }
    return o.hasFile || o.version;
}

void printUsage() {
    std::fputs(
        "Usage: ptxinfo [options] file\n"
        "  -v show the Ptex library version\n"
        "  -m dump the metadata\n"
        "  -f dump the face info\n"
        "  -d dump the data\n"
        "  -D dump the data of every mipmap level\n"
        "  -t dump the tiling info\n"
        "  -i dump the internal info\n"
        "  -c check that the adjacency data is valid\n",
        stderr);
}

// Decodes the 64 fixed header bytes field by field at their offsets, then the extended header,
// then the level records. False means the file did not open or was shorter than 64 bytes, and h is
// then untouched. Once those bytes are in, the result is true even if the later parts are cut
// short.
bool readRawHeader(const std::string& path, RawHeader& h) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char b[64] = {}, x[40] = {};
    bool ok = std::fread(b, 1, sizeof(b), f) == sizeof(b);
    if (ok) {
        h.magic = le32(b);
        h.version = le32(b + 4);
        h.meshtype = le32(b + 8);
        h.datatype = le32(b + 12);
        h.alphachan = static_cast<int32_t>(le32(b + 16));
        h.nchannels = le16(b + 20);
        h.nlevels = le16(b + 22);
        h.nfaces = le32(b + 24);
        h.extheadersize = le32(b + 28);
        h.faceinfosize = le32(b + 32);
        h.constdatasize = le32(b + 36);
        h.levelinfosize = le32(b + 40);
        h.minorversion = le32(b + 44);
        h.leveldatasize = le(b + 48, 8);
        h.metadatazipsize = le32(b + 56);
        h.metadatamemsize = le32(b + 60);
        // Fields past the ext header's stored size read as zero.
        const size_t ext = h.extheadersize < sizeof(x) ? h.extheadersize : sizeof(x);
        // A short read may have filled part of the buffer, so all of it is cleared and the fields
        // below become zero together instead of mixing real and absent bytes.
        if (std::fread(x, 1, ext, f) != ext) std::memset(x, 0, sizeof(x));
        h.ubordermode = le16(x);
        h.vbordermode = le16(x + 4);
        h.lmdheaderzipsize = le32(x + 8);
        h.lmdheadermemsize = le32(x + 12);
        h.lmddatasize = le(x + 16, 8);
        h.editdatasize = le(x + 24, 8);
        h.editdatapos = le(x + 32, 8);
        // The level records follow the face info and constant data blocks.
        const uint64_t at = 64ull + h.extheadersize + h.faceinfosize + h.constdatasize;
        // Emptied first so that a header object used twice does not keep the levels of the earlier
        // file.
        h.levels.clear();
        // The position is absolute because the extended header may be longer than the 40 bytes
        // taken from it. With block sizes 40, 100 and 20, the records start at 64 + 40 + 100 + 20
        // = 224. A failed seek leaves the list empty.
        if (std::fseek(f, long(at), SEEK_SET) == 0)
            for (unsigned k = 0; k < h.nlevels; ++k) {
                unsigned char r[16];
                // Each record is 16 bytes: an 8-byte size and two 4-byte numbers. An incomplete
                // one ends the list and is not stored.
                if (std::fread(r, 1, sizeof(r), f) != sizeof(r)) break;
                h.levels.push_back({le(r, 8), le32(r + 8), le32(r + 12)});
            }
    }
    std::fclose(f);
    return ok;
}

int run(const Options& o) {
    if (o.version) printVersion();
    if (!o.hasFile) return 0;
    // Declared before the cache because locals are destroyed in reverse order: the cache holds a
    // pointer to this handler and must go first. The texture and metadata, declared later still,
    // are released before the cache.
    StderrHandler handler;
    PtexPtr<PtexCache> cache(PtexCache::create(0, 0, false, nullptr, &handler));
    Ptex::String error;
    PtexPtr<PtexTexture> t(cache->get(o.file.c_str(), error));
    if (!t) {
        // Standard output may be buffered while standard error is not, so flushing keeps version
        // text ahead of the error when both go to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The check replaces the summary and all the listings, and its problem count becomes the
    // result.
    if (o.check) return checkAdjacency(*t, o.file) & 0xff;

    // The metadata pointer may be null, which the summary shows as zero keys and the metadata
    // listing skips.
    PtexPtr<PtexMetaData> meta(t->getMetaData());
    printSummary(*t, meta ? meta->numKeys() : 0);
    if (o.meta && meta) printMeta(*meta);
    if (o.faces || o.tiling || o.data) printFaces(*t, o, levelsToPrint(o, o.file));
    if (o.internal) {
        RawHeader h;
        readRawHeader(o.file, h);
        printInternal(h);
    }
    return 0;
}

}  // namespace vez::tools::ptxinfo
