// The filters give the same bits as the build the dump was written with (commit 2f9f051): every
// query of every fixture's list and generated footprints on each file, with and without
// premultiply. Rewrite the dump only when a change of answers is intended:
//   ptex_filter_identity_dump tests/data out && gzip -9 -n -c out >
//   tests/data/ptex/filters/identity.dump.gz

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filter_identity.h"

namespace {

bool readDump(const std::string& path, std::map<std::string, std::string>& out) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return false;
    char buf[4096];
    while (gzgets(in, buf, sizeof buf)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        out[line.substr(0, colon)] = line.substr(colon + 2);
    }
    gzclose(in);
    return true;
}

// The hex slots with their float values beside them.
std::string withValues(const std::string& payload) {
    std::istringstream s(payload);
    std::string hex, out;
    while (s >> hex) {
        uint32_t bits = uint32_t(std::stoul(hex, nullptr, 16));
        float f;
        std::memcpy(&f, &bits, 4);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s(%.9g) ", hex.c_str(), double(f));
        out += buf;
    }
    return out;
}

TEST(FilterIdentity, SameBitsAsTheDump) {
    std::map<std::string, std::string> expected;
    ASSERT_TRUE(readDump(std::string(VEZ_TEST_DATA) + "/ptex/filters/identity.dump.gz", expected));
    std::vector<identity::Line> actual;
    std::string err;
    ASSERT_TRUE(identity::evaluate(VEZ_TEST_DATA, actual, err)) << err;
    // Each file contributes its listed and generated queries; a short run would compare little.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(actual.size(), expected.size());
    int reported = 0;
    for (const identity::Line& l : actual) {
        auto it = expected.find(l.key);
        if (it == expected.end()) {
            ADD_FAILURE() << l.key << ": not in the dump";
        } else if (it->second != l.payload && reported < 20) {
            ADD_FAILURE() << l.key << "\n  dump: " << withValues(it->second)
                          << "\n  now:  " << withValues(l.payload);
        } else if (it->second == l.payload) {
            continue;
        }
        if (++reported == 20) ADD_FAILURE() << "further differences not shown";
    }
    EXPECT_EQ(reported, 0);
}

}  // namespace
