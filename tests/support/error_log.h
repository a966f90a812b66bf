// An error handler for Ptex that keeps every message it is given, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <Ptexture.h>

namespace vez::test {

class ErrorLog : public PtexErrorHandler {
public:
    void reportError(const char* error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(error);
    }
    // The messages so far, oldest first.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace vez::test
