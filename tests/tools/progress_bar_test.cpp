// The progress bar is moved on by every render thread at once.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tools/ProgressBar.h"

using vez::tools::ProgressBar;

// Under ThreadSanitizer (label threads) races show as well.
TEST(ProgressBar, TakesStepsFromManyThreads) {
    ProgressBar bar(8 * 500, true);
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([&bar] {
            for (int i = 0; i < 500; ++i) bar.advance();
        });
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(bar.done(), 8 * 500);
    EXPECT_EQ(bar.drawnWidth(), ProgressBar::kWidth) << "the last step did not draw a full bar";
    bar.finish();
}
