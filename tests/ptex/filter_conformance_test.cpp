// Every filter query of every fixture, compared with the reference answers in the .expected
// files (and the .premult.expected ones for textures opened with premultiply).

#include <gtest/gtest.h>

#include <Ptexture.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fixture_io.h"

namespace {

// r must hold n + 1 floats: the n channels and then the guard slot. Printing the guard makes a
// write just past the channels show up as an ordinary text difference; with n = 0 the guard is the
// whole answer.
std::string formatResult(const float* r, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += vez::test::fixture::fmtFloat(r[i]) + " ";
    return s + "guard " + vez::test::fixture::fmtFloat(r[n]);
}

// Filters are given back through release() and not delete, so unique_ptr needs this deleter.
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

// gtest finds this by argument-dependent lookup and uses it to print the parameter of a failing
// test.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << (c.premultiply ? " (premultiply)" : "");
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name + (info.param.premultiply ? "_premult" : "");
}

class FilterConformance : public testing::TestWithParam<Case> {};

// Both result sections are rebuilt as labelled text lines, in query order, and compared with the
// same sections of the reference. The labels must match those in the reference file.
TEST_P(FilterConformance, MatchesReferenceQueries) {
    const Case& c = GetParam();
    std::string base = std::string(VEZ_TEST_DATA) + "/ptex/" + c.name;
    std::vector<vez::test::fixture::Query> queries;
    vez::test::fixture::Dump expected;
    std::string err;
    ASSERT_TRUE(vez::test::fixture::parseQueries(base + ".queries", queries, err)) << err;
    ASSERT_TRUE(vez::test::fixture::parseExpected(
        base + (c.premultiply ? ".premult.expected" : ".expected"), expected, err))
        << err;
    const vez::test::fixture::Section* expQueries = expected.find("queries");
    const vez::test::fixture::Section* expCompat = expected.find("compat");
    ASSERT_TRUE(expQueries && expCompat);

    Ptex::String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open((base + ".ptx").c_str(), error, c.premultiply));
    ASSERT_TRUE(tex) << error;

    std::vector<float> result;
    // The buffer is sized from the clamped count, but eval gets the raw one, so negative counts
    // are tested too. With nchannels 3 there are four slots and result[3] must still read -777;
    // with -1 only the guard exists. assign resets every slot, so nothing carries over from the
    // previous query.
    auto run = [&](PtexFilter* f, const vez::test::fixture::Query& q) {
        int n = std::max(q.nchannels, 0);
        result.assign(n + 1, -777.0f);
        f->eval(result.data(), q.firstchan, q.nchannels, q.faceid, q.u, q.v, q.uw1, q.vw1, q.uw2,
                q.vw2, q.width, q.blur);
        return formatResult(result.data(), n);
    };

    // One filter per distinct option set, reused across queries.
    std::map<std::tuple<int, int, float, int>, FilterPtr> filters;
    vez::test::fixture::Section actualQueries;
    actualQueries.name = "queries";
    for (size_t i = 0; i < queries.size(); i++) {
        const vez::test::fixture::Query& q = queries[i];
        // operator[] inserts an empty pointer for a new option set, and f refers to that entry, so
        // the reset below fills the map itself. The map is declared after tex, so its filters are
        // released before the texture.
        FilterPtr& f = filters[std::make_tuple(q.filter, q.lerp, q.sharpness, q.noedgeblend)];
        if (!f)
            f.reset(PtexFilter::getFilter(
                tex, PtexFilter::Options(PtexFilter::FilterType(q.filter), q.lerp != 0, q.sharpness,
                                         q.noedgeblend != 0)));
        ASSERT_TRUE(f) << "no filter for query " << i;
        actualQueries.lines.push_back({"q " + std::to_string(i), run(f.get(), q)});
    }

    // noedgeblend set, in records of the older (12 bytes) and the current (16 bytes) layout.
    vez::test::fixture::Section actualCompat;
    actualCompat.name = "compat";
    int ncompat = 0;
    // The limit counts accepted queries, not positions in the list. With two sizes each, the
    // section has at most 120 lines.
    for (size_t i = 0; i < queries.size() && ncompat < 60; i++) {
        const vez::test::fixture::Query& q = queries[i];
        // Queries with a face outside the texture or without channels are skipped and don't use up
        // the limit. The label keeps the index in the full list, so skipped queries leave gaps in
        // the numbering.
        if (q.faceid < 0 || q.faceid >= tex->numFaces() || q.nchannels < 1) continue;
        ncompat++;
        for (int size : {12, 16}) {
            PtexFilter::Options opts(PtexFilter::FilterType(q.filter), q.lerp != 0, q.sharpness,
                                     true);
            // Overwrites the size the constructor stored, so the same options reach getFilter
            // under each declared record size.
            opts.__structSize = size;
            FilterPtr f(PtexFilter::getFilter(tex, opts));
            ASSERT_TRUE(f);
            actualCompat.lines.push_back(
                {"c " + std::to_string(i) + " size " + std::to_string(size), run(f.get(), q)});
        }
    }

    // Differences of both sections are gathered before any is reported, so a failure in one
    // doesn't hide the other.
    std::vector<std::string> diffs =
        vez::test::fixture::compareSection(*expQueries, actualQueries, false);
    for (const std::string& d : vez::test::fixture::compareSection(*expCompat, actualCompat, false))
        diffs.push_back(d);
    for (const std::string& d : diffs) ADD_FAILURE() << c.name << ": " << d;
}

