// Each fixture (written by the reference writer) is read and written again by ours from its
// full-resolution data; the reader must see the same texture, reductions included, and the
// bytes should be the same.
#include <gtest/gtest.h>

#include <Ptexture.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture_io.h"
#include "writer_dump.h"
#include "writer_layout.h"

using namespace Ptex;

namespace {

const std::string kFixtureDir = std::string(VEZ_TEST_DATA) + "/ptex";

// Collects the file names ending in ".ptx", with the ending cut off, so "a.ptx" gives "a"; the
// size check drops a file named just ".ptx". A directory that cannot be opened gives an empty
// list, and the suite below then has no cases.
std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(kFixtureDir.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ptx") == 0) {
                names.push_back(n.substr(0, n.size() - 4));
            }
        }
        closedir(dir);
    }
    // readdir promises no order, so sorting keeps the order of the test cases the same from one
    // machine to the next.
    std::sort(names.begin(), names.end());
    return names;
}

class PtexWriterRewrite : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(PtexWriterRewrite, ReadsLikeTheFixture) {
    const std::string fixture = kFixtureDir + "/" + GetParam() + ".ptx";
    // Same file name as the fixture: the dumps name the file.
    const std::string dir = std::string(VEZ_BINARY_DIR) + "/rewrite";
    ::mkdir(dir.c_str(), 0777);
    // The mkdir result is not needed: the cases share this directory, so it usually exists
    // already, and if it could not be made the rewrite below fails with its own message.
    const std::string rewritten = dir + "/" + GetParam() + ".ptx";
    String error;
    PtexPtr<PtexTexture> original(PtexTexture::open(fixture.c_str(), error));
    ASSERT_TRUE(original) << error;
    // The source is opened without premultiplication, so the stored values are what gets written.
    // Writing from a premultiplied reader would bake alpha into the colours, and the second pass
    // of the loop would apply it twice.
    ASSERT_TRUE(vez::test::rewriteTexture(original, rewritten, error)) << error;

    for (bool premultiply : {false, true}) {
        const std::string what = GetParam() + (premultiply ? " premultiplied" : "");
        PtexPtr<PtexTexture> expected(PtexTexture::open(fixture.c_str(), error, premultiply));
        PtexPtr<PtexTexture> actual(PtexTexture::open(rewritten.c_str(), error, premultiply));
        ASSERT_TRUE(expected && actual) << error;
        EXPECT_EQ(vez::test::compareDumps(vez::test::dumpTexture(expected),
                                          vez::test::dumpTexture(actual)),
                  "")
            << what;

        // The reference library's answers for the fixture hold for the rewritten file.
        const std::string refPath =
            kFixtureDir + "/" + GetParam() + (premultiply ? ".premult.expected" : ".expected");
        // The expectation file is optional for each mode. Without one, the mode is still covered
        // by the dump comparison above.
        if (::access(refPath.c_str(), F_OK) != 0) continue;
        vez::test::fixture::Dump ref;
        std::string refError;
        ASSERT_TRUE(vez::test::fixture::parseExpected(refPath, ref, refError)) << refError;
        const vez::test::fixture::Dump ours =
            vez::test::fixture::dumpReader(actual, rewritten, premultiply, ref);
        for (const char* name : {"info", "meta", "faces", "data", "stride", "pixels"}) {
            const vez::test::fixture::Section* e = ref.find(name);
            const vez::test::fixture::Section* a = ours.find(name);
            // A section absent on either side has to end the test here, since both pointers are
            // dereferenced next.
            ASSERT_TRUE(e && a) << what << " [" << name << "]";
            for (const std::string& d : vez::test::fixture::compareSection(
                     *e, *a, vez::test::fixture::isExactSection(name))) {
                ADD_FAILURE() << what << " [" << name << "]: " << d;
            }
        }
    }

    const std::string difference = vez::test::describeDifference(
        vez::test::readFileBytes(fixture), vez::test::readFileBytes(rewritten));
    // The byte result is printed and recorded even when the check below does not apply, so a
    // difference under another zlib still shows up in the test output.
    std::printf("[ bytes    ] %s: %s\n", GetParam().c_str(),
                difference.empty() ? "identical" : difference.c_str());
    RecordProperty("bytes", difference.empty() ? "identical" : difference);
    // The fixtures' deflate streams came from zlib 1.2.13; another zlib may choose others.
    if (std::string(zlibVersion()) == "1.2.13") {
        EXPECT_EQ(difference, "") << GetParam();
    }
}

// The file stem becomes the case name, and googletest accepts only letters, digits and underscores
// there, so a new fixture must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Fixtures, PtexWriterRewrite, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });
