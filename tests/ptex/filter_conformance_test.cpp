// Every filter query of every fixture, compared with the reference answers in the .expected
// files (and the .premult.expected ones for textures opened with premultiply).

#include <gtest/gtest.h>

#include <Ptexture.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Query {
    int filter = 0, lerp = 0;
    float sharpness = 0;
    int noedgeblend = 0, faceid = 0;
    float u = 0, v = 0, uw1 = 0, vw1 = 0, uw2 = 0, vw2 = 0, width = 1, blur = 0;
    int firstchan = 0, nchannels = 0;
};

std::vector<Query> readQueries(const std::string& path) {
    std::vector<Query> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::vector<std::string> t;
        for (std::string w; s >> w;) t.push_back(w);
        if (t.size() != 15) continue;
        auto f = [&](int i) { return std::strtof(t[i].c_str(), nullptr); };
        auto n = [&](int i) { return std::atoi(t[i].c_str()); };
        Query q;
        q.filter = n(0), q.lerp = n(1), q.sharpness = f(2), q.noedgeblend = n(3);
        q.faceid = n(4), q.u = f(5), q.v = f(6), q.uw1 = f(7), q.vw1 = f(8), q.uw2 = f(9);
        q.vw2 = f(10), q.width = f(11), q.blur = f(12), q.firstchan = n(13);
        q.nchannels = n(14);
        out.push_back(q);
    }
    return out;
}

// Lines "key: tokens" of the [queries] and [compat] sections.
std::map<std::string, std::vector<std::string>> readResults(const std::string& path) {
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        if (section != "[queries]" && section != "[compat]") continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream s(line.substr(colon + 1));
        std::vector<std::string> t;
        for (std::string w; s >> w;) t.push_back(w);
        out[line.substr(0, colon)] = t;
    }
    return out;
}

