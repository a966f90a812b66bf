#pragma once
// Large textures written once per run for the filter benchmarks, and the fixture query lists.

#include <Ptexture.h>

#include <string>
#include <vector>

namespace vez::bench {

// A grid of quads or of triangles (two per cell) with smooth, noisy texels. Returns the path.
std::string largeQuadFile();
std::string largeTriangleFile();
// 18 triangles of 4x4 to 64x64 half RGB texels, written without mipmaps, so every reduced level
// is made on read (tests/data/ptex/filters/ keeps a copy).
std::string halfTriangleNomipFile();
// 16 quads of 4x4 to 64x64 half RGBA texels with mipmaps (a copy is in tests/data/ptex/filters/).
std::string halfQuadFile();

struct FilterQuery {
    int filter, lerp;
    float sharpness;
    int noedgeblend, faceid;
    float u, v, uw1, vw1, uw2, vw2, width, blur;
    int firstchan, nchannels;
};

std::vector<FilterQuery> readQueries(const std::string& path);
// Fixture-like queries for a file without a list: the first half near edges and corners with
// footprints up to two texels, the rest anywhere up to three times the face; every filter type.
std::vector<FilterQuery> generatedQueries(PtexTexture* tex, int count);

// The filter kind a query's type selects: 0..7 on quad meshes (out-of-range types are the box),
// 0 (point) or 1 (triangle) on triangle meshes.
int filterKind(PtexTexture* tex, int type);

// Registers BM_Queries/<name>/<kind>: one iteration evaluates, single-threaded, every query of
// that kind (and /all every query), each with a filter made beforehand for its option set. The
// counter per_eval is the time of one evaluation. tex must stay open for the whole run.
void registerQueryBenchmarks(const std::string& name, PtexTexture* tex,
                             const std::vector<FilterQuery>& queries);

}  // namespace vez::bench
