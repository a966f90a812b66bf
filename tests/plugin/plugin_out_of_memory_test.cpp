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
#include "colours.h"
#include "test_files.h"

using namespace vez::test;
using namespace vez::plugin;
using LUtils::Color4;

namespace {

// Keeps the module mapped until the leak check at exit, so its reports name functions.
void* const keepModuleLoaded = dlopen(VEZ_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);

// The reader's error face holds zeros: black, and the luminance alpha 0.
bool isErrorFace(const Color4& c) {
    return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 0.0f;
}

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host_.desc, nullptr) << host_.error;
        renderer_.renderSettings.numThreads = 4;
        inst_ = std::make_unique<Instance>(host_.desc);
        ASSERT_NE(inst_->plugin, nullptr);
        // A copy the test may touch: a changed file is read anew at the next frame begin.
        const std::vector<uint8_t> bytes =
            vez::test::readFileBytes(fixture("grid_clamp_u16_rgba.ptx"));
        path_ = file_.path();
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        inst_->setString("ptex_file", path_.c_str());
        inst_->setInt("filter_type", 2);
        inst_->setMesh(quadScene());
        inst_->iface->renderBegin(&renderer_);
        inst_->iface->frameBegin(&renderer_);
        want_ = colour();
        ASSERT_FALSE(isWhite(want_));
        inst_->iface->frameEnd();
    }
    void TearDown() override { stopFailing(); }

    // A fresh stamp every time: never answered from the cache.
    Color4 colour() {
        // In the pentagon's sub-face at its third corner, Ptex face 6: not a constant face.
        return inst_->eval(
            request(obj_, 3, {4.2f, 0.5f, 0.0f}, {0.01f, 0, 0}, {0, 0.01f, 0}, 1, 7, ++stamp_));
    }

    // Gives the file a new modification time.
    void touch() {
        struct timespec times[2] = {{0, UTIME_OMIT}, {++mtime_, 0}};
        utimensat(AT_FDCWD, path_.c_str(), times, 0);
    }

    vez::test::ScratchFile file_{"out_of_memory.ptx"};
    time_t mtime_ = 1000000000;
    ModuleHost host_;
    LUtils::LorvoRenderer renderer_;
    std::unique_ptr<Instance> inst_;
    std::string path_;
    OffsetObject obj_;
    uint32_t stamp_ = 1;
    Color4 want_;
};

}  // namespace

TEST_F(OutOfMemory, FrameBeginLeavesTheFrameNotReadyOrWhole) {
    const long failures = forEachFailingAllocation(
        [&] { inst_->iface->frameEnd(); }, [&] { inst_->iface->frameBegin(&renderer_); },
        [&](bool failed, long n) {
            const Color4 c = colour();
            EXPECT_TRUE(sameColour(c, want_) || (failed && isWhite(c)))
                << colourText(c) << (failed ? " failing from " : " after ") << n;
        });
    EXPECT_GT(failures, 0);
}

TEST_F(OutOfMemory, EvaluateColorAnswersWhiteTheColourOrTheErrorFace) {
    Color4 c;
    const long failures = forEachFailingAllocation(
        // The file changed: the next frame reads it anew, and the evaluation its face data.
        [&] {
            inst_->iface->frameEnd();
            touch();
            inst_->iface->frameBegin(&renderer_);
        },
        [&] { c = colour(); },
        [&](bool failed, long n) {
            EXPECT_TRUE(sameColour(c, want_) || (failed && (isWhite(c) || isErrorFace(c))))
                << colourText(c) << (failed ? " failing from " : " after ") << n;
        });
    EXPECT_GT(failures, 0);
}

TEST_F(OutOfMemory, EveryOtherEntryPointReturns) {
    LUtils::LorvoParameter width("width", LUtils::kLorvoParamFloat, -1);
    ASSERT_TRUE(width.setFloat(1.0f));
    failAllocationsFrom(0);
    inst_->iface->renderBegin(&renderer_);
    inst_->iface->frameBegin(&renderer_);
    const Color4 c = colour();
    inst_->iface->setParameter(&width);
    inst_->iface->getParameter("width");
    inst_->iface->frameEnd();
    inst_->iface->renderEnd();
    PluginBase* none = host_.desc->newPlugin(nullptr);
    EXPECT_TRUE(stopFailing());
    EXPECT_TRUE(isWhite(c)) << colourText(c);
    EXPECT_EQ(none, nullptr);

    // Memory back: the same instance renders again.
    inst_->iface->renderBegin(&renderer_);
    inst_->iface->frameBegin(&renderer_);
    const Color4 again = colour();
    EXPECT_TRUE(sameColour(again, want_)) << colourText(again);
}
