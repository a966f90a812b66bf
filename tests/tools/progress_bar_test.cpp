// The progress bar is moved on by every render thread at once.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tools/ProgressBar.h"

using vez::tools::ProgressBar;

// Every step of every thread counts: the bar is drawn full before finish(), and never drawn
// back. (Races also show under ThreadSanitizer, label threads.)
TEST(ProgressBar, TakesStepsFromManyThreads) {
    testing::internal::CaptureStderr();
    std::string drawn;
    {
        ProgressBar bar(8 * 500, true);
        std::vector<std::thread> pool;
        for (int t = 0; t < 8; ++t)
            pool.emplace_back([&bar] {
                for (int i = 0; i < 500; ++i) bar.advance();
            });
        for (std::thread& t : pool) t.join();
        drawn = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        bar.finish();
    }
    const std::string finished = testing::internal::GetCapturedStderr();

    const std::string full = "\r[" + std::string(40, '#') + "] 100%";
    ASSERT_GE(drawn.size(), full.size()) << drawn;
    EXPECT_EQ(drawn.substr(drawn.size() - full.size()), full) << drawn;
    // From the empty bar up, each frame fuller than the one before (a frame whose width a
    // faster thread already passed is left out).
    size_t frames = 0, pos = 0, lastFilled = 0;
    while ((pos = drawn.find('\r', pos)) != std::string::npos) {
        const size_t filled = drawn.find_first_not_of('#', pos + 2) - (pos + 2);
        if (frames == 0) {
            EXPECT_EQ(filled, 0u);
        } else {
            EXPECT_GT(filled, lastFilled) << "frame " << frames;
        }
        lastFilled = filled;
        ++frames, ++pos;
    }
    EXPECT_EQ(finished, "\n");
}
