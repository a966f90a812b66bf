// Render threads: a thread that cannot be started ends the render with an error, after the
// threads already running have been stopped and joined.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <vector>

#include "tools/RenderThreads.h"

using vez::tools::runOnThreads;
using vez::tools::ThreadStarter;

TEST(RenderThreads, EveryIndexRunsOnce) {
    std::vector<std::atomic<int>> runs(6);
    std::string error;
    ASSERT_TRUE(runOnThreads(
        6, [&](int i) { ++runs[i]; }, {}, error))
        << error;
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
}

TEST(RenderThreads, AThreadThatCannotStartStopsAndJoinsTheOthers) {
    // Two threads start, the third fails as the system does when it has no thread to give.
    int starts = 0;
    const ThreadStarter failThird = [&starts](std::function<void()> body) {
        if (++starts == 3)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread");
        return std::thread(std::move(body));
    };
    std::atomic<bool> stopped{false};
    std::atomic<int> finished{0}, sawStop{0};
    // The running work returns when told to stop (or, if never told, after a while).
    const auto work = [&](int) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stopped.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        sawStop += stopped.load() ? 1 : 0;
        ++finished;
    };
    std::string error;
    EXPECT_FALSE(runOnThreads(
        4, work, [&] { stopped = true; }, error, failThird));
    EXPECT_EQ(finished.load(), 2) << "the started threads were not joined";
    EXPECT_EQ(sawStop.load(), 2) << "the started threads were not stopped";
    EXPECT_EQ(error.rfind("started 2 of 4 render threads, then: no thread", 0), 0u) << error;
}
