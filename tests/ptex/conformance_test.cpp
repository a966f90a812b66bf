// Every fixture read by our reader matches the reference dumps in every section but the
// filter results.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <Ptexture.h>

#include "fixture_io.h"

namespace {

// Ends with a slash, so file names are appended directly.
const std::string Dir = std::string(VEZ_TEST_DATA) + "/ptex/";

struct Case {
    std::string name;
    bool premult;
};

// Each .ptx file gives a plain case, plus a premultiplied one only if base.premult.expected exists
// beside it. A directory that can't be opened gives an empty list rather than an error, which
// EveryFixtureIsFound turns into a failure.
std::vector<Case> cases() {
    std::vector<Case> out;
    DIR* d = opendir(Dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The size check keeps n.size() - 4 from wrapping below zero and skips a file named just
        // ".ptx".
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ptx") == 0) {
            const std::string base = n.substr(0, n.size() - 4);
            out.push_back({base, false});
            struct stat st;
            if (stat((Dir + base + ".premult.expected").c_str(), &st) == 0)
                out.push_back({base, true});
        }
    }
    closedir(d);
    // readdir promises no order, so sorting keeps the test order stable, with plain before
    // premultiplied.
    std::sort(out.begin(), out.end(), [](const Case& a, const Case& b) {
        return a.name != b.name ? a.name < b.name : a.premult < b.premult;
    });
    return out;
}

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, ReaderSectionsMatchReference) {
    const Case& c = GetParam();
    vez::test::fixture::Dump ref;
    std::string err;
    ASSERT_TRUE(vez::test::fixture::parseExpected(
        Dir + c.name + (c.premult ? ".premult.expected" : ".expected"), ref, err))
        << err;

    const std::string path = Dir + c.name + ".ptx";
    Ptex::String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error, c.premult));
    ASSERT_TRUE(tex) << error;
    vez::test::fixture::Dump ours = vez::test::fixture::dumpReader(tex, path, c.premult, ref);

    for (const char* name : {"info", "api", "meta", "faces", "data", "stride", "pixels"}) {
        const vez::test::fixture::Section* e = ref.find(name);
        const vez::test::fixture::Section* a = ours.find(name);
        ASSERT_TRUE(e) << "reference has no [" << name << "]";
        ASSERT_TRUE(a) << "dump has no [" << name << "]";
        // Differences are non-fatal, so later sections are still compared. A missing section ends
        // the test.
        for (const std::string& d :
             vez::test::fixture::compareSection(*e, *a, vez::test::fixture::isExactSection(name)))
            ADD_FAILURE() << c.name << (c.premult ? " (premultiplied)" : "") << ": " << d;
    }
}

// The minimum of 10 counts cases, not files: a fixture with both variants counts twice.
TEST(Conformance, EveryFixtureIsFound) {
    EXPECT_GE(cases().size(), 10u) << "fixtures missing from " << Dir;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Conformance, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // gtest needs unique names of letters, digits and underscores, so
                             // fixture file names must keep to those.
                             return i.param.name + (i.param.premult ? "_premult" : "");
                         });

}  // namespace
