/*
 * Draws a progress bar on stderr for work shared by several threads. Steps are added atomically,
 * and advance takes the lock only when the filled width would change.
 */
#include "tools/ProgressBar.h"

#include <cstdio>

namespace vez::tools {

// A total of at least 1 keeps the divisions by total_ valid.
ProgressBar::ProgressBar(int total, bool enabled)
    : total_(total > 0 ? total : 1), enabled_(enabled) {
    if (enabled_) draw(0);
}

void ProgressBar::advance(int steps) {
    int done = done_.fetch_add(steps) + steps;
    if (!enabled_) return;
    if (done * kWidth / total_ == drawn_) return;
    std::lock_guard<std::mutex> guard(drawLock_);
    draw(done);
}

void ProgressBar::draw(int done) {
    int filled = done * kWidth / total_;
    if (filled > kWidth) filled = kWidth;
    // Threads may get the lock out of order; a smaller, late count is dropped here.
    if (filled <= drawn_) return;
    drawn_ = filled;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%", bar, filled * 100 / kWidth);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> guard(drawLock_);
    draw(total_);
    std::fputc('\n', stderr);
}

}  // namespace vez::tools
