#pragma once
// A progress bar on stderr, updated from any thread.

#include <atomic>
#include <mutex>

namespace vez::tools {

class ProgressBar {
public:
    static constexpr int kWidth = 40;  // characters of a full bar

    ProgressBar(int total, bool enabled);
    void advance(int steps = 1);  // thread-safe
    void finish();
    int done() const { return done_.load(); }
    int drawnWidth() const { return drawn_.load(); }  // -1 before the first draw

private:
    void draw(int done);
    int total_;
    bool enabled_;
    std::atomic<int> done_{0};
    std::mutex drawLock_;
    std::atomic<int> drawn_{-1};  // last width drawn; read without the lock
};

}  // namespace vez::tools
