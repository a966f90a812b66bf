/*
 * Turns Ptex reference fixtures into sections of key and payload lines, builds the same kind of
 * sections from an open texture, and compares two sections token by token. The reference is parsed
 * first, because the data and pixels dumps read the positions to probe from its lines while taking
 * the values from the texture. Dump helpers share no state beyond the Dump they append to, and
 * each opens its own section there. Comparison pairs lines by key, so the spelling of keys and
 * payloads is a format shared with the fixture files, whereas the order of lines within a section
 * does not matter.
 */
#include "fixture_io.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include <tools/Quoting.h>

namespace vez::test::fixture {

// Returns the first line with this key, or null. The pointer goes into the vector, so it may
// dangle once another line is added.
const Line* Section::find(const std::string& key) const {
    for (const Line& l : lines)
        if (l.key == key) return &l;
    return 0;
}

const Section* Dump::find(const std::string& name) const {
    for (const Section& s : sections)
        if (s.name == name) return &s;
    return 0;
}

// The returned reference holds only until the next add, since push_back may move the sections.
// Names are not checked for duplicates, and find answers the first one.
Section& Dump::add(const std::string& name) {
    sections.push_back(Section());
    sections.back().name = name;
    return sections.back();
}

// Reads line by line, with cur pointing at the section that receives the lines. Sections are
// appended to out without clearing it, and those parsed before a malformed line stay there when
// the result is false.
bool parseExpected(const std::string& path, Dump& out, std::string& err) {
    std::ifstream in(path);
    if (!in) {
        err = "cannot read " + path;
        return false;
    }
    std::string line;
    Section* cur = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // For "[info]" the bracket is at 5, so four characters from position 1 give "info".
            // Adding a section may move the earlier ones, which is harmless because cur is
            // replaced at the same moment.
            cur = &out.add(line.substr(1, line.find(']') - 1));
            continue;
        }
        // The first ": " splits the line, so a payload may contain that sequence but a key may
        // not. A line before any section header is malformed.
        size_t colon = line.find(": ");
        if (!cur || colon == std::string::npos) {
            // A key with an empty payload may end in a bare colon, without the space after it.
            if (cur && !line.empty() && line.back() == ':')
                colon = line.size() - 1;
            else {
                err = "malformed line in " + path + ": " + line;
                return false;
            }
        }
        Line l;
        l.key = line.substr(0, colon);
        // For "a:" the colon is at 1 and the line has 2 characters, so position 3 lies past the
        // end and substr would throw; the test yields an empty payload instead.
        l.payload = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        cur->lines.push_back(l);
    }
    return true;
}

// Each line holds exactly 15 fields separated by white space, in the order of the assignments
// below. Queries are appended to out, and those before a malformed line stay there on failure.
bool parseQueries(const std::string& path, std::vector<Query>& out, std::string& err) {
    std::ifstream in(path);
    if (!in) {
        err = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        std::vector<std::string> t;
        std::string tok;
        while (ss >> tok) t.push_back(tok);
        if (t.size() != 15) {
            err = "malformed query in " + path + ": " + line;
            return false;
        }
        Query q;
        auto f = [&](int i) { return strtof(t[size_t(i)].c_str(), 0); };
        auto n = [&](int i) { return int(strtol(t[size_t(i)].c_str(), 0, 10)); };
        q.filter = n(0);
        q.lerp = n(1);
        q.sharpness = f(2);
        q.noedgeblend = n(3);
        q.faceid = n(4);
        q.u = f(5);
        q.v = f(6);
        q.uw1 = f(7);
        q.vw1 = f(8);
        q.uw2 = f(9);
        q.vw2 = f(10);
        q.width = f(11);
        q.blur = f(12);
        q.firstchan = n(13);
        q.nchannels = n(14);
        out.push_back(q);
    }
    return true;
}

// Nine significant digits are enough to read back the same float, so no difference is lost in the
// text.
std::string fmtFloat(float f) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%.9g", double(f));
    return buf;
}

// A double needs 17 significant digits to survive the trip through text.
std::string fmtDouble(double d) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%.17g", d);
    return buf;
}

