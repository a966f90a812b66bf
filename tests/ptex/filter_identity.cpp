/*
 * Runs a repeatable set of filter queries over a fixed list of textures and records each answer as
 * exact float bits under a text key. evaluate opens each texture plain and, if it has an alpha
 * channel, premultiplied, then passes its listed and its generated queries to evaluateList, which
 * takes filters from a FilterSet. The generated queries depend on one seed counter running through
 * the whole walk and on the order of the random draws. Changing the file order, the query counts
 * or any draw therefore puts different queries under the same keys, and a stored dump no longer
 * matches.
 */
#include "filter_identity.h"

#include "fixture_io.h"

#include <Ptexture.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>

namespace vez::test::identity {

namespace {

using vez::test::fixture::Query;

// A fixed sequence from integer arithmetic only, the same on every build.
struct Random {
    uint64_t state;
    // Unsigned arithmetic wraps modulo 2^64, so overflow is well defined here. Only the addition
    // changes state; the mixing works on a copy.
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be positive, since zero would divide by zero.
    int below(int n) { return int(next() % uint64_t(n)); }
    // [0, 1) in steps of 2^-24.
    float unit() { return float(next() >> 40) * (1.0f / 16777216.0f); }
    // True about once in n draws, so chance(2) is an even choice.
    bool chance(int n) { return below(n) == 0; }
};

// Coordinates inside, on and near edges and corners, slightly and far outside.
float coordinate(Random& r) {
    // Of eight equal outcomes, four fall inside the face, two near an edge or inner line, one
    // slightly around the face and one far out.
    switch (r.below(8)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return r.unit();
        case 4:
        case 5: {
            const float edges[] = {0.0f, 1.0f, 0.5f, 0.25f};
            // The offset stays within 1/64 of the chosen line: around 1.0 that is 0.984375 to
            // 1.015625.
            return edges[r.below(4)] + (r.unit() - 0.5f) * (1.0f / 32.0f);
        }
        case 6:
            return r.unit() * 1.2f - 0.1f;
        default: {
            const float far[] = {-1.5f, -1.0f, -0.5f, 1.5f, 2.0f, 2.5f};
            return far[r.below(6)];
        }
    }
}

// Footprints from none to three times the face, rotated, anisotropic up to 20:1, some parallel.
void footprint(Random& r, Query& q) {
    if (r.chance(20)) {
        q.uw1 = q.vw1 = q.uw2 = q.vw2 = 0;
        return;
    }
    float size = 1.0f;
    // Halves the size 0 to 12 times, so down to 1/4096. The factor from 1 to 2 below fills the
    // gaps between powers of two: three halvings give 0.125, and a draw of 0.5 makes it 0.1875.
    for (int k = r.below(13); k > 0; k--) size *= 0.5f;
    size *= 1.0f + r.unit();
    if (r.chance(10)) size *= 3.0f;
    const float c = 2.0f * r.unit() - 1.0f;
    // c and s form a unit vector, since s is derived from c; the random sign lets it point into
    // either half of the plane.
    const float s = (r.chance(2) ? 1.0f : -1.0f) * std::sqrt(1.0f - c * c);
    // Multiplying two draws favours low ratios: 0.5 and 0.5 give 1 + 19 * 0.25 = 5.75.
    const float aspect = 1.0f + 19.0f * r.unit() * r.unit();
    q.uw1 = size * c;
    q.vw1 = size * s;
    // Here the second axis is half the first, so the two span no area.
    if (r.chance(12)) {
        q.uw2 = q.uw1 * 0.5f;
        q.vw2 = q.vw1 * 0.5f;
    } else {
        // The second axis is the first turned by 90 degrees and shortened by the aspect ratio.
        q.uw2 = -size / aspect * s;
        q.vw2 = size / aspect * c;
    }
}

std::vector<Query> generate(PtexTexture* tex, uint64_t seed, int count) {
    Random r{seed};
    const int nfaces = tex->numFaces(), nchan = tex->numChannels();
    // A value for which getFilter returns null is still recorded, with its slots left at the fill
    // value.
    const int filters[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const float widths[] = {0.0f, 0.5f, 1.5f, 2.0f, 4.0f};
    std::vector<Query> out;
    for (int i = 0; i < count; i++) {
        Query q;
        q.filter = filters[r.below(10)];
        q.lerp = r.below(2);
        q.sharpness = r.chance(2) ? r.unit() : float(r.below(3)) * 0.5f;
        q.noedgeblend = r.chance(6) ? 1 : 0;
        // One query in forty gets an invalid face, either -1 or nfaces, the first index past the
        // end.
        q.faceid = r.chance(40) ? (r.chance(2) ? -1 : nfaces) : r.below(nfaces);
        q.u = coordinate(r);
        q.v = coordinate(r);
        footprint(r, q);
        q.width = r.chance(8) ? widths[r.below(5)] : 1.0f;
        q.blur = r.chance(8) ? r.unit() * 0.5f : 0.0f;
        q.firstchan = r.chance(4) ? r.below(nchan) : 0;
        q.nchannels = nchan - q.firstchan;
        // Replaces the count that fits with none, a negative one, one, or two more than the
        // texture has, whatever firstchan is.
        if (r.chance(8)) {
            const int counts[] = {0, -1, 1, nchan + 2};
            q.nchannels = counts[r.below(4)];
        }
        out.push_back(q);
    }
    return out;
}

// Copies the bits instead of printing values, so 0.0 and -0.0 stay distinct; 1.0 becomes 3f800000.
std::string hexBits(const float* r, int n) {
    std::string s;
    char buf[16];
    for (int i = 0; i < n; i++) {
        uint32_t b;
        std::memcpy(&b, &r[i], 4);
        std::snprintf(buf, sizeof buf, "%s%08x", i ? " " : "", b);
        s += buf;
    }
    return s;
}

// Owns the filters but only borrows tex, so it must be destroyed before the texture is released.
struct FilterSet {
    PtexTexture* tex;
    std::map<std::tuple<int, int, float, int>, PtexFilter*> filters;
    ~FilterSet() {
        for (auto& f : filters)
            if (f.second) f.second->release();
    }
    PtexFilter* get(const Query& q) {
        // A null result stays in the map as null, so the next query with these options asks again.
        PtexFilter*& f = filters[std::make_tuple(q.filter, q.lerp, q.sharpness, q.noedgeblend)];
        if (!f)
            f = PtexFilter::getFilter(
                tex, PtexFilter::Options(PtexFilter::FilterType(q.filter), q.lerp != 0, q.sharpness,
                                         q.noedgeblend != 0));
        return f;
    }
};

void evaluateList(FilterSet& set, const std::vector<Query>& queries, const std::string& prefix,
                  std::vector<Line>& out) {
    std::vector<float> result;
    for (size_t i = 0; i < queries.size(); i++) {
        const Query& q = queries[i];
        const int n = q.nchannels > 0 ? q.nchannels : 0;
        // One slot more than the channels, as a guard. Without a filter the whole buffer keeps
        // -777, so every query still yields a line.
        result.assign(size_t(n) + 1, -777.0f);
        if (PtexFilter* f = set.get(q))
            f->eval(result.data(), q.firstchan, q.nchannels, q.faceid, q.u, q.v, q.uw1, q.vw1,
                    q.uw2, q.vw2, q.width, q.blur);
        out.push_back({prefix + std::to_string(i), hexBits(result.data(), n + 1)});
    }
}

}  // namespace

// Append new files at the end: an insertion shifts the seeds of all later files. Base names must
// be unique, since keys drop the directory.
std::vector<std::string> files() {
    return {"ptex/big_tiled_u8_rgb",
            "ptex/cube_f32_tanvec",
            "ptex/cube_u8_rgb",
            "ptex/grid_black_u16_rgba",
            "ptex/grid_clamp_u16_rgba",
            "ptex/grid_nomip_u8_la",
            "ptex/grid_periodic_u16_rgba",
            "ptex/icosa_u8_grey",
            "ptex/subfaces_half_ga",
            "ptex/trigrid_f32_rgba",
            "ptex/filters/trigrid_half_rgb_nomip",
            "ptex/filters/quadgrid_half_rgba"};
}

// On failure out keeps the lines added so far.
bool evaluate(const std::string& dataDir, std::vector<Line>& out, std::string& err) {
    uint64_t seed = 1;
    for (const std::string& file : files()) {
        const std::string base = dataDir + "/" + file;
        const std::string name = file.substr(file.rfind('/') + 1);
        std::vector<Query> listed;
        // A missing query list is allowed and leaves listed empty; one that opens but doesn't
        // parse is an error.
        std::ifstream probe(base + ".queries");
        if (probe && !vez::test::fixture::parseQueries(base + ".queries", listed, err))
            return false;
        for (bool premultiply : {false, true}) {
            Ptex::String error;
            PtexTexture* tex = PtexTexture::open((base + ".ptx").c_str(), error, premultiply);
            if (!tex) {
                err = "cannot open " + base + ".ptx: " + error.c_str();
                return false;
            }
            // Without alpha there is no premultiplied variant. The break leaves only the inner
            // loop, and the seed doesn't advance.
            if (premultiply && tex->alphaChannel() < 0) {
                tex->release();
                break;
            }
            const std::string prefix = name + (premultiply ? "+p" : "");
            {
                // The enclosing block ends before tex->release(), so the set releases its filters
                // while the texture still exists.
                FilterSet set{tex, {}};
                evaluateList(set, listed, prefix + " q ", out);
                // Files without a query list get more generated ones.
                std::vector<Query> made = generate(tex, seed++, listed.empty() ? 1000 : 300);
                evaluateList(set, made, prefix + " r ", out);
            }
            tex->release();
        }
    }
    return true;
}

}  // namespace vez::test::identity
