// Small Ptex files written by the tests of ptex-info, and damage done to them.
#pragma once

#include <Ptexture.h>

#include <string>
#include <vector>

namespace vez::test {

struct TestFace {
    Ptex::Res res;
    std::vector<float> values;  // res.size() x channels, v-major; one pixel for a constant face
    bool constant = false;
    bool subface = false;
};

// A face of one colour: stored as a constant face.
TestFace constantFace(Ptex::Res res, std::vector<float> pixel, bool subface = false);
// A face whose texel (u, v) is `texel(u, v)` (channels values each).
template <class F>
TestFace patternFace(Ptex::Res res, int channels, F texel) {
    TestFace f;
    f.res = res;
    for (int v = 0; v < res.v(); ++v)
        for (int u = 0; u < res.u(); ++u) {
            const std::vector<float> px = texel(u, v);
            f.values.insert(f.values.end(), px.begin(), px.begin() + channels);
        }
    return f;
}

// Writes the faces with our writer (no adjacency); empty on success, else the writer's error.
std::string writeTestPtex(const std::string& path, Ptex::MeshType mt, Ptex::DataType dt,
                          int channels, int alpha, const std::vector<TestFace>& faces,
                          bool mipmaps = true);

// Overwrites a section of the file (as named by the layout splitter, e.g. "level 0 block 5",
// "level 0 headers", "large metadata data") with bytes that do not inflate.
bool damageSection(const std::string& path, const std::string& section);

}  // namespace vez::test