namespace {

// The tools' quoting; the dump's fields are split at spaces, so spaces are escaped too.
std::string quote(const char* s, size_t n) {
    return vez::tools::quotedText(std::string_view(s, n), vez::tools::Spaces::escaped);
}

// Elements go through operator<<, which would print a uint8_t as a character; byte data is
// therefore passed as a vector of int.
template <typename T>
std::string join(const std::vector<T>& v) {
    std::ostringstream ss;
    for (size_t i = 0; i < v.size(); i++) ss << (i ? " " : "") << v[i];
    return ss.str();
}

// Pointers convert to bool as well, so callers also use this to print whether a pointer is
// non-null.
std::string b(bool x) {
    return x ? "1" : "0";
}

// Dropping the directory keeps the dump independent of where the fixtures are stored.
std::string baseName(const std::string& p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

void add(Section& s, const std::string& key, const std::string& payload) {
    s.lines.push_back(Line{key, payload});
}

void dumpInfo(Dump& d, PtexTexture* tex, const std::string& path, bool premult) {
    Section& s = d.add("info");
    add(s, "file", baseName(path));
    add(s, "premultiply", b(premult));
    // Only the base name is dumped above, so this flag is what checks that the texture reports the
    // full path it was opened with.
    add(s, "path_same", b(std::string(tex->path()) == path));
    add(s, "meshType", std::to_string(tex->meshType()) + " " + Ptex::MeshTypeName(tex->meshType()));
    add(s, "dataType", std::to_string(tex->dataType()) + " " + Ptex::DataTypeName(tex->dataType()));
    add(s, "numChannels", std::to_string(tex->numChannels()));
    add(s, "alphaChannel", std::to_string(tex->alphaChannel()));
    add(s, "numFaces", std::to_string(tex->numFaces()));
    add(s, "uBorderMode",
        std::to_string(tex->uBorderMode()) + " " + Ptex::BorderModeName(tex->uBorderMode()));
    add(s, "vBorderMode",
        std::to_string(tex->vBorderMode()) + " " + Ptex::BorderModeName(tex->vBorderMode()));
    add(s, "edgeFilterMode",
        std::to_string(tex->edgeFilterMode()) + " " +
            Ptex::EdgeFilterModeName(tex->edgeFilterMode()));
    add(s, "hasEdits", b(tex->hasEdits()));
    add(s, "hasMipMaps", b(tex->hasMipMaps()));
    // The same properties are read again through the Info struct, so a disagreement with the
    // single accessors shows in the dump.
    PtexTexture::Info i = tex->getInfo();
    add(s, "getInfo",
        join(std::vector<int>{i.meshType, i.dataType, i.uBorderMode, i.vBorderMode,
                              i.edgeFilterMode, i.alphaChannel, i.numChannels, i.numFaces}));
    Ptex::String err;
    // Opening a file that should not exist records both the returned pointer and whether an error
    // text was set, but not its wording.
    PtexTexture* missing = PtexTexture::open((path + ".does-not-exist").c_str(), err);
    add(s, "open_missing",
        std::string(missing ? "opened" : "null") +
            (err.empty() ? " no_error_text" : " error_text"));
    if (missing) missing->release();
}

// Needs no texture: it records the library's names, enum values, defaults and the arithmetic of
// its small value types. Fixed inputs make the section the same for each fixture.
void dumpApi(Dump& d) {
    using namespace Ptex;
    Section& s = d.add("api");
    for (int dt = 0; dt < 4; dt++)
        add(s, "datatype " + std::to_string(dt),
            std::string(DataTypeName(DataType(dt))) + " " + std::to_string(DataSize(DataType(dt))) +
                " " + fmtFloat(OneValue(DataType(dt))) + " " + fmtFloat(OneValueInv(DataType(dt))));
    for (int i = 0; i < 2; i++) add(s, "meshtype " + std::to_string(i), MeshTypeName(MeshType(i)));
    for (int i = 0; i < 3; i++)
        add(s, "bordermode " + std::to_string(i), BorderModeName(BorderMode(i)));
    for (int i = 0; i < 2; i++)
        add(s, "edgefiltermode " + std::to_string(i), EdgeFilterModeName(EdgeFilterMode(i)));
    for (int i = 0; i < 4; i++) add(s, "edgeid " + std::to_string(i), EdgeIdName(EdgeId(i)));
    for (int i = 0; i < 6; i++)
        add(s, "metadatatype " + std::to_string(i), MetaDataTypeName(MetaDataType(i)));
    add(s, "enum values",
        join(std::vector<int>{mt_triangle, mt_quad,    dt_uint8,  dt_uint16,  dt_half,    dt_float,
                              efm_none,    efm_tanvec, m_clamp,   m_black,    m_periodic, e_bottom,
                              e_right,     e_top,      e_left,    mdt_string, mdt_int8,   mdt_int16,
                              mdt_int32,   mdt_float,  mdt_double}));
    add(s, "filter types",
        join(std::vector<int>{PtexFilter::f_point, PtexFilter::f_bilinear, PtexFilter::f_box,
                              PtexFilter::f_gaussian, PtexFilter::f_bicubic, PtexFilter::f_bspline,
                              PtexFilter::f_catmullrom, PtexFilter::f_mitchell}));
    // The struct size is printed too, so a change in the layout of Options shows even when the
    // field values agree.
    auto opts = [](const PtexFilter::Options& o) {
        return std::to_string(o.__structSize) + " " + std::to_string(o.filter) + " " + b(o.lerp) +
               " " + fmtFloat(o.sharpness) + " " + b(o.noedgeblend);
    };
    add(s, "options default", opts(PtexFilter::Options()));
    add(s, "options set", opts(PtexFilter::Options(PtexFilter::f_bicubic, true, 0.25f, true)));
    Res r0;
    // The log2 sizes 3 and 5 mean 8 by 32 texels, 256 in all. Unequal sizes make a mix-up of u and
    // v visible.
    Res r(3, 5);
    Res rv(uint16_t(0x0206));
    Res sw = r;
    sw.swapuv();
    Res cl = r;
    // Clamping to (2, 7) lowers u from 3 to 2 and leaves v at 5, so the result tells a clamp per
    // axis from a plain assignment.
    cl.clamp(Res(2, 7));
    add(s, "res",
        join(std::vector<int>{r0.ulog2, r0.vlog2, r.u(), r.v(), r.size(), r.val(), rv.ulog2,
                              rv.vlog2, r.swappeduv().ulog2, r.swappeduv().vlog2, sw.ulog2,
                              sw.vlog2, cl.ulog2, cl.vlog2}));
    // Tiles of 2 by 4 texels split the 8 by 32 face into 4 by 8 tiles, 32 in total.
    Res t(1, 2);
    add(s, "res tiles",
        join(std::vector<int>{r.ntilesu(t), r.ntilesv(t), r.ntiles(t), r == Res(3, 5),
                              r != Res(5, 3), r == r.swappeduv()}));
    // Lists the raw fields, with adjedges still packed in one number; full also appends the four
    // edges unpacked by adjedge.
    auto fi = [](const FaceInfo& f, bool full) {
        std::vector<int> v{f.res.ulog2, f.res.vlog2, f.adjedges, f.flags};
        for (int e = 0; e < 4; e++) v.push_back(f.adjfaces[e]);
        if (full)
            for (int e = 0; e < 4; e++) v.push_back(f.adjedge(e));
        return v;
    };
    std::vector<int> def = fi(FaceInfo(), false);
    FaceInfo fd;
    def.insert(def.end(),
               {fd.isConstant(), fd.isNeighborhoodConstant(), fd.hasEdits(), fd.isSubface()});
    add(s, "faceinfo default", join(def));
    FaceInfo fr(Res(4, 2));
    add(s, "faceinfo res",
        join(std::vector<int>{fr.res.ulog2, fr.res.vlog2, fr.adjedges, fr.flags, fr.adjfaces[0]}));
    // The neighbours all differ, as do the edges, so an exchanged pair changes the output. A
    // neighbour of -1 means a boundary edge.
    int af[4] = {7, -1, 12, 3}, ae[4] = {2, 3, 0, 1};
    FaceInfo ff(Res(1, 6), af, ae, true);
    std::vector<int> full = fi(ff, true);
    full.insert(full.end(), {ff.isSubface(), ff.isConstant(), ff.hasEdits()});
    add(s, "faceinfo full", join(full));
    FaceInfo fs;
    fs.setadjfaces(1, 2, 3, 4);
    // Two bits per edge, lowest first: 3 + 2*4 + 1*16 + 0*64 packs to 27.
    fs.setadjedges(3, 2, 1, 0);
    add(s, "faceinfo set",
        join(std::vector<int>{fs.adjface(0), fs.adjface(3), fs.adjedges, fs.adjedge(0),
                              fs.adjedge(3)}));
    add(s, "faceinfo flags",
        join(std::vector<int>{FaceInfo::flag_constant, FaceInfo::flag_hasedits,
                              FaceInfo::flag_nbconstant, FaceInfo::flag_subface}));
}

// Small integer types are promoted to int by to_string and print as numbers. The float and double
// specialisations exist because to_string would print them with six fixed decimals and lose
// digits.
template <typename T>
std::string metaValue(T x) {
    return std::to_string(x);
}
template <>
std::string metaValue<float>(float x) {
    return fmtFloat(x);
}
template <>
std::string metaValue<double>(double x) {
    return fmtDouble(x);
}

// Reads one array entry by name and by index, records both counts and whether the two answers
// agree, then prints the values from the lookup by name.
template <typename T>
void metaArray(Section& s, PtexMetaData* m, int i, const char* key) {
    const T *byName = 0, *byIndex = 0;
    int cn = 0, ci = 0;
    m->getValue(key, byName, cn);
    m->getValue(i, byIndex, ci);
    // Empty arrays count as equal without looking at the pointers, which may be null. Comparing
    // bytes lets a NaN equal itself and tells -0 from 0.
    const bool same =
        cn == ci &&
        (cn == 0 || (byName && byIndex && memcmp(byName, byIndex, size_t(cn) * sizeof(T)) == 0));
    const std::string is = std::to_string(i);
    add(s, "mcount " + is,
        std::to_string(cn) + " " + b(byName) + " " + std::to_string(ci) + " " + b(byIndex) + " " +
            b(same));
    // Sixteen values go on a line, keyed by the first position: 20 values give a line at 0 with 16
    // and a line at 16 with 4. An empty array gives no value line.
    for (int k = 0; k < cn; k += 16) {
        std::string p;
        for (int j = k; j < std::min(cn, k + 16); j++)
            p += (j > k ? " " : "") + metaValue<T>(byName[j]);
        add(s, "mval " + is + " " + std::to_string(k), p);
    }
}

// Asks for an entry as type T and appends two numbers: whether the pointer is non-null afterwards,
// and the count.
template <typename T>
void wrong(std::vector<int>& out, PtexMetaData* m, const char* key) {
    // The pointer starts non-null and the count at -1, so outputs left untouched can be told from
    // a null and 0 answer. The pointer is compared with null and not dereferenced.
    const T* v = reinterpret_cast<const T*>(1);
    int c = -1;
    m->getValue(key, v, c);
    out.push_back(v != 0);
    out.push_back(c);
}

void dumpMeta(Dump& d, PtexTexture* tex) {
    using namespace Ptex;
    Section& s = d.add("meta");
    PtexMetaData* m = tex->getMetaData();
    const int n = m->numKeys();
    add(s, "numKeys", std::to_string(n));
    for (int i = 0; i < n; i++) {
        const std::string is = std::to_string(i);
        const char* key = 0;
        MetaDataType type = mdt_string;
        m->getKey(i, key, type);
        add(s, "key " + is,
            quote(key, strlen(key)) + " " + std::to_string(type) + " " + MetaDataTypeName(type));
        // Starting values that are no valid index or type show whether findKey writes its outputs.
        int index = -2;
        MetaDataType ft = MetaDataType(-1);
        bool found = m->findKey(key, index, ft);
        add(s, "mfind " + is, b(found) + " " + std::to_string(index) + " " + std::to_string(ft));
        std::vector<int> w;
        switch (type) {
            case mdt_string: {
                const char *byName = 0, *byIndex = 0;
                m->getValue(key, byName);
                m->getValue(i, byIndex);
                const size_t len = byName ? strlen(byName) : 0;
                add(s, "mcount " + is,
                    std::to_string(len) + " " + b(byName) + " " + b(byIndex) + " " +
                        b(byName && byIndex && strcmp(byName, byIndex) == 0));
                // Long strings are cut every 100 characters, keyed by offset: 250 characters give
                // pieces at 0, 100 and 200, the last with 50. A null string has length 0 and gives
                // none.
                for (size_t k = 0; k < len; k += 100)
                    add(s, "mval " + is + " " + std::to_string(k),
                        quote(byName + k, std::min<size_t>(100, len - k)));
                break;
            }
            case mdt_int8:
                metaArray<int8_t>(s, m, i, key);
                break;
            case mdt_int16:
                metaArray<int16_t>(s, m, i, key);
                break;
            case mdt_int32:
                metaArray<int32_t>(s, m, i, key);
                break;
            case mdt_float:
                metaArray<float>(s, m, i, key);
                break;
            case mdt_double:
                metaArray<double>(s, m, i, key);
                break;
        }
        // Each key is then read as every type except its own. A string entry gives 5 pairs, 10
        // numbers; a numeric entry gives the string flag and 4 pairs, 9 numbers.
        if (type != mdt_string) {
            const char* v = "x";
            m->getValue(key, v);
            w.push_back(v != 0);
        }
        if (type != mdt_int8) wrong<int8_t>(w, m, key);
        if (type != mdt_int16) wrong<int16_t>(w, m, key);
        if (type != mdt_int32) wrong<int32_t>(w, m, key);
        if (type != mdt_float) wrong<float>(w, m, key);
        if (type != mdt_double) wrong<double>(w, m, key);
        add(s, "mwrong " + is, join(w));
    }
    int index = 5;
    MetaDataType t = mdt_string;
    const char* missing = "no such key, surely";
    // Braced initialisers are evaluated left to right, so index is read after findKey has had the
    // chance to change it from 5. With parentheses or a function call that order would not be
    // guaranteed.
    std::vector<int> r{m->findKey(missing, index, t), index};
    const char* sv = "x";
    m->getValue(missing, sv);
    r.push_back(sv != 0);
    wrong<double>(r, m, missing);
    sv = "x";
    // Valid indices run from 0 to n - 1, so n and -1 probe just outside both ends. Resetting sv
    // before each call keeps one answer from hiding the next.
    m->getValue(n, sv);
    r.push_back(sv != 0);
    sv = "x";
    m->getValue(-1, sv);
    r.push_back(sv != 0);
    const int32_t* iv = reinterpret_cast<const int32_t*>(1);
    int c = -1;
    m->getValue(n, iv, c);
    r.push_back(c);
    add(s, "missing", join(r));
}

void dumpFaces(Dump& d, PtexTexture* tex) {
    Section& s = d.add("faces");
    const int n = tex->numFaces();
    std::vector<int> ids;
    for (int f = 0; f < n; f++) ids.push_back(f);
    // The two ids next to the valid range record what getFaceInfo answers for faces that do not
    // exist.
    ids.push_back(-1);
    ids.push_back(n);
    for (int f : ids) {
        const Ptex::FaceInfo& fi = tex->getFaceInfo(f);
        char flags[16];
        snprintf(flags, sizeof(flags), "0x%02x", fi.flags);
        std::ostringstream p;
        p << int(fi.res.ulog2) << " " << int(fi.res.vlog2) << " " << fi.res.u() << "x" << fi.res.v()
          << " " << flags << " const=" << fi.isConstant()
          << " nbconst=" << fi.isNeighborhoodConstant() << " edits=" << fi.hasEdits()
          << " sub=" << fi.isSubface() << " adj";
        for (int e = 0; e < 4; e++) p << " " << fi.adjfaces[e];
        p << " edges";
        for (int e = 0; e < 4; e++) p << " " << fi.adjedge(e);
        add(s, "face " + std::to_string(f), p.str());
    }
}

// Reads channel c of the pixel starting at px and widens it to double, which holds each stored
// type exactly. The wider types are copied with memcpy because a byte buffer promises no
// alignment; channel 2 of a 16-bit pixel starts at byte 4.
double rawDouble(const uint8_t* px, Ptex::DataType dt, int c) {
    switch (dt) {
        case Ptex::dt_uint8:
            return px[c];
        case Ptex::dt_uint16: {
            uint16_t x;
            memcpy(&x, px + 2 * c, 2);
            return x;
        }
        case Ptex::dt_half: {
            uint16_t x;
            memcpy(&x, px + 2 * c, 2);
            float f;
            Ptex::ConvertToFloat(&f, &x, Ptex::dt_half, 1);
            return f;
        }
        case Ptex::dt_float: {
            float f;
            memcpy(&f, px + 4 * c, 4);
            return f;
        }
    }
    return 0;
}

// Raw stored value of channel c of a pixel, printed like the fixtures.
std::string rawValue(const uint8_t* px, Ptex::DataType dt, int c) {
    // Integer types print as plain integers, which tokenMatch compares without tolerance. The cast
    // back to float loses nothing, since the value came from a float.
    const double v = rawDouble(px, dt, c);
    return dt == Ptex::dt_uint8 || dt == Ptex::dt_uint16 ? std::to_string(int(v))
                                                         : fmtFloat(float(v));
}

// Lists the resolutions to read for a face, without repeats and in a fixed order. A quad of log2
// size (3, 1) gives (3, 1), (2, 0), (1, 0), (0, 0), then (2, 1), (3, 0) and (0, 1); the second (3,
// 0) and (1, 0) are dropped as repeats.
std::vector<Ptex::Res> dataResolutions(const Ptex::FaceInfo& fi, bool quad) {
    std::vector<Ptex::Res> list;
    auto push = [&](int ul, int vl) {
        if (ul < 0 || vl < 0) return;
        Ptex::Res r = Ptex::Res(int8_t(ul), int8_t(vl));
        if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
    };
    int ul = fi.res.ulog2, vl = fi.res.vlog2;
    push(ul, vl);
    // Both axes are halved together, and the shorter one stays at 0 while the longer one goes on
    // down.
    while (ul > 0 || vl > 0) {
        ul = std::max(ul - 1, 0);
        vl = std::max(vl - 1, 0);
        push(ul, vl);
    }
    // Reductions along one axis are requested for quads only. The sizes are read again because the
    // loop has brought both to 0; push discards the negative ones.
    if (quad) {
        ul = fi.res.ulog2;
        vl = fi.res.vlog2;
        push(ul - 1, vl);
        push(ul, vl - 1);
        push(0, vl);
        push(ul, 0);
        if (ul >= 3) push(ul - 2, vl - 1);
    }
    return list;
}

// Each face is read at several resolutions. Small levels are written texel by texel, larger ones
// as row and column means, borders and the samples named in ref.
void dumpData(Dump& d, PtexTexture* tex, const Dump& ref) {
    Section& s = d.add("data");
    const Section* rs = ref.find("data");
    const Ptex::DataType dt = tex->dataType();
    const int nc = tex->numChannels(), psize = Ptex::DataSize(dt) * nc;
    const bool quad = tex->meshType() == Ptex::mt_quad;
    for (int f = 0; f < tex->numFaces(); f++) {
        const Ptex::FaceInfo& fi = tex->getFaceInfo(f);
        for (Ptex::Res r : dataResolutions(fi, quad)) {
            const int U = r.u(), V = r.v();
            std::vector<uint8_t> buf(size_t(U) * size_t(V) * size_t(psize));
            // Even faces use the overload without a resolution and odd faces the one with it, so
            // both are exercised at full size.
            if (r == fi.res && f % 2 == 0)
                tex->getData(f, buf.data(), 0);
            else
                tex->getData(f, buf.data(), 0, r);
            const std::string id =
                std::to_string(f) + " " + std::to_string(r.ulog2) + " " + std::to_string(r.vlog2);
            // The limit counts texels: 64 by 32 is 2048 and still written in full, while 64 by 64
            // is summarised.
            const bool full = U * V <= 2048;
            add(s, "level " + id,
                std::to_string(U) + "x" + std::to_string(V) + (full ? " full" : " summary"));
            // Texels lie row by row with their channels together: with U = 4 and 3 bytes per
            // pixel, texel (1, 2) starts at (2 * 4 + 1) * 3 = 27.
            auto px = [&](int u, int v) {
                return &buf[(size_t(v) * size_t(U) + size_t(u)) * size_t(psize)];
            };
            if (full) {
                for (int v = 0; v < V; v++) {
                    std::string p;
                    for (int u = 0; u < U; u++)
                        for (int c = 0; c < nc; c++)
                            p += (p.empty() ? "" : " ") + rawValue(px(u, v), dt, c);
                    add(s, "row " + id + " " + std::to_string(v), p);
                }
                continue;
            }
            // Averages each channel over n texels, starting at (u0, v0) and stepping by (du, dv);
            // a step of (1, 0) walks a row and (0, 1) a column.
            auto mean = [&](int u0, int v0, int du, int dv, int n) {
                std::string p;
                for (int c = 0; c < nc; c++) {
                    double sum = 0;
                    for (int i = 0; i < n; i++)
                        sum += rawDouble(px(u0 + i * du, v0 + i * dv), dt, c);
                    p += (c ? " " : "") + fmtDouble(sum / n);
                }
                return p;
            };
            // A wrong texel changes one row mean and one column mean, so the two lists together
            // point to its place.
            for (int v = 0; v < V; v++)
                add(s, "rowmean " + id + " " + std::to_string(v), mean(0, v, 1, 0, U));
            for (int u = 0; u < U; u++)
                add(s, "colmean " + id + " " + std::to_string(u), mean(u, 0, 0, 1, V));
            auto border = [&](const char* name, int u0, int v0, int du, int dv, int n) {
                std::string p;
                for (int i = 0; i < n; i++)
                    for (int c = 0; c < nc; c++)
                        p += (p.empty() ? "" : " ") + rawValue(px(u0 + i * du, v0 + i * dv), dt, c);
                add(s, "border " + id + " " + name, p);
            };
            border("bottom", 0, 0, 1, 0, U);
            border("top", 0, V - 1, 1, 0, U);
            border("left", 0, 0, 0, 1, V);
            border("right", U - 1, 0, 0, 1, V);
            // Sample positions come from the reference dump.
            const std::string prefix = "sample " + id + " ";
            if (rs)
                for (const Line& l : rs->lines) {
                    // The prefix ends in a space, so level "1 2 3" does not pick up the lines of
                    // level "1 2 30".
                    if (l.key.compare(0, prefix.size(), prefix) != 0) continue;
                    int k, u, v;
                    // The rest of the key is a sample number and a position. Checking the position
                    // here keeps px inside buf; a skipped sample later shows up as a missing line.
                    if (sscanf(l.key.c_str() + prefix.size(), "%d %d %d", &k, &u, &v) != 3 ||
                        u < 0 || u >= U || v < 0 || v >= V)
                        continue;
                    std::string p;
                    for (int c = 0; c < nc; c++) p += (c ? " " : "") + rawValue(px(u, v), dt, c);
                    add(s, l.key, p);
                }
        }
    }
    for (int f : {-1, tex->numFaces()}) {
        // Res(2, 0) is 4 by 1 texels, hence four pixels. The fill of 0xA5 prints as 165, so the
        // payload shows which bytes getData wrote for a face that does not exist.
        std::vector<uint8_t> buf(size_t(4 * psize), 0xA5);
        tex->getData(f, buf.data(), 0, Ptex::Res(2, 0));
        add(s, "invalid " + std::to_string(f), join(std::vector<int>(buf.begin(), buf.end())));
    }
}

// Checks getData against itself: a packed read with stride 0 is the standard for a read with
// padded rows and one with rows in reverse. Only ok or bad is recorded, not the texels.
void dumpStride(Dump& d, PtexTexture* tex) {
    Section& s = d.add("stride");
    const int psize = Ptex::DataSize(tex->dataType()) * tex->numChannels();
    for (int f = 0; f < tex->numFaces(); f++) {
        const Ptex::FaceInfo& fi = tex->getFaceInfo(f);
        auto check = [&](Ptex::Res r, bool& rows, bool& pad, bool* negative) {
            // The stride is 12 bytes longer than a row, which leaves a gap after each row.
            const int rowlen = r.u() * psize, V = r.v(), stride = rowlen + 12;
            std::vector<uint8_t> packed(size_t(rowlen) * size_t(V));
            tex->getData(f, packed.data(), 0, r);
            std::vector<uint8_t> padded(size_t(stride) * size_t(V), 0x5A);
            tex->getData(f, padded.data(), stride, r);
            rows = pad = true;
            for (int v = 0; v < V; v++) {
                rows = rows && memcmp(&padded[size_t(v) * size_t(stride)],
                                      &packed[size_t(v) * size_t(rowlen)], size_t(rowlen)) == 0;
                // The gap must still hold the fill value, which shows that no row was written
                // beyond its own length.
                for (int i = rowlen; i < stride; i++)
                    pad = pad && padded[size_t(v) * size_t(stride) + size_t(i)] == 0x5A;
            }
            if (negative) {
                std::vector<uint8_t> flipped(size_t(rowlen) * size_t(V));
                // With a negative stride the buffer pointer names the last row and each next row
                // lands one lower, so row v ends up at V - 1 - v. Starting at the front would
                // write before the buffer.
                tex->getData(f, &flipped[size_t(V - 1) * size_t(rowlen)], -rowlen, r);
                *negative = true;
                for (int v = 0; v < V; v++)
                    *negative = *negative &&
                                memcmp(&flipped[size_t(V - 1 - v) * size_t(rowlen)],
                                       &packed[size_t(v) * size_t(rowlen)], size_t(rowlen)) == 0;
            }
        };
        bool rows, pad, negative, rrows, rpad;
        check(fi.res, rows, pad, &negative);
        // One size down on both axes, stopping at 0; a face of a single texel is therefore checked
        // at the same size twice.
        Ptex::Res red(int8_t(std::max(fi.res.ulog2 - 1, 0)), int8_t(std::max(fi.res.vlog2 - 1, 0)));
        check(red, rrows, rpad, 0);
        auto ok = [](bool x) { return x ? "ok" : "bad"; };
        add(s, "stride " + std::to_string(f),
            std::string("rows=") + ok(rows) + " pad=" + ok(pad) + " negative=" + ok(negative) +
                " reduced=" + ok(rrows && rpad));
    }
}

// One getPixel probe described by a reference line's payload: "at u v [res ul vl] chan first n =
// ...".
std::string probe(PtexTexture* tex, int f, const std::string& payload) {
    int u, v, ul = 0, vl = 0, first, n;
    bool withRes = payload.find(" res ") != std::string::npos;
    int got = withRes ? sscanf(payload.c_str(), "at %d %d res %d %d chan %d %d", &u, &v, &ul, &vl,
                               &first, &n)
                      : sscanf(payload.c_str(), "at %d %d chan %d %d", &u, &v, &first, &n);
    // The form with a resolution has six numbers and the plain one four. Bounding n keeps a bad
    // reference line from asking for a negative or huge buffer.
    if (got != (withRes ? 6 : 4) || n < 0 || n > 64) return "unparsed";
    // One float more than requested, all set to -777: the last is printed as the guard and changes
    // if getPixel writes past n values, while channels left unwritten print as -777.
    std::vector<float> buf(size_t(n) + 1, -777.0f);
    if (withRes)
        tex->getPixel(f, u, v, buf.data(), first, n, Ptex::Res(int8_t(ul), int8_t(vl)));
    else
        tex->getPixel(f, u, v, buf.data(), first, n);
    // The request is copied from the reference up to " =", so only the values and the guard can
    // differ in the comparison.
    std::string p = payload.substr(0, payload.find(" ="));
    p += " =";
    for (int i = 0; i < n; i++) p += " " + fmtFloat(buf[size_t(i)]);
    return p + " guard " + fmtFloat(buf[size_t(n)]);
}

void dumpPixels(Dump& d, PtexTexture* tex, const Dump& ref) {
    Section& s = d.add("pixels");
    const Section* rs = ref.find("pixels");
    if (!rs) return;
    // Probe parameters come from the reference; the values are ours.
    for (const Line& l : rs->lines) {
        // Two keys name faces outside the range by word, the second depending on this texture's
        // face count. Keys of another shape are skipped, and compareSection then reports them as
        // missing.
        int f;
        if (l.key == "px invalid -1")
            f = -1;
        else if (l.key == "px invalid n")
            f = tex->numFaces();
        else if (sscanf(l.key.c_str(), "px %d", &f) != 1)
            continue;
        add(s, l.key, probe(tex, f, l.payload));
    }
}

std::vector<std::string> tokens(const std::string& s) {
    std::vector<std::string> t;
    std::istringstream ss(s);
    std::string x;
    while (ss >> x) t.push_back(x);
    return t;
}

// Digits with an optional sign; "1.0", "1e3" and a lone "-" are not integers here.
bool isInteger(const std::string& t) {
    if (t.empty()) return false;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); i++)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// The whole token must be consumed. strtod also accepts nan and inf, which tokenMatch handles
// separately.
bool isNumber(const std::string& t, double& v) {
    char* end = 0;
    v = strtod(t.c_str(), &end);
    return end && *end == 0 && end != t.c_str();
}

bool tokenMatch(const std::string& e, const std::string& a, bool exact) {
    if (e == a) return true;
    if (exact) return false;
    // Two different integers never match, however close. An integer against a decimal still goes
    // on to the tolerance: "1" matches "0.999995".
    if (isInteger(e) && isInteger(a)) return false;
    double ev, av;
    if (!isNumber(e, ev) || !isNumber(a, av)) return false;
    // NaN differs from itself, and its printed form may carry a sign, so neither the text test nor
    // the tolerance would accept the pair.
    if (isnan(ev) && isnan(av)) return true;
    // An infinite expected value would make the tolerance infinite and accept any finite number,
    // so infinities must be equal, sign included.
    if (isinf(ev) || isinf(av)) return ev == av;
    // The tolerance is relative above magnitude 1 and absolute below: 2.5e-5 for an expected 2.5,
    // but 1e-5 for 0.01.
    return fabs(av - ev) <= std::max(1e-5, 1e-5 * fabs(ev));
}

}  // namespace

