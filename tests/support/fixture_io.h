#ifndef VEZ_TESTS_PTEX_FIXTURE_IO_H
#define VEZ_TESTS_PTEX_FIXTURE_IO_H

// Reading the Ptex reference fixtures: `.queries` lists and `.expected` dumps, producing the
// same dump sections from a texture, and comparing sections with the fixtures' tolerance.

#include <string>
#include <vector>

#include <Ptexture.h>

namespace vez::test::fixture {

struct Line {
    std::string key;
    std::string payload;
};

struct Section {
    std::string name;
    std::vector<Line> lines;
    const Line* find(const std::string& key) const;
};

struct Dump {
    std::vector<Section> sections;
    const Section* find(const std::string& name) const;
    Section& add(const std::string& name);
};

// Parses an `.expected` file; false with err set when it cannot be read.
bool parseExpected(const std::string& path, Dump& out, std::string& err);

struct Query {
    int filter = 0, lerp = 0;
    float sharpness = 0;
    int noedgeblend = 0, faceid = 0;
    float u = 0, v = 0, uw1 = 0, vw1 = 0, uw2 = 0, vw2 = 0, width = 1, blur = 0;
    int firstchan = 0, nchannels = 0;
};

// Parses a `.queries` file; false with err set when it cannot be read or a line is malformed.
bool parseQueries(const std::string& path, std::vector<Query>& out, std::string& err);

// The reader sections ([info] [api] [meta] [faces] [data] [stride] [pixels]) of tex, written
// like the fixtures'. Texel positions the fixtures chose at random (pixel probes, samples of
// large levels) are taken from ref. openedPath is the path tex was opened with.
Dump dumpReader(PtexTexture* tex, const std::string& openedPath, bool premultiply, const Dump& ref);

// Compares two sections line by line by key. exact: token by token; otherwise integers equal
// and other numbers within max(1e-5, 1e-5 |expected|). Returns one text per difference.
std::vector<std::string> compareSection(const Section& expected, const Section& actual, bool exact,
                                        size_t maxReports = 20);

// Whether the README matches a section exactly.
bool isExactSection(const std::string& name);

// printf-style helpers used by the dumps (%.9g floats, %.17g doubles).
std::string fmtFloat(float f);
std::string fmtDouble(double d);

}  // namespace vez::test::fixture

#endif
