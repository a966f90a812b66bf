#ifndef VEZ_TESTS_PTEX_FILTER_IDENTITY_H
#define VEZ_TESTS_PTEX_FILTER_IDENTITY_H

// Filter answers as exact bits, for comparing two builds of the filters: every query of every
// fixture's list and a few hundred generated footprints per file, each texture with an alpha
// channel also opened with premultiply. Uses the public API only, so the same source builds
// against an older library to write the reference dump.

#include <string>
#include <vector>

namespace vez::test::identity {

struct Line {
    std::string key;      // "<file>[+p] q|r <index>"
    std::string payload;  // every result slot (channels, then the guard) as 8 hex digits
};

// The files evaluated, relative to dataDir (tests/data).
std::vector<std::string> files();

// Evaluates every case; false with err set when a file or query list cannot be read.
bool evaluate(const std::string& dataDir, std::vector<Line>& out, std::string& err);

}  // namespace vez::test::identity

#endif