// This list is kept by hand, unlike the directory scan in conformance_test.cpp, so a new fixture
// has to be added here. An entry with true needs a .premult.expected file, or parsing fails.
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

// A thread reuses the memory of the filter it released last. Filters made on one thread and
// released on another, of every type one after the other, and one released while its thread's
// own objects are destroyed, after that memory's holder: each answers as a filter made alone
// (the sanitizer stage finds a block freed twice or lost).
TEST(FilterLifetime, FiltersCrossThreadsAndOutliveTheirThreadsStorage) {
    for (const char* name : {"cube_u8_rgb", "icosa_u8_grey"}) {
        const std::string path = std::string(VEZ_TEST_DATA) + "/ptex/" + name + ".ptx";
        Ptex::String error;
        PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
        ASSERT_TRUE(tex) << error;
        // The position in this array is the index into expected and got; the last check relies on
        // f_bilinear being at index 1.
        const int types[] = {PtexFilter::f_point, PtexFilter::f_bilinear, PtexFilter::f_box,
                             PtexFilter::f_gaussian, PtexFilter::f_bicubic};
        // The texture may have at most four channels, since eval writes into r[4], and needs a
        // face 1. Slots beyond its channels keep -1, so whole vectors can be compared: with three
        // channels, r[3] stays -1 on both sides.
        auto evalOnce = [&](PtexFilter* f) {
            float r[4] = {-1, -1, -1, -1};
            f->eval(r, 0, tex->numChannels(), 1, 0.37f, 0.61f, 0.2f, 0, 0, 0.2f);
            return std::vector<float>(r, r + 4);
        };
        auto make = [&](int type) {
            return PtexFilter::getFilter(tex, PtexFilter::Options(PtexFilter::FilterType(type)));
        };
        // Baseline answers, each from a filter made and released on the main thread before any
        // other thread starts.
        std::vector<std::vector<float>> expected;
        for (int type : types) {
            FilterPtr f(make(type));
            expected.push_back(evalOnce(f.get()));
        }

        // Raw pointers, because ownership passes from the maker thread to the user thread, which
        // releases each one. Joining the maker first makes the vector safe to read there.
        std::vector<PtexFilter*> made;
        std::thread maker([&] {
            for (int type : types) made.push_back(make(type));
        });
        maker.join();
        // Sized before the thread starts, so the thread only assigns to existing elements; they
        // are read after the join.
        std::vector<std::vector<float>> got(std::size(types));
        std::thread user([&] {
            for (size_t i = 0; i < made.size(); i++) {
                got[i] = evalOnce(made[i]);
                // made[i] must not be used after this; its answer is already copied into got[i].
                // The filter made next is of the following type, wrapping from index 4 back to 0.
                made[i]->release();
                // The next type takes the block just released, when it is of the same size.
                FilterPtr again(make(types[(i + 1) % std::size(types)]));
                EXPECT_EQ(evalOnce(again.get()), expected[(i + 1) % std::size(types)])
                    << name << " type " << types[(i + 1) % std::size(types)];
            }
        });
        user.join();
        for (size_t i = 0; i < std::size(types); i++)
            EXPECT_EQ(got[i], expected[i]) << name << " type " << types[i];

        std::vector<float> atEnd;
        std::thread ending([&] {
            // Made before the thread's first filter, so destroyed after its kept block.
            thread_local struct Holder { FilterPtr f; } holder;
            // The holder keeps this filter until the thread's own objects are destroyed, so its
            // release runs during thread exit.
            holder.f.reset(make(PtexFilter::f_bilinear));
            FilterPtr other(make(PtexFilter::f_bilinear));
            other.reset();  // the thread now keeps a block
            // Evaluated after the other filter's release, to show that the kept block doesn't
            // disturb a filter still in use.
            atEnd = evalOnce(holder.f.get());
        });
        ending.join();
        EXPECT_EQ(atEnd, expected[1]) << name;
    }
}

}  // namespace
