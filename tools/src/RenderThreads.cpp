/*
 * Runs one job on several threads and waits for them all, even if some could not be started.
 */
#include "tools/RenderThreads.h"

#include <exception>
#include <vector>

namespace vez::tools {

bool runOnThreads(int count, const std::function<void(int)>& work,
                  const std::function<void()>& stop, std::string& error,
                  const ThreadStarter& start) {
    std::vector<std::thread> pool;
    std::string problem;
    try {
        // Reserving first means push_back need not allocate while it holds a running thread.
        pool.reserve(static_cast<size_t>(count > 0 ? count : 0));
        for (int i = 0; i < count; ++i) {
            std::function<void()> body = [&work, i] { work(i); };
            pool.push_back(start ? start(std::move(body)) : std::thread(std::move(body)));
        }
    } catch (const std::exception& e) {
        problem = e.what();
    } catch (...) {
        problem = "unknown failure";
    }
    const size_t started = pool.size();
    // Must come before the joins, or the threads already running would finish all the work first.
    if (!problem.empty() && stop) stop();
    for (std::thread& t : pool)
        if (t.joinable()) t.join();
    if (problem.empty()) return true;
    error = "started " + std::to_string(started) + " of " + std::to_string(count) +
            " render threads, then: " + problem;
    return false;
}

}  // namespace vez::tools
