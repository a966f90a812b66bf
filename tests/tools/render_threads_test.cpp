// Render threads: a thread that cannot be started, or work that throws, ends the render with
// an error, after the other threads have been stopped and joined.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tools/RenderThreads.h"

using vez::tools::runOnThreads;
using vez::tools::ThreadStarter;

namespace {

// Work that returns when told to stop (or, if never told, after a while).
struct UntilStopped {
    std::atomic<bool> stopped{false};
    std::atomic<int> finished{0}, sawStop{0};
    void run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stopped.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        sawStop += stopped.load() ? 1 : 0;
        ++finished;
    }
};

}  // namespace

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
    UntilStopped w;
    std::string error;
    EXPECT_FALSE(runOnThreads(
        4, [&w](int) { w.run(); }, [&w] { w.stopped = true; }, error, failThird));
    EXPECT_EQ(w.finished.load(), 2) << "the started threads were not joined";
    EXPECT_EQ(w.sawStop.load(), 2) << "the started threads were not stopped";
    EXPECT_EQ(error.rfind("started 2 of 4 render threads, then: no thread", 0), 0u) << error;
}

TEST(RenderThreads, WorkThatThrowsStopsTheOthersAndFailsWithTheReason) {
    // Thread 2 runs out of memory; the others run until told to stop.
    UntilStopped w;
    const auto work = [&w](int i) {
        if (i == 2) throw std::bad_alloc();
        w.run();
    };
    std::string error;
    EXPECT_FALSE(runOnThreads(
        4, work, [&w] { w.stopped = true; }, error));
    EXPECT_EQ(w.finished.load(), 3) << "the other threads were not joined";
    EXPECT_EQ(w.sawStop.load(), 3) << "the other threads were not stopped";
    EXPECT_EQ(error, "out of memory");

    error.clear();
    EXPECT_FALSE(runOnThreads(
        2,
        [](int i) {
            if (i == 1) throw std::runtime_error("no rays");
        },
        {}, error));
    EXPECT_EQ(error, "no rays");
}
