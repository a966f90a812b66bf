#pragma once
// Starting and joining the render threads, so that a thread that cannot be started, or one
// whose work throws, ends the render with an error instead of the process.

#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>

namespace vez::tools {

// Makes one thread running `body`; may throw (std::system_error when the system has no
// thread to give). Tests pass one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// Runs work(0) ... work(count - 1) on threads of their own and joins them all. When a thread
// cannot be started, calls `stop` (which should make the running work return soon), joins
// the threads already started and returns false with the problem in `error`. Work that
// throws (memory running out) does the same: `stop` (called on that thread), and false with
// the first problem ("out of memory") once all are joined.
bool runOnThreads(int count, const std::function<void(int)>& work,
                  const std::function<void()>& stop, std::string& error,
                  const ThreadStarter& start = {});

// Runs `task` on a thread of its own, or on the one that waits for the result when no thread
// can be started. The future's destructor waits for the task; what it throws comes out of
// get().
template <class Task>
auto runAside(Task task) -> std::future<decltype(task())> {
    try {
        return std::async(std::launch::async, task);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, task);
    }
}

}  // namespace vez::tools
