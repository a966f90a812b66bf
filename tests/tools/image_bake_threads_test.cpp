// The conversion's threads: workers look faces up ahead of the writer, which takes them in
// order, so any number of threads writes the same file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "tools/ImageToPtex.h"
#include "uv_images.h"

using namespace vez::tools;
using namespace vez::test;

// OpenImageIO's libraries are not built for ThreadSanitizer, which sees the memory its thread
// pool hands between threads but not the pool's synchronisation: what it reports inside them
// is not a race of ours. Our workers and writer share only what our own code locks.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libOpenImageIO_Util.so\nrace:libOpenImageIO.so\n";
}

TEST(ImageBakeThreads, AnyNumberOfThreadsWritesTheSameFile) {
    ScratchFolder dir("image-bake-threads");
    ASSERT_TRUE(writeImage(
        dir / "image.png",
        makeImage(256, 256, 3,
                  [](int x, int y, int c) { return float((x * (c + 1) + y * 7) % 256) / 255.0f; }),
        OIIO::TypeDesc::UINT8));
    // 60 x 60 quads: far more faces than the workers take at once or may run ahead.
    const int n = 60;
    PolyMesh mesh;
    MeshUvs uvs;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            mesh.positions.emplace_back(float(i), float(j), 0.0f);
            uvs.uvs.insert(uvs.uvs.end(), {float(i) / n, float(j) / n});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int v = j * (n + 1) + i;
            mesh.faceVertCounts.push_back(4);
            mesh.faceVertIndices.insert(mesh.faceVertIndices.end(),
                                        {v, v + 1, v + n + 2, v + n + 1});
        }
    uvs.cornerUvs = mesh.faceVertIndices;
    std::vector<std::vector<uint8_t>> files;
    for (int threads : {1, 3, 8}) {
        ImageBakeOptions options;
        options.image = dir / "image.png";
        options.threads = threads;
        const std::string path = dir / ("t" + std::to_string(threads) + ".ptx");
        ImageBakeReport report;
        std::string error;
        ASSERT_TRUE(bakeFromImages(mesh, uvs, options, path, report, error)) << error;
        EXPECT_EQ(report.ptexFaces, n * n);
        files.push_back(vez::test::readFileBytes(path));
        ASSERT_GT(files.back().size(), 1000u);
    }
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);
}
