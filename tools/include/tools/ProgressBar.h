#pragma once
// A progress bar on stderr, updated from any thread.

#include <atomic>
#include <mutex>

namespace vez::tools {

class ProgressBar {
public:
    ProgressBar(int total, bool enabled);
    void advance(int steps = 1);  // thread-safe
    void finish();

private:
    void draw(int done);
    int total_;
    bool enabled_;
    std::atomic<int> done_{0};
    std::mutex drawLock_;
    std::atomic<int> drawn_{-1};  // last width drawn; read without the lock
};

}  // namespace vez::tools
