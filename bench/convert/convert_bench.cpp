// ptex-bake --from-image's conversion: 100 000 quads over one 4096 x 4096 image (both made
// here), at 1 to 16 threads. The image is read, mip-mapped and looked up anew in every run, as
// the tool does.

#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ImageToPtex.h"

using namespace vez::tools;

namespace {

const std::string kImage = std::string(VEZ_BINARY_DIR) + "/convert_bench_4k.tif";
const std::string kOutput = std::string(VEZ_BINARY_DIR) + "/convert_bench.ptx";

// A smooth pattern with some detail, RGB, 8 bits.
bool makeImage() {
    // An existing file is taken as it is, so a change to the pattern below shows only after the
    // old file is deleted.
    if (std::filesystem::exists(kImage)) return true;
    const int n = 4096;
    std::vector<uint8_t> pixels(size_t(n) * n * 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* p = &pixels[(size_t(y) * n + x) * 3];
            // 4095 >> 4 is 255, so red and green each climb once from 0 to 255 across the image.
            p[0] = uint8_t(x >> 4);
            p[1] = uint8_t(y >> 4);
            // Cells of 32 x 32 pixels alternate: where x >> 5 and y >> 5 differ in their lowest
            // bit blue is 255, elsewhere it is the low byte of x * y. Pixel (32, 0) gives 255,
            // pixel (3, 5) gives 15.
            p[2] = uint8_t(((x >> 5) ^ (y >> 5)) & 1 ? 255 : (x * y) & 255);
        }
    auto out = OIIO::ImageOutput::create(kImage);
    OIIO::ImageSpec imageSpec(n, n, 3, OIIO::TypeDesc::UINT8);
    return out && out->open(kImage, imageSpec) &&
           out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close();
}

// 400 x 250 quads over the unit square, UVs equal to position: each face covers about
// 10 x 16 pixels.
void gridMesh(PolyMesh& mesh, MeshUvs& uvs) {
    const int nx = 400, ny = 250;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const float u = float(i) / nx, v = float(j) / ny;
            mesh.positions.emplace_back(u * 4.0f, v * 2.5f, 0.0f);
            uvs.uvs.insert(uvs.uvs.end(), {u, v});
        }
    // A row holds nx + 1 = 401 vertices, so the first quad is 0, 1, 402, 401.
    auto id = [&](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            mesh.faceVertCounts.push_back(4);
            mesh.faceVertIndices.insert(mesh.faceVertIndices.end(),
                                        {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    // One UV was added with each position, in the same order, so the vertex ids serve as UV ids
    // too.
    uvs.cornerUvs = mesh.faceVertIndices;
}

void BM_ImageToPtex(benchmark::State& state) {
    if (!makeImage()) {
        state.SkipWithError("cannot write the 4K image");
        return;
    }
    PolyMesh mesh;
    MeshUvs uvs;
    gridMesh(mesh, uvs);
    ImageBakeOptions options;
    options.image = kImage;
    options.threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ImageBakeReport report;
        std::string error;
        if (!bakeFromImages(mesh, uvs, options, kOutput, report, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["texels"] = double(report.texels);
    }
    state.SetItemsProcessed(state.iterations() * mesh.numFaces());
    state.counters["faces_per_second"] = benchmark::Counter(
        double(state.iterations() * mesh.numFaces()), benchmark::Counter::kIsRate);
    std::remove(kOutput.c_str());
}
// The thread count is an option of the conversion, not of the benchmark, whose own loop stays on
// one thread. Wall time is used because the main thread's CPU time would miss work done on others.
BENCHMARK(BM_ImageToPtex)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->ArgName("threads")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
