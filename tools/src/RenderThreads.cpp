#include "tools/RenderThreads.h"

#include <exception>
#include <mutex>
#include <new>
#include <vector>

namespace vez::tools {

namespace {

// The first failure of any thread, kept for the caller; the rest are only stopped.
class FirstProblem {
public:
    // True for the first call.
    bool keep(std::string problem) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!problem_.empty()) return false;
        problem_ = problem.empty() ? "unknown failure" : std::move(problem);
        return true;
    }
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(problem_);
    }

private:
    std::mutex mutex_;
    std::string problem_;
};

// The problem of the exception being handled.
std::string currentProblem() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

bool runOnThreads(int count, const std::function<void(int)>& work,
                  const std::function<void()>& stop, std::string& error,
                  const ThreadStarter& start) {
    std::vector<std::thread> pool;
    std::string problem;
    // An exception must not leave a thread's body: it would end the process.
    FirstProblem failed;
    auto guarded = [&work, &stop, &failed](int i) {
        try {
            work(i);
        } catch (...) {
            if (failed.keep(currentProblem()) && stop) stop();
        }
    };
    try {
        pool.reserve(static_cast<size_t>(count > 0 ? count : 0));
        for (int i = 0; i < count; ++i) {
            std::function<void()> body = [&guarded, i] { guarded(i); };
            pool.push_back(start ? start(std::move(body)) : std::thread(std::move(body)));
        }
    } catch (...) {
        problem = currentProblem();
    }
    const size_t started = pool.size();
    if (!problem.empty() && stop) stop();
    for (std::thread& t : pool)
        if (t.joinable()) t.join();
    if (!problem.empty()) {
        error = "started " + std::to_string(started) + " of " + std::to_string(count) +
                " render threads, then: " + problem;
        return false;
    }
    problem = failed.take();
    if (problem.empty()) return true;
    error = problem;
    return false;
}

}  // namespace vez::tools