// Any other name, such as "data" or "pixels", is compared with the numeric tolerance.
bool isExactSection(const std::string& name) {
    return name == "info" || name == "api" || name == "meta" || name == "faces" || name == "stride";
}

// If ref lacks the data section, no sample lines are written; if it lacks pixels, that section
// stays empty.
Dump dumpReader(PtexTexture* tex, const std::string& openedPath, bool premultiply,
                const Dump& ref) {
    Dump d;
    dumpInfo(d, tex, openedPath, premultiply);
    dumpApi(d);
    dumpMeta(d, tex);
    dumpFaces(d, tex);
    dumpData(d, tex, ref);
    dumpStride(d, tex);
    dumpPixels(d, tex, ref);
    return d;
}

std::vector<std::string> compareSection(const Section& expected, const Section& actual, bool exact,
                                        size_t maxReports) {
    std::vector<std::string> out;
    std::map<std::string, const Line*> act;
    // When a key occurs twice, the later actual line replaces the earlier one. The map points into
    // actual, which must not change meanwhile.
    for (const Line& l : actual.lines) act[l.key] = &l;
    std::map<std::string, bool> seen;
    size_t problems = 0;
    auto report = [&](const std::string& text) {
        // Counting goes on after the limit, so the closing line can give the full number: 25
        // problems with a limit of 20 return 20 texts and one total.
        if (problems++ < maxReports) out.push_back("[" + expected.name + "] " + text);
    };
    for (const Line& e : expected.lines) {
        seen[e.key] = true;
        auto it = act.find(e.key);
        if (it == act.end()) {
            report("missing line '" + e.key + "'");
            continue;
        }
        // Splitting into tokens ignores the amount of white space, but the number of tokens must
        // agree.
        std::vector<std::string> et = tokens(e.payload), at = tokens(it->second->payload);
        bool ok = et.size() == at.size();
        for (size_t i = 0; ok && i < et.size(); i++) ok = tokenMatch(et[i], at[i], exact);
        if (!ok)
            report("'" + e.key + "': expected '" + e.payload + "' got '" + it->second->payload +
                   "'");
    }
    for (const Line& a : actual.lines)
        if (!seen.count(a.key)) report("extra line '" + a.key + "'");
    if (problems > maxReports)
        out.push_back("[" + expected.name + "] ... " + std::to_string(problems) + " differences");
    return out;
}

}  // namespace vez::test::fixture
