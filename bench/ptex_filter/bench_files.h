#pragma once
// Large textures written once per run for the filter benchmarks, and the fixture query lists.

#include <Ptexture.h>

#include <string>
#include <vector>

namespace vezbench {

// A grid of quads or of triangles (two per cell) with smooth, noisy texels. Returns the path.
std::string largeQuadFile();
std::string largeTriangleFile();

struct FilterQuery {
    int filter, lerp;
    float sharpness;
    int noedgeblend, faceid;
    float u, v, uw1, vw1, uw2, vw2, width, blur;
    int firstchan, nchannels;
};

std::vector<FilterQuery> readQueries(const std::string& path);

}  // namespace vezbench