bool isInteger(const std::string& s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool parseNumber(const std::string& s, double& x) {
    char* end = nullptr;
    x = std::strtod(s.c_str(), &end);
    return end && *end == 0 && end != s.c_str();
}

// The fixtures' token rule: integers exact, other numbers within max(1e-5, 1e-5 |expected|).
bool tokenMatches(const std::string& actual, const std::string& expected) {
    if (isInteger(actual) && isInteger(expected)) return actual == expected;
    double a, e;
    if (parseNumber(actual, a) && parseNumber(expected, e)) {
        if (std::isnan(a) || std::isnan(e)) return std::isnan(a) && std::isnan(e);
        if (std::isinf(a) || std::isinf(e)) return a == e;
        return std::fabs(a - e) <= std::max(1e-5, 1e-5 * std::fabs(e));
    }
    return actual == expected;
}

std::vector<std::string> formatResult(const float* r, int n) {
    std::vector<std::string> t;
    char buf[64];
    for (int i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%.9g", r[i]);
        t.push_back(buf);
    }
    t.push_back("guard");
    std::snprintf(buf, sizeof buf, "%.9g", r[n]);
    t.push_back(buf);
    return t;
}

std::string join(const std::vector<std::string>& t) {
    std::string s;
    for (auto& w : t) s += (s.empty() ? "" : " ") + w;
    return s;
}

struct FilterDeleter {
    void operator()(PtexFilter* f) const {
        if (f) f->release();
    }
};
using FilterPtr = std::unique_ptr<PtexFilter, FilterDeleter>;

struct Case {
    std::string name;
    bool premultiply;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << (c.premultiply ? " (premultiply)" : "");
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name + (info.param.premultiply ? "_premult" : "");
}

class FilterConformance : public testing::TestWithParam<Case> {};

TEST_P(FilterConformance, MatchesReferenceQueries) {
    const Case& c = GetParam();
    std::string base = std::string(VEZ_TEST_DATA) + "/ptex/" + c.name;
    std::vector<Query> queries = readQueries(base + ".queries");
    auto expected = readResults(base + (c.premultiply ? ".premult.expected" : ".expected"));
    ASSERT_FALSE(queries.empty());
    ASSERT_FALSE(expected.empty());

    Ptex::String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open((base + ".ptx").c_str(), error, c.premultiply));
    ASSERT_TRUE(tex) << error;

    std::map<std::tuple<int, int, float, int>, FilterPtr> filters;
    auto filterFor = [&](const Query& q) {
        auto key = std::make_tuple(q.filter, q.lerp, q.sharpness, q.noedgeblend);
        FilterPtr& f = filters[key];
        if (!f) {
            PtexFilter::Options opts(PtexFilter::FilterType(q.filter), q.lerp != 0, q.sharpness,
                                     q.noedgeblend != 0);
            f.reset(PtexFilter::getFilter(tex, opts));
        }
        return f.get();
    };

    int failures = 0, compared = 0;
    auto check = [&](const std::string& key, const std::vector<std::string>& actual) {
        auto it = expected.find(key);
        if (it == expected.end()) {
            ADD_FAILURE() << key << ": no reference line";
            failures++;
            return;
        }
        compared++;
        bool ok = it->second.size() == actual.size();
        for (size_t i = 0; ok && i < actual.size(); i++)
            ok = tokenMatches(actual[i], it->second[i]);
        if (!ok && ++failures <= 20)
            ADD_FAILURE() << c.name << " " << key << "\n  expected: " << join(it->second)
                          << "\n  actual:   " << join(actual);
    };

    std::vector<float> result;
    auto run = [&](PtexFilter* f, const Query& q) {
        int n = std::max(q.nchannels, 0);
        result.assign(n + 1, -777.0f);
        if (f)
            f->eval(result.data(), q.firstchan, q.nchannels, q.faceid, q.u, q.v, q.uw1, q.vw1,
                    q.uw2, q.vw2, q.width, q.blur);
        return formatResult(result.data(), n);
    };

    for (size_t i = 0; i < queries.size(); i++) {
        PtexFilter* f = filterFor(queries[i]);
        ASSERT_TRUE(f) << "no filter for query " << i;
        check("q " + std::to_string(i), run(f, queries[i]));
    }

    // Options with noedgeblend set, recorded as older (12 bytes) and current (16 bytes) layouts.
    int ncompat = 0;
    for (size_t i = 0; i < queries.size() && ncompat < 60; i++) {
        const Query& q = queries[i];
        if (q.faceid < 0 || q.faceid >= tex->numFaces() || q.nchannels < 1) continue;
        ncompat++;
        for (int size : {12, 16}) {
            PtexFilter::Options opts(PtexFilter::FilterType(q.filter), q.lerp != 0, q.sharpness,
                                     true);
            opts.__structSize = size;
            FilterPtr f(PtexFilter::getFilter(tex, opts));
            ASSERT_TRUE(f);
            check("c " + std::to_string(i) + " size " + std::to_string(size), run(f.get(), q));
        }
    }
    EXPECT_EQ(compared, int(expected.size())) << "reference lines not compared";
    EXPECT_EQ(failures, 0) << failures << " of " << compared << " results differ";
}

const Case kCases[] = {
    {"big_tiled_u8_rgb", false},      {"cube_f32_tanvec", false},
    {"cube_u8_rgb", false},           {"grid_black_u16_rgba", false},
    {"grid_black_u16_rgba", true},    {"grid_clamp_u16_rgba", false},
    {"grid_clamp_u16_rgba", true},    {"grid_nomip_u8_la", false},
    {"grid_nomip_u8_la", true},       {"grid_periodic_u16_rgba", false},
    {"grid_periodic_u16_rgba", true}, {"icosa_u8_grey", false},
    {"subfaces_half_ga", false},      {"subfaces_half_ga", true},
    {"trigrid_f32_rgba", false},      {"trigrid_f32_rgba", true},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, FilterConformance, testing::ValuesIn(kCases), caseName);

}  // namespace
