// Memory running out inside each call the host makes: the call returns (an exception into
// the host would end it), evaluateColor answers opaque white, the right colour or that of the
// reader's error face, frame begin leaves the frame not ready or ready, and everything works
// again once memory is back.
// Each call is run with allocations failing from the n-th on, for every n until the call runs
// through without reaching a failure.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "FailingAllocator.h"
#include "ModuleHost.h"
#include "test_files.h"

using namespace vez::test;
using namespace vez::plugin;
using LUtils::Color4;

namespace {

// Keeps the module mapped until the leak check at exit, so its reports name functions.
void* const keepModuleLoaded = dlopen(VEZ_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);

bool isWhite(const Color4& c) {
    return c.r == 1.0f && c.g == 1.0f && c.b == 1.0f && c.a == 1.0f;
}

// The reader's error face holds zeros: black, and the luminance alpha 0.
bool isErrorFace(const Color4& c) {
    return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 0.0f;
}

bool same(const Color4& a, const Color4& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

std::string str(const Color4& c) {
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " +
           std::to_string(c.a);
}

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(m.desc, nullptr) << m.error;
        renderer.renderSettings.numThreads = 4;
        inst = std::make_unique<Instance>(m.desc);
        ASSERT_NE(inst->plugin, nullptr);
        // A copy the test may touch: a changed file is read anew at the next frame begin.
        const std::vector<uint8_t> bytes =
            vez::test::readFileBytes(fixture("grid_clamp_u16_rgba.ptx"));
        path = file.path();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        inst->setString("ptex_file", path.c_str());
        inst->setInt("filter_type", 2);
        inst->setMesh(quadScene());
        inst->iface->renderBegin(&renderer);
        inst->iface->frameBegin(&renderer);
        want = colour();
        ASSERT_FALSE(isWhite(want));
        inst->iface->frameEnd();
    }
    void TearDown() override { stopFailing(); }

    // A fresh stamp every time: never answered from the cache.
    Color4 colour() {
        // In the pentagon's sub-face at its third corner, Ptex face 6: not a constant face.
        return inst->eval(
            request(obj, 3, {4.2f, 0.5f, 0.0f}, {0.01f, 0, 0}, {0, 0.01f, 0}, 1, 7, ++stamp));
    }

    // Gives the file a new modification time.
    void touch() {
        struct timespec times[2] = {{0, UTIME_OMIT}, {++mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    vez::test::ScratchFile file{"out_of_memory.ptx"};
    time_t mtime = 1000000000;
    ModuleHost m;
    LUtils::LorvoRenderer renderer;
    std::unique_ptr<Instance> inst;
    std::string path;
    OffsetObject obj;
    uint32_t stamp = 1;
    Color4 want;
};

}  // namespace

TEST_F(OutOfMemory, FrameBeginLeavesTheFrameNotReadyOrWhole) {
    const long failures = forEachFailingAllocation(
        [&] { inst->iface->frameEnd(); }, [&] { inst->iface->frameBegin(&renderer); },
        [&](bool failed, long n) {
            const Color4 c = colour();
            EXPECT_TRUE(same(c, want) || (failed && isWhite(c)))
                << str(c) << (failed ? " failing from " : " after ") << n;
        });
    EXPECT_GT(failures, 0);
}

TEST_F(OutOfMemory, EvaluateColorAnswersWhiteTheColourOrTheErrorFace) {
    Color4 c;
    const long failures = forEachFailingAllocation(
        // The file changed: the next frame reads it anew, and the evaluation its face data.
        [&] {
            inst->iface->frameEnd();
            touch();
            inst->iface->frameBegin(&renderer);
        },
        [&] { c = colour(); },
        [&](bool failed, long n) {
            EXPECT_TRUE(same(c, want) || (failed && (isWhite(c) || isErrorFace(c))))
                << str(c) << (failed ? " failing from " : " after ") << n;
        });
    EXPECT_GT(failures, 0);
}

TEST_F(OutOfMemory, EveryOtherEntryPointReturns) {
    LUtils::LorvoParameter width("width", LUtils::kLorvoParamFloat, -1);
    ASSERT_TRUE(width.setFloat(1.0f));
    failAllocationsFrom(0);
    inst->iface->renderBegin(&renderer);
    inst->iface->frameBegin(&renderer);
    const Color4 c = colour();
    inst->iface->setParameter(&width);
    inst->iface->getParameter("width");
    inst->iface->frameEnd();
    inst->iface->renderEnd();
    PluginBase* none = m.desc->newPlugin(nullptr);
    EXPECT_TRUE(stopFailing());
    EXPECT_TRUE(isWhite(c)) << str(c);
    EXPECT_EQ(none, nullptr);

    // Memory back: the same instance renders again.
    inst->iface->renderBegin(&renderer);
    inst->iface->frameBegin(&renderer);
    const Color4 again = colour();
    EXPECT_TRUE(same(again, want)) << str(again);
}
